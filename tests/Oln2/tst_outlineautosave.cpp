// The write-back during an edit on real widgets over a real repository: typed text reaches the
// file after a pause without ending the edit (cursor, selection, document and undo history stay),
// a change that is taken back writes nothing, every change restarts the wait up to the limit,
// undo after a write-back is stored too, a failing write keeps the text and reports, locked items
// and aliases are never written, a unit of work under way is never committed half done, and the
// full-text index follows. What reached the file is read through a second handle on it.
#include "OlnCtrlFixture.h"
#include <Oln2/OutlineIndex.h>
#include <QSettings>
#include <QSignalSpy>
#include <Udb/DatabaseException.h>
#include <tests/common/UdbTestSupport.h>

using namespace Oln;
using namespace OlnCtrlTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// The item's text as a second, read-only handle on the file reads it: what was committed.
DataCell fileCell(const QString& path, quint32 oid, quint32 atom = ContentObject::AttrText)
{
    Udb::Database db;
    db.open(path, true);
    Udb::Transaction txn(&db);
    return txn.getObject(oid).getValue(atom);
}

QString fileText(const QString& path, quint32 oid)
{
    return OutlineItem::plainTextOf(fileCell(path, oid));
}

// Counts the commits that change the text of one item.
class TextWrites : public QObject
{
public:
    TextWrites(Udb::Database* db, quint32 oid)
    {
        connect(db, &Udb::Database::notify, this, [this, oid](const Udb::UpdateInfo& i) {
            if (i.d_kind == Udb::UpdateInfo::ValueChanged && i.d_id == oid && i.d_name == ContentObject::AttrText)
                d_count++;
        });
    }
    int d_count = 0;
};

QTimer* autoSaveTimer(OutlineDeleg* deleg)
{
    return deleg->findChild<QTimer*>(QStringLiteral("autoSave"));
}

// The editor's state that a write-back must leave alone.
struct EditorState
{
    QTextDocument* doc = nullptr;
    int position = -1;
    int anchor = -1;
    int undoSteps = -1;
    QString text;
    bool operator==(const EditorState& o) const
    {
        return doc == o.doc && position == o.position && anchor == o.anchor && undoSteps == o.undoSteps &&
               text == o.text;
    }
};

EditorState stateOf(View& v)
{
    EditorState s;
    s.doc = v.editor()->document();
    s.position = v.editor()->textCursor().position();
    s.anchor = v.editor()->textCursor().anchor();
    s.undoSteps = s.doc->availableUndoSteps();
    s.text = s.doc->toPlainText();
    return s;
}

char* toString(const EditorState& s)
{
    return QTest::toString(QString("doc %1 pos %2 anchor %3 undo %4 text '%5'")
                               .arg(quintptr(s.doc))
                               .arg(s.position)
                               .arg(s.anchor)
                               .arg(s.undoSteps)
                               .arg(s.text));
}

} // namespace

class TestOutlineAutoSave : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void storesWhileEditing_data();
    void storesWhileEditing();
    void unchangedTextWritesNothing();
    void everyChangeRestartsTheWait();
    void limitStoresDuringLongTyping();
    void undoAfterWriteBack();
    void failedWriteKeepsText();
    void lockedAndAliasNeverWritten_data();
    void lockedAndAliasNeverWritten();
    void unitUnderWayIsNotCommitted();
    void endOfEditStopsTheWait();
    void indexFollows();

private:
    QTemporaryDir d_settings;
};

void TestOutlineAutoSave::initTestCase()
{
    KwTest::isolateSettings(d_settings.path());
}

void TestOutlineAutoSave::storesWhileEditing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("select");
    QTest::newRow("plain item") << "plain" << false;
    QTest::newRow("plain item, text selected") << "plain" << true;
    QTest::newRow("formatted item") << "bml" << false;
    QTest::newRow("title") << "title" << true;
}

