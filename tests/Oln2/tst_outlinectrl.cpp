// The commands on the text of the item being edited in place: character formats with their checked
// state and where they are refused, dates, stripping white space, undo and redo, copy, cut and the
// cases of pasting into the text in their order, URLs (opening only safe ones without asking,
// copying) and the signals of the base controller. Real widgets over a real repository.
#include "OlnCtrlFixture.h"
#include <Oln2/Link.h>
#include <Oln2/LinkRenderer.h>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QTextDocumentFragment>
#include <Txt/TextCursor.h>
#include <Txt/TextMimeData.h>
#include <Txt/TextOutStream.h>
#include <tests/common/UdbTestSupport.h>

using namespace Oln;
using namespace OlnCtrlTest;
using Stream::DataCell;
using Udb::ContentObject;
using Udb::Obj;

namespace {

// A bml text built by a function on a cursor.
DataCell bml(const std::function<void(Txt::TextCursor&)>& build)
{
    // The document is only a scratch pad on the stack, so it is serialised into the cell before it
    // goes out of scope.
    QTextDocument doc;
    Txt::TextCursor cur(&doc);
    build(cur);
    DataCell c;
    c.setBml(Txt::TextOutStream::toBml(&doc));
    return c;
}

// The text as the editor holds it now, which can differ from the stored text until the edit ends
// or is saved.
QString plain(View& v)
{
    return v.editor()->document()->toPlainText();
}

// Puts the editor's cursor at a position.
void moveTo(View& v, int pos)
{
    // textCursor() hands out a copy, so moving it has no effect on the editor until
    // setTextCursor() puts it back. Setting the position without KeepAnchor also drops a
    // selection.
    QTextCursor c = v.editor()->textCursor();
    c.setPosition(pos);
    v.editor()->setTextCursor(c);
}

// Names for the rows of formatCommands_data(). They travel through the test table as int, which
// needs no registered meta type.
enum Attr { Bold, Underline, Italic, Strike, Super, Sub, Fixed };

// Maps a table value to the matching query on the cursor. A value outside the enum gives false, so
// a wrong row fails its check instead of passing unnoticed.
bool hasAttr(const Txt::TextCursor& c, int attr)
{
    switch (attr) {
    case Bold:
        return c.isBold();
    case Underline:
        return c.isUnderline();
    case Italic:
        return c.isItalic();
    case Strike:
        return c.isStrikeOut();
    case Super:
        return c.isSuper();
    case Sub:
        return c.isSub();
    case Fixed:
        return c.isFixed();
    }
    return false;
}

} // namespace

// Each test builds its own store and view. What outlives a test is the clipboard and the two link
// defaults, and cleanup() resets both. The names ending in _data fill the rows for the test of the
// same name.
class TestOutlineCtrl : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test, so the link defaults are captured before a test can change
    // them.
    void initTestCase();
    // Runs after every test function and after every data row, also when a check failed and the
    // function returned early.
    void cleanup();

    void formatCommands_data();
    void formatCommands();
    void formatCommandsRefused_data();
    void formatCommandsRefused();
    void timestampAndDate();
    void saveStoresWithoutClosing();
    void stripWhitespace();
    void undoRedoWithinOneItem();
    void copyCutPasteText();
    void pasteIntoText_data();
    void pasteIntoText();
    void followUrl_data();
    void followUrl();
    void openUrlAsksForUnsafeLinks();
    void copyUrl();
    void insertAndEditUrl();
    void editLinkAttributes();
    void currentChanged();

private:
    QTemporaryDir d_settings;
    // The defaults found at the start, for links to items and for other links.
    // editLinkAttributes() changes the first one through the dialog.
    Link d_itemDefault;
    Link d_otherDefault;
};

void TestOutlineCtrl::initTestCase()
{
    KwTest::isolateSettings(d_settings.path());
    d_itemDefault = Link::getDefault(true);
    d_otherDefault = Link::getDefault(false);
}

void TestOutlineCtrl::cleanup()
{
    // The clipboard belongs to the application, not to the test, so its content would otherwise be
    // visible to the next row.
    QApplication::clipboard()->clear();
    Link::setDefault(true, d_itemDefault);
    Link::setDefault(false, d_otherDefault);
}

