/*
 * Runs the user's query against the full-text index and shows the hits as a sorted tree of
 * outlines with their items. A search first takes over a changed language setting, then offers to
 * build or renew the index, then checks the terms, and touches the tree only after that.
 * Rebuilding goes through one routine, reached from the search as well as from the menu, which
 * keeps a progress dialog alive while the index works. The handlers for menu commands first answer
 * a state query from the menu and return, so their work has to come after that check.
 */
#include "SearchView.h"
#include "SearchViewItem.h"

#include <Fts/SearchLanguage.h>
#include <Gui2/AutoMenu.h>
#include <Gui2/UiFunction.h>
#include <Oln2/OutlineIndex.h>
#include <Oln2/OutlineItem.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Udb/BtreeStore.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>
#include <climits>

using Udb::Obj;

namespace Oln {

namespace {

// True while a Gui2 command only asks for the handler's state; the handler then sets it.
bool preparing(bool enabled)
{
    // A slot may also be reached through a plain signal, as doGoto is by a double click; then no
    // command is asking for state and the handler must go on to do its work.
    if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
        Gui2::UiFunction::me()->setEnabled(enabled);
        return true;
    }
    return false;
}

// The event loop runs at least this often during a rebuild (milliseconds).
const int ProgressInterval = 20;

// The search language as the program's settings store holds it (empty when absent).
QString storedLanguageSetting()
{
    // Organisation and application are named explicitly, so reading here and writing in
    // storeLanguageSetting reach the same store whatever names the application object carries.
    const QSettings settings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave"));
    return settings.value(SearchView2::languageKey()).toString();
}

void storeLanguageSetting(const QString& language)
{
    QSettings settings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave"));
    settings.setValue(SearchView2::languageKey(), language);
}

} // namespace