void TestOutlineAutoSave::storesWhileEditing()
{
    QFETCH(QString, kind);
    QFETCH(bool, select);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("first"), QStringLiteral("other")}, &items);
    const quint32 oid = items[0].getOid();
    if (kind == "bml") OlnTest::setText(items[0], OlnTest::bmlText({}, QStringLiteral("rich ")));
    if (kind == "title") setFlag(items[0], OutlineItem::AttrIsTitle, true);
    s.txn()->commit();
    const QString path = s.repo().db.getFilePath();
    const QString before = fileText(path, oid);
    {
        View v(s.txn(), oln);
        v.deleg()->setAutoSaveDelay(50);
        QCOMPARE(v.deleg()->autoSaveDelay(), 50);
        v.edit(items[0]);
        v.type(QStringLiteral(" typed"));
        if (select) {
            v.key(Qt::Key_Left, Qt::ShiftModifier);
            v.key(Qt::Key_Left, Qt::ShiftModifier);
            QVERIFY(v.editor()->textCursor().hasSelection());
        }
        const EditorState edited = stateOf(v);
        QVERIFY(edited.undoSteps > 0);
        QTRY_COMPARE_WITH_TIMEOUT(fileText(path, oid), before + " typed", 10000);
        // The edit goes on as it was.
        QVERIFY(v.deleg()->isEditing());
        QCOMPARE(v.deleg()->getEditOid(), quint64(oid));
        QCOMPARE(stateOf(v), edited);
        QVERIFY(!v.editor()->document()->isModified());
        QVERIFY(!v.editor()->isReadOnly());
        QVERIFY(!s.txn()->isDirty());
        QCOMPARE(v.deleg()->isTitle(), kind == "title");
        // A title is stored as formatted text, and keeps being a title.
        if (kind == "title") {
            QCOMPARE(int(fileCell(path, oid).getType()), int(DataCell::TypeBml));
            QVERIFY(fileCell(path, oid, OutlineItem::AttrIsTitle).getBool());
        }
        // The edit continues and ends normally with the final text.
        QTextCursor c = v.editor()->textCursor();
        c.movePosition(QTextCursor::End);
        v.editor()->setTextCursor(c);
        v.type(QStringLiteral(" end"));
        v.tree()->closeEdit();
        QVERIFY(!v.deleg()->isEditing());
        QVERIFY(!v.deleg()->isAutoSavePending());
    }
    s.reopen();
    QCOMPARE(OutlineItem::getPlainText(s.txn()->getObject(oid)), before + " typed end");
}

void TestOutlineAutoSave::unchangedTextWritesNothing()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("plain")}, &items);
    Obj rich = addItem(oln, QString());
    OlnTest::setText(rich, OlnTest::bmlText({}, QStringLiteral("rich")));
    s.txn()->commit();
    const QString path = s.repo().db.getFilePath();
    TextWrites writes(&s.repo().db, items[0].getOid());
    TextWrites richWrites(&s.repo().db, rich.getOid());
    View v(s.txn(), oln);
    v.deleg()->setAutoSaveDelay(20);
    // Opening and moving the cursor schedules nothing.
    v.edit(items[0]);
    v.key(Qt::Key_Left);
    QVERIFY(!v.deleg()->isAutoSavePending());
    // Typed and taken back: nothing is written, not even the plain string in another form.
    v.type(QStringLiteral("x"));
    QVERIFY(v.deleg()->isAutoSavePending());
    v.key(Qt::Key_Backspace);
    QTRY_VERIFY(!v.deleg()->isAutoSavePending());
    QVERIFY(!v.editor()->document()->isModified());
    QCOMPARE(writes.d_count, 0);
    QCOMPARE(int(fileCell(path, items[0].getOid()).getType()), int(DataCell::TypeString));
    // After a write-back, the same holds against what was written.
    v.type(QStringLiteral("y"));
    QTRY_COMPARE(fileText(path, items[0].getOid()), QStringLiteral("plaiyn"));
    QCOMPARE(writes.d_count, 1);
    v.type(QStringLiteral("z"));
    v.key(Qt::Key_Backspace);
    QTRY_VERIFY(!v.deleg()->isAutoSavePending());
    QCOMPARE(writes.d_count, 1);
    // A formatted item the same way.
    v.edit(rich);
    v.type(QStringLiteral("q"));
    v.key(Qt::Key_Backspace);
    QTRY_VERIFY(!v.deleg()->isAutoSavePending());
    QCOMPARE(richWrites.d_count, 0);
    v.tree()->closeEdit();
    QCOMPARE(richWrites.d_count, 0);
    QCOMPARE(writes.d_count, 1);
}

void TestOutlineAutoSave::everyChangeRestartsTheWait()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("item")}, &items);
    View v(s.txn(), oln);
    v.deleg()->setAutoSaveDelay(60000);
    v.deleg()->setAutoSaveLimit(0);
    QTimer* timer = autoSaveTimer(v.deleg());
    QVERIFY(timer);
    v.edit(items[0]);
    v.type(QStringLiteral("a"));
    QVERIFY(timer->isActive());
    const int first = timer->remainingTime();
    QVERIFY(first > 50000);
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < first - 3000, 10000);
    const int waited = timer->remainingTime();
    v.type(QStringLiteral("b"));
    QVERIFY(timer->remainingTime() > waited + 1500);
    // A cursor move is no change of the text: the wait goes on.
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < first - 3000, 10000);
    const int moved = timer->remainingTime();
    v.key(Qt::Key_Left);
    QVERIFY(timer->remainingTime() <= moved);
    // Switching the delay off stops the wait.
    v.deleg()->setAutoSaveDelay(0);
    QVERIFY(!v.deleg()->isAutoSavePending());
    v.type(QStringLiteral("c"));
    QVERIFY(!v.deleg()->isAutoSavePending());
}

