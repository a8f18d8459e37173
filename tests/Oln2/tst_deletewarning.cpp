// The question before items are removed or cut: it counts the items outside what goes that lose
// their link (a link in their text or an alias), offers "Show Referrers" then, which lists them
// and deletes nothing, and still deletes on Yes; the result survives reopening the repository.

#include "OlnCtrlFixture.h"
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>

using namespace Oln;
using namespace OlnCtrlTest;
using Udb::ContentObject;

namespace {

// Answers a message box with the button of that text (without "&"), recording the box's
// buttons; any other dialog is rejected.
std::function<void(QWidget*)> clickButton(const QString& text, QStringList* buttons)
{
    // The returned function keeps a copy of the text but only the pointer to the list, so the list
    // must outlive the ModalAnswer that uses it. Names are appended, so a list used for a second
    // box still holds those of the first unless it is cleared.
    return [text, buttons](QWidget* w) {
        QMessageBox* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) {
            if (QDialog* d = qobject_cast<QDialog*>(w)) d->reject();
            return;
        }
        QAbstractButton* pick = nullptr;
        // The loop goes on after a match, so that the list receives the names of all buttons of
        // the box.
        for (QAbstractButton* b : box->buttons()) {
            const QString t = b->text().remove(QLatin1Char('&'));
            buttons->append(t);
            if (t == text) pick = b;
        }
        // If no button has that text, rejecting the box ends its event loop, and the test goes on
        // to its checks instead of hanging.
        if (pick)
            pick->click();
        else
            box->reject();
    };
}

// An outline "Notes" (a with the sub-item a1, b, c) and an outline "Other" (x, y, z); items are
// named by their texts. `links` holds "source>target" links and "source=target" aliases.
struct Fixture
{
    // Declared before the object handles, so it is destroyed after them. Once reopen() has run,
    // the handles below belong to the closed transaction, and objects must be looked up anew.
    Store s;
    Obj notes, other;
    // Also read backwards: key() finds the name of an object. An object that is not in the map
    // gives an empty name, which shows up in a comparison of names.
    QMap<QString, Obj> item;
    explicit Fixture(const QStringList& links)
    {
        QList<Obj> top;
        notes = makeOutline(s, {"a", "b", "c"}, &top);
        item["a"] = top[0];
        item["b"] = top[1];
        item["c"] = top[2];
        item["a1"] = addItem(item["a"], QStringLiteral("a1"));
        other = s.repo().outline(QStringLiteral("Other"));
        for (const char* t : {"x", "y", "z"})
            item[QLatin1String(t)] = addItem(other, QLatin1String(t));
        // Gathers the links by source first, because setText() replaces the whole text. With "x>a"
        // and "x>b", x gets one text with two links; storing them one at a time would leave only
        // the link to b.
        QMap<QString, QList<QByteArray>> payloads;
        for (const QString& l : links) {
            // "z=a" makes z an alias of a, while "x>a" puts a link to a into the text of x. An
            // item may have both, as in "z=a" with "z>b".
            if (l.contains(QLatin1Char('=')))
                item[l.section('=', 0, 0)].setValueOid(OutlineItem::AttrAlias, item[l.section('=', 1)]);
            else
                payloads[l.section('>', 0, 0)] << OlnTest::payload(item[l.section('>', 1)]);
        }
        // This replaces the text that was the item's name: x then reads "see link " instead of
        // "x". Tests therefore identify linking items through the map and use shape() only where
        // the remaining items have no links.
        for (auto p = payloads.constBegin(); p != payloads.constEnd(); ++p)
            OlnTest::setText(item[p.key()], OlnTest::bmlText(p.value()));
        s.txn()->commit();
    }
};

// Keeps the order of the names, and select() makes the first one current. A name missing from the
// map would be inserted there with a null object.
QList<Obj> items(Fixture& f, const QStringList& names)
{
    QList<Obj> out;
    for (const QString& n : names)
        out << f.item[n];
    return out;
}

} // namespace

// The first test asks getReferrersOutside() directly; the others run the commands of a controller
// and answer the box they open.
class TestDeleteWarning : public QObject
{
    Q_OBJECT
private slots:
    void referrersOutside_data();
    void referrersOutside();
    void removeQuestion_data();
    void removeQuestion();
    void showReferrersDeletesNothing();
    void removeAfterYesReopened();
    void cutCountsAndRemoves();
};