void TestOutlineCtrl::formatCommands_data()
{
    // The slot is kept as the string made by SLOT(), so one test body can serve all rows.
    // formatCommands() turns it back into the byte form the helpers take.
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("attr");
    QTest::newRow("bold") << SLOT(onBold()) << int(Bold);
    QTest::newRow("underline") << SLOT(onUnderline()) << int(Underline);
    QTest::newRow("italic") << SLOT(onItalic()) << int(Italic);
    QTest::newRow("strike") << SLOT(onStrike()) << int(Strike);
    QTest::newRow("super") << SLOT(onSuper()) << int(Super);
    QTest::newRow("sub") << SLOT(onSub()) << int(Sub);
    QTest::newRow("fixed") << SLOT(onFixed()) << int(Fixed);
}

void TestOutlineCtrl::formatCommands()
{
    QFETCH(QString, slot);
    QFETCH(int, attr);
    // Held in a variable because constData() is handed out repeatedly below and is valid only as
    // long as this array lives.
    const QByteArray sig = slot.toLatin1();
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"hello"}, &items);
    {
        // The block ends the view before the store is reopened, so the second half looks at what
        // was stored and not at a live editor.
        View v(s.txn(), oln);
        v.edit(items[0]);
        v.key(Qt::Key_A, Qt::ControlModifier); // select all, through the controller's key hook
        QVERIFY(v.editor()->textCursor().hasSelection());
        State st = prepared(v.ctrl(), sig.constData());
        QVERIFY(st.enabled);
        // The text starts out plain, so the command must first report unchecked. Without this the
        // checked state after the run would prove nothing.
        QVERIFY(!st.checked);
        QVERIFY(run(v.ctrl(), sig.constData()));
        QVERIFY(hasAttr(v.editor()->textCursor(), attr));
        QVERIFY(prepared(v.ctrl(), sig.constData()).checked);
        v.tree()->closeEdit();
    }
    s.reopen();
    View v(s.txn(), firstOutline(s.repo()));
    // Only the oid is taken from the old handle, and the object is fetched anew from the reopened
    // store. The edit opens with the cursor at the end of "hello", right behind a formatted
    // character, so no selection is needed to see the format.
    v.edit(s.txn()->getObject(items[0].getOid()));
    QVERIFY(hasAttr(v.editor()->textCursor(), attr));
    QVERIFY(prepared(v.ctrl(), sig.constData()).checked);
    // Toggling again switches the format off for the next typing.
    QVERIFY(run(v.ctrl(), sig.constData()));
    QVERIFY(!prepared(v.ctrl(), sig.constData()).checked);
}

void TestOutlineCtrl::formatCommandsRefused_data()
{
    // Each kind is one reason for refusal. The last one, "none", opens no editor at all.
    QTest::addColumn<QString>("kind");
    QTest::newRow("title") << "title";
    QTest::newRow("alias") << "alias";
    QTest::newRow("read-only item") << "readOnly";
    QTest::newRow("locked outline") << "locked";
    QTest::newRow("not editing") << "none";
}

void TestOutlineCtrl::formatCommandsRefused()
{
    QFETCH(QString, kind);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"target", "item"}, &items);
    Obj edited = items[1];
    // At most one of these conditions applies per row. The lock of the outline is set on the
    // outline object and not on the item, yet must have the same effect on the edit.
    if (kind == QLatin1String("title")) setFlag(edited, OutlineItem::AttrIsTitle, true);
    if (kind == QLatin1String("readOnly")) setFlag(edited, OutlineItem::AttrIsReadOnly, true);
    if (kind == QLatin1String("locked")) setFlag(oln, OutlineItem::AttrIsReadOnly, true);
    if (kind == QLatin1String("alias")) edited.setValueOid(OutlineItem::AttrAlias, items[0]);
    // Committed before the view exists, so that a dirty transaction at the end can only come from
    // the commands or from closing the edit.
    s.txn()->commit();
    View v(s.txn(), oln);
    if (kind != QLatin1String("none")) {
        v.edit(edited);
        // An editor opens even for items that refuse changes. The commands therefore have to look
        // at the item and cannot rely on the missing editor alone.
        QVERIFY(v.deleg()->isEditing());
    }
    // Besides the formats the list covers the date commands, stripping and saving, which are
    // refused under the same conditions. The slot is passed as the message because a failure
    // inside the loop would not tell which one it was.
    for (const char* slot :
         {SLOT(onBold()), SLOT(onUnderline()), SLOT(onItalic()), SLOT(onStrike()), SLOT(onSuper()), SLOT(onSub()),
          SLOT(onFixed()), SLOT(onTimestamp()), SLOT(onInsertDate()), SLOT(onStripWhitespace()), SLOT(onSave())})
        QVERIFY2(!prepared(v.ctrl(), slot).enabled, slot);
    // Executed anyway, the commands change nothing.
    v.ctrl()->onTimestamp();
    v.ctrl()->onBold();
    if (kind != QLatin1String("none")) v.tree()->closeEdit();
    QVERIFY(!s.txn()->isDirty());
    // An alias shows the text of the item it points to, here items[0], so "target" is the
    // unchanged text in that row and "item" in the others.
    QCOMPARE(textOf(edited), kind == QLatin1String("alias") ? QStringLiteral("target") : QStringLiteral("item"));
}