// Builds the view in two stages: the index first, with any failure kept as text, then the widgets
// regardless of the outcome. d_index stays null after a failure, and the other methods rely on
// that as the sign that there is no search.
SearchView2::SearchView2(Udb::Transaction* repoTxn, QWidget* parent) : QWidget(parent), d_repoTxn(repoTxn)
{
    // Remembered as the raw text before the index is opened with it, so that followLanguageSetting
    // reacts to later changes only.
    d_languageSetting = storedLanguageSetting();
    try {
        d_index = new OutlineIndex(repoTxn, repoTxn->getDb()->isReadOnly(), this,
                                   Fts::SearchLanguage::resolve(d_languageSetting));
    } catch (const Udb::DatabaseException& e) {
        // The message may be empty; the code string then gives the user at least something to
        // report.
        d_indexError = e.getMsg().isEmpty() ? e.getCodeString() : e.getMsg();
    } catch (const std::exception& e) {
        d_indexError = QString::fromLocal8Bit(e.what());
    }
    if (!d_index) {
        QMessageBox::critical(nullptr, tr("Create/Open Index"), tr("Error: %1").arg(d_indexError), QMessageBox::Ok);
    }

    QVBoxLayout* vbox = new QVBoxLayout(this);
    vbox->setContentsMargins(0, 0, 0, 0);
    vbox->setSpacing(2);
    QHBoxLayout* hbox = new QHBoxLayout();
    hbox->setContentsMargins(0, 0, 0, 0);
    hbox->setSpacing(2);
    vbox->addLayout(hbox);

    hbox->addWidget(new QLabel(tr("Query:"), this));
    d_query = new QLineEdit(this);
    hbox->addWidget(d_query);
    d_fullMatch = new QCheckBox(tr("Full Match"), this);
    d_fullMatch->setToolTip(tr("Die Treffer muessen vollstaendig mit den Suchbegriffen uebereinstimmen"));
    hbox->addWidget(d_fullMatch);
    d_docAnd = new QCheckBox(tr("Doc. AND"), this);
    d_docAnd->setChecked(true);
    hbox->addWidget(d_docAnd);
    d_itemAnd = new QCheckBox(tr("Item AND"), this);
    d_itemAnd->setChecked(true);
    hbox->addWidget(d_itemAnd);
    d_currDoc = new QCheckBox(tr("Curr. Doc."), this);
    d_currDoc->setToolTip(tr("Selection only includes item of the current outline"));
    hbox->addWidget(d_currDoc);
    d_search = new QPushButton(tr("&Suchen"), this);
    d_search->setDefault(true);
    hbox->addWidget(d_search);

    d_status = new QLabel(this);
    d_status->setWordWrap(true);
    d_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d_status->hide();
    vbox->addWidget(d_status);

    d_tree = new QTreeWidget(this);
    d_tree->setHeaderLabels({tr("Outline/Items"), tr("Valid"), tr("Hits")});
    d_tree->header()->setStretchLastSection(false);
    d_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    d_tree->setColumnWidth(1, 80);
    d_tree->setColumnWidth(2, 40);
    d_tree->setAllColumnsShowFocus(true);
    d_tree->setRootIsDecorated(true);
    d_tree->setAlternatingRowColors(true);
    d_tree->setSortingEnabled(true);
    // The Valid text begins with year, month and day, so descending text order puts the latest
    // dates of a century on top.
    d_tree->sortByColumn(1, Qt::DescendingOrder);
    vbox->addWidget(d_tree);

    d_menu = new Gui2::AutoMenu(d_tree, true);
    d_menu->addCommand(tr("Clear"), this, SLOT(onClearSearch()));
    d_menu->addCommand(tr("Expand All"), this, SLOT(onOpenAll()));
    d_menu->addCommand(tr("Collapse All"), this, SLOT(onCloseAll()));
    d_menu->addSeparator();
    d_menu->addCommand(tr("Copy"), this, SLOT(onCopyRef()), QKeySequence(tr("CTRL+C")), true);
    d_menu->addSeparator();
    d_menu->addCommand(tr("Rebuild Index..."), this, SLOT(onRebuildIndex()));
    d_menu->addCommand(tr("Search Language..."), this, SLOT(onSearchLanguage()));

    // Connected after the two AND boxes were given their initial check marks; connected earlier,
    // those setChecked calls would start searches while the view is still being built.
    connect(d_query, &QLineEdit::returnPressed, this, &SearchView2::doSearch);
    for (QCheckBox* box : {d_fullMatch, d_docAnd, d_itemAnd, d_currDoc})
        connect(box, &QCheckBox::toggled, this, &SearchView2::doSearch);
    connect(d_search, &QPushButton::clicked, this, &SearchView2::doSearch);
    connect(d_tree, &QTreeWidget::itemDoubleClicked, this, &SearchView2::doGoto);

    if (!d_index) {
        // The window goes on without search; the view keeps saying why.
        for (QWidget* w :
             {static_cast<QWidget*>(d_query), static_cast<QWidget*>(d_fullMatch), static_cast<QWidget*>(d_docAnd),
              static_cast<QWidget*>(d_itemAnd), static_cast<QWidget*>(d_currDoc), static_cast<QWidget*>(d_search)})
            w->setEnabled(false);
        setStatus(tr("Search is not available: the index cannot be opened (%1).").arg(d_indexError));
    }
}

SearchView2::~SearchView2()
{
    delete d_index; // before the widgets, while the repository's transaction still lives
    d_index = nullptr;
}

QString SearchView2::getStatus() const
{
    return d_status->text();
}

void SearchView2::setStatus(const QString& text)
{
    d_status->setText(text);
    d_status->setVisible(!text.isEmpty());
}

QString SearchView2::languageKey()
{
    return QStringLiteral("Search/Language");
}

QString SearchView2::languageSetting()
{
    // Reads the store afresh instead of using d_languageSetting, so the answer is right even
    // before the view has followed a change.
    return Fts::SearchLanguage::resolve(storedLanguageSetting());
}