// The expected names are in alphabetical order, because the test sorts what it finds before
// comparing.
void TestDeleteWarning::referrersOutside_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("referrers");
    QTest::newRow("no referrers") << QStringList() << QStringList("a") << QStringList();
    QTest::newRow("one link") << QStringList("x>a") << QStringList("a") << QStringList("x");
    QTest::newRow("several") << QStringList({"x>a", "y>a", "c>a"}) << QStringList("a") << QStringList({"c", "x", "y"});
    QTest::newRow("a link to a sub-item") << QStringList("y>a1") << QStringList("a") << QStringList("y");
    // Both sources go with the deletion: b is deleted itself and a1 lies below a. Neither counts,
    // although each links to another deleted item.
    QTest::newRow("a referrer inside is not counted")
        << QStringList({"b>a", "a1>b"}) << QStringList({"a", "b"}) << QStringList();
    QTest::newRow("a sub-item of the set refers") << QStringList("a1>a") << QStringList("a") << QStringList();
    QTest::newRow("an alias counts") << QStringList("z=a") << QStringList("a") << QStringList("z");
    // z refers to the deleted set in two ways, as an alias of a and by a link to b, and must still
    // be listed once.
    QTest::newRow("alias and link of one item once")
        << QStringList({"z=a", "z>b"}) << QStringList({"a", "b"}) << QStringList("z");
    QTest::newRow("the same referrer of two items once")
        << QStringList({"x>a", "x>b"}) << QStringList({"a", "b"}) << QStringList("x");
}

void TestDeleteWarning::referrersOutside()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, referrers);
    Fixture f(links);
    const QList<Obj> found = OutlineItem::getReferrersOutside(items(f, deleted));
    QStringList names;
    for (const Obj& o : found)
        names << f.item.key(o);
    // Sorting makes the comparison independent of the order in which the referrers are found.
    names.sort();
    QCOMPARE(names, referrers);
    QCOMPARE(found.size(), referrers.size()); // each once
}

// The count is the number of distinct items outside the selection that lose a link or their
// target; 0 stands for the question without a note.
void TestDeleteWarning::removeQuestion_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("count");
    // The link runs outwards, from the deleted b to the remaining c, so no remaining item loses
    // anything.
    QTest::newRow("no referrers: the plain question") << QStringList("b>c") << QStringList({"a", "b"}) << 0;
    QTest::newRow("one referrer") << QStringList("x>a1") << QStringList("a") << 1;
    // c counts as well as x and y: it is in the same outline, but it is not selected, and its
    // target a1 goes with a.
    QTest::newRow("several referrers") << QStringList({"x>a", "y>b", "c>a1"}) << QStringList({"a", "b"}) << 3;
    QTest::newRow("referrer inside the deleted set") << QStringList({"b>a", "a1>a"}) << QStringList({"a", "b"}) << 0;
    QTest::newRow("alias counted") << QStringList({"z=a1", "y>a"}) << QStringList("a") << 2;
}

void TestDeleteWarning::removeQuestion()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, selected);
    QFETCH(int, count);
    Fixture f(links);
    View v(f.s.txn(), f.notes);
    v.select(items(f, selected));
    QStringList buttons;
    // Must be set up before the command runs. The box blocks run() until it is answered, and the
    // answer comes from a timer inside the box's own event loop.
    ModalAnswer no(clickButton(QStringLiteral("No"), &buttons));
    QVERIFY(run(v.ctrl(), SLOT(onRemove())));
    QVERIFY(no.seen());
    QCOMPARE(no.title(), QStringLiteral("Delete Items"));
    // The number is that of the selected rows. For a alone it is 1, although a1 goes as well.
    const QString question = QStringLiteral("Do you really want to permanently delete the %1 selected items including "
                                            "subitems? This cannot be undone.")
                                 .arg(selected.size());
    if (count == 0) {
        QCOMPARE(no.text(), question);
        QVERIFY(!buttons.contains(QStringLiteral("Show Referrers")));
    } else {
        QCOMPARE(no.text(), question + QStringLiteral("\n\n") + OutlineUdbCtrl::referrerNote(count));
        QVERIFY(buttons.contains(QStringLiteral("Show Referrers")));
    }
    QCOMPARE(OutlineItem::getSubItems(f.notes).size(), 3);
    QVERIFY(OutlineItem::exists(f.item["a1"]));
    // Answering No must leave the transaction without pending changes, not only the items in
    // place.
    QVERIFY(!f.s.txn()->isDirty());
}

