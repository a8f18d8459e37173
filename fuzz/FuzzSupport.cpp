#include "FuzzSupport.h"
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <Stream/StreamException.h>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // Damaged input makes the libraries log a line per fault; only fatal messages matter here.
    if (type == QtFatalMsg) {
        fprintf(stderr, "qFatal: %s\n", qPrintable(msg));
        abort();
    }
}

} // namespace

void initApplication()
{
    static QApplication* app = nullptr; // lives until the process ends
    if (app != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, registry entries and standard paths go to a private directory of this process.
    static QTemporaryDir* home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kw-fuzz-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", home->path().toLocal8Bit() + "/config");
    qputenv("XDG_DATA_HOME", home->path().toLocal8Bit() + "/data");
    qputenv("XDG_CACHE_HOME", home->path().toLocal8Bit() + "/cache");
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(quietHandler);
    static int argc = 1;
    static char name[] = "kw-fuzz";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
}

void fail(const char* harness, const QString& property)
{
    fprintf(stderr, "\n==%s== PROPERTY VIOLATED: %s\n", harness, qPrintable(property));
    fflush(stderr);
    abort();
}

QString printable(const QString& text)
{
    QString res;
    for (QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            res += c;
        else
            res += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return res;
}

Token currentToken(const Stream::DataReader& in, Stream::DataReader::Token type)
{
    Token t;
    t.type = type;
    t.name = in.getName();
    if (type == Stream::DataReader::Slot) t.value = in.getValue();
    t.level = in.getLevel();
    return t;
}

TokenList readTokens(Stream::DataReader& in, int maxTokens)
{
    TokenList res;
    try {
        while (res.tokens.size() < maxTokens) {
            const Stream::DataReader::Token t = in.nextToken();
            if (t == Stream::DataReader::None) break;
            res.tokens.append(currentToken(in, t));
        }
    } catch (const Stream::StreamException& e) {
        res.error = e.getCode();
    }
    return res;
}

QString describe(const TokenList& list)
{
    QStringList parts;
    for (const Token& t : list.tokens) {
        QString s = QString::number(int(t.type)) + QLatin1Char('@') + QString::number(t.level);
        try {
            if (t.name.isValid()) s += QLatin1Char(' ') + t.name.toPrettyString();
            if (t.value.isValid()) s += QLatin1String(" = ") + t.value.toPrettyString();
        } catch (const Stream::StreamException&) {
            s += QLatin1String(" (no text form)");
        }
        parts << s;
    }
    return QStringLiteral("%1 tokens, error %2: ").arg(list.tokens.size()).arg(list.error) +
           parts.join(QLatin1String("; ")).left(2000);
}

} // namespace Fuzz

// Memory that the system's font configuration library keeps for the life of the process is not
// a leak of this program; LeakSanitizer reads these suppressions at start.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