// Compares twice: first the raw setting, which is cheap and the usual exit, then the resolved
// language. Changing the setting from absent to the default language's own name alters the text
// but not the language, so the engine is left alone and an earlier refusal to rebuild stands.
void SearchView2::followLanguageSetting()
{
    const QString setting = storedLanguageSetting();
    if (setting == d_languageSetting) return;
    d_languageSetting = setting;
    if (!d_index) return;
    Fts::IndexEngine* engine = d_index->getEngine();
    const QString language = Fts::SearchLanguage::resolve(setting);
    if (language == engine->getLanguage()) return;
    engine->setLanguage(language);
    d_declined = false; // a new reason to rebuild: ask again
}

// Needs an open index; callers test d_index first. A language mismatch is named before any other
// cause because the user can also undo it through the setting.
QString SearchView2::staleText() const
{
    const Fts::IndexEngine* engine = d_index->getEngine();
    if (engine->getStoredLanguage() != engine->getLanguage())
        return tr("The index is in \"%1\", the search language is \"%2\"; \"Rebuild Index...\" renews it.")
            .arg(engine->getStoredLanguage(), engine->getLanguage());
    return tr("The index is out of date; \"Rebuild Index...\" renews it.");
}

bool SearchView2::canRebuild() const
{
    // The null test has to come first: the menu asks for this state even when the index could not
    // be opened.
    return d_index && !d_index->getIndexDb()->isReadOnly() && d_index->getEngine()->isOpen();
}

// The two cases treat a refusal differently. Without content there is nothing to search, so Cancel
// stops the search and the question returns next time. An outdated index can still answer, so
// Cancel lets the search go on and is remembered in d_declined.
bool SearchView2::offerRebuild()
{
    if (d_index->isEmpty()) {
        if (!canRebuild()) {
            setStatus(tr("The index is empty and cannot be built: it is read-only."));
            return false;
        }
        const QMessageBox::StandardButton b =
            QMessageBox::question(this, tr("Knotweave Search"),
                                  tr("The index is empty. Do you want to create it? This will take some minutes."),
                                  QMessageBox::Ok | QMessageBox::Cancel);
        if (b != QMessageBox::Ok) return false;
        // An aborted rebuild returns false, which ends the search as well.
        return rebuildIndex();
    }
    if (!d_index->needsRebuild()) return true;
    // A read-only index skips the question, since the user could not act on it; the search then
    // runs on the old content and doSearch puts the reason in the status line.
    if (!d_declined && canRebuild()) {
        const Fts::IndexEngine* engine = d_index->getEngine();
        const QString question =
            engine->getStoredLanguage() != engine->getLanguage()
                ? tr("The index holds the words of \"%1\", but the search language is \"%2\". Do you want to "
                     "rebuild it? This will take some minutes.")
                      .arg(engine->getStoredLanguage(), engine->getLanguage())
                : tr("The index is out of date and may miss or misreport hits. Do you want to rebuild it? "
                     "This will take some minutes.");
        const QMessageBox::StandardButton b =
            QMessageBox::question(this, tr("Knotweave Search"), question, QMessageBox::Ok | QMessageBox::Cancel);
        if (b == QMessageBox::Ok) return rebuildIndex();
        d_declined = true;
    }
    return true;
}

