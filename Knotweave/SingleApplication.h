#ifndef OLN_SINGLEAPPLICATION_H
#define OLN_SINGLEAPPLICATION_H

// SingleApplication is the application object of a program that runs once per user. The first
// process started with an application id serves a local socket; a later process hands its request
// to it with sendMessage() and ends, instead of running a second time.
//
// Who serves is decided by a lock file. The lock and the socket live in the user's runtime
// directory and are named after the id and the user id. The server admits only the user: the
// socket is owner-only (QLocalServer::UserAccessOption) and, on Linux, the peer's user id is
// checked as well. A socket left behind by a crashed server is removed once the lock is held.
//
// Wire format, one message per connection: the four bytes "KWSI", the payload length as a
// big-endian 32-bit number (at most s_maxPayload), the payload in UTF-8. The server answers one
// acknowledgement byte and then emits messageReceived() from the event loop. A frame with another
// header, a longer payload, invalid UTF-8 or a sender that stalls beyond s_readTimeoutMs is
// dropped without an answer and logged. The message is text only: this class never interprets it.
//
// GUI thread only; the socket is served by the application's event loop.

#include <QApplication>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace Oln {

class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    static const int s_maxPayload = 64 * 1024;
    static const int s_readTimeoutMs = 5000;

    // Creates the application object and, when no other process of this user holds the lock
    // for appId, starts serving. appId is reduced to letters, digits, '.', '-' and '_'.
    SingleApplication(const QString& appId, int& argc, char** argv);
    ~SingleApplication() override;
    SingleApplication(const SingleApplication&) = delete;
    SingleApplication& operator=(const SingleApplication&) = delete;

    // True while this process serves the socket (it is the running instance).
    bool isServing() const { return d_server != nullptr; }

    // Hands the message to the running instance and waits at most timeoutMs for its
    // acknowledgement; true only when it was acknowledged. When this process serves, or when the
    // instance that held the lock has gone (this process then starts serving), there is nobody
    // to hand it to and the result is false.
    bool sendMessage(const QString& message, int timeoutMs);

    // Paths of the socket and of the lock file for appId in runtimeDir (empty: the user's
    // runtime directory).
    static QString socketPath(const QString& appId, const QString& runtimeDir = QString());
    static QString lockPath(const QString& appId, const QString& runtimeDir = QString());

    // The frame that carries message; empty when the message is too long.
    static QByteArray frame(const QString& message);

signals:
    // A message that a later process handed over, delivered from the event loop.
    void messageReceived(const QString& message);

private:
    bool tryServe();
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void drop(QLocalSocket* socket, const char* why);

    QString d_socketPath;
    QString d_lockPath;
    std::unique_ptr<QLockFile> d_lock; // owned; held while serving
    QLocalServer* d_server = nullptr;  // owned (child); null unless serving
};

} // namespace Oln

#endif // OLN_SINGLEAPPLICATION_H
