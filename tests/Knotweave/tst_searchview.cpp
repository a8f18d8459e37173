// The search view on a real repository and its index file, driven by keys and the mouse: the query
// as typed, the result tree with its columns and order, following and copying a hit, the checks of
// bad queries, and the offers to build or rebuild the index, answered as a user would.
#include <Fts/IndexEngine.h>
#include <Gui2/AutoMenu.h>
#include <Gui2/UiFunction.h>
#include <Knotweave/SearchView.h>
#include <Knotweave/SearchViewItem.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineIndex.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineSchema.h>
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <Stream/DataCell.h>
#include <Udb/BtreeStore.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Extent.h>
#include <Udb/Transaction.h>
#include <functional>
#include <memory>
#include <tests/common/UdbTestSupport.h>

using Oln::SearchView2;
using Oln::SearchViewItem;
using Stream::DataCell;
using Udb::Obj;

namespace {

// A repository file opened the way the program opens it.
struct Repo
{
    // The transaction is built on the database, so db is declared first and is destroyed last.
    // Views made over txn have to be gone before the Repo is; the tests declare them after it, or
    // reset them by hand.
    Udb::Database db;
    std::unique_ptr<Udb::Transaction> txn;
    Obj root;
    explicit Repo(const QString& path)
    {
        db.open(path);
        txn.reset(new Udb::Transaction(&db));
        root = Oln::OutlineSchema::setUpRepository(txn.get());
    }
    ~Repo() { txn.reset(); }
    // Adds a named outline below the root without committing; the caller commits once its content
    // is complete. An invalid date, which is the default, leaves AttrValid unset, so the outline
    // then has no valid date of its own.
    Obj outline(const QString& name, const QDateTime& valid = QDateTime())
    {
        Obj o = Oln::Outline::createOutline(txn.get(), name);
        if (valid.isValid()) {
            DataCell v;
            v.setDateTime(valid);
            o.setValue(Oln::OutlineFiles::AttrValid, v);
        }
        Oln::OutlineSchema::appendToRoot(root, o);
        return o;
    }
    // The parent may be an outline or another item, which is how nested items are made. An empty
    // text sets no text attribute at all, as the alias and the repository without text need it.
    // Like outline(), this does not commit.
    Obj item(const Obj& parent, const QString& text)
    {
        Obj i = Oln::OutlineItem::createItem(parent);
        if (!text.isEmpty()) i.setString(Udb::ContentObject::AttrText, text);
        return i;
    }
};

// Answers every modal box that opens while it lives: a message box with `button` (its only button
// when it has no such one), a progress dialog with Abort when abortProgress is set. It polls, so it
// also answers boxes opened inside nested event loops, and records what it saw.
class Answerer : public QObject
{
public:
    explicit Answerer(QMessageBox::StandardButton button = QMessageBox::Ok) : d_button(button)
    {
        // The connection goes by member pointer, so poll needs no slot declaration and the class
        // no Q_OBJECT. The timer lives in the object: once the Answerer goes out of scope nothing
        // is answered any more, so its scope has to span the action that opens the box.
        connect(&d_timer, &QTimer::timeout, this, &Answerer::poll);
        d_timer.start(0); // every turn of any event loop, so that no box or progress step is missed
    }
    QMessageBox::StandardButton d_button;
    // Set this before the action that opens the dialog: poll reads it only on the turn in which it
    // first sees a progress dialog.
    bool d_abortProgress = false;
    QStringList d_boxes; // "title|text" of each message box answered
    int d_progress = 0;  // progress dialogs seen

private:
    // Handles at most one message box per turn and looks for progress dialogs only when no message
    // box is the active modal widget. The tests therefore read the records after the action under
    // test has returned.
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
            // A box can already be the modal widget before it is on screen. It is left alone and
            // not recorded then, and a later turn of the timer answers it.
            if (!box->isVisible()) return;
            d_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            QAbstractButton* b = box->button(d_button);
            if (!b) b = box->buttons().value(0);
            b->click();
            return;
        }
        // Goes through all top-level windows, so a progress dialog is found whether or not it is
        // the active modal widget.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QProgressDialog* p = qobject_cast<QProgressDialog*>(w);
            // The timer fires many times while one dialog is up; d_seen makes it count once, so
            // that d_progress can be compared with 1. The stored pointers are only compared and
            // never followed, since the dialogs may be deleted in the meantime.
            if (!p || !p->isVisible() || d_seen.contains(p)) continue;
            d_seen << p;
            ++d_progress;
            d_titles << p->windowTitle() + QLatin1Char('|') + p->labelText();
            d_modality = p->windowModality();
            // cancel() makes wasCanceled() true, the same state that the dialog's own Abort button
            // leads to.
            if (d_abortProgress) p->cancel();
        }
    }
    QTimer d_timer;
    QList<QProgressDialog*> d_seen;

public:
    QStringList d_titles; // "title|label" of each progress dialog
    Qt::WindowModality d_modality = Qt::NonModal;
};

// Answers the "Search Language" dialog with a language (or cancels it when the language is
// empty), recording the choices it offered and the one it showed as current.
class LanguageAnswerer : public QObject
{
public:
    explicit LanguageAnswerer(const QString& language) : d_language(language)
    {
        connect(&d_timer, &QTimer::timeout, this, &LanguageAnswerer::poll);
        d_timer.start(0);
    }
    QString d_language;
    QStringList d_offered;
    QString d_current;
    int d_seen = 0;

private:
    void poll()
    {
        // The cast gives null when there is no modal widget and also when the modal widget is of
        // another kind, so message boxes are left to an Answerer.
        QInputDialog* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        ++d_seen;
        // Both values are read before the dialog is answered: setTextValue below replaces the
        // current choice, and the test wants the one the dialog opened with.
        d_offered = dlg->comboBoxItems();
        d_current = dlg->textValue();
        if (d_language.isEmpty()) {
            dlg->reject();
            return;
        }
        dlg->setTextValue(d_language);
        dlg->accept();
    }
    QTimer d_timer;
};

// The search language in the program's settings for as long as it lives; absent again after.
struct LanguageSetting
{
    // A null string, which is the default, writes nothing; the object then only removes the key at
    // its end. The destructor also runs when a failed check returns early from a test, so a
    // language set in one test does not reach the next.
    explicit LanguageSetting(const QString& language = QString())
    {
        if (!language.isNull()) set(language);
    }
    ~LanguageSetting() { QSettings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave")).remove(key()); }
    static QString key() { return QStringLiteral("Search/Language"); }
    static void set(const QString& language)
    {
        // The QSettings object is a temporary that ends with this statement, so the value is
        // handed over before a view reads the setting through an object of its own.
        QSettings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave")).setValue(key(), language);
    }
    static QString get()
    {
        // With the key absent this gives a null string, which is what the cancelled dialog is
        // checked against.
        return QSettings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave")).value(key()).toString();
    }
};

// Written as "title|text", the form in which Answerer records a box, so a test compares title and
// wording in one step.
const QString EmptyQuestion =
    QStringLiteral("Knotweave Search|The index is empty. Do you want to create it? This will take some minutes.");
const QString WildcardMsg =
    QStringLiteral("Checking Query Terms - Knotweave|Only one terminating wildcard per term supported.");
const QString MarkMsg =
    QStringLiteral("Checking Query Terms - Knotweave|Only one terminating exclamation mark per term supported.");

// The tree as text, in row order: "outline(count): item(count), item(count); outline(count): ...".
QString treeText(QTreeWidget* tree)
{
    // Reads two levels, outlines and the hits below them; an item nested in another item still
    // shows up as a direct child of its outline. A tree without rows gives an empty string, which
    // the query table uses for "no hits". Counts are read through the display role as numbers.
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree->topLevelItem(i);
        QStringList items;
        for (int j = 0; j < top->childCount(); ++j)
            items << QString("%1(%2)").arg(top->child(j)->text(0)).arg(top->child(j)->data(2, Qt::DisplayRole).toInt());
        QString row = QString("%1(%2)").arg(top->text(0)).arg(top->data(2, Qt::DisplayRole).toInt());
        if (!items.isEmpty()) row += QStringLiteral(": ") + items.join(QStringLiteral(", "));
        rows << row;
    }
    return rows.join(QStringLiteral("; "));
}