void TestOutlineCtrl::timestampAndDate()
{
    // Month, day, hour and minute have one digit each, which shows that they are padded with a
    // zero: 9:05 on the third of March gives "2018-03-03 09:05".
    const QDateTime when(QDate(2018, 3, 3), QTime(9, 5));
    QCOMPARE(OutlineCtrl::timestampText(when), QStringLiteral("2018-03-03 09:05"));
    QCOMPARE(OutlineCtrl::dateText(when), QStringLiteral("2018-03-03"));
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"at "}, &items);
    {
        // There is no closeEdit() in this block, so the check after the reopen also relies on the
        // text being stored by the time the view is gone.
        View v(s.txn(), oln);
        v.edit(items[0]);
        QVERIFY(run(v.ctrl(), SLOT(onTimestamp())));
        v.type(QStringLiteral(" on "));
        QVERIFY(run(v.ctrl(), SLOT(onInsertDate())));
    }
    s.reopen();
    const QString text = textOf(s.txn()->getObject(items[0].getOid()));
    // The commands take the current time, so only the form can be compared. The anchors at both
    // ends make sure that nothing else was inserted, and the pieces must follow in the order in
    // which they were entered.
    QVERIFY2(QRegularExpression(QStringLiteral("^at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d on \\d{4}-\\d\\d-\\d\\d$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
}

void TestOutlineCtrl::saveStoresWithoutClosing()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a"}, &items);
    View v(s.txn(), oln);
    v.edit(items[0]);
    v.type(QStringLiteral("bc"));
    QVERIFY(run(v.ctrl(), SLOT(onSave())));
    QVERIFY(v.deleg()->isEditing());
    // textOf() reads through the same transaction and would also see a change that is merely
    // buffered. Together with the clean transaction it shows that the text was committed.
    QVERIFY(!s.txn()->isDirty());
    QCOMPARE(textOf(items[0]), QStringLiteral("abc"));
}

void TestOutlineCtrl::stripWhitespace()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"x"}, &items);
    // The pieces add up to two leading spaces, a run of spaces and a tab around "a", a bold "b", a
    // run of three spaces and two trailing ones. So both ends, mixed runs and a change of format
    // are covered.
    OlnTest::setText(items[0], bml([](Txt::TextCursor& c) {
                         c.insertText(QStringLiteral("  a  \t "));
                         c.setBold(true);
                         c.insertText(QStringLiteral("b"));
                         c.setBold(false);
                         c.insertText(QStringLiteral("   c  "));
                     }));
    s.txn()->commit();
    View v(s.txn(), oln);
    v.edit(items[0]);
    QVERIFY(run(v.ctrl(), SLOT(onStripWhitespace())));
    // White space at both ends is gone, and each inner run, including the one with the tab, has
    // become a single space.
    QCOMPARE(plain(v), QStringLiteral("a b c"));
    // In "a b c" position 3 lies between the b and the space after it. No bold is expected there
    // although the b was inserted bold.
    moveTo(v, 3);
    QVERIFY(!v.editor()->textCursor().isBold());
    // One undo step brings it all back.
    QVERIFY(run(v.ctrl(), SLOT(onUndo())));
    QCOMPARE(plain(v), QStringLiteral("  a  \t b   c  "));
}