// Started by Return, the button and each toggle of a check box. The early returns leave the
// previous rows in the tree, so a refused query does not wipe the last result.
void SearchView2::doSearch()
{
    if (!d_index) return;
    followLanguageSetting();
    if (!offerRebuild()) return;

    const bool fullMatch = d_fullMatch->isChecked();
    QStringList terms = OutlineIndex::splitQuery(d_query->text());
    const QString bad = OutlineIndex::checkTerms(terms, fullMatch);
    if (!bad.isEmpty()) {
        QMessageBox::information(this, tr("Checking Query Terms - Knotweave"), bad);
        return;
    }
    const Fts::IndexEngine::Hits hits =
        d_index->search(terms, d_docAnd->isChecked(), d_itemAnd->isChecked(), fullMatch);

    const bool onlyCurrent = d_currDoc->isChecked();
    // Without a callback, or with no tab open, this is a null object, and the filter below then
    // drops every hit instead of showing them unfiltered.
    const Obj current = onlyCurrent && d_currentDoc ? d_currentDoc() : Obj();
    // The rows are built outside the tree, under one read snapshot of the repository, and handed
    // to it at once; the tree then sorts them once by the header's column and order (a stable sort,
    // so equal rows keep the order of the hits) and expands them all. Every hit gets its
    // row.
    d_tree->setUpdatesEnabled(false);
    d_tree->setSortingEnabled(false);
    d_tree->clear();
    QList<QTreeWidgetItem*> rows;
    {
        // The braces end the read lock before the rows go into the tree, so it is not held while
        // the tree sorts and expands.
        const Udb::BtreeStore::ReadLock hold(d_repoTxn->getDb()->getStore());
        rows.reserve(hits.size());
        for (const Fts::IndexEngine::Hit& hit : hits) {
            const Obj doc = OutlineItem::objectOf(d_repoTxn, hit.d_doc);
            if (onlyCurrent && (current.isNull() || current.getOid() != doc.getOid())) continue;
            SearchViewItem* row = new SearchViewItem(doc);
            row->setCount(hit.d_total);
            // The date is stored as text in the row now, whereas the first column is read from the
            // repository each time the tree asks for it.
            row->setText(1, SearchViewItem::validText(doc));
            QList<QTreeWidgetItem*> subs;
            subs.reserve(hit.d_items.size());
            for (const Fts::IndexEngine::ItemHit& ih : hit.d_items) {
                SearchViewItem* sub = new SearchViewItem(OutlineItem::objectOf(d_repoTxn, ih.d_item));
                sub->setCount(ih.d_count);
                subs.append(sub);
            }
            row->addChildren(subs);
            rows.append(row);
        }
    }
    // Rows must be in the tree before they are expanded; setExpanded has no effect on an item that
    // belongs to no tree.
    d_tree->addTopLevelItems(rows);
    d_tree->setSortingEnabled(true);
    // Only outline rows have children. The tree lays the rows out once, when it next shows them.
    for (QTreeWidgetItem* row : rows)
        row->setExpanded(true);
    d_tree->setUpdatesEnabled(true);

    QStringList status;
    // Asked again after the search so that a user who declined the rebuild still sees that the
    // hits may be incomplete. Both texts can appear together.
    if (d_index->needsRebuild()) status << staleText();
    // Counts the rows, not the hits, so the text also appears when the current-outline filter
    // dropped every hit.
    if (!terms.isEmpty() && d_tree->topLevelItemCount() == 0) status << tr("No hits.");
    setStatus(status.join(QLatin1Char(' ')));
}

