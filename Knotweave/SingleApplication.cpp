/*
 * Lets one process per user own a lock file and a local socket, and passes text from later
 * processes to it. The constructor calls tryServe(), which takes the lock before it touches the
 * socket; sendMessage() calls it again before connecting, so a process takes over when the former
 * server has ended. On the serving side onNewConnection() admits a peer and starts its time limit,
 * then onReadyRead() collects bytes until the frame is whole and answers it, or drop() ends the
 * connection. The partial frame and the timer belong to the socket object, so connections do not
 * share them.
 */
#include "SingleApplication.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtDebug>
#include <QtEndian>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace Oln {

namespace {

// Four bytes without a terminating zero, so they are compared by memcmp() with a length of 4 and
// not as a string.
const char s_magic[4] = {'K', 'W', 'S', 'I'};
const int s_headerSize = 8;
const char s_ack = 0x06;
const char* const s_bufferProperty = "kwFrameBuffer";

// The test for codes below 128 is needed because isLetterOrNumber() also accepts letters of other
// scripts. A path separator becomes '_', so the id stays a single file name: "my app/1" gives
// "my_app_1".
QString cleanId(const QString& appId)
{
    QString id;
    for (const QChar c : appId)
        id += (c.isLetterOrNumber() && c.unicode() < 128) || c == '.' || c == '-' || c == '_' ? c : QChar('_');
    return id.isEmpty() ? QStringLiteral("app") : id;
}

QString userId()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME", QStringLiteral("user"));
#endif
}

// For the id "kw" and user 1000 in /run/user/1000 this gives /run/user/1000/kw-1000. The user id
// in the name keeps users apart when the fallback is a temporary directory they share.
QString baseName(const QString& appId, const QString& runtimeDir)
{
    QString dir = runtimeDir;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(cleanId(appId) + QLatin1Char('-') + userId());
}

// True when the peer of the connected socket runs as this user. Where the platform does not tell,
// the owner-only socket is the guard.
bool peerIsUser(QLocalSocket* socket)
{
#ifdef Q_OS_LINUX
    struct ucred cred;
    socklen_t len = sizeof(cred);
    // A failed query counts as a foreign peer, so the connection is refused.
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

} // namespace

SingleApplication::SingleApplication(const QString& appId, int& argc, char** argv)
    : QApplication(argc, argv), d_socketPath(socketPath(appId)), d_lockPath(lockPath(appId))
{
    tryServe();
}

SingleApplication::~SingleApplication()
{
    // The server is closed before the lock is released. In the other order a new process could
    // take the lock and listen, and this close() could then remove its socket file.
    if (d_server) {
        d_server->close(); // removes the socket file
        delete d_server;
        d_server = nullptr;
    }
    d_lock.reset(); // unlocks
}

QString SingleApplication::socketPath(const QString& appId, const QString& runtimeDir)
{
#ifdef Q_OS_WIN
    // Local servers on Windows are named pipes, not files, so the name has no directory.
    Q_UNUSED(runtimeDir);
    return cleanId(appId) + QLatin1Char('-') + userId();
#else
    return baseName(appId, runtimeDir) + QStringLiteral(".sock");
#endif
}

QString SingleApplication::lockPath(const QString& appId, const QString& runtimeDir)
{
    return baseName(appId, runtimeDir) + QStringLiteral(".lock");
}

// The limit counts UTF-8 bytes, not characters. "Hi" gives ten bytes: KWSI, 00 00 00 02, 48 69. An
// empty message still gives the 8-byte header, so an empty result means too long.
QByteArray SingleApplication::frame(const QString& message)
{
    const QByteArray payload = message.toUtf8();
    if (payload.size() > s_maxPayload) return QByteArray();
    QByteArray f(s_magic, 4);
    char len[4];
    qToBigEndian<quint32>(quint32(payload.size()), len);
    f.append(len, 4);
    f.append(payload);
    return f;
}

