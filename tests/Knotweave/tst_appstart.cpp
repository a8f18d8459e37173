// The program's start-up as processes (the start-up sequence with a test main window, see
// kw_apphost.cpp): a first start serves and opens its repository, later starts hand their request
// over from anywhere and end with 0, a file that is no repository ends with -1, a cancelled
// dialog with 0, a repository held by another process with 1; the log file lies beside the
// executable or, where it cannot be written, in the user's data directory; handed-over text that
// is not a start message is ignored.

#include <Knotweave/Repository.h>
#include <Knotweave/SingleApplication.h>
#include <Knotweave/StartMessage.h>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

using Oln::SingleApplication;

// Each test works in a temporary directory of its own, which also holds the home, settings, data
// and runtime folders of the processes it starts. Instances of one test therefore find each other,
// but no instance that the user is running. The processes are steered through arguments,
// environment and stdin, and observed through stdout, exit code and files.
class TestAppStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartServesUntilClosed();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void secondRepositorySecondWindow();
    void notARepository();
    void cancelledDialog();
    void dialogNamesNewRepository();
    void repositoryHeldElsewhere();
    void busyInstanceKeepsItsRepository();
    void objectStartNeverCreates();
    void logFallsBackToDataDir();
    void foreignMessagesIgnored();
    void exceptionAtStart_data();
    void exceptionAtStart();
    void objectUrlReachesRunningInstance_data();
    void objectUrlReachesRunningInstance();
    void objectUrlStartsFirstInstance();
    void objectUrlOfUnknownRepository_data();
    void objectUrlOfUnknownRepository();
    void exitAfterStart();

private:
    // Starts the host in cwd, or in work/ when cwd is empty. Variables in extra win over the
    // test's own environment.
    QProcess* start(const QStringList& args, const QString& cwd = QString(),
                    const QProcessEnvironment& extra = QProcessEnvironment());
    // Waits for an output line that starts with prefix; the whole line, or empty on time-out.
    QString waitLine(QProcess* p, const QString& prefix);
    // Runs to the end; the exit code, or -1000 when it does not end.
    int finish(QProcess* p);
    // Starts an instance and waits for its window on repo, a path relative to work/. Null when
    // another line or none came; the process is then still ended by cleanup().
    QProcess* startPrimary(const QString& repo);
    // Without a name this is the folder itself, with no trailing slash.
    QString work(const QString& name = QString()) const { return d_work + (name.isEmpty() ? "" : "/" + name); }
    QString logText(const QString& path) const;
    // Hands text to the running instance as it stands; true when the instance acknowledged it.
    bool sendRaw(const QString& message);
    // The database UUIDs in the registry the started processes write.
    QStringList registeredUuids() const;

    std::unique_ptr<QTemporaryDir> d_tmp;
    QString d_root; // canonical path of the temporary directory
    QString d_work;
    QString d_host; // the copy of the host in bin/
    // Owns each process started, so that cleanup() can end and delete it even when a test returned
    // early.
    QList<QProcess*> d_procs;
    // Lines read from a process that no waitLine() has taken yet. Tests search them at the end for
    // output that should not be there.
    QHash<QProcess*, QStringList> d_lines;
};