void TestOutlineAutoSave::limitStoresDuringLongTyping()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QString()}, &items);
    const QString path = s.repo().db.getFilePath();
    View v(s.txn(), oln);
    v.deleg()->setAutoSaveDelay(60000);
    v.deleg()->setAutoSaveLimit(3000);
    QCOMPARE(v.deleg()->autoSaveLimit(), 3000);
    QTimer* timer = autoSaveTimer(v.deleg());
    v.edit(items[0]);
    v.type(QStringLiteral("a"));
    // The limit, not the idle delay (a coarse timer may add a few percent).
    QVERIFY(timer->remainingTime() < 4000);
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < 1500, 10000);
    // Later changes do not push the write beyond the limit of the first one.
    v.type(QStringLiteral("b"));
    QVERIFY(timer->remainingTime() < 2000);
    // With a pause far longer than the test, only the limit can store the text.
    QTRY_COMPARE_WITH_TIMEOUT(fileText(path, items[0].getOid()), QStringLiteral("ab"), 15000);
    QVERIFY(v.deleg()->isEditing());
    QVERIFY(!v.deleg()->isAutoSavePending());
}

void TestOutlineAutoSave::undoAfterWriteBack()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("base")}, &items);
    const quint32 oid = items[0].getOid();
    const QString path = s.repo().db.getFilePath();
    {
        View v(s.txn(), oln);
        v.deleg()->setAutoSaveDelay(30);
        v.edit(items[0]);
        v.type(QStringLiteral(" one"));
        QTRY_COMPARE(fileText(path, oid), QStringLiteral("base one"));
        QVERIFY(v.editor()->document()->isUndoAvailable());
        // Undo reaches back behind the write-back, and the undone text is stored in turn.
        v.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v.editor()->document()->toPlainText(), QStringLiteral("base"));
        QVERIFY(v.editor()->document()->isModified());
        QTRY_COMPARE(fileText(path, oid), QStringLiteral("base"));
        // Redo brings it back, stored again.
        v.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.editor()->document()->toPlainText(), QStringLiteral("base one"));
        QTRY_COMPARE(fileText(path, oid), QStringLiteral("base one"));
        // Undone right before the normal end: the end stores the undone text.
        v.deleg()->setAutoSaveDelay(60000);
        v.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v.editor()->document()->toPlainText(), QStringLiteral("base"));
        v.tree()->closeEdit();
        QCOMPARE(fileText(path, oid), QStringLiteral("base"));
    }
    s.reopen();
    QCOMPARE(OutlineItem::getPlainText(s.txn()->getObject(oid)), QStringLiteral("base"));
}

void TestOutlineAutoSave::failedWriteKeepsText()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("item")}, &items);
    const quint32 oid = items[0].getOid();
    const QString path = s.repo().db.getFilePath();
    {
        View v(s.txn(), oln);
        v.deleg()->setAutoSaveDelay(20);
        QSignalSpy failed(v.deleg(), &OutlineDeleg::sigWriteFailed);
        v.edit(items[0]);
        // Another transaction holds the item: storing it fails.
        Udb::Transaction other(&s.repo().db);
        OlnTest::setText(other.getObject(oid), OlnTest::plainText(QStringLiteral("other")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("was not stored"));
        v.type(QStringLiteral(" kept"));
        const EditorState typed = stateOf(v);
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(!v.deleg()->lastError().isEmpty());
        QVERIFY(v.deleg()->isEditing());
        QCOMPARE(stateOf(v), typed);
        QVERIFY(v.editor()->document()->isModified());
        QCOMPARE(fileText(path, oid), QStringLiteral("item"));
        QVERIFY(!s.txn()->isDirty());
        // No retries without a change: one report per pause.
        QVERIFY(!v.deleg()->isAutoSavePending());
        // Once the item is free, the next pause stores the whole text.
        other.rollback();
        v.type(QStringLiteral(" more"));
        QTRY_COMPARE(fileText(path, oid), QStringLiteral("item kept more"));
        QCOMPARE(failed.count(), 1);
        QVERIFY(v.deleg()->isEditing());
    }
    s.reopen();
    QCOMPARE(OutlineItem::getPlainText(s.txn()->getObject(oid)), QStringLiteral("item kept more"));
}

void TestOutlineAutoSave::lockedAndAliasNeverWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("locked item") << "locked";
    QTest::newRow("locked outline") << "lockedOutline";
    QTest::newRow("alias") << "alias";
}