// Passes the index a callback that reports progress and returns false to stop. Events are
// processed during the run, so code reached from the event loop can execute while the index is
// half built.
bool SearchView2::rebuildIndex()
{
    if (!canRebuild()) return false;
    const quint64 end = d_repoTxn->getDb()->getNextOid(false);
    // The dialog counts in int; OIDs beyond its range are scaled down.
    int shift = 0;
    // Halves the range until it fits. With end at 6,000,000,000 one shift gives 3,000,000,000,
    // still above 2,147,483,647; the second gives 1,500,000,000, so shift is 2 and each reported
    // position is divided by 4.
    while ((end >> shift) > quint64(INT_MAX))
        ++shift;
    QProgressDialog dlg(tr("Indexing repository..."), tr("Abort"), 0, int(end >> shift), this);
    dlg.setWindowTitle(tr("Knotweave Index"));
    dlg.setMinimumDuration(0);
    // Blocks input to this window while events are processed, so the user cannot start another
    // search or rebuild from it in the middle of this one.
    dlg.setWindowModality(Qt::WindowModal);
    // Otherwise the dialog would reset and hide itself on reaching its maximum; it is closed
    // explicitly once rebuild has returned.
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    dlg.show();

    QElapsedTimer clock;
    bool first = true;
    const bool done = d_index->rebuild([&](quint64 reached, quint64 total) {
        // The final report returns true without looking at Abort: with everything indexed, a late
        // click no longer discards the result.
        if (reached >= total) {
            dlg.setValue(dlg.maximum());
            return true;
        }
        // The event loop runs with the first object and then every few milliseconds, so that the
        // window stays responsive and Abort is seen, without a round trip per object.
        if (first || clock.elapsed() >= ProgressInterval) {
            first = false;
            dlg.setValue(int(reached >> shift));
            QCoreApplication::processEvents();
            clock.restart();
        }
        return !dlg.wasCanceled();
    });
    dlg.close();
    // Reset after an abort too: the index is empty then, and the next search asks the question for
    // an empty index.
    d_declined = false;
    setStatus(QString());
    return done;
}

void SearchView2::doGoto()
{
    SearchViewItem* row = dynamic_cast<SearchViewItem*>(d_tree->currentItem());
    if (preparing(row != nullptr)) return;
    if (!row) return;
    // The object may have been deleted since the search filled the tree, so its existence is
    // checked at the moment of the jump.
    if (OutlineItem::exists(row->getObj())) emit sigFollow(row->getObj().getOid());
}

void SearchView2::doNew()
{
    d_query->selectAll();
    d_query->setFocus();
}

void SearchView2::onClearSearch()
{
    if (preparing(d_tree->topLevelItemCount() > 0)) return;
    // Repeats the test for a direct call, where preparing returned false and nothing has checked
    // the rows yet.
    if (d_tree->topLevelItemCount() == 0) return;
    d_tree->clear();
    d_query->clear();
    d_query->setFocus();
}

void SearchView2::onOpenAll()
{
    if (preparing(true)) return;
    d_tree->expandAll();
}

void SearchView2::onCloseAll()
{
    if (preparing(true)) return;
    d_tree->collapseAll();
}

void SearchView2::onCopyRef()
{
    SearchViewItem* row = dynamic_cast<SearchViewItem*>(d_tree->currentItem());
    if (preparing(row != nullptr)) return;
    if (!row) return;
    QMimeData* mime = new QMimeData();
    Obj::writeObjectRefs(mime, QList<Obj>() << row->getObj());
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void SearchView2::onRebuildIndex()
{
    if (preparing(canRebuild())) return;
    rebuildIndex();
}

// Works without an index too: the choice is stored and applies when an index is next opened.
void SearchView2::onSearchLanguage()
{
    if (preparing(true)) return;
    const QStringList languages = Fts::SearchLanguage::available();
    QInputDialog dlg(this);
    dlg.setWindowTitle(tr("Search Language"));
    dlg.setLabelText(tr("Language of the full-text index (stemming; German also drops its stop words):"));
    dlg.setComboBoxItems(languages);
    dlg.setComboBoxEditable(false);
    dlg.setTextValue(languageSetting());
    if (dlg.exec() != QDialog::Accepted) return;
    const QString chosen = dlg.textValue();
    // Guards the store against a text that is not in the list, such as an empty one when no
    // language is available.
    if (!languages.contains(chosen)) return;
    // Must precede followLanguageSetting, which reads the language back from the store.
    storeLanguageSetting(chosen);
    followLanguageSetting();
    // Updates the line at once, without a search. Choosing the index's own language again clears
    // the notice, unless the index is out of date for another reason.
    if (d_index && d_index->needsRebuild())
        setStatus(staleText());
    else if (d_index)
        setStatus(QString());
}

} // namespace Oln