void TestAppStart::init()
{
    d_tmp.reset(new QTemporaryDir());
    QVERIFY(d_tmp->isValid());
    // The program prints canonical paths, so the expected ones must be built from a canonical
    // root; a temporary directory reached through a link would not match.
    d_root = QFileInfo(d_tmp->path()).canonicalFilePath();
    QDir root(d_root);
    // work and other serve as working folders, bin holds the host, and start() points the
    // environment at the rest.
    for (const char* d : {"bin", "work", "other", "home", "config", "data", "run"})
        QVERIFY(root.mkdir(d));
    // A runtime directory is meant to be accessible to its owner alone.
    QVERIFY(QFile::setPermissions(root.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    d_work = root.filePath("work");
    // A copy of its own, so that the log beside the executable belongs to this test.
    d_host = root.filePath("bin/kw_apphost");
    QVERIFY(QFile::copy(QStringLiteral(KW_APPHOST), d_host));
    QVERIFY(QFile::setPermissions(d_host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestAppStart::cleanup()
{
    for (QProcess* p : d_procs) {
        if (p->state() != QProcess::NotRunning) {
            // First a normal close, so that the program can release its lock and socket; it is
            // killed if it has not ended after 10 s.
            p->write("close\n");
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        delete p;
    }
    d_procs.clear();
    d_lines.clear();
    // Last, when no process uses the files any more.
    d_tmp.reset();
}

QProcess* TestAppStart::start(const QStringList& args, const QString& cwd, const QProcessEnvironment& extra)
{
    QProcess* p = new QProcess();
    d_procs.append(p);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", d_root + "/home");
    env.insert("XDG_CONFIG_HOME", d_root + "/config");
    env.insert("XDG_DATA_HOME", d_root + "/data");
    env.insert("XDG_RUNTIME_DIR", d_root + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KW_NON_NATIVE_DIALOGS", "1");
    // Both are removed in case the caller's environment has them, and before extra is applied, so
    // that a test can still set them.
    env.remove("KW_HOST_THROW");
    env.remove("KW_HOST_FILE_ANSWER");
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(cwd.isEmpty() ? d_work : cwd);
    // Does not wait for the process. A host that cannot be started shows up later, as an empty
    // line from waitLine() or as -1000 from finish().
    p->start(d_host, args);
    return p;
}

QString TestAppStart::waitLine(QProcess* p, const QString& prefix)
{
    // Lines that do not match stay in the list, and a match is taken out. With "window A" and
    // "show A 0" read, waiting for "show " returns the second and leaves the first; the next wait
    // for "show " then needs a new line.
    QStringList& lines = d_lines[p];
    // Index of the first line not yet compared, so that a line is looked at once per call. Lines
    // left by earlier calls are compared too.
    int seen = 0;
    QDeadlineTimer deadline(30000);
    for (;;) {
        while (p->canReadLine())
            lines.append(QString::fromUtf8(p->readLine()).trimmed());
        for (; seen < lines.size(); ++seen)
            if (lines[seen].startsWith(prefix)) return lines.takeAt(seen);
        if (deadline.hasExpired() || p->state() == QProcess::NotRunning) break;
        // Waits a second at most, so that the deadline and the state of the process are checked
        // again even when nothing is printed.
        p->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    // Output may have arrived between the last read and the end of the process, so the buffer is
    // emptied once more before giving up.
    while (p->canReadLine())
        lines.append(QString::fromUtf8(p->readLine()).trimmed());
    for (; seen < lines.size(); ++seen)
        if (lines[seen].startsWith(prefix)) return lines.takeAt(seen);
    return QString();
}

int TestAppStart::finish(QProcess* p)
{
    if (!p->waitForFinished(30000)) return -1000;
    // Keeps the remaining output, so that a test can look through d_lines after the end.
    while (p->canReadLine())
        d_lines[p].append(QString::fromUtf8(p->readLine()).trimmed());
    // A crash has no meaningful exit code and gets -1001, a value no program can return.
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1001;
}

QProcess* TestAppStart::startPrimary(const QString& repo)
{
    QProcess* p = start({repo});
    // The expected line is built with the program's own path rule: for "notes" the path is
    // work/notes.kwdb below the root.
    const QString want = "window " + Oln::Repository::normalizePath(QDir(d_work).absoluteFilePath(repo));
    // waitLine() compares only the beginning, so the whole line is compared here; a longer path
    // with the same start is refused.
    return waitLine(p, want) == want ? p : nullptr;
}

QString TestAppStart::logText(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool TestAppStart::sendRaw(const QString& message)
{
    // Speaks to the socket directly instead of through StartMessage::build(), which lets a test
    // send text that the program itself would not produce.
    QLocalSocket s;
    s.connectToServer(SingleApplication::socketPath("Knotweave", d_root + "/run"));
    if (!s.waitForConnected(10000)) return false;
    // The transport framing is still the right one; only the text inside may be malformed.
    s.write(SingleApplication::frame(message));
    if (!s.waitForBytesWritten(10000)) return false;
    QDeadlineTimer deadline(10000);
    // The deadline covers the whole wait, so each further wait gets just the time that is left.
    while (s.bytesAvailable() < 1)
        if (deadline.hasExpired() || !s.waitForReadyRead(int(deadline.remainingTime()))) return false;
    // The byte 0x06 confirms that the message arrived. It does not say that the text was accepted,
    // see foreignMessagesIgnored().
    return s.read(1) == QByteArray(1, '\x06');
}

void TestAppStart::firstStartServesUntilClosed()
{
    QProcess* p = startPrimary("notes");
    QVERIFY(p);
    // A start without an object asks the window for object 0.
    QCOMPARE(waitLine(p, "show "), "show " + work("notes.kwdb") + " 0");
    QVERIFY(QFileInfo::exists(work("notes.kwdb")));
    QVERIFY(QFileInfo::exists(work("notes.kwdb.lock")));
    // The log is named after the application, not after the executable, which is called kw_apphost
    // here.
    QVERIFY(QFileInfo::exists(d_root + "/bin/Knotweave.log"));
    QVERIFY(QFileInfo::exists(SingleApplication::socketPath("Knotweave", d_root + "/run")));
    // Closing the last window ends the program, which lets go of the repository.
    p->write("close\n");
    QCOMPARE(finish(p), 0);
    // The lock file and the socket exist while the program runs and must be gone after a normal
    // end, or the next start would meet leftovers.
    QVERIFY(!QFileInfo::exists(work("notes.kwdb.lock")));
    QVERIFY(!QFileInfo::exists(SingleApplication::socketPath("Knotweave", d_root + "/run")));
}

void TestAppStart::secondStartHandsOver_data()
{
    QTest::addColumn<QString>("cwd"); // below the temporary directory
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("oid");
    // The rows up to "absolute" spell the same file in different ways; the running instance must
    // recognize it each time.
    QTest::newRow("same") << "work" << QStringList{"notes"} << "0";
    QTest::newRow("with extension") << "work" << QStringList{"./notes.kwdb"} << "0";
    QTest::newRow("from another folder") << "other" << QStringList{"../work/notes"} << "0";
    QTest::newRow("absolute") << "other" << QStringList{"%1/work/notes.kwdb"} << "0";
    QTest::newRow("object") << "other" << QStringList{"-oid:7", "../work/notes"} << "7";
    // 4294967303 is 2^32 + 7. It has to arrive as 0 and not as 7, its lower 32 bits.
    QTest::newRow("object above 32 bits") << "work" << QStringList{"notes", "-oid:4294967303"} << "0";
    QTest::newRow("options ignored") << "work" << QStringList{"-x", "notes", "--foo"} << "0";
}

void TestAppStart::secondStartHandsOver()
{
    QFETCH(QString, cwd);
    QFETCH(QStringList, args);
    QFETCH(QString, oid);
    QProcess* primary = startPrimary("notes");
    QVERIFY(primary);
    // Takes the line of the first opening out of the list, so that the wait further down can only
    // find the request handed over.
    QVERIFY(!waitLine(primary, "show ").isEmpty());
    // Fills in the temporary directory, which is not known when the rows are made; arguments
    // without %1 stay as they are.
    for (QString& a : args)
        a = a.arg(d_root);
    QProcess* second = start(args, d_root + "/" + cwd);
    QCOMPARE(finish(second), 0);
    // The second process must end without a window of its own. finish() has put its whole output
    // into d_lines.
    QVERIFY(!d_lines[second].join('\n').contains("window"));
    QCOMPARE(waitLine(primary, "show "), "show " + work("notes.kwdb") + " " + oid);
    // The running instance made no second window.
    primary->write("close\n");
    QCOMPARE(finish(primary), 0);
    // startPrimary() took the line of the first window, so one found here would belong to a second
    // window.
    QVERIFY(!d_lines[primary].join('\n').contains("window"));
}

void TestAppStart::secondRepositorySecondWindow()
{
    QProcess* primary = startPrimary("one");
    QVERIFY(primary);
    // One argument with a space in it. It must be resolved against the folder of the second
    // process, not against that of the instance that opens it.
    QProcess* second = start({"two words"}, d_root + "/other");
    QCOMPARE(finish(second), 0);
    QCOMPARE(waitLine(primary, "window "), "window " + d_root + "/other/two words.kwdb");
    QVERIFY(QFileInfo::exists(d_root + "/other/two words.kwdb"));
}

void TestAppStart::notARepository()
{
    const QString file = work("plain.kwdb");
    const QByteArray bytes = QByteArray("not a repository, only text\n").repeated(100);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QProcess* p = start({"plain"});
    QVERIFY(waitLine(p, "box Create/Open Repository|Error <").size() > 0);
    // The program returns -1, of which the system keeps the low 8 bits: 255.
    QCOMPARE(finish(p), 255);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    // Neither the content nor the folder may change through the refused start.
    QVERIFY(!QFileInfo::exists(file + ".lock"));
    // The reason is in the log beside the executable.
    QVERIFY(logText(d_root + "/bin/Knotweave.log").contains("Error <"));
}

void TestAppStart::cancelledDialog()
{
    // No argument, so the program has to ask for a file. start() has removed KW_HOST_FILE_ANSWER,
    // and the host then cancels the dialog.
    QProcess* p = start({});
    QCOMPARE(waitLine(p, "dialog "), QString("dialog Create/Open Repository - Knotweave|*.kwdb"));
    // Cancelling is the user's choice and not an error, hence 0 and an empty folder.
    QCOMPARE(finish(p), 0);
    QCOMPARE(QDir(d_work).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestAppStart::dialogNamesNewRepository()
{
    QProcessEnvironment env;
    // The answer lacks the extension, which must be added as for a name on the command line.
    env.insert("KW_HOST_FILE_ANSWER", work("fresh"));
    QProcess* p = start({}, QString(), env);
    QVERIFY(!waitLine(p, "dialog ").isEmpty());
    QCOMPARE(waitLine(p, "window "), "window " + work("fresh.kwdb"));
    p->write("close\n");
    QCOMPARE(finish(p), 0);
    QVERIFY(QFileInfo::exists(work("fresh.kwdb")));
}

void TestAppStart::repositoryHeldElsewhere()
{
    // A first run creates a proper repository, so that the lock is the one thing that stands in
    // the way later.
    QProcess* first = startPrimary("busy");
    QVERIFY(first);
    first->write("close\n");
    QCOMPARE(finish(first), 0);
    QFile f(work("busy.kwdb"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Another process holds the repository but takes no requests.
    QLockFile other(work("busy.kwdb.lock"));
    // The test process takes the lock but listens on no socket, so the new start finds nobody to
    // hand its request to and tries to open the file itself.
    QVERIFY(other.tryLock(0));
    QProcess* p = start({"busy"});
    const QString box = waitLine(p, "box Create/Open Repository|");
    QVERIFY2(box.contains("is open in another process"), qPrintable(box));
    // A held repository ends with 1, which a caller can tell from the 255 of a file that cannot be
    // opened.
    QCOMPARE(finish(p), 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestAppStart::busyInstanceKeepsItsRepository()
{
    QProcess* primary = startPrimary("shared");
    QVERIFY(primary);
    QVERIFY(!waitLine(primary, "show ").isEmpty());
    // The running instance is stopped: it cannot take the request within the time-out.
    const pid_t pid = pid_t(primary->processId());
    // A stopped process keeps its lock and its socket but answers nothing, which is the state of a
    // program that hangs.
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    // Resumes the process when the test function is left, also through a failed check. While
    // stopped, it could not react to the "close" that cleanup() sends.
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};
    QProcess* second = start({"shared"});
    // Comes only after the attempt to hand over has timed out; waitLine() allows 30 s for that.
    const QString box = waitLine(second, "box Create/Open Repository|");
    QVERIFY2(box.contains("is open in another process"), qPrintable(box));
    QCOMPARE(finish(second), 1);
    QVERIFY(!d_lines[second].join('\n').contains("window"));
}

void TestAppStart::objectStartNeverCreates()
{
    QProcess* p = start({"gone.kwdb", "-oid:5"});
    QVERIFY(!waitLine(p, "box Create/Open Repository|").isEmpty());
    // As in notARepository(), -1 seen as 255: the request failed and no window was open.
    QCOMPARE(finish(p), 255);
    QVERIFY(!QFileInfo::exists(work("gone.kwdb")));
    QVERIFY(!QFileInfo::exists(work("gone.kwdb.lock")));
}

void TestAppStart::logFallsBackToDataDir()
{
    // The log's place beside the executable cannot be written (taken by a folder).
    QVERIFY(QDir(d_root + "/bin").mkdir("Knotweave.log"));
    // A start that is bound to fail, as its error leaves a known text to look for in the log.
    QProcess* p = start({"gone.kwdb", "-oid:1"});
    QCOMPARE(finish(p), 255);
    // The user's data directory is XDG_DATA_HOME followed by the organization and application
    // names.
    QVERIFY(logText(d_root + "/data/Orvandel/Knotweave/Knotweave.log").contains("does not exist"));
}

void TestAppStart::foreignMessagesIgnored()
{
    QProcess* primary = startPrimary("p");
    QVERIFY(primary);
    // Transported and acknowledged, but none is a start message of this program.
    QVERIFY(sendRaw("q.kwdb"));
    // One flaw each: the line above has a relative path, this one an object that is no number, the
    // next a line break, and the last a bare space in the path.
    QVERIFY(sendRaw(d_root + "/q.kwdb -oid:x"));
    QVERIFY(sendRaw(d_root + "/q.kwdb\n-oid:1"));
    QVERIFY(sendRaw(d_root + "/q r.kwdb"));
    // The same path as just before, now in the form that build() gives it, and this time it is
    // opened.
    QVERIFY(sendRaw(Oln::StartMessage::build(d_root + "/q r.kwdb")));
    // The good message was sent last, so its window shows that the instance is past the four
    // before it and the checks below are not too early.
    QCOMPARE(waitLine(primary, "window "), "window " + d_root + "/q r.kwdb");
    QVERIFY(!QFileInfo::exists(work("q.kwdb")));
    QVERIFY(!QFileInfo::exists(d_root + "/q.kwdb"));
    // Counts the four refused messages; each leaves its own entry in the log.
    QCOMPARE(logText(d_root + "/bin/Knotweave.log").count("ignored a start message"), 4);
}

void TestAppStart::exceptionAtStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // The texts follow the pattern of the boxes that a running program shows; only the title
    // differs at start.
    QTest::newRow("database") << "db"
                              << "Database Error: [RecordLocked] boom";
    QTest::newRow("standard") << "std"
                              << "Generic Error: boom";
    QTest::newRow("other") << "other"
                           << "Generic Error: unexpected internal exception";
}

void TestAppStart::exceptionAtStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QProcessEnvironment env;
    // Makes the window factory of the host throw, at a point where it has already been given the
    // repository.
    env.insert("KW_HOST_THROW", kind);
    QProcess* p = start({"x"}, QString(), env);
    QCOMPARE(waitLine(p, "box "), "box Knotweave Error|" + text);
    QCOMPARE(finish(p), 255);
    // The exception must not leave the repository locked.
    QVERIFY(!QFileInfo::exists(work("x.kwdb.lock")));
}

QStringList TestAppStart::registeredUuids() const
{
    // Names the file outright, because this process has its own environment and would look for its
    // settings elsewhere. It is where QSettings puts them below the XDG_CONFIG_HOME of the started
    // processes.
    QSettings reg(d_root + "/config/Orvandel/UdbDatabaseRegistry.conf", QSettings::IniFormat);
    QStringList uuids;
    // The groups are UUIDs in braces; they are returned without, ready to be the host of a link.
    for (const QString& g : reg.childGroups())
        uuids << QUuid::fromString(g).toString(QUuid::WithoutBraces);
    return uuids;
}

void TestAppStart::objectUrlReachesRunningInstance_data()
{
    QTest::addColumn<QString>("url"); // %1: the database UUID
    QTest::addColumn<QString>("oid");
    QTest::newRow("plain") << "xoid://7@%1"
                           << "7";
    // What follows the question mark must not disturb the object number or the UUID.
    QTest::newRow("with query") << "xoid://12@%1?id=A1;txt=Hello%20world"
                                << "12";
    // The scheme and the UUID are both in capitals; the test turns the UUID to upper case for this
    // row.
    QTest::newRow("in capitals") << "XOID://9@%1"
                                 << "9";
    // Two arguments: the link decides what is opened, and the path beside it must not be created.
    QTest::newRow("besides a path") << "../other/x.kwdb xoid://5@%1"
                                    << "5";
}

void TestAppStart::objectUrlReachesRunningInstance()
{
    QFETCH(QString, url);
    QFETCH(QString, oid);
    QProcess* primary = startPrimary("notes");
    QVERIFY(primary);
    QVERIFY(!waitLine(primary, "show ").isEmpty());
    const QStringList uuids = registeredUuids();
    // The settings folder is new for each test, so the repository just opened is the only one
    // registered.
    QCOMPARE(uuids.size(), 1);
    // arg() replaces the marker with the lowest number, so %1 is filled in and the %20 of the
    // query survives. The split at spaces then yields one argument, or two for the row with a
    // path.
    QStringList args = url.arg(url.startsWith("XOID") ? uuids[0].toUpper() : uuids[0]).split(' ');
    // As a desktop starts the program for a clicked link: from anywhere.
    QProcess* second = start(args, d_root + "/other");
    QCOMPARE(finish(second), 0);
    QCOMPARE(waitLine(primary, "show "), "show " + work("notes.kwdb") + " " + oid);
    QVERIFY(!QFileInfo::exists(d_root + "/other/x.kwdb"));
    primary->write("close\n");
    QCOMPARE(finish(primary), 0);
    QVERIFY(!d_lines[primary].join('\n').contains("window"));
}

void TestAppStart::objectUrlStartsFirstInstance()
{
    // This run creates the repository and registers its UUID, then ends, so that no instance is
    // left to take the link.
    QProcess* first = startPrimary("notes");
    QVERIFY(first);
    first->write("close\n");
    QCOMPARE(finish(first), 0);
    const QStringList uuids = registeredUuids();
    QCOMPARE(uuids.size(), 1);
    // The link names no file and the folder is a different one, so the path can come from the
    // registry alone.
    QProcess* p = start({"xoid://3@" + uuids[0]}, d_root + "/other");
    QCOMPARE(waitLine(p, "window "), "window " + work("notes.kwdb"));
    QCOMPARE(waitLine(p, "show "), "show " + work("notes.kwdb") + " 3");
    p->write("close\n");
    QCOMPARE(finish(p), 0);
}

void TestAppStart::objectUrlOfUnknownRepository_data()
{
    QTest::addColumn<QString>("url");
    // A well-formed link whose random UUID no registry entry matches.
    QTest::newRow("unregistered database") << "xoid://3@" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTest::newRow("no database") << "xoid://3@example.org";
    QTest::newRow("no object") << "xoid:";
    // The markup has to appear in the box as plain characters, exactly as it was passed.
    QTest::newRow("markup") << "xoid://<b>1</b>@x";
}

void TestAppStart::objectUrlOfUnknownRepository()
{
    QFETCH(QString, url);
    QProcess* p = start({url});
    QCOMPARE(waitLine(p, "box "), "box Open Object - Knotweave|No repository is known for the object link " + url);
    // A link that leads nowhere ends like a failed opening, with -1 seen as 255, and must not fall
    // back to the file dialog.
    QCOMPARE(finish(p), 255);
    QVERIFY(!d_lines[p].join('\n').contains("window"));
    QCOMPARE(QDir(d_work).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestAppStart::exitAfterStart()
{
    QProcessEnvironment env;
    env.insert("KW_EXIT_AFTER_START", "1");
    QProcess* p = start({"notes"}, QString(), env);
    // Nothing writes "close" here; the program has to end by itself.
    QCOMPARE(finish(p), 0);
    // On a list contains() compares whole lines, so the path must match to its end.
    QVERIFY(d_lines[p].contains("window " + work("notes.kwdb")));
    // finish() collects stdout, while this message goes to stderr, which QProcess keeps apart. The
    // same text must be in the log.
    QVERIFY(QString::fromUtf8(p->readAllStandardError()).contains("Knotweave: started on " + work("notes.kwdb")));
    QVERIFY(logText(d_root + "/bin/Knotweave.log").contains("Knotweave: started on " + work("notes.kwdb")));
    // The program let go of the repository as a normal close does.
    QVERIFY(QFileInfo::exists(work("notes.kwdb")));
    QVERIFY(!QFileInfo::exists(work("notes.kwdb.lock")));
}

// The windows live in the started processes; the test itself needs no display.
QTEST_GUILESS_MAIN(TestAppStart)
#include "tst_appstart.moc"