void TestOutlineCtrl::undoRedoWithinOneItem()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    View v(s.txn(), oln);
    v.edit(items[0]);
    // Loading the text into the editor must not count as a step, or the first undo would empty the
    // item.
    QVERIFY(!prepared(v.ctrl(), SLOT(onUndo())).enabled);
    v.type(QStringLiteral("x"));
    QCOMPARE(plain(v), QStringLiteral("ax"));
    QVERIFY(prepared(v.ctrl(), SLOT(onUndo())).enabled);
    // The first undo comes from the keyboard and the later steps from the commands. Both must work
    // on the same history, or the redo below would find nothing to bring back.
    v.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(plain(v), QStringLiteral("a"));
    QVERIFY(run(v.ctrl(), SLOT(onRedo())));
    QCOMPARE(plain(v), QStringLiteral("ax"));
    QVERIFY(run(v.ctrl(), SLOT(onUndo())));
    QCOMPARE(plain(v), QStringLiteral("a"));
    // Another item starts with empty stacks.
    v.edit(items[1]);
    QVERIFY(!prepared(v.ctrl(), SLOT(onUndo())).enabled);
    QVERIFY(!prepared(v.ctrl(), SLOT(onRedo())).enabled);
    // Switching to the other item ended the first edit, and its last state was the undone one, so
    // "a" and not "ax" is stored.
    QCOMPARE(textOf(items[0]), QStringLiteral("a"));
}

void TestOutlineCtrl::copyCutPasteText()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"hello world"}, &items);
    View v(s.txn(), oln);
    v.edit(items[0]);
    // Without selected text, copying may still be enabled for rows selected in the tree. It has to
    // be disabled only when there is no such selection either.
    QVERIFY(!prepared(v.ctrl(), SLOT(onCopy())).enabled || v.tree()->selectionModel()->hasSelection());
    QTextCursor c = v.editor()->textCursor();
    // Positions lie between characters: "hello " takes up 0 to 6 and "world" 6 to 11. KeepAnchor
    // leaves the start at 6 so that the second call selects.
    c.setPosition(6);
    c.setPosition(11, QTextCursor::KeepAnchor);
    v.editor()->setTextCursor(c);
    QVERIFY(run(v.ctrl(), SLOT(onCopy())));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
    // The rich form is offered next to the plain text, so that a paste into another text can keep
    // the formats.
    QVERIFY(QApplication::clipboard()->mimeData()->hasFormat(Txt::TextMimeData::BmlMimeType));
    QVERIFY(run(v.ctrl(), SLOT(onCut())));
    QCOMPARE(plain(v), QStringLiteral("hello "));
    // The pasted text goes to the front to make it distinguishable from an undone cut: the result
    // is "worldhello " with the space that stayed behind.
    moveTo(v, 0);
    v.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(plain(v), QStringLiteral("worldhello "));
    v.tree()->closeEdit();
    QCOMPARE(textOf(items[0]), QStringLiteral("worldhello "));
}

void TestOutlineCtrl::pasteIntoText_data()
{
    QTest::addColumn<QString>("kind");
    // Selects the special paste. The visible text is the same either way, so the difference is
    // checked separately through the format in pasteIntoText().
    QTest::addColumn<bool>("special");
    QTest::addColumn<QString>("expected"); // the edited text afterwards
    QTest::newRow("rich text") << "bml" << false << "x:rich";
    // Rows with a plus sign put two kinds of data on the clipboard at once, and the expected text
    // shows which of them wins.
    QTest::newRow("rich text, special") << "bml" << true << "x:rich";
    QTest::newRow("rich text before references") << "bml+refs" << false << "x:rich";
    // A reference is rendered as the number and the text of the item. The target is the second
    // item of the outline, hence "2 target".
    QTest::newRow("object references") << "refs" << false << "x:2 target";
    QTest::newRow("references before urls") << "refs+urls" << false << "x:2 target";
    // An image takes up exactly one character in the text, the object replacement character.
    QTest::newRow("image") << "image" << false << QString("x:") + QChar(QChar::ObjectReplacementCharacter);
    QTest::newRow("web address") << "http" << false << "x:example.org/.../page";
    // The target has the ident T1, and this form shows the ident where a reference shows the
    // number.
    QTest::newRow("xoid url") << "xoid" << false << "x:T1 target";
    QTest::newRow("html") << "html" << false << "x:bold text";
    QTest::newRow("html, special") << "html" << true << "x:bold text";
    QTest::newRow("url text") << "urltext" << false << "x:example.org/.../page";
    QTest::newRow("plain text") << "text" << false << "x:just\ttext";
    QTest::newRow("read-only item") << "readonly" << false << "x:";
}