void TestDeleteWarning::showReferrersDeletesNothing()
{
    // With a selected, x (through a1) and z (the alias) count, but c does not, because its target
    // b stays. That makes two referrers.
    Fixture f({"x>a1", "z=a", "c>b"});
    View v(f.s.txn(), f.notes);
    v.select({f.item["a"]});
    QSignalSpy spy(v.ctrl(), &OutlineUdbCtrl::sigShowReferrers);
    QStringList buttons;
    ModalAnswer show(clickButton(QStringLiteral("Show Referrers"), &buttons));
    QVERIFY(run(v.ctrl(), SLOT(onRemove())));
    QVERIFY(show.seen());
    QVERIFY(show.text().endsWith(OutlineUdbCtrl::referrerNote(2)));
    QCOMPARE(spy.count(), 1);
    // The first argument of the first emission carries the referrers themselves, so they can be
    // compared by name and not just by number.
    QList<Obj> listed = spy.first().first().value<QList<Udb::Obj>>();
    QStringList names;
    for (const Obj& o : listed)
        names << f.item.key(o);
    names.sort();
    QCOMPARE(names, QStringList({"x", "z"}));
    QCOMPARE(OutlineItem::getSubItems(f.notes).size(), 3);
    QVERIFY(OutlineItem::exists(f.item["a1"]));
    QVERIFY(!f.s.txn()->isDirty());
    // Without referrers there is nothing to show and no such button.
    buttons.clear();
    v.select({f.item["c"]});
    ModalAnswer no(clickButton(QStringLiteral("No"), &buttons));
    QVERIFY(run(v.ctrl(), SLOT(onRemove())));
    QVERIFY(no.seen());
    QVERIFY(!buttons.contains(QStringLiteral("Show Referrers")));
    QCOMPARE(spy.count(), 1);
}

void TestDeleteWarning::removeAfterYesReopened()
{
    Fixture f({"x>a1", "y>b"});
    // The OID is kept because the handle does not outlast the reopening; the item is fetched by it
    // from the new transaction.
    const quint32 x = f.item["x"].getOid();
    {
        // The view lives in its own block, so that its controller is gone before reopen() destroys
        // the transaction it works on.
        View v(f.s.txn(), f.notes);
        v.select({f.item["a"], f.item["b"]});
        QStringList buttons;
        ModalAnswer yes(clickButton(QStringLiteral("Yes"), &buttons));
        QVERIFY(run(v.ctrl(), SLOT(onRemove())));
        QVERIFY(yes.seen());
        QVERIFY(yes.text().endsWith(OutlineUdbCtrl::referrerNote(2)));
        QCOMPARE(shape(f.notes), QStringLiteral("c"));
    }
    f.s.reopen();
    const Obj notes = firstOutline(f.s.repo());
    QCOMPARE(shape(notes), QStringLiteral("c"));
    // The referrers stay, and the back references agree with what is stored.
    QVERIFY(OutlineItem::exists(f.s.txn()->getObject(x)));
    QVERIFY(OutlineItem::checkBackRefs(f.s.txn()).isEmpty());
}

void TestDeleteWarning::cutCountsAndRemoves()
{
    Fixture f({"x>a", "z=a1"});
    {
        View v(f.s.txn(), f.notes);
        v.select({f.item["a"]});
        QStringList buttons;
        {
            ModalAnswer no(clickButton(QStringLiteral("No"), &buttons));
            // Goes through the window's Ctrl+X shortcut rather than run(). The wait below keeps
            // processing events until the box has been seen, whether it opens during the key press
            // or after it.
            v.key(Qt::Key_X, Qt::ControlModifier);
            QTRY_VERIFY(no.seen());
            QCOMPARE(no.title(), QStringLiteral("Cut Items"));
            QVERIFY(no.text().startsWith(QStringLiteral("Do you really want to cut the 1 selected items")));
            QVERIFY(no.text().endsWith(QStringLiteral("\n\n") + OutlineUdbCtrl::referrerNote(2)));
            QVERIFY(buttons.contains(QStringLiteral("Show Referrers")));
        }
        QCOMPARE(OutlineItem::getSubItems(f.notes).size(), 3);
        ModalAnswer yes(clickButton(QStringLiteral("Yes"), &buttons));
        v.key(Qt::Key_X, Qt::ControlModifier);
        QTRY_VERIFY(yes.seen());
        // seen() turns true before the button is clicked, so it only proves that the box came. The
        // removal follows the answer and needs a wait of its own.
        QTRY_COMPARE(OutlineItem::getSubItems(f.notes).size(), 2);
        // The cut items are on the clipboard, without references to the erased items.
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data && data->hasFormat(QStringLiteral("application/knotweave/items")));
        // References would point to objects that the cut has just erased, so only the items'
        // content may be offered for pasting.
        QVERIFY(!data->hasFormat(QStringLiteral("application/udb/object-refs")));
    }
    f.s.reopen();
    // b and c have no links in this fixture and keep their names as text, so shape() can show that
    // just a is gone from the stored file.
    QCOMPARE(shape(firstOutline(f.s.repo())), QStringLiteral("b,c"));
}

QTEST_MAIN(TestDeleteWarning)
#include "tst_deletewarning.moc"
