// The single-instance application across processes: the first process serves, a later one hands
// its message over, a crashed server's socket is replaced, and whatever is not a frame of this
// program is dropped without an answer while the server goes on serving.

#include <Knotweave/SingleApplication.h>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Oln::SingleApplication;

namespace {
// One id serves the whole file; what keeps the servers of different tests apart is the fresh
// runtime directory from init(), since the socket path is built from both.
const QString s_id = QStringLiteral("KwSiTest");
}

class TestSingleApplication : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void handsOver_data();
    void handsOver();
    void secondServerWaits();
    void nobodyServing();
    void crashedServerReplaced();
    void socketOwnerOnly();
    void foreignFramesDropped_data();
    void foreignFramesDropped();
    void stalledSenderBlocksNobody();

private:
    QProcess* start(const QStringList& args);
    QProcess* startServer();
    int send(const QString& text);
    QStringList messagesOf(QProcess* server, int count);

    std::unique_ptr<QTemporaryDir> d_tmp;
    QString d_runtime;
    // Owns the processes: the pointers that start() returns stay valid until cleanup() deletes
    // them.
    QList<QProcess*> d_procs;
};

void TestSingleApplication::init()
{
    d_tmp.reset(new QTemporaryDir());
    QVERIFY(d_tmp->isValid());
    d_runtime = d_tmp->filePath("run");
    QVERIFY(QDir().mkdir(d_runtime));
    // A runtime directory is for its owner alone (mode 0700), while mkdir() leaves the mode to the
    // umask.
    QVERIFY(QFile::setPermissions(d_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestSingleApplication::cleanup()
{
    // Runs after a failed test too, when a server may still be up. It has to end before the
    // directory that holds its socket is removed.
    for (QProcess* p : d_procs) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    d_procs.clear();
    d_tmp.reset();
}

QProcess* TestSingleApplication::start(const QStringList& args)
{
    QProcess* p = new QProcess();
    d_procs.append(p);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", d_tmp->path());
    env.insert("XDG_CONFIG_HOME", d_tmp->filePath("config"));
    env.insert("XDG_DATA_HOME", d_tmp->filePath("data"));
    // The child must see the same runtime directory that the tests pass to socketPath() and
    // lockPath(), or the two sides would look at different sockets.
    env.insert("XDG_RUNTIME_DIR", d_runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(env);
    // Standard output carries the lines that startServer() and messagesOf() read; warnings on
    // standard error must not mix with them.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(KW_APPHOST), args);
    return p;
}

QProcess* TestSingleApplication::startServer()
{
    QProcess* p = start({"--si-serve", s_id});
    if (!p->waitForStarted(10000)) return nullptr;
    QByteArray out;
    QDeadlineTimer deadline(30000);
    // readLine() can return part of a line, so pieces are joined until the line feed arrives. It
    // also leaves later output in the process buffer for messagesOf().
    while (!out.contains('\n') && !deadline.hasExpired() && p->waitForReadyRead(int(deadline.remainingTime())))
        out += p->readLine();
    return out.trimmed() == "serving" ? p : nullptr;
}

// Returns the sender's exit code, 0 when the message was taken. The negative values for a timeout
// and a crash can't be mistaken for an exit code, which lies between 0 and 255.
int TestSingleApplication::send(const QString& text)
{
    QProcess* p = start({"--si-send", s_id, text});
    if (!p->waitForFinished(30000)) return -100;
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -101;
}

QStringList TestSingleApplication::messagesOf(QProcess* server, int count)
{
    QStringList res;
    QDeadlineTimer deadline(30000);
    while (res.size() < count && !deadline.hasExpired()) {
        // A complete line may already be buffered, and waitForReadyRead() reports only new data,
        // so the buffer is asked first.
        if (!server->canReadLine() && !server->waitForReadyRead(int(deadline.remainingTime()))) break;
        while (server->canReadLine()) {
            const QByteArray line = server->readLine().trimmed();
            // The server prints the UTF-8 bytes in hex, which keeps a message on one line: "msg
            // 2f61" stands for "/a".
            if (line.startsWith("msg ")) res.append(QString::fromUtf8(QByteArray::fromHex(line.mid(4))));
        }
    }
    return res;
}

void TestSingleApplication::handsOver_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("path") << "/home/me/Notes.kwdb";
    QTest::newRow("quoted with oid") << "\"/home/me/My Notes.kwdb\" -oid:42";
    // The book sign takes two QChars but four bytes in UTF-8, so a length counted in the wrong
    // unit would show.
    QTest::newRow("non-ASCII") << QString::fromUtf8("/Bücher/Ωmega 📚.kwdb");
}

void TestSingleApplication::handsOver()
{
    QFETCH(QString, text);
    QProcess* server = startServer();
    QVERIFY(server);
    QCOMPARE(send(text), 0);
    QCOMPARE(messagesOf(server, 1), QStringList{text});
    QCOMPARE(send("quit"), 0);
    QVERIFY(server->waitForFinished(30000));
    QCOMPARE(server->exitCode(), 0);
    // The server removes its socket when it ends.
    QVERIFY(!QFileInfo::exists(SingleApplication::socketPath(s_id, d_runtime)));
}

void TestSingleApplication::secondServerWaits()
{
    QProcess* server = startServer();
    QVERIFY(server);
    // start() is used directly, because startServer() would only return null and hide the
    // "not-serving" line.
    QProcess* second = start({"--si-serve", s_id});
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray("not-serving"));
    // The first one still serves.
    QCOMPARE(send("after"), 0);
    QCOMPARE(messagesOf(server, 1), QStringList{"after"});
}

void TestSingleApplication::nobodyServing()
{
    QCOMPARE(send("/a.kwdb"), 3);
}

void TestSingleApplication::crashedServerReplaced()
{
    QProcess* first = startServer();
    QVERIFY(first);
    first->kill(); // no clean-up: the socket file and the lock stay behind
    QVERIFY(first->waitForFinished(30000));
    QVERIFY(QFileInfo::exists(SingleApplication::socketPath(s_id, d_runtime)));
    QVERIFY(QFileInfo::exists(SingleApplication::lockPath(s_id, d_runtime)));
    QProcess* second = startServer();
    QVERIFY(second);
    QCOMPARE(send("again"), 0);
    QCOMPARE(messagesOf(second, 1), QStringList{"again"});
}

void TestSingleApplication::socketOwnerOnly()
{
    QProcess* server = startServer();
    QVERIFY(server);
    const QFileInfo sock(SingleApplication::socketPath(s_id, d_runtime));
    QVERIFY(sock.exists());
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(sock.permissions() & others, QFile::Permissions());
}

void TestSingleApplication::foreignFramesDropped_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = SingleApplication::frame("x");
    QTest::newRow("other header") << QByteArray("HTTP/1.0 GET /\r\n\r\n");
    // A frame is "KWSI", a four-byte length with the high byte first, then the text. Here the
    // length is 0x00100001, or 1,048,577. The explicit sizes are needed because zero bytes would
    // end a C string.
    QTest::newRow("too long") << QByteArray("KWSI\x00\x10\x00\x01", 8);
    // The length is right, but 0xc3 must be followed by a continuation byte and 0x28 is none.
    QTest::newRow("not UTF-8") << QByteArray("KWSI\x00\x00\x00\x02\xc3\x28", 10);
    QTest::newRow("data after the frame") << good + "tail";
    // Nine bytes announced, three sent. The literal is split because a, b and c are hex digits and
    // would be read into the \x09 escape.
    QTest::newRow("short and closed") << QByteArray("KWSI\x00\x00\x00\x09"
                                                    "abc",
                                                    11);
}

void TestSingleApplication::foreignFramesDropped()
{
    QFETCH(QByteArray, data);
    QProcess* server = startServer();
    QVERIFY(server);
    QLocalSocket raw;
    raw.connectToServer(SingleApplication::socketPath(s_id, d_runtime));
    QVERIFY(raw.waitForConnected(10000));
    raw.write(data);
    QVERIFY(raw.waitForBytesWritten(10000));
    // The other rows leave the connection open, so there the disconnect awaited below can only
    // come from the server.
    if (QByteArray(QTest::currentDataTag()) == "short and closed") raw.disconnectFromServer();
    // No acknowledgement: the server closes the connection without answering.
    QTRY_VERIFY_WITH_TIMEOUT(raw.state() == QLocalSocket::UnconnectedState, 20000);
    QCOMPARE(raw.readAll(), QByteArray());
    // Nothing was delivered, and the server goes on serving.
    QCOMPARE(send("next"), 0);
    // Messages come in order, so a foreign frame that got through would stand before "next".
    QCOMPARE(messagesOf(server, 1), QStringList{"next"});
}

void TestSingleApplication::stalledSenderBlocksNobody()
{
    QProcess* server = startServer();
    QVERIFY(server);
    QLocalSocket stalled;
    stalled.connectToServer(SingleApplication::socketPath(s_id, d_runtime));
    QVERIFY(stalled.waitForConnected(10000));
    stalled.write("KWSI", 4); // half a header, then nothing
    QVERIFY(stalled.waitForBytesWritten(10000));
    QCOMPARE(send("meanwhile"), 0);
    QCOMPARE(messagesOf(server, 1), QStringList{"meanwhile"});
    // The stalled sender is dropped in the end, unanswered.
    QTRY_VERIFY_WITH_TIMEOUT(stalled.state() == QLocalSocket::UnconnectedState, 30000);
    QCOMPARE(stalled.readAll(), QByteArray());
}

QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