void TestOutlineCtrl::pasteIntoText()
{
    QFETCH(QString, kind);
    QFETCH(bool, special);
    QFETCH(QString, expected);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"x:", "target"}, &items);
    // The ident is set in all rows, also in those for references, which must show the number in
    // spite of it.
    items[1].setString(ContentObject::AttrAltIdent, QStringLiteral("T1"));
    if (kind == QLatin1String("readonly")) setFlag(items[0], OutlineItem::AttrIsReadOnly, true);
    s.txn()->commit();

    // Allocated on the heap because setMimeData() below passes the ownership to the clipboard. It
    // must not be deleted or changed here after that.
    QMimeData* data = new QMimeData();
    if (kind.startsWith(QLatin1String("bml"))) {
        QTextDocument doc;
        Txt::TextCursor c(&doc);
        c.setBold(true);
        c.insertText(QStringLiteral("rich"));
        // The braces are needed: with parentheses the line would declare a function taking a
        // reference named doc. The formats are then copied one by one into the plain QMimeData, to
        // which the other kinds can be added.
        Txt::TextMimeData rich{QTextDocumentFragment(&doc)};
        for (const QString& f : rich.formats())
            data->setData(f, rich.data(f));
    }
    // Matches "bml+refs" as well as the two rows starting with refs. The later checks use
    // startsWith() instead, because in "bml+refs" the rich text is pasted and no link results.
    if (kind.contains(QLatin1String("refs"))) Obj::writeObjectRefs(data, {items[1]});
    if (kind.endsWith(QLatin1String("urls")))
        data->setUrls({Obj::getObjUrl(items[1], ContentObject::AttrAltIdent, ContentObject::AttrText)});
    if (kind == QLatin1String("image")) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        data->setImageData(img);
    }
    if (kind == QLatin1String("http")) {
        data->setUrls({QUrl(QStringLiteral("http://example.org/some/page"))});
        data->setText(QStringLiteral("http://example.org/some/page"));
    }
    if (kind == QLatin1String("xoid"))
        data->setUrls({Obj::getObjUrl(items[1], ContentObject::AttrAltIdent, ContentObject::AttrText)});
    if (kind == QLatin1String("html")) {
        // The three spaces collapse to one, as usual in HTML. The plain text beside it differs on
        // purpose, so it would show up if it were preferred to the HTML.
        data->setHtml(QStringLiteral("<html><body><p><b>bold</b>   text</p></body></html>"));
        data->setText(QStringLiteral("not this"));
    }
    if (kind == QLatin1String("urltext")) data->setText(QStringLiteral("http://example.org/some/page"));
    if (kind == QLatin1String("text") || kind == QLatin1String("readonly")) data->setText(QStringLiteral("just\ttext"));
    QApplication::clipboard()->setMimeData(data);

    View v(s.txn(), oln);
    v.edit(items[0]);
    QVERIFY(prepared(v.ctrl(), special ? SLOT(onPasteSpecial()) : SLOT(onPaste())).enabled ==
            (kind != QLatin1String("readonly")));
    // Called directly and not through the slot, so the read-only row also gets here and must leave
    // "x:" as it is, although the command is disabled.
    v.ctrl()->paste(special);
    QCOMPARE(plain(v), expected);
    // The format of the last character but one (typing after a link continues unlinked).
    Txt::TextCursor cur(v.editor()->textCursor());
    // characterCount() includes the closing paragraph separator. For "x:rich" it is 7, so the
    // cursor goes to 5, which is inside the pasted text and one short of its end.
    cur.setPosition(v.editor()->document()->characterCount() - 2);
    // Normal pasting keeps the bold of the source, special pasting drops it.
    if (kind.startsWith(QLatin1String("bml"))) QCOMPARE(cur.isBold(), !special);
    if (kind.startsWith(QLatin1String("refs"))) QVERIFY(cur.isLink());
    if (kind == QLatin1String("http") || kind == QLatin1String("urltext")) {
        QVERIFY(cur.isUrl());
        QCOMPARE(cur.getUrl(), QByteArray("http://example.org/some/page"));
    }
    if (kind == QLatin1String("xoid")) {
        QVERIFY(cur.isUrl());
        // The hyperlink has to carry the address built from the oid of the item and the uuid of
        // the repository, while "T1 target" is merely its visible text.
        QCOMPARE(QUrl::fromEncoded(cur.getUrl()),
                 Obj::objUrl(items[1].getOid(), OutlineItem::getRepoUuid(&s.repo().db)));
    }
    // Pasting HTML normally turns the edited text into HTML, the special way does not. This is
    // asked before closeEdit(), while the edit is still running.
    if (kind == QLatin1String("html")) QCOMPARE(v.deleg()->getFormat() == OutlineDeleg::HtmlFormat, !special);
    v.tree()->closeEdit();
    QVERIFY(!s.txn()->isDirty());
    // The reverse direction of the link must be known once the edit has been stored, so it is
    // checked after closeEdit() and not before.
    if (kind.startsWith(QLatin1String("refs"))) QCOMPARE(OutlineItem::getReferrers(items[1]), QList<Obj>{items[0]});
}