void TestOutlineAutoSave::lockedAndAliasNeverWritten()
{
    QFETCH(QString, kind);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("target"), QStringLiteral("item")}, &items);
    if (kind == "locked") setFlag(items[1], OutlineItem::AttrIsReadOnly, true);
    if (kind == "lockedOutline") setFlag(oln, OutlineItem::AttrIsReadOnly, true);
    if (kind == "alias") {
        DataCell target;
        target.setOid(items[0].getOid());
        items[1].setValue(OutlineItem::AttrAlias, target);
    }
    s.txn()->commit();
    TextWrites writes(&s.repo().db, items[1].getOid());
    TextWrites targetWrites(&s.repo().db, items[0].getOid());
    View v(s.txn(), oln);
    v.deleg()->setAutoSaveDelay(10);
    v.edit(items[1]);
    QVERIFY(v.deleg()->isEditing());
    v.type(QStringLiteral("xyz"));
    QVERIFY(!v.deleg()->isAutoSavePending());
    v.tree()->closeEdit();
    QCOMPARE(writes.d_count, 0);
    QCOMPARE(targetWrites.d_count, 0);
}

void TestOutlineAutoSave::unitUnderWayIsNotCommitted()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("item"), QStringLiteral("other")}, &items);
    const QString path = s.repo().db.getFilePath();
    View v(s.txn(), oln);
    v.deleg()->setAutoSaveDelay(20);
    QSignalSpy fired(autoSaveTimer(v.deleg()), &QTimer::timeout);
    v.edit(items[0]);
    // A command has buffered a change and waits (in a dialog, say) before it commits or rolls
    // back.
    items[1].setString(ContentObject::AttrText, QStringLiteral("half done"));
    v.type(QStringLiteral(" typed"));
    QTRY_VERIFY(fired.count() >= 2);
    QCOMPARE(fileText(path, items[0].getOid()), QStringLiteral("item"));
    QCOMPARE(fileText(path, items[1].getOid()), QStringLiteral("other"));
    QVERIFY(v.deleg()->isAutoSavePending());
    // The command ends by rolling back: the text is stored by the next try, the change is not.
    s.txn()->rollback();
    QTRY_COMPARE(fileText(path, items[0].getOid()), QStringLiteral("item typed"));
    QCOMPARE(fileText(path, items[1].getOid()), QStringLiteral("other"));
}

void TestOutlineAutoSave::endOfEditStopsTheWait()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("one"), QStringLiteral("two")}, &items);
    {
        TextWrites writes(&s.repo().db, items[0].getOid());
        View v(s.txn(), oln);
        v.deleg()->setAutoSaveDelay(60000);
        v.edit(items[0]);
        v.type(QStringLiteral("1"));
        QVERIFY(v.deleg()->isAutoSavePending());
        // Another row: the end writes the text and the wait is over (the new edit starts at the
        // beginning of the text).
        v.key(Qt::Key_Down);
        QCOMPARE(v.deleg()->getEditOid(), quint64(items[1].getOid()));
        QVERIFY(!v.deleg()->isAutoSavePending());
        QCOMPARE(writes.d_count, 1);
        v.type(QStringLiteral("2"));
        QVERIFY(v.deleg()->isAutoSavePending());
        v.tree()->closeEdit();
        QVERIFY(!v.deleg()->isAutoSavePending());
    }
    s.reopen();
    QCOMPARE(shape(firstOutline(s.repo())), QStringLiteral("one1,2two"));
}

void TestOutlineAutoSave::indexFollows()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {QStringLiteral("Anfang")}, &items);
    OutlineIndex index(s.txn());
    QVERIFY(index.rebuild());
    QStringList terms = OutlineIndex::splitQuery(QStringLiteral("zauberwort"));
    QVERIFY(OutlineIndex::checkTerms(terms, true).isEmpty());
    QVERIFY(index.search(terms, true, true, true).isEmpty());
    View v(s.txn(), oln);
    v.deleg()->setAutoSaveDelay(20);
    v.edit(items[0]);
    v.type(QStringLiteral(" Zauberwort"));
    QTRY_COMPARE(index.search(terms, true, true, true).size(), 1);
    const Fts::IndexEngine::Hit hit = index.search(terms, true, true, true).first();
    QCOMPARE(hit.d_doc, quint64(oln.getOid()));
    QCOMPARE(hit.d_items.size(), 1);
    QCOMPARE(hit.d_items.first().d_item, quint64(items[0].getOid()));
    QVERIFY(v.deleg()->isEditing());
}

QTEST_MAIN(TestOutlineAutoSave)
#include "tst_outlineautosave.moc"