bool SingleApplication::tryServe()
{
    if (d_server) return true;
    if (!d_lock) {
        d_lock.reset(new QLockFile(d_lockPath));
        d_lock->setStaleLockTime(0); // only a lock whose process is gone is stale
    }
    // Does not wait. LockFailedError is the normal case of another process holding the lock, so it
    // is not logged.
    if (!d_lock->tryLock(0)) {
        if (d_lock->error() != QLockFile::LockFailedError)
            qWarning() << "SingleApplication: cannot create the lock file" << d_lockPath;
        return false;
    }
    // The lock is ours: a socket file left behind is from a server that is gone.
    QLocalServer::removeServer(d_socketPath);
    QLocalServer* server = new QLocalServer(this);
    // Must come before listen(), which creates the socket with these options.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(8);
    if (!server->listen(d_socketPath)) {
        qWarning() << "SingleApplication: cannot listen on" << d_socketPath << server->errorString();
        delete server;
        // Gives the lock back so that another process can serve. The lock object stays for the
        // next tryServe().
        d_lock->unlock();
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleApplication::onNewConnection);
    d_server = server;
    return true;
}

bool SingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    if (d_server || tryServe()) return false;
    const QByteArray data = frame(message);
    if (data.isEmpty()) {
        qWarning() << "SingleApplication: message too long to hand over";
        return false;
    }
    // One deadline covers all the waits: of 1000 ms, a connect that takes 300 leaves 700 for
    // writing and the answer.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(d_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
    socket.write(data);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    while (socket.bytesAvailable() < 1)
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == s_ack;
}

void SingleApplication::onNewConnection()
{
    // Several connections may be pending by the time the slot runs, so the queue is emptied.
    while (QLocalSocket* socket = d_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUser(socket)) {
            drop(socket, "a connection of another user");
            continue;
        }
        // The limit runs from admission and is not restarted by arriving data, so a sender that
        // trickles bytes is dropped too. As a child of the socket the timer goes with it.
        QTimer* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [this, socket] { drop(socket, "a sender that stalled"); });
        limit->start(s_readTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Bytes that came before readyRead was connected may bring no further signal, so they are
        // read here.
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void SingleApplication::onReadyRead(QLocalSocket* socket)
{
    QByteArray buf = socket->property(s_bufferProperty).toByteArray();
    // Reads at most one byte beyond the largest frame (8 + 65536 + 1 = 65545). This bounds the
    // buffer, and the extra byte reveals data after a frame of full size.
    buf += socket->read(s_headerSize + s_maxPayload + 1 - buf.size());
    socket->setProperty(s_bufferProperty, buf);
    if (buf.size() >= 4 && memcmp(buf.constData(), s_magic, 4) != 0) return drop(socket, "a frame of another kind");
    if (buf.size() < s_headerSize) return;
    const quint32 len = qFromBigEndian<quint32>(buf.constData() + 4);
    // Must precede the casts to int below: a length above the int range would turn negative and
    // pass the size tests.
    if (len > quint32(s_maxPayload)) return drop(socket, "a frame that is too long");
    if (buf.size() < s_headerSize + int(len)) return;
    if (buf.size() > s_headerSize + int(len) || socket->bytesAvailable() > 0)
        return drop(socket, "data after the frame");
    // Stateless, so that a sequence cut off at the end counts as an error instead of waiting for
    // more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(buf).sliced(s_headerSize));
    if (utf8.hasError()) return drop(socket, "a message that is not UTF-8");
    socket->setProperty(s_bufferProperty, QVariant());
    // Ends readyRead for this socket, so the message is delivered once. The timer's connection has
    // the socket as its receiver and is not cut by this, hence the timers are stopped separately.
    // The deleteLater() connection also remains and frees the socket once it has disconnected.
    socket->disconnect(this);
    for (QTimer* t : socket->findChildren<QTimer*>())
        t->stop();
    socket->write(&s_ack, 1);
    socket->flush();
    socket->disconnectFromServer();
    // Delivered from the event loop, so that a receiver may open dialogs without running them
    // inside this socket's signal.
    QTimer::singleShot(0, this, [this, text] { emit messageReceived(text); });
}

void SingleApplication::drop(QLocalSocket* socket, const char* why)
{
    qWarning() << "SingleApplication: dropped" << why;
    // Cut first, so that no readyRead reaches this object while the socket is torn down. The
    // socket is freed with deleteLater() because drop() can run inside one of its own signals.
    socket->disconnect(this);
    socket->setProperty(s_bufferProperty, QVariant());
    socket->abort();
    socket->deleteLater();
}

} // namespace Oln