void TestOutlineCtrl::followUrl_data()
{
    QTest::addColumn<QString>("url");
    // Whether a question is expected, followed by the answer to it. Where no question is expected
    // the answer is "no", so a URL that opens cannot owe that to the button.
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("yes");
    QTest::newRow("http") << "http://example.org/" << false << false;
    QTest::newRow("https") << "https://example.org/x?y=1" << false << false;
    QTest::newRow("ftp") << "ftp://example.org/file" << false << false;
    QTest::newRow("mailto") << "mailto:someone@example.org" << false << false;
    QTest::newRow("file, no") << "file:///usr/bin/xterm" << true << false;
    QTest::newRow("file, yes") << "file:///home/me/notes.txt" << true << true;
    QTest::newRow("other scheme") << "javascript:alert(1)" << true << false;
    QTest::newRow("program scheme") << "ms-settings:display" << true << false;
}

void TestOutlineCtrl::followUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, asks);
    QFETCH(bool, yes);
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a"}, &items);
    View v(s.txn(), oln);
    QList<QUrl> opened;
    v.ctrl()->setUrlOpener([&](const QUrl& u) { opened.append(u); });
    // The controller takes the encoded form, as a hyperlink in the text carries it, while the
    // question is expected to show the readable form.
    const QByteArray encoded = QUrl(url).toEncoded();
    // Has to be in place before followUrl(), which does not return while its question is open.
    ModalAnswer answer(ModalAnswer::button(yes ? QMessageBox::Yes : QMessageBox::No));
    v.ctrl()->followUrl(encoded, true);
    QCOMPARE(answer.seen(), asks);
    if (asks) QVERIFY2(answer.text().contains(QUrl(url).toDisplayString()), qPrintable(answer.text()));
    // Opened once if nothing is asked or the answer is yes: "http" gives 1, "file, yes" gives 1
    // and "file, no" gives 0.
    QCOMPARE(opened.size(), (!asks || yes) ? 1 : 0);
    if (!opened.isEmpty()) QCOMPARE(opened.first(), QUrl(url));
    // A binary link is not a URL: nothing to open.
    v.ctrl()->followUrl(encoded, false);
    // The same count as before, so the second call added nothing.
    QCOMPARE(opened.size(), (!asks || yes) ? 1 : 0);

    // Without an opener an approved URL goes to whoever listens to sigUrlActivated (the window).
    v.ctrl()->setUrlOpener(OutlineCtrl::UrlOpener());
    QSignalSpy spy(v.ctrl(), &OutlineCtrl::sigUrlActivated);
    ModalAnswer again(ModalAnswer::button(yes ? QMessageBox::Yes : QMessageBox::No));
    v.ctrl()->followUrl(encoded, true);
    QCOMPARE(spy.size(), (!asks || yes) ? 1 : 0);
}

void TestOutlineCtrl::openUrlAsksForUnsafeLinks()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a"}, &items);
    OlnTest::setText(items[0], bml([](Txt::TextCursor& c) {
                         c.insertText(QStringLiteral("run "));
                         c.insertUrl(QStringLiteral("file:///usr/bin/xterm"), QStringLiteral("this"));
                         c.insertText(QStringLiteral(" now"));
                     }));
    s.txn()->commit();
    View v(s.txn(), oln);
    QList<QUrl> opened;
    v.ctrl()->setUrlOpener([&](const QUrl& u) { opened.append(u); });
    v.edit(items[0]);
    // The link text "this" covers positions 4 to 8 of "run this now", so 6 is inside it and 1,
    // used below, is in front of it.
    moveTo(v, 6);
    QVERIFY(prepared(v.ctrl(), SLOT(onOpenUrl())).enabled);
    ModalAnswer no(ModalAnswer::button(QMessageBox::No));
    QVERIFY(run(v.ctrl(), SLOT(onOpenUrl())));
    // Shows that the command asks the same question as followUrl() does. An empty list alone could
    // also mean that the command did nothing.
    QVERIFY(no.seen());
    QVERIFY(opened.isEmpty());
    moveTo(v, 1);
    QVERIFY(!prepared(v.ctrl(), SLOT(onOpenUrl())).enabled);
}

