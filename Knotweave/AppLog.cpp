/*
 * Copies the process's Qt messages to a log file and then to the handler that was active before.
 * install() picks the path, swaps the handler in and keeps the old one; handler() and path() share
 * the chosen path under one mutex.
 */
#include "AppLog.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <cstdio>

namespace Oln {

const QLatin1String AppLog::s_fileName("Knotweave.log");

namespace {

QMutex s_mutex;
QString s_path;
QtMessageHandler s_previous = nullptr;
bool s_installed = false;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    {
        QMutexLocker lock(&s_mutex);
        QFile f(s_path);
        if (!s_path.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            f.write(msg.toUtf8());
            f.write("\n", 1);
            f.close();
        }
    }
    // The lock is released by now, so a slow previous handler does not hold up path() or other
    // threads writing the file.
    if (s_previous) {
        s_previous(type, context, msg);
    } else {
        fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        fflush(stderr);
    }
}

} // namespace

QString AppLog::choosePath(const QString& exeDir, const QString& fallbackDir)
{
    const QString local = QDir(exeDir).filePath(s_fileName);
    QFile f(local);
    // Opening in append mode tests the right to write; it creates a missing file but leaves
    // existing lines alone.
    if (!exeDir.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Append)) return local;
    QDir().mkpath(fallbackDir);
    return QDir(fallbackDir).filePath(s_fileName);
}

QString AppLog::fallbackDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Orvandel/Knotweave"));
}

void AppLog::install()
{
    const QString chosen = choosePath(QCoreApplication::applicationDirPath(), fallbackDir());
    QMutexLocker lock(&s_mutex);
    if (s_installed) return;
    s_path = chosen;
    s_previous = qInstallMessageHandler(handler);
    s_installed = true;
}

QString AppLog::path()
{
    QMutexLocker lock(&s_mutex);
    return s_path;
}

} // namespace Oln