// Everything the tree shows of its rows, in order: each row's OID, texts, count and whether it is
// expanded, with its child rows under it.
QString treeDump(QTreeWidget* tree)
{
    QStringList lines;
    // A std::function and not auto, because the lambda calls itself by name and captures that name
    // by reference.
    std::function<void(QTreeWidgetItem*, int)> dump = [&](QTreeWidgetItem* row, int depth) {
        const SearchViewItem* item = dynamic_cast<const SearchViewItem*>(row);
        // A hit below its outline gives a line such as "  12|K-7 wort|230506-0708 |3|-". Rows that
        // are no SearchViewItem show OID 0, and a row without children shows "-" even if it is
        // marked as expanded.
        lines << QString("%1%2|%3|%4|%5|%6")
                     .arg(QString(depth * 2, QLatin1Char(' ')))
                     .arg(item ? item->getObj().getOid() : 0)
                     .arg(row->text(0), row->text(1))
                     .arg(row->data(2, Qt::DisplayRole).toInt())
                     .arg(row->childCount() > 0 && row->isExpanded() ? "open" : "-");
        for (int i = 0; i < row->childCount(); ++i)
            dump(row->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        dump(tree->topLevelItem(i), 0);
    return lines.join(QLatin1Char('\n'));
}

// Types the query into the view's line and presses Return, as a user does. Characters beyond
// ASCII arrive as key events carrying their text, as from a keyboard layout that has them.
void typeQuery(SearchView2& view, const QString& query)
{
    QLineEdit* line = view.getQuery();
    // Selecting all and pressing Backspace removes the query of an earlier call, so the line holds
    // exactly the new text. An empty query leaves just the Return.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    for (const QChar c : query) {
        if (c.unicode() < 128)
            QTest::keyClick(line, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The search runs within this key press, including nested event loops for boxes and a rebuild.
    // Callers can read the tree right after, but a box that may open needs an Answerer made before
    // the call, or the call does not return.
    QTest::keyClick(line, Qt::Key_Return);
}

// A user's double click on the tree: the first press and release come as a click, then the
// double-click event (which QTest sends alone).
void doubleClick(QTreeWidget* tree, const QPoint& at)
{
    // Item views receive mouse events on their viewport, and visualItemRect gives positions in the
    // viewport's coordinates, so both events are sent there and not to the tree itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Drives SearchView2 from outside through its widgets. Most tests make their own Repo, commit, put
// a view on its transaction and type a query, with an Answerer in scope for the boxes they expect
// or rule out. The table tests query, badQuery and manyHitsAsRowByRow reuse one repository and
// view each, so a row there has to set the options it depends on.
class TestSearchView : public QObject
{
    Q_OBJECT

    QTemporaryDir d_dir;
    int d_n = 0;
    // Counts up so that each call names a file not used before in this run: "r1.kwdb", "r2.kwdb"
    // and so on. The index file takes its name from the repository, so a new name also means that
    // no index of an earlier test is found beside it.
    QString freshPath() { return d_dir.filePath(QString("r%1.kwdb").arg(++d_n)); }

    // Two outlines of animals and houses; valid dates make "Häuser" the newer one.
    struct Sample
    {
        Obj tiere, katzeHund, katzenMaeuse, huette, haus, haeuser, hundHaus;
    };
    // Builds the texts that the expected results count on and commits them. With "Häuser" dated
    // 2024-03-04 and "Tiere" 2024-01-02, the descending sort by valid text puts "Häuser" first
    // although it is created second. Changing a word here changes counts in many tests.
    static Sample fill(Repo& r)
    {
        Sample s;
        s.tiere = r.outline(QStringLiteral("Tiere"), QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
        s.katzeHund = r.item(s.tiere, QStringLiteral("Katze und Hund"));
        s.katzenMaeuse = r.item(s.tiere, QStringLiteral("Katzen fressen Mäuse"));
        // This item hangs below another item and not below the outline, so the tests also cover
        // that a nested hit is listed directly under its outline.
        s.huette = r.item(s.katzenMaeuse, QStringLiteral("Hundehütte"));
        s.haus = r.outline(QStringLiteral("Häuser"), QDateTime(QDate(2024, 3, 4), QTime(11, 30)));
        s.haeuser = r.item(s.haus, QStringLiteral("Die Häuser am See"));
        s.hundHaus = r.item(s.haus, QStringLiteral("Ein Hund im Haus"));
        r.txn->commit();
        return s;
    }

    // One sample repository with a built index and its view, shared by the query tables: each row
    // sets every option it depends on and replaces the result with its own search.
    std::unique_ptr<Repo> d_sample;
    // The view works on the transaction of d_sample, so it has to go first; declaring it after the
    // repository gives that order, and cleanupTestCase does the same by hand.
    std::unique_ptr<SearchView2> d_sampleView;
    // The repository with many hits and its view, shared by the rows of manyHitsAsRowByRow.
    std::unique_ptr<Repo> d_many;
    std::unique_ptr<SearchView2> d_manyView;
    // Built on first use, so that a single test function can be run by itself. The index is built
    // only once; the tests that share this view must not change the repository, since later rows
    // expect the counts from fill().
    SearchView2& sampleView()
    {
        if (!d_sampleView) {
            d_sample.reset(new Repo(freshPath()));
            fill(*d_sample);
            d_sampleView.reset(new SearchView2(d_sample->txn.get()));
            d_sampleView->rebuildIndex();
            d_sampleView->show();
        }
        return *d_sampleView;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(d_dir.isValid());
        // Done before the first view is made, because the views and LanguageSetting read and write
        // the program's settings.
        KwTest::isolateSettings(d_dir.filePath(QStringLiteral("settings")));
    }
    void cleanupTestCase()
    {
        d_sampleView.reset(); // before its repository
        d_sample.reset();
        d_manyView.reset();
        d_many.reset();
    }

    void query_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("fullMatch");
        QTest::addColumn<bool>("docAnd");
        QTest::addColumn<bool>("itemAnd");
        // In the form of treeText; an empty string stands for a search without hits, and query()
        // then also expects the "No hits." status.
        QTest::addColumn<QString>("expected");
        // Outlines sort by their valid text, newest first; items of an outline by their count.
        QTest::newRow("one word, its inflections by the stem")
            << "Katze" << false << true << true << "Tiere(2): Katze und Hund(1), Katzen fressen Mäuse(1)";
        // The word starts "Hundehütte", so that item counts too: "Tiere" has one hit in "Katze und
        // Hund" and one in "Hundehütte", which makes 2.
        QTest::newRow("a word is a prefix without full match")
            << "hund" << false << true << true
            << "Häuser(1): Ein Hund im Haus(1); Tiere(2): Katze und Hund(1), Hundehütte(1)";
        QTest::newRow("full match leaves the longer word out")
            << "hund" << true << true << true << "Häuser(1): Ein Hund im Haus(1); Tiere(1): Katze und Hund(1)";
        // The mark belongs to the prefix mode and the star in the next row to the full match mode.
        // Each reverses the mode for its own term; used in the other mode they are rejected, as
        // badQuery shows.
        QTest::newRow("a trailing ! asks for the whole word")
            << "hund!" << false << true << true << "Häuser(1): Ein Hund im Haus(1); Tiere(1): Katze und Hund(1)";
        QTest::newRow("a trailing * asks for a prefix under full match")
            << "hund*" << true << true << true
            << "Häuser(1): Ein Hund im Haus(1); Tiere(2): Katze und Hund(1), Hundehütte(1)";
        // The outline's count covers all its matches, also those in items that the AND leaves out:
        // "Katze" and "Hund" in the first item and "Katzen" in the second make 3, while only the
        // first item, with its 2, holds both terms and is listed.
        QTest::newRow("AND within one item") << "katze hund!" << false << true << true << "Tiere(3): Katze und Hund(2)";
        QTest::newRow("AND over the outline, items united")
            << "katze hund!" << false << true << false << "Tiere(3): Katze und Hund(2), Katzen fressen Mäuse(1)";
        // With OR an outline needs just one of the terms, so "Häuser" joins with its single
        // "Hund". The AND rows above drop it because it has no "Katze".
        QTest::newRow("OR over outlines")
            << "katze hund!" << false << false << false
            << "Häuser(1): Ein Hund im Haus(1); Tiere(3): Katze und Hund(2), Katzen fressen Mäuse(1)";
        // "Katze" occurs only in "Tiere" and "See" only in "Häuser", so neither outline has both
        // words.
        QTest::newRow("AND finds nothing when no outline has both") << "katze see" << false << true << true << "";
        // The outline's own title is indexed as well: "Häuser" in the title, "Häuser" in one item
        // and "Haus" in the other make 3, while the two listed items account for 2. The title adds
        // to the count but gets no row of its own.
        QTest::newRow("umlaut word found by its stem")
            << "Haus" << true << true << true << "Häuser(3): Die Häuser am See(1), Ein Hund im Haus(1)";
        QTest::newRow("plural with umlaut found by the singular")
            << "maus" << true << true << true << "Tiere(1): Katzen fressen Mäuse(1)";
        // No text in the sample contains "der". Were it kept as a term, the AND over outlines
        // would find nothing, so the hits prove that it was dropped.
        QTest::newRow("a stop word is left out of the query")
            << "der Haus" << true << true << true << "Häuser(3): Die Häuser am See(1), Ein Hund im Haus(1)";
        QTest::newRow("punctuation separates terms")
            << "katze, hund!" << false << true << true << "Tiere(3): Katze und Hund(2)";
    }
    void query()
    {
        QFETCH(QString, query);
        QFETCH(bool, fullMatch);
        QFETCH(bool, docAnd);
        QFETCH(bool, itemAnd);
        QFETCH(QString, expected);
        SearchView2& view = sampleView();
        // Toggling a box searches at once, with the query in the line.
        view.getQuery()->clear();
        // With the line emptied first, these toggles search for nothing. Otherwise they would run
        // the query of the previous row under half-changed options.
        view.getFullMatch()->setChecked(fullMatch);
        view.getDocAnd()->setChecked(docAnd);
        view.getItemAnd()->setChecked(itemAnd);
        // Answers with Cancel, so a box that should not appear is recorded and closed without
        // starting a rebuild. Without an Answerer such a box would wait for input and the test
        // would hang instead of failing.
        Answerer noBox(QMessageBox::Cancel);
        typeQuery(view, query);
        QCOMPARE(noBox.d_boxes, QStringList());
        QCOMPARE(treeText(view.getTree()), expected);
        // The status tells a search without hits from one with hits: "No hits." in the first case,
        // nothing in the second.
        QCOMPARE(view.getStatus(), expected.isEmpty() ? QStringLiteral("No hits.") : QString());
    }

    void resultColumnsAndOrder()
    {
        Repo r(freshPath());
        // Counts of 9 and 10 compare as padded numbers; equal counts fall back to the valid text.
        Obj nine = r.outline(QStringLiteral("Nine"), QDateTime(QDate(2023, 5, 6), QTime(7, 8)));
        r.item(nine, QString("wort ").repeated(9));
        Obj ten = r.outline(QStringLiteral("Ten"), QDateTime(QDate(2022, 1, 1), QTime(0, 0)));
        r.item(ten, QString("wort ").repeated(10));
        Obj nineToo = r.outline(QStringLiteral("Nine too"));
        nineToo.clearValue(Udb::ContentObject::AttrCreatedOn); // neither valid nor created: empty
        // Same count as "Nine", but with an ID, which the result row shows before the text. The
        // pair of equal counts is what makes the second sort key visible further down.
        Obj withId = r.item(nineToo, QString("wort ").repeated(9));
        withId.setString(Udb::ContentObject::AttrIdent, QStringLiteral("K-7"));
        Obj alias = r.item(nine, QString());
        // The alias has no text of its own, only the OID of its target. It adds no hit to "Nine",
        // whose count stays 9.
        alias.setValue(Oln::OutlineItem::AttrAlias, KwTest::oidCell(withId.getOid()));
        r.txn->commit();

        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        QTreeWidget* tree = view.getTree();
        QTreeWidgetItem* header = tree->headerItem();
        QCOMPARE(header->text(0), QStringLiteral("Outline/Items"));
        QCOMPARE(header->text(1), QStringLiteral("Valid"));
        QCOMPARE(header->text(2), QStringLiteral("Hits"));
        // The view starts out sorted by the valid text, descending. The other tests rely on this
        // when they expect the newest outline first.
        QCOMPARE(tree->sortColumn(), 1);
        QCOMPARE(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);

        typeQuery(view, QStringLiteral("wort"));
        // By valid text, newest first; the outline without dates last.
        const QString nineWords = QString("wort ").repeated(9).trimmed();
        const QString tenWords = QString("wort ").repeated(10).trimmed();
        QCOMPARE(treeText(tree),
                 QString("Nine(9): %1(9); Ten(10): %2(10); Nine too(9): K-7 %1(9)").arg(nineWords, tenWords));
        QTreeWidgetItem* top = tree->topLevelItem(0);
        // The date 2023-05-06 07:08 as two digits each for year, month, day, hour and minute, with
        // a trailing blank. Within one century the text sorts like the date: "230506-0708 " stands
        // above "220101-0000 " in descending order, and the empty text comes last.
        QCOMPARE(top->text(1), QStringLiteral("230506-0708 "));
        QCOMPARE(tree->topLevelItem(2)->text(1), QString());
        // The count is held as a number and not as text, which is also why treeText can read it
        // with toInt().
        QCOMPARE(top->data(2, Qt::DisplayRole).typeId(), QMetaType::Int);
        QVERIFY(top->data(2, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
        QCOMPARE(top->data(0, Qt::ToolTipRole).toString(), QStringLiteral("Nine"));
        // The alias shows its target's ID and text.
        QCOMPARE(SearchViewItem::formatIdentText(alias, true), QStringLiteral("K-7 ") + nineWords);
        QCOMPARE(SearchViewItem::formatIdentText(alias, false), nineWords);
        // This item exists only for the check. It has neither ID, text nor alias target, so the
        // generic name is shown; the rollback below discards it.
        QCOMPARE(SearchViewItem::formatIdentText(r.item(nine, QString()), true), QStringLiteral("Outline Item"));
        QCOMPARE(SearchViewItem::formatIdentText(Obj(), true), QStringLiteral("<null>"));
        r.txn->rollback();

        // A click on "Hits" sorts by count, ascending: 9 before 10, the two nines by valid text.
        QHeaderView* h = tree->header();
        // sectionViewportPosition gives the left edge of the column within the header's viewport,
        // so the click lands inside the "Hits" section. Choosing another section than the current
        // one starts in ascending order.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(tree->sortColumn(), 2);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        QStringList order;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            order << tree->topLevelItem(i)->text(0);
        // Compared as plain text, "10" would come before "9" and put "Ten" first. Between the two
        // nines the empty valid text of "Nine too" is smaller than "230506-0708 ", so it leads.
        QCOMPARE(order, QStringList({"Nine too", "Nine", "Ten"}));
        // A click on the first column sorts by its text.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
        order.clear();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            order << tree->topLevelItem(i)->text(0);
        QCOMPARE(order, QStringList({"Nine", "Nine too", "Ten"}));
    }

    void manyHitsAsRowByRow_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("fullMatch");
        QTest::addColumn<bool>("docAnd");
        QTest::addColumn<bool>("itemAnd");
        // Without full match "zork" also reaches "zorkel", so items with both words get higher
        // counts than in the whole-word row.
        QTest::newRow("prefix") << "zork" << false << true << true;
        QTest::newRow("whole word") << "zork" << true << true << true;
        QTest::newRow("OR") << "zork quax" << false << false << false;
        QTest::newRow("AND over outlines") << "zork quax" << false << true << false;
        QTest::newRow("AND within items") << "zork quax" << false << true << true;
        QTest::newRow("rarer word") << "zorkel" << true << false << false;
    }
    // Many hits with equal counts and equal valid texts: the view shows every hit, grouped, sorted
    // and expanded exactly as a tree filled one row at a time and sorted afterwards shows them, also
    // after a click on another column.
    void manyHitsAsRowByRow()
    {
        QFETCH(QString, query);
        QFETCH(bool, fullMatch);
        QFETCH(bool, docAnd);
        QFETCH(bool, itemAnd);
        // Built by whichever row runs first and kept for the others. The rows only search and
        // sort, so the data stays the same for all of them.
        if (!d_many) {
            d_many.reset(new Repo(freshPath()));
            for (int o = 0; o < 40; ++o) {
                // The remainders repeat, so outlines share dates: numbers 1 and 13 both get
                // 2021-02-01. Every fifth outline has neither a valid nor a creation date and so
                // an empty valid text. Such ties are what this test is about.
                const QDateTime valid(QDate(2020 + o % 3, 1 + o % 4, 1), QTime(9, 0));
                Obj outline = d_many->outline(QString("Outline %1").arg(o), o % 5 == 0 ? QDateTime() : valid);
                if (o % 5 == 0) outline.clearValue(Udb::ContentObject::AttrCreatedOn);
                Obj last;
                // Gives 3 to 33 items per outline: number 0 gets 3, number 6 gets 33, and number 7
                // starts again with 3.
                for (int i = 0; i < (o % 7) * 5 + 3; ++i) {
                    // One to four copies of the word, for example two for item 3 of outline 3,
                    // since 9 % 4 is 1. In outlines whose number is divisible by 4 there is one
                    // copy in each item that keeps this text, which yields many equal counts.
                    QString text = QString("zork ").repeated(1 + (i * o) % 4);
                    if (i % 3 == 0) text += QStringLiteral("zorkel ");
                    if (i % 5 == 0) text += QStringLiteral("quax");
                    // Replaces the whole text, so this item matches none of the queries and must
                    // be missing from the result.
                    if (i % 11 == 10) text = QStringLiteral("nichts");
                    // Every fourth item hangs below the item made just before it and the others
                    // directly below the outline, so hits come from several depths.
                    last = d_many->item(i % 4 == 3 && !last.isNull() ? last : outline, text);
                    if (i % 9 == 4) last.setString(Udb::ContentObject::AttrIdent, QString("Z-%1").arg(i));
                }
            }
            d_many->txn->commit();
            d_manyView.reset(new SearchView2(d_many->txn.get()));
            QVERIFY(d_manyView->rebuildIndex());
            d_manyView->show();
        }
        SearchView2& view = *d_manyView;
        QTreeWidget* tree = view.getTree();
        // The previous row left the shared view sorted by its first column, descending, so the
        // starting order is set again before the search.
        tree->sortByColumn(1, Qt::DescendingOrder);
        view.getFullMatch()->setChecked(fullMatch);
        view.getDocAnd()->setChecked(docAnd);
        view.getItemAnd()->setChecked(itemAnd);
        Answerer noBox(QMessageBox::Cancel);
        typeQuery(view, query);
        QCOMPARE(noBox.d_boxes, QStringList());

        // The tree filled row by row in the order of the hits, then sorted and expanded.
        QStringList terms = Oln::OutlineIndex::splitQuery(query);
        // An empty answer means that the terms are well formed for this mode; the same terms then
        // go to the index with the options the view has.
        QVERIFY(Oln::OutlineIndex::checkTerms(terms, fullMatch).isEmpty());
        const Fts::IndexEngine::Hits hits = view.getIndex()->search(terms, docAnd, itemAnd, fullMatch);
        QTreeWidget ref;
        ref.setColumnCount(3);
        ref.setSortingEnabled(true);
        ref.sortByColumn(1, Qt::DescendingOrder);
        // The column and order are chosen first and sorting is then switched off, so that adding
        // rows and setting their texts does not move them. Switching it on again below sorts the
        // complete tree once by that column.
        ref.setSortingEnabled(false);
        int items = 0;
        for (const Fts::IndexEngine::Hit& hit : hits) {
            const Obj doc = Oln::OutlineItem::objectOf(d_many->txn.get(), hit.d_doc);
            SearchViewItem* row = new SearchViewItem(&ref, doc);
            row->setCount(hit.d_total);
            row->setText(1, SearchViewItem::validText(doc));
            for (const Fts::IndexEngine::ItemHit& ih : hit.d_items) {
                // The row's parent is the outline's row, so the tree owns it; nothing here is
                // deleted by hand.
                SearchViewItem* sub = new SearchViewItem(row, Oln::OutlineItem::objectOf(d_many->txn.get(), ih.d_item));
                sub->setCount(ih.d_count);
                ++items;
            }
        }
        ref.setSortingEnabled(true);
        // Comes after all rows exist, as only rows present at the call are expanded. treeDump
        // compares the expanded state too.
        ref.expandAll();
        ref.show();
        // Guards against a comparison that proves little: each query has to bring more than 20
        // item rows.
        QVERIFY(items > 20);
        QCOMPARE(tree->topLevelItemCount(), int(hits.size()));
        // The dumps hold the OIDs, so rows with equal keys have to stand in the same order as
        // well; equal sets of hits are not enough.
        QCOMPARE(treeDump(tree), treeDump(&ref));

        // Both trees go through the same sorts in the same sequence. Each sort starts from the
        // order the last one left, so ties have to come out alike each time.
        for (const auto& by : {std::make_pair(2, Qt::AscendingOrder), std::make_pair(0, Qt::DescendingOrder)}) {
            tree->sortByColumn(by.first, by.second);
            ref.sortByColumn(by.first, by.second);
            QCOMPARE(treeDump(tree), treeDump(&ref));
        }
    }

    // Rows compare as their keys do, for every sort column, also for counts whose padding gives
    // them different lengths and for rows with and without a valid text.
    void rowOrderIsKeyOrder()
    {
        QTreeWidget tree;
        tree.setColumnCount(3);
        const QList<int> counts = {0, 1, 9, 10, 99999999, 100000000, 123456789};
        const QStringList valids = {QString(), QStringLiteral("230506-0708 "), QStringLiteral("240101-0000 ")};
        // Keeps the rows in creation order, three for each count, while the tree reorders its own
        // list on sorting. Index 0 is therefore count 0 and index 9 is count 10, both without a
        // valid text. The tree owns the rows.
        QList<SearchViewItem*> rows;
        for (int count : counts)
            for (const QString& valid : valids) {
                SearchViewItem* row = new SearchViewItem(&tree, Obj());
                row->setCount(count);
                row->setText(1, valid);
                rows << row;
            }
        for (int column = 0; column < 3; ++column) {
            // The rows' operator< asks the tree for its sort column, so the column has to be set
            // before rows are compared directly.
            tree.sortByColumn(column, Qt::AscendingOrder);
            QCOMPARE(tree.sortColumn(), column);
            // Checks all 21 by 21 pairs in both directions, including each row with itself, where
            // neither side may be less.
            for (const SearchViewItem* a : rows)
                for (const SearchViewItem* b : rows)
                    QCOMPARE(*a < *b, a->sortKey(column) < b->sortKey(column));
        }
        // A count changed later is compared by its new value.
        tree.sortByColumn(2, Qt::AscendingOrder);
        // The row changes from 0 to 11 and is compared with count 10. The answer has to turn
        // around, which fails if the row keeps a sort key made from its old count.
        rows[0]->setCount(11);
        QVERIFY(!(*rows[0] < *rows[9]));
        QVERIFY(*rows[9] < *rows[0]);
    }

    void initialOptions()
    {
        Repo r(freshPath());
        fill(r);
        // No index is built here: the options have their start values from the constructor alone.
        SearchView2 view(r.txn.get());
        QVERIFY(!view.getFullMatch()->isChecked());
        QVERIFY(view.getDocAnd()->isChecked());
        QVERIFY(view.getItemAnd()->isChecked());
        QVERIFY(!view.getCurrDoc()->isChecked());
        QVERIFY(view.getSearchButton()->isDefault());
        QCOMPARE(view.getSearchButton()->text(), QStringLiteral("&Suchen"));
        QCOMPARE(view.getFullMatch()->toolTip(),
                 QStringLiteral("Die Treffer muessen vollstaendig mit den Suchbegriffen uebereinstimmen"));
        QCOMPARE(view.getCurrDoc()->toolTip(), QStringLiteral("Selection only includes item of the current outline"));
    }

    void currentDocOnly()
    {
        Repo r(freshPath());
        const Sample s = fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        typeQuery(view, QStringLiteral("hund"));
        QCOMPARE(view.getTree()->topLevelItemCount(), 2);
        // No tab open: nothing passes.
        view.getCurrDoc()->setChecked(true); // searches again
        QCOMPARE(view.getTree()->topLevelItemCount(), 0);
        Obj current = s.haus;
        // The view calls this function on each search and does not keep its result: assigning
        // another outline to current below is enough to change the next result.
        view.setCurrentDoc([&] { return current; });
        // The button and, further down, the Return key both start the search, so each way is
        // covered once.
        QTest::mouseClick(view.getSearchButton(), Qt::LeftButton);
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Häuser(1): Ein Hund im Haus(1)"));
        current = s.tiere;
        QTest::keyClick(view.getQuery(), Qt::Key_Return);
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Tiere(2): Katze und Hund(1), Hundehütte(1)"));
    }

    void badQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("fullMatch");
        QTest::addColumn<QString>("message");
        QTest::newRow("full match: joker inside") << "ha*s" << true << WildcardMsg;
        QTest::newRow("full match: two jokers") << "haus**" << true << WildcardMsg;
        QTest::newRow("full match: joker alone") << "katze *" << true << WildcardMsg;
        // In full match mode the mark is not allowed, and the message is the one about wildcards,
        // since the star is the only sign this mode knows.
        QTest::newRow("full match: exclamation mark") << "haus!" << true << WildcardMsg;
        QTest::newRow("prefix: mark inside") << "ha!us" << false << MarkMsg;
        QTest::newRow("prefix: two marks") << "haus!!" << false << MarkMsg;
        QTest::newRow("prefix: mark alone") << "katze !" << false << MarkMsg;
        // The reverse case: in prefix mode the star is rejected with the message about exclamation
        // marks.
        QTest::newRow("prefix: joker") << "haus*" << false << MarkMsg;
    }
    void badQuery()
    {
        QFETCH(QString, query);
        QFETCH(bool, fullMatch);
        QFETCH(QString, message);
        SearchView2& view = sampleView();
        // The shared view may still hold the bad query of the previous row. Toggling a box
        // searches at once, so without this the message box would open before any Answerer exists
        // to close it.
        view.getQuery()->clear();
        view.getFullMatch()->setChecked(fullMatch);
        view.getDocAnd()->setChecked(true);
        view.getItemAnd()->setChecked(true);
        // A plain word is valid in both modes and gives a result to compare with, so that an
        // unchanged tree afterwards means something.
        typeQuery(view, QStringLiteral("katze"));
        const QString before = treeText(view.getTree());
        QVERIFY(!before.isEmpty());
        Answerer answer;
        typeQuery(view, query);
        QCOMPARE(answer.d_boxes, QStringList() << message);
        // Nothing was searched: the previous result stays.
        QCOMPARE(treeText(view.getTree()), before);
    }

    void emptyQueryShowsNothing()
    {
        Repo r(freshPath());
        fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        typeQuery(view, QStringLiteral("katze"));
        QVERIFY(view.getTree()->topLevelItemCount() > 0);
        Answerer noBox(QMessageBox::Cancel);
        // Blanks and punctuation only, so splitting the query leaves no term. That clears the old
        // result and opens no box.
        typeQuery(view, QStringLiteral("  ,. "));
        QCOMPARE(noBox.d_boxes, QStringList());
        QCOMPARE(view.getTree()->topLevelItemCount(), 0);
        // Not "No hits.", because nothing was searched.
        QCOMPARE(view.getStatus(), QString());
    }

    void emptyIndexOfferedAndBuilt()
    {
        Repo r(freshPath());
        const Sample s = fill(r);
        SearchView2 view(r.txn.get());
        view.show();
        QVERIFY(view.getIndex()->isEmpty());
        // Making the view has already created the index file beside the repository, though without
        // content; emptiness is therefore not the same as a missing file.
        QVERIFY(QFileInfo::exists(r.db.getFilePath() + QStringLiteral(".index")));

        // Declined: nothing searched, and the next search asks again.
        {
            // Each Answerer lives in its own block, so its timer is gone before the next one
            // starts. Two at a time would compete for the same box with different buttons.
            Answerer answer(QMessageBox::Cancel);
            typeQuery(view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes, QStringList() << EmptyQuestion);
            QCOMPARE(answer.d_progress, 0);
            QCOMPARE(view.getTree()->topLevelItemCount(), 0);
            QVERIFY(view.getIndex()->isEmpty());
        }
        {
            // Accepting runs the rebuild within the key press and then carries out the search that
            // was typed, so the result is there without a second Return.
            Answerer answer(QMessageBox::Ok);
            typeQuery(view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes, QStringList() << EmptyQuestion);
            QCOMPARE(answer.d_titles, QStringList() << QStringLiteral("Knotweave Index|Indexing repository..."));
            QCOMPARE(answer.d_modality, Qt::WindowModal);
        }
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Tiere(2): Katze und Hund(1), Katzen fressen Mäuse(1)"));
        QVERIFY(!view.getIndex()->isEmpty());

        // An edit after the rebuild is found without another one.
        r.item(s.haus, QStringLiteral("Eine Katze auf dem Dach"));
        // The commit itself brings the new item into the index; the view that is open follows the
        // transaction of the repository.
        r.txn->commit();
        Answerer noBox(QMessageBox::Cancel);
        typeQuery(view, QStringLiteral("katze"));
        QCOMPARE(noBox.d_boxes, QStringList());
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Häuser(1): Eine Katze auf dem Dach(1); "
                                                          "Tiere(2): Katze und Hund(1), Katzen fressen Mäuse(1)"));
    }

    void rebuildAbortedLeavesEmptyIndex()
    {
        Repo r(freshPath());
        fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        QVERIFY(!view.getIndex()->isEmpty());
        {
            Answerer answer;
            // Set before the rebuild starts; the dialog is then cancelled on the turn in which it
            // is first seen.
            answer.d_abortProgress = true;
            view.onRebuildIndex();
            QCOMPARE(answer.d_progress, 1);
        }
        // The index was full before, so an aborted rebuild does not bring back the old content. A
        // half-filled index would answer with some of the hits and give no sign that others are
        // missing.
        QVERIFY(view.getIndex()->isEmpty());
        QVERIFY(view.getIndex()->getEngine()->find(QStringLiteral("katze"), false).isEmpty());
        // The next search offers the rebuild again.
        Answerer answer(QMessageBox::Cancel);
        typeQuery(view, QStringLiteral("katze"));
        QCOMPARE(answer.d_boxes, QStringList() << EmptyQuestion);
        QCOMPARE(view.getTree()->topLevelItemCount(), 0);
    }

    void staleIndexOffersRebuild_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("terms of the old format") << "format";
        QTest::newRow("a missed repository commit") << "missed";
        QTest::newRow("built from a replaced repository") << "replaced";
        QTest::newRow("a large rebuild that never finished") << "unfinished";
    }
    void staleIndexOffersRebuild()
    {
        QFETCH(QString, kind);
        const QString path = freshPath();
        // Held by pointers, since some cases have to close the view or the repository in the
        // middle of the test. The view uses the repository's transaction, so it is reset first
        // wherever both go.
        std::unique_ptr<Repo> r(new Repo(path));
        Sample s = fill(*r);
        std::unique_ptr<SearchView2> view(new SearchView2(r->txn.get()));
        QVERIFY(view->rebuildIndex());
        QVERIFY(!view->getIndex()->needsRebuild());
        // What the rebuild must bring: a word the stale index does not know.
        QString word = QStringLiteral("zebra");

        if (kind == QLatin1String("format")) {
            // As an older program left it, with a word indexed under its old stem.
            Udb::Obj root = view->getIndex()->getEngine()->getRoot();
            DataCell c;
            c.setUInt32(1);
            // Written to the root of the index and committed through the transaction of the index,
            // which is not the one of the repository.
            root.setValue(Fts::IndexEngine::AttrFormat, c);
            root.getTxn()->commit();
            // The view goes before the next commit; while it lives, its index would record the new
            // item.
            view.reset();
            r->item(s.haus, QStringLiteral("Ein Zebra"));
            r->txn->commit(); // no view: the index misses this commit entirely
        } else if (kind == QLatin1String("missed")) {
            const QString indexFile = Fts::IndexEngine::indexPath(path);
            Udb::Database other;
            other.open(indexFile, true);
            // As long as this read lock on the index file is held, the index cannot write. The
            // repository's commit must succeed all the same, with the two warnings expected below.
            // The lock and its connection end with this branch, so the rebuild further down can
            // write again.
            const Udb::BtreeStore::ReadLock hold(other.getStore());
            r->item(s.haus, QStringLiteral("Ein Zebra"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^IndexEngine: the index could not record"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Transaction: receiver failed on record"));
            r->txn->commit();
            // A failing index must not hold up the repository: its transaction has nothing left to
            // commit.
            QVERIFY(!r->txn->isDirty());
        } else if (kind == QLatin1String("replaced")) {
            // Another repository file takes the place of the first; its index stays.
            view.reset();
            r.reset();
            // Removes only the repository; the index file stays and is found again under the same
            // path. The objects in s belong to the removed file and are not to be used from here
            // on.
            QVERIFY(QFile::remove(path));
            r.reset(new Repo(path));
            Obj o = r->outline(QStringLiteral("Neu"));
            r->item(o, QStringLiteral("Ein Zebra"));
            r->txn->commit();
        } else {
            // A rebuild that wrote parts of itself and was killed before its end.
            view->getIndex()->getEngine()->setRebuildBound(1);
            view->getIndex()->getEngine()->clear();
            Udb::Extent e(r->txn.get());
            for (bool ok = e.first(); ok; ok = e.next())
                view->getIndex()->getEngine()->indexObject(e.getObj(), false);
            view.reset(); // no final commit
            r->item(s.haus, QStringLiteral("Ein Zebra"));
            r->txn->commit();
        }
        // Only the missed commit keeps its first view, which has to notice by itself that its
        // index lags behind. The other cases are noticed when a new view opens the index file.
        if (!view) view.reset(new SearchView2(r->txn.get()));
        view->show();
        QVERIFY(view->getIndex()->needsRebuild());

        {
            Answerer answer(QMessageBox::Ok);
            typeQuery(*view, word);
            // Exactly one question and one rebuild, however the index became stale. Only the start
            // of the text is compared, as the rest may differ between the cases.
            QCOMPARE(answer.d_boxes.size(), 1);
            QVERIFY2(answer.d_boxes.at(0).startsWith(QStringLiteral("Knotweave Search|The index is out of date")),
                     qPrintable(answer.d_boxes.at(0)));
            QCOMPARE(answer.d_progress, 1);
        }
        QVERIFY(!view->getIndex()->needsRebuild());
        QCOMPARE(view->getTree()->topLevelItemCount(), 1);
        // The word was added after the index went stale, so finding it shows that the rebuild read
        // the repository's present content.
        QCOMPARE(view->getTree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("Ein Zebra"));
        QCOMPARE(view->getStatus(), QString());

        // Once rebuilt, a new view on the same files asks nothing.
        view.reset(new SearchView2(r->txn.get()));
        view->show();
        Answerer noBox(QMessageBox::Cancel);
        typeQuery(*view, word);
        QCOMPARE(noBox.d_boxes, QStringList());
        QCOMPARE(view->getTree()->topLevelItemCount(), 1);
        view.reset();
    }

    void staleIndexDeclinedSearchesAsItIs()
    {
        Repo r(freshPath());
        fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        Udb::Obj root = view.getIndex()->getEngine()->getRoot();
        DataCell c;
        c.setUInt32(1);
        root.setValue(Fts::IndexEngine::AttrFormat, c);
        // Marks the index as outdated while its entries stay intact, so a search that is run in
        // spite of it can still be checked by its hits.
        root.getTxn()->commit();
        {
            Answerer answer(QMessageBox::Cancel);
            typeQuery(view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes.size(), 1);
            QCOMPARE(answer.d_progress, 0);
        }
        // The old index still answers, and the view says it is out of date.
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Tiere(2): Katze und Hund(1), Katzen fressen Mäuse(1)"));
        QVERIFY(view.getStatus().contains(QStringLiteral("out of date")));
        // Not asked again in this view; the menu's rebuild renews it.
        {
            Answerer noBox(QMessageBox::Cancel);
            // Declining holds for as long as this view lives; compare emptyIndexOfferedAndBuilt,
            // where an empty index brings the question with every search.
            typeQuery(view, QStringLiteral("hund"));
            QCOMPARE(noBox.d_boxes, QStringList());
        }
        Gui2::UiFunction rebuild(QStringLiteral("Rebuild Index..."), &view, &view, SLOT(onRebuildIndex()));
        // prepare() works out whether the command is allowed at the moment, so it has to come
        // before isEnabled() and execute().
        rebuild.prepare();
        QVERIFY(rebuild.isEnabled());
        {
            Answerer answer;
            rebuild.execute();
            QCOMPARE(answer.d_progress, 1);
        }
        QVERIFY(!view.getIndex()->needsRebuild());
    }

    void repositoryWithoutTextCountsAsBuilt()
    {
        Repo r(freshPath());
        Obj o = r.outline(QString());
        r.item(o, QString());
        r.txn->commit();
        {
            SearchView2 view(r.txn.get());
            view.show();
            Answerer answer(QMessageBox::Ok);
            typeQuery(view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes, QStringList() << EmptyQuestion);
            QCOMPARE(answer.d_progress, 1);
            QCOMPARE(view.getTree()->topLevelItemCount(), 0);
            // Empty means "not built" and not "without words". Otherwise a repository without text
            // would bring the question again with every search.
            QVERIFY(!view.getIndex()->isEmpty());
        }
        // Asked once only, and later text is indexed as it is committed.
        SearchView2 view(r.txn.get());
        view.show();
        r.item(o, QStringLiteral("Eine Katze"));
        r.txn->commit();
        Answerer noBox(QMessageBox::Cancel);
        typeQuery(view, QStringLiteral("katze"));
        QCOMPARE(noBox.d_boxes, QStringList());
        // The outline has no name, so its row shows the generic "Outline".
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Outline(1): Eine Katze(1)"));
    }

    void doubleClickFollowsHit()
    {
        Repo r(freshPath());
        const Sample s = fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.resize(600, 400);
        view.show();
        // The clicks below go to positions taken from visualItemRect, so the window has to be on
        // screen and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy follow(&view, &SearchView2::sigFollow);
        typeQuery(view, QStringLiteral("see"));
        QTreeWidget* tree = view.getTree();
        QTreeWidgetItem* hit = tree->topLevelItem(0)->child(0);
        QCOMPARE(hit->text(0), QStringLiteral("Die Häuser am See"));
        // Kept for the second double click too, which has to hit the same row after its object is
        // gone.
        const QPoint at = tree->visualItemRect(hit).center();
        doubleClick(tree, at);
        QCOMPARE(follow.count(), 1);
        QCOMPARE(follow.at(0).at(0).toULongLong(), quint64(s.haeuser.getOid()));

        // An object erased since the search is not followed and shows as "<null>".
        Obj(s.haeuser).erase();
        r.txn->commit();
        QCOMPARE(hit->text(0), QStringLiteral("<null>"));
        doubleClick(tree, at);
        // Shows that the click did reach the row. Without this check a missed click would also
        // leave the signal count at 1.
        QCOMPARE(tree->currentItem(), hit);
        QCOMPARE(follow.count(), 1);

        // The outline row follows to the outline.
        doubleClick(tree, tree->visualItemRect(tree->topLevelItem(0)).center());
        QCOMPARE(follow.count(), 2);
        QCOMPARE(follow.at(1).at(0).toULongLong(), quint64(s.haus.getOid()));
    }

    void menuCommandsAndCopyRef()
    {
        Repo r(freshPath());
        const Sample s = fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        view.activateWindow();
        // Keyboard focus and the Ctrl+C shortcut depend on the window being the active one.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        Gui2::AutoMenu* menu = view.getMenu();
        QStringList entries;
        QHash<QString, Gui2::UiFunction*> command;
        for (QAction* a : menu->actions()) {
            entries << (a->isSeparator() ? QStringLiteral("----") : a->text());
            // Looks commands up by their visible text and skips separators, which are no
            // UiFunction. value() gives null for a text that is not in the menu, so the comparison
            // of the entries below comes before the first use.
            if (auto* f = qobject_cast<Gui2::UiFunction*>(a)) command.insert(f->text(), f);
        }
        QCOMPARE(entries, QStringList({"Clear", "Expand All", "Collapse All", "----", "Copy", "----",
                                       "Rebuild Index...", "Search Language..."}));
        QCOMPARE(command.value("Copy")->shortcut(), QKeySequence(QStringLiteral("CTRL+C")));
        // Prepared as the menu opens: without rows only the always enabled entries.
        menu->onShow();
        QVERIFY(!command.value("Clear")->isEnabled());
        QVERIFY(!command.value("Copy")->isEnabled());
        QVERIFY(command.value("Expand All")->isEnabled());
        QVERIFY(command.value("Rebuild Index...")->isEnabled());
        QVERIFY(command.value("Search Language...")->isEnabled());

        typeQuery(view, QStringLiteral("hundehütte"));
        QTreeWidget* tree = view.getTree();
        QVERIFY(tree->isExpanded(tree->model()->index(0, 0)));
        command.value("Collapse All")->execute();
        QVERIFY(!tree->isExpanded(tree->model()->index(0, 0)));
        command.value("Expand All")->execute();
        QVERIFY(tree->isExpanded(tree->model()->index(0, 0)));

        // Ctrl+C in the tree copies the current row's object as a reference.
        QApplication::clipboard()->clear();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0)->child(0));
        QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
        // The clipboard holds references and not copies; they are resolved against the
        // repository's transaction, and the OID shows that the item is meant and not its outline.
        const QList<Obj> refs = Obj::readObjectRefs(QApplication::clipboard()->mimeData(), r.txn.get());
        QCOMPARE(refs.size(), 1);
        QCOMPARE(refs.at(0).getOid(), s.huette.getOid());

        // The enabled state is worked out when the menu opens. "Clear" was disabled while there
        // were no rows and has to be prepared again now that there are some.
        menu->onShow();
        QVERIFY(command.value("Clear")->isEnabled());
        command.value("Clear")->execute();
        QCOMPARE(tree->topLevelItemCount(), 0);
        QCOMPARE(view.getQuery()->text(), QString());
        QVERIFY(view.getQuery()->hasFocus());

        QTest::keyClicks(view.getQuery(), QStringLiteral("abc"));
        // Takes the focus away from the line, so that the check after doNew() shows that doNew()
        // itself brings it back. It selects the old text instead of deleting it, so typing
        // replaces it.
        tree->setFocus();
        view.doNew();
        QCOMPARE(view.getQuery()->selectedText(), QStringLiteral("abc"));
        QVERIFY(view.getQuery()->hasFocus());
    }

    void readOnlyRepository()
    {
        const QString path = freshPath();
        {
            // Builds the index through a writable connection and closes everything at the end of
            // the block, before the file is opened again for reading.
            Repo r(path);
            fill(r);
            SearchView2 view(r.txn.get());
            QVERIFY(view.rebuildIndex());
        }
        Udb::Database db;
        db.open(path, true);
        // Repo is not used here, as it opens the file for writing and sets up the repository; a
        // read-only file gets just the atoms.
        Oln::OutlineSchema::setAtoms();
        std::unique_ptr<Udb::Transaction> txn(new Udb::Transaction(&db));
        {
            // The index is read as it is and cannot be rebuilt.
            SearchView2 view(txn.get());
            view.show();
            QVERIFY(view.getIndex());
            // The index follows the repository: a repository opened for reading also opens its
            // index for reading.
            QVERIFY(view.getIndex()->getIndexDb()->isReadOnly());
            Answerer noBox(QMessageBox::Cancel);
            typeQuery(view, QStringLiteral("katze"));
            QCOMPARE(noBox.d_boxes, QStringList());
            QCOMPARE(treeText(view.getTree()), QStringLiteral("Tiere(2): Katze und Hund(1), Katzen fressen Mäuse(1)"));
            Gui2::UiFunction rebuild(QStringLiteral("Rebuild Index..."), &view, &view, SLOT(onRebuildIndex()));
            rebuild.prepare();
            QVERIFY(!rebuild.isEnabled());
            // A direct call is refused as well, not only the menu entry, and no progress dialog
            // appears.
            QVERIFY(!view.rebuildIndex());
            QCOMPARE(noBox.d_progress, 0);
        }
        txn.reset();
    }

    void indexThatCannotBeOpened()
    {
        const QString path = freshPath();
        Repo r(path);
        fill(r);
        // A folder where the index file belongs.
        QVERIFY(QDir().mkpath(Fts::IndexEngine::indexPath(path)));
        std::unique_ptr<SearchView2> view;
        {
            Answerer answer;
            // The error box opens inside the constructor, so the Answerer has to exist before the
            // view does. That is why the view is made in this block but held outside it.
            view.reset(new SearchView2(r.txn.get()));
            QCOMPARE(answer.d_boxes.size(), 1);
            QVERIFY2(answer.d_boxes.at(0).startsWith(QStringLiteral("Create/Open Index|Error: ")),
                     qPrintable(answer.d_boxes.at(0)));
        }
        view->show();
        // Without an index the pointer is null, so code that uses getIndex() has to allow for
        // that. The error text stays available and is also part of the status.
        QVERIFY(!view->getIndex());
        QVERIFY(!view->getIndexError().isEmpty());
        QVERIFY(view->getStatus().contains(view->getIndexError()));
        QVERIFY(!view->getQuery()->isEnabled());
        {
            Gui2::UiFunction rebuild(QStringLiteral("Rebuild Index..."), view.get(), view.get(),
                                     SLOT(onRebuildIndex()));
            rebuild.prepare();
            QVERIFY(!rebuild.isEnabled());
        }
        Answerer noBox(QMessageBox::Cancel);
        // Called directly, as the disabled line takes no keys. Without an index both the search
        // and the rebuild end quietly, with no further box.
        view->doSearch();
        QVERIFY(!view->rebuildIndex());
        QCOMPARE(noBox.d_boxes, QStringList());
        // The repository goes on working.
        r.item(Oln::OutlineSchema::getOutlines(r.root).value(0), QStringLiteral("Noch ein Eintrag"));
        r.txn->commit();
        view.reset();
    }
    // A German index, then another search language chosen in the dialog or written to the
    // settings: the next search offers the rebuild; declined, the index answers in German; once
    // rebuilt it answers in the new language, and a new view on the files asks nothing.
    void languageChangeOffersRebuild_data()
    {
        QTest::addColumn<bool>("byDialog");
        QTest::newRow("chosen in the dialog") << true;
        QTest::newRow("changed in the settings") << false;
    }
    void languageChangeOffersRebuild()
    {
        QFETCH(bool, byDialog);
        LanguageSetting restore;
        Repo r(freshPath());
        const Sample s = fill(r);
        // An English sentence in the German sample: the stems of the two languages treat "running"
        // differently, which shows in which language the index was built.
        r.item(s.tiere, QStringLiteral("The dogs were running"));
        r.txn->commit();
        std::unique_ptr<SearchView2> view(new SearchView2(r.txn.get()));
        QVERIFY(view->rebuildIndex());
        view->show();
        QCOMPARE(view->getIndex()->getEngine()->getLanguage(), QStringLiteral("german"));
        const QString germanHits = QStringLiteral("Tiere(2): Katze und Hund(1), Katzen fressen Mäuse(1)");
        {
            Answerer noBox(QMessageBox::Cancel);
            // The mark asks for the whole word. English reduces "runs" and "running" to the same
            // stem, so the same query finds the sentence after the rebuild in English.
            typeQuery(*view, QStringLiteral("runs!"));
            QCOMPARE(treeText(view->getTree()), QString()); // German keeps "running" whole
            typeQuery(*view, QStringLiteral("katze"));
            QCOMPARE(treeText(view->getTree()), germanHits);
            QCOMPARE(noBox.d_boxes, QStringList());
        }

        if (byDialog) {
            LanguageAnswerer choose(QStringLiteral("english"));
            Gui2::UiFunction cmd(QStringLiteral("Search Language..."), view.get(), view.get(),
                                 SLOT(onSearchLanguage()));
            cmd.prepare();
            QVERIFY(cmd.isEnabled());
            cmd.execute();
            QCOMPARE(choose.d_seen, 1);
            QCOMPARE(choose.d_current, QStringLiteral("german"));
            QVERIFY(choose.d_offered.contains(QStringLiteral("english")));
            QVERIFY(choose.d_offered.contains(QStringLiteral("french")));
            QCOMPARE(LanguageSetting::get(), QStringLiteral("english"));
            // The choice alone rebuilds nothing. The view reports the mismatch in its status and
            // leaves the offer to the next search.
            QVERIFY2(view->getStatus().contains(QStringLiteral("\"english\"")), qPrintable(view->getStatus()));
        } else {
            // The open view is not told about this; it has to notice the new setting on its next
            // search.
            LanguageSetting::set(QStringLiteral("english"));
        }
        const QString question = QStringLiteral("Knotweave Search|The index holds the words of \"german\", but the "
                                                "search language is \"english\". Do you want to rebuild it? This "
                                                "will take some minutes.");
        {
            // Declined: asked once, and the German index answers as it did.
            Answerer answer(QMessageBox::Cancel);
            typeQuery(*view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes, QStringList() << question);
            QCOMPARE(answer.d_progress, 0);
            // The terms are still stemmed as German, matching what the index holds. With English
            // stems "katze" would miss "Katzen" and the count would drop from 2 to 1.
            QCOMPARE(treeText(view->getTree()), germanHits);
            QVERIFY2(view->getStatus().contains(QStringLiteral("\"german\"")), qPrintable(view->getStatus()));
            typeQuery(*view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes.size(), 1);
        }
        // A new view asks again and rebuilds in English.
        view.reset(new SearchView2(r.txn.get()));
        view->show();
        // The language the engine is set to and the one its content was built in are two things.
        // They differ here until the rebuild, which is why the index needs one.
        QCOMPARE(view->getIndex()->getEngine()->getLanguage(), QStringLiteral("english"));
        QVERIFY(view->getIndex()->needsRebuild());
        {
            Answerer answer(QMessageBox::Ok);
            typeQuery(*view, QStringLiteral("runs!"));
            QCOMPARE(answer.d_boxes, QStringList() << question);
            QCOMPARE(answer.d_progress, 1);
        }
        QVERIFY(!view->getIndex()->needsRebuild());
        // Only the rebuild brings the stored language into line with the setting.
        QCOMPARE(view->getIndex()->getEngine()->getStoredLanguage(), QStringLiteral("english"));
        QCOMPARE(treeText(view->getTree()), QStringLiteral("Tiere(1): The dogs were running(1)"));
        QCOMPARE(view->getStatus(), QString());
        {
            // English has no stop words; its stems are not the German ones.
            Answerer noBox(QMessageBox::Cancel);
            // A stop word in German, so it would have been left out of that index; here it is
            // found like any other word.
            typeQuery(*view, QStringLiteral("und"));
            QCOMPARE(treeText(view->getTree()), QStringLiteral("Tiere(1): Katze und Hund(1)"));
            // With English stems "Katze" and "Katzen" no longer meet, so one item is left of the
            // two that German finds.
            typeQuery(*view, QStringLiteral("katze!"));
            QCOMPARE(treeText(view->getTree()), QStringLiteral("Tiere(1): Katze und Hund(1)"));
            QCOMPARE(noBox.d_boxes, QStringList());
        }
        view.reset(new SearchView2(r.txn.get()));
        view->show();
        {
            Answerer noBox(QMessageBox::Cancel);
            typeQuery(*view, QStringLiteral("runs!"));
            QCOMPARE(noBox.d_boxes, QStringList());
            QCOMPARE(treeText(view->getTree()), QStringLiteral("Tiere(1): The dogs were running(1)"));
        }
        // Back to German: offered again.
        LanguageSetting::set(QStringLiteral("german"));
        {
            Answerer answer(QMessageBox::Ok);
            typeQuery(*view, QStringLiteral("katze"));
            QCOMPARE(answer.d_boxes.size(), 1);
            QVERIFY2(answer.d_boxes.at(0).startsWith(QStringLiteral("Knotweave Search|The index holds the words of "
                                                                    "\"english\"")),
                     qPrintable(answer.d_boxes.at(0)));
            QCOMPARE(answer.d_progress, 1);
        }
        QCOMPARE(treeText(view->getTree()), germanHits);
        // A German index carries no language value. The rebuild therefore has to remove the
        // "english" left there and not write another name over it.
        QCOMPARE(view->getIndex()->getEngine()->getRoot().getValue(Fts::IndexEngine::AttrLanguage, true).getType(),
                 DataCell::TypeNull);
        view.reset();
    }

    void languageDialogCancelledChangesNothing()
    {
        LanguageSetting restore;
        Repo r(freshPath());
        fill(r);
        SearchView2 view(r.txn.get());
        QVERIFY(view.rebuildIndex());
        view.show();
        {
            // Braces, because with round brackets this line would declare a function. The empty
            // language makes the answerer cancel the dialog.
            LanguageAnswerer cancel{QString()};
            view.onSearchLanguage();
            QCOMPARE(cancel.d_seen, 1);
        }
        QCOMPARE(LanguageSetting::get(), QString());
        QVERIFY(!view.getIndex()->needsRebuild());
        // Choosing the language the index is in asks for nothing either.
        {
            LanguageAnswerer same(QStringLiteral("german"));
            view.onSearchLanguage();
            QCOMPARE(same.d_seen, 1);
        }
        // The choice is saved even though it equals the language already in use; before this the
        // setting was absent.
        QCOMPARE(LanguageSetting::get(), QStringLiteral("german"));
        Answerer noBox(QMessageBox::Cancel);
        typeQuery(view, QStringLiteral("katze"));
        QCOMPARE(noBox.d_boxes, QStringList());
        QCOMPARE(view.getStatus(), QString());
    }

    void unknownLanguageSettingFallsBackToGerman()
    {
        LanguageSetting restore(QStringLiteral("klingon"));
        Repo r(freshPath());
        fill(r);
        // Each ignoreMessage covers one warning and has to stand before the call that causes it:
        // one for making the view and one for the direct call of languageSetting(). The test also
        // fails if an announced warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Search language \"klingon\"")));
        SearchView2 view(r.txn.get());
        view.show();
        QCOMPARE(view.getIndex()->getEngine()->getLanguage(), QStringLiteral("german"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Search language \"klingon\"")));
        QCOMPARE(SearchView2::languageSetting(), QStringLiteral("german"));
        Answerer answer(QMessageBox::Ok);
        typeQuery(view, QStringLiteral("häuser"));
        QCOMPARE(answer.d_boxes, QStringList() << EmptyQuestion);
        QCOMPARE(treeText(view.getTree()), QStringLiteral("Häuser(3): Die Häuser am See(1), Ein Hund im Haus(1)"));
        // A German index: no rebuild offered for the unknown name, and no warning per search.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Search language")));
        typeQuery(view, QStringLiteral("katze"));
        // The same Answerer is still at work, so the count stays at the single question about the
        // empty index.
        QCOMPARE(answer.d_boxes.size(), 1);
        QVERIFY(!view.getIndex()->needsRebuild());
    }
};

// Provides main() with an application object and runs the private slots in the order of their
// declaration. The moc output is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestSearchView)
#include "tst_searchview.moc"