void TestOutlineCtrl::copyUrl()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a"}, &items);
    OlnTest::setText(items[0], bml([](Txt::TextCursor& c) {
                         c.insertText(QStringLiteral("see "));
                         c.insertUrl(QStringLiteral("https://example.org/a b"), QStringLiteral("there"));
                     }));
    s.txn()->commit();
    View v(s.txn(), oln);
    v.edit(items[0]);
    // The link text starts at position 4, so there is nothing to copy at 2.
    moveTo(v, 2);
    QVERIFY(!prepared(v.ctrl(), SLOT(onCopyUrl())).enabled);
    moveTo(v, 6);
    QVERIFY(run(v.ctrl(), SLOT(onCopyUrl())));
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    // The space in the address is the point here: the URL list has it encoded as %20, while the
    // text form is the readable one with a plain space.
    QCOMPARE(clip->urls(), QList<QUrl>{QUrl(QStringLiteral("https://example.org/a%20b"))});
    QCOMPARE(clip->text(), QStringLiteral("https://example.org/a b"));
}

void TestOutlineCtrl::insertAndEditUrl()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"see here now"}, &items);
    {
        View v(s.txn(), oln);
        v.edit(items[0]);
        moveTo(v, 1);
        // Inside ordinary text and without a selection there is nothing to turn into a link, so
        // the command is disabled.
        QVERIFY(!prepared(v.ctrl(), SLOT(onInsertUrl())).enabled);
        QTextCursor c = v.editor()->textCursor();
        c.setPosition(4);
        c.setPosition(8, QTextCursor::KeepAnchor);
        v.editor()->setTextCursor(c);
        QVERIFY(prepared(v.ctrl(), SLOT(onInsertUrl())).enabled);
        QString shownText;
        // The function gets the open dialog and finds the fields by their object names, so these
        // names must stay as they are in the dialog. The prefilled text is read before the dialog
        // is accepted.
        ModalAnswer insert([&](QWidget* w) {
            QLineEdit* url = w->findChild<QLineEdit*>(QStringLiteral("url"));
            shownText = w->findChild<QLineEdit*>(QStringLiteral("text"))->text();
            url->setText(QStringLiteral("https://example.org/a"));
            static_cast<QDialog*>(w)->accept();
        });
        QVERIFY(run(v.ctrl(), SLOT(onInsertUrl())));
        QCOMPARE(insert.title(), QStringLiteral("Insert URL"));
        QCOMPARE(shownText, QStringLiteral("here"));
        // The text given is the selected one, so only the format changes and the visible text
        // stays the same.
        QCOMPARE(plain(v), QStringLiteral("see here now"));
        moveTo(v, 6);
        QVERIFY(v.editor()->textCursor().isUrl());
        QCOMPARE(v.editor()->textCursor().getUrl(), QByteArray("https://example.org/a"));

        // On the hyperlink the "Edit URL" dialog replaces it, in one undo step.
        QString shownUrl;
        ModalAnswer edit([&](QWidget* w) {
            QLineEdit* url = w->findChild<QLineEdit*>(QStringLiteral("url"));
            shownUrl = url->text();
            url->setText(QStringLiteral("https://example.org/b"));
            // Address and text are both changed, so the single undo below has to take back both
            // the replaced text and its link.
            w->findChild<QLineEdit*>(QStringLiteral("text"))->setText(QStringLiteral("there"));
            static_cast<QDialog*>(w)->accept();
        });
        QVERIFY(run(v.ctrl(), SLOT(onEditUrl())));
        QCOMPARE(edit.title(), QStringLiteral("Edit URL"));
        QCOMPARE(shownUrl, QStringLiteral("https://example.org/a"));
        QCOMPARE(plain(v), QStringLiteral("see there now"));
        QVERIFY(run(v.ctrl(), SLOT(onUndo())));
        QCOMPARE(plain(v), QStringLiteral("see here now"));
        QVERIFY(run(v.ctrl(), SLOT(onRedo())));
        // Cancelled: nothing changes.
        moveTo(v, 6);
        ModalAnswer cancel(ModalAnswer::button(QMessageBox::Cancel));
        // The run still counts as successful, since it tells that the command was executed and not
        // how the dialog ended.
        QVERIFY(run(v.ctrl(), SLOT(onEditUrl())));
        QVERIFY(cancel.seen());
        QCOMPARE(plain(v), QStringLiteral("see there now"));
    }
    s.reopen();
    QCOMPARE(textOf(s.txn()->getObject(items[0].getOid())), QStringLiteral("see there now"));
}

void TestOutlineCtrl::editLinkAttributes()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"x", "target"}, &items);
    items[1].setString(ContentObject::AttrAltIdent, QStringLiteral("T1"));
    // Starts from the default set of shown parts and adds the target, which is identified by its
    // oid together with the uuid of the repository.
    Link l = Link::getDefault(true);
    l.d_oid = items[1].getOid();
    l.d_db = OutlineItem::getRepoUuid(&s.repo().db);
    OlnTest::setText(items[0], bml([&](Txt::TextCursor& c) {
                         c.insertText(QStringLiteral("go "));
                         // Uses the renderer itself, so the text starts with a link as it is made
                         // from stored link data.
                         LinkRenderer(s.txn()).renderLink(c, l.writeTo());
                     }));
    s.txn()->commit();
    {
        View v(s.txn(), oln);
        v.edit(items[0]);
        QCOMPARE(plain(v), QStringLiteral("go 2 target"));
        // The link "2 target" starts at position 3, so 5 is inside it. The same command that edits
        // a URL opens the dialog for link attributes here.
        moveTo(v, 5);
        QVERIFY(prepared(v.ctrl(), SLOT(onEditUrl())).enabled);
        bool nameShown = false;
        ModalAnswer answer([&](QWidget* w) {
            // Read before anything is changed, as it shows the state the dialog took from the
            // link. The number is then switched off and the ident on, while the name is left
            // alone.
            nameShown = w->findChild<QCheckBox*>(QStringLiteral("name"))->isChecked();
            w->findChild<QCheckBox*>(QStringLiteral("panr"))->setChecked(false);
            w->findChild<QCheckBox*>(QStringLiteral("id"))->setChecked(true);
            static_cast<QDialog*>(w)->accept();
        });
        QVERIFY(run(v.ctrl(), SLOT(onEditUrl())));
        QCOMPARE(answer.title(), QStringLiteral("Edit Link Attributes"));
        QVERIFY(nameShown);
        // Re-rendered: the ident prefix and the text, no number.
        QCOMPARE(plain(v), QStringLiteral("go T1 target"));
        // The edited set is the default for the next link to an item.
        QVERIFY(Link::getDefault(true).d_id);
        QVERIFY(!Link::getDefault(true).d_panr);
        // One undo step brings the old link back.
        QVERIFY(run(v.ctrl(), SLOT(onUndo())));
        QCOMPARE(plain(v), QStringLiteral("go 2 target"));
        QVERIFY(run(v.ctrl(), SLOT(onRedo())));
        QCOMPARE(plain(v), QStringLiteral("go T1 target"));
    }
    s.reopen();
    const Obj x = s.txn()->getObject(items[0].getOid());
    // After replacing, undoing and redoing the link, the target still has exactly one referrer,
    // and it survives the reopen.
    QCOMPARE(OutlineItem::getReferrers(s.txn()->getObject(items[1].getOid())), QList<Obj>{x});
}

void TestOutlineCtrl::currentChanged()
{
    Store s;
    QList<Obj> items;
    Obj oln = makeOutline(s, {"a", "b"}, &items);
    View v(s.txn(), oln);
    // Attached after the view is built, so signals sent during its construction are not counted.
    QSignalSpy spy(v.ctrl(), &OutlineCtrl::sigCurrentChanged);
    v.tree()->setCurrentIndex(v.index(items[1]));
    QCOMPARE(spy.size(), 1);
    // The signal carries the oid of the new current item, not its row or index.
    QCOMPARE(spy.at(0).at(0).toULongLong(), quint64(items[1].getOid()));
}

// Provides a main() with an application object, which the widgets and the clipboard need. The moc
// file is included at the end because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestOutlineCtrl)
#include "tst_outlinectrl.moc"
