#ifndef OLN_OUTLINER_H
#define OLN_OUTLINER_H

// Outliner is the main window of one open repository: a tab widget in the centre with one tab
// per open outline, and the docks "History" (the outline list), "Search" (the search view),
// "Referenced by" (the items that refer to the current object) and any number of docked
// outlines. It finds and shows objects (in a tab or a dock), follows links, aliases and URLs,
// keeps the back and forward history, offers every command through its context menus and
// shortcuts, and keeps its layout per repository (by database UUID).
//
// Guarantees:
// - every path that closes or hides an outline view (closing the window, Ctrl+Q, closing a tab,
//   removing a dock, deleting an outline, switching tabs) ends the open in-place edit first
//   through the controller's closeEdit(), so typed text is stored;
// - imports are one unit each (rolled back on failure); exports are written through a save file
//   and never leave a truncated file counted as done;
// - commands that write are disabled while the repository is read-only.
//
// Ownership: the window owns its models, views, controllers and the search view (Qt parents).
// The repository is not owned; the application context deletes it after the window. GUI thread
// only.

#include <Knotweave/DocTraceMdl.h>
#include <Knotweave/RepositoryWindow.h>
#include <Oln2/OutlineFiles.h>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QUrl>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>
#include <functional>

class QDockWidget;
class QFile;
class QIODevice;
class QTreeView;

namespace Cv {
class DocTabWidget;
}
namespace Gui2 {
class AutoMenu;
}

namespace Oln {

class OutlineUdbCtrl;
class RefByItemMdl;
class SearchView2;

class Outliner : public RepositoryWindow
{
    Q_OBJECT
public:
    // Builds the window on the open repository `rep` (required, outlives the window), restores
    // the docked outlines and the saved layout, shows itself and opens the start outline.
    explicit Outliner(Repository* rep);
    ~Outliner() override;

    // showObject() of the object with the OID (expand, prefer docks); nothing for no object.
    void showOid(quint32 oid) override;
    // Shows an outline, or an item inside its outline, in its dock (when preferDocks and the
    // outline is docked but has no tab) or its tab. False for a null object or an item without
    // outline.
    bool showObject(const Udb::Obj& obj, bool expand = false, bool preferDocks = true);
    // Activates the outline's tab or creates it; gives it the focus and returns its controller.
    OutlineUdbCtrl* openDoc(const Udb::Obj& outline, bool selectFirst = false, bool startFirstItem = false);

    void addDock(const Udb::Obj& outline);
    // Ends the dock's edit, removes the dock and stores the dock list.
    void removeDock(const Udb::Obj& outline);
    // The index of the outline's dock in the dock list, or -1.
    int findDock(const Udb::Obj& outline) const;
    // Writes the dock list into the root object and commits.
    void saveDocks();

    // The object commands work on: the focused outline tree's current row, or (with current)
    // the current row of the outline list when it has the focus; null otherwise.
    Udb::Obj getSelectedObject(bool current = false) const;
    // getSelectedObject(), an item replaced by its outline.
    Udb::Obj getSelectedDoc(bool current = false) const;
    // Puts references to obj (its outline with asOutline) on the clipboard.
    static void copyRef(const Udb::Obj& obj, bool asOutline);
    static QString formatTitle(const Udb::Obj& obj, bool shortDate, bool dateWithId)
    {
        return DocTraceMdl::formatTitle(obj, shortDate, dateWithId);
    }
    // The settings key of the window state for the database UUID.
    static QString stateKey(const QUuid& dbUuid);
    // The settings key of the window's size and place for a repository.
    static QString geometryKey(const QUuid& dbUuid);

    // The window's parts, for its own commands and for tests.
    Cv::DocTabWidget* getTabs() const { return d_tabs; }
    QTreeView* getTraceView() const { return d_traceView; }
    DocTraceMdl* getTraceMdl() const { return d_traceMdl; }
    RefByItemMdl* getRefByMdl() const { return d_refByMdl; }
    QTreeView* getRefByView() const { return d_refByView; }
    SearchView2* getSearchView() const { return d_search; }
    NavHistory* getHistory() { return &d_history; }
    const QList<OutlineUdbCtrl*>& getDockCtrls() const { return d_docks; }
    // The controller of tab `index`, or null.
    OutlineUdbCtrl* getTabCtrl(int index) const;
    QDockWidget* getDock(const Udb::Obj& outline) const;
    QString getLastDir() const { return d_lastDir; }
    void setLastDir(const QString& dir) { d_lastDir = dir; }
    // Lists the items in the "Referenced by" dock (shown and raised), the first one current: the
    // answer to "Show Referrers" of a delete question.
    void showReferrers(const QList<Udb::Obj>& items);

public slots:
    void onTabChanged();
    void onDockItemSelected();
    void onAliasDblClck(const QModelIndex& index);
    void onCurrentItemChanged(quint64 oid);
    void onSearchItemActivated(quint64 oid);
    void onOpenOid(const QUrl& url);
    void onFollowUrl(const QUrl& url);
    void onOpenFromDock();
    void onAddDock();
    void onRemoveDock();

    // History (outline list and back/forward).
    void onOpenOutline();
    void onHistoryDblClck(const QModelIndex& index);
    void onMoveToTop();
    void onShowInTrace();
    void onGoBack();
    void onGoForward();

    // Commands of the menus.
    void onNewOutline();
    void onDeleteDoc();
    void onDeleteOutlines();
    void onSetDocProps();
    void onSetDocName();
    void onAutoStart();
    void onCopyDocRef();
    void onCopyDocRef2();
    void onSearch2();
    void onSetFont();
    void onSetAppFont();
    void onFullScreen();
    void onRebuildBackRefs();
    void onAbout();
    void onImportHtml();
    void onImportEcco();
    void onImportStream();
    void onImportOpml();
    void onExportHtml();
    void onExportOutline();
    void onExportOpml();
    void onExportMarkdown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onTabClosing(int index);
    void onDbUpdate(const Udb::UpdateInfo& info);
    OutlineUdbCtrl* connectCtrl(OutlineUdbCtrl* ctrl);
    // Ends the edits of every tab and dock; false when one could not be stored.
    bool closeAllEdits();
    // The outline of the outline list's current row, or null.
    Udb::Obj getListOutline() const;
    bool isWritable() const;
    static bool isLocked(const Udb::Obj& outline);
    // Runs the properties dialog on the outline and commits when accepted (rolls back else).
    bool editProps(const Udb::Obj& outline, const QString& title = QString());
    // The delete question for the outlines (see OutlineUdbCtrl::askDelete), counting the items
    // outside them that lose their link; true when answered Yes. "Show Referrers" shows those
    // items and answers false.
    bool askDeleteOutlines(const QList<Udb::Obj>& outlines, const QString& title, const QString& text);
    // Erases the outline and its first entry in the root queue (no commit).
    void eraseOutline(const Udb::Obj& outline);
    void closeEditsOf(const Udb::Obj& outline);
    Udb::Obj createOutline();
    // Opens an imported outline: its row becomes current, then its tab.
    void showImported(const Udb::Obj& outline, bool selectFirst);
    // A file to read (empty when cancelled); remembers its directory.
    QString askOpenFile(const QString& title, const QString& filter);
    // Asks for a file to import and opens it; false (after telling why) when there is none.
    // Ends every edit before the import writes.
    bool openImportFile(const QString& title, const QString& filter, QFile& file);
    // One import command: asks for the file and opens it, runs `import` on it with the wait
    // cursor (the import commits or rolls back itself), shows its error under `title`, and opens
    // the first new outline (with selectFirst) when `show` is set.
    void runImport(const QString& title, const QString& filter, bool show, bool selectFirst,
                   const std::function<OutlineFiles::Result(QFile&)>& import);
    // A file to write with the extension, asked before replacing one; empty when cancelled.
    QString askSaveFile(const QString& title, const QString& filter, const QString& proposed, const QString& suffix);
    // Writes the outline to `out` and the files that go beside it into `sideDir`, named after
    // `baseName`; returns the error text.
    typedef std::function<QString(const Udb::Obj& outline, QIODevice* out, const QString& sideDir,
                                  const QString& baseName)>
        ExportWriter;
    // One export command of the current outline: asks for the file (proposed in the last
    // directory, the repository's when repoDirFirst and there is none), ends the outline's edits,
    // and writes it through a save file with `write`; the files it puts beside the document are
    // asked about before they replace others and are then copied beside it. A failure is shown
    // under `title` and leaves the document file as it was before.
    void runExport(const QString& title, const QString& filter, const QString& suffix, bool repoDirFirst,
                   const ExportWriter& write);
    void restoreState();
    // Sizes the window for its screen (two thirds of it, at least 900 x 600 where it fits) and
    // centres it there.
    void setDefaultSize();
    void createTraceDock();
    void createSearchDock();
    void createRefByDock();
    void buildTabMenu();
    void buildTraceMenu();
    void buildDockMenu(QWidget* tree);
    void addCommonEntries(Gui2::AutoMenu* menu);
    // The export entries of the outline menus (tab and docks).
    void addExportEntries(Gui2::AutoMenu* menu);
    // The head of the tab and dock menus: new and delete outline, the item and text menus, and
    // the clipboard entries.
    void addEditEntries(Gui2::AutoMenu* menu);
    void addItemMenu(Gui2::AutoMenu* menu);
    void addTextMenu(Gui2::AutoMenu* menu);
    QDockWidget* createDock(const QString& title, const QString& name, bool visible);

    QString d_lastDir;
    DocTraceMdl* d_traceMdl = nullptr;   // owned (child)
    RefByItemMdl* d_refByMdl = nullptr;  // owned by its view
    QTreeView* d_refByView = nullptr;    // owned (dock child)
    QTreeView* d_traceView = nullptr;    // owned (dock child)
    QList<OutlineUdbCtrl*> d_docks;      // owned by their dock trees
    SearchView2* d_search = nullptr;     // owned (dock child)
    QDockWidget* d_searchDock = nullptr; // owned (child)
    QDockWidget* d_refByDock = nullptr;  // owned (child)
    Cv::DocTabWidget* d_tabs = nullptr;  // owned (central widget)
    NavHistory d_history;
    bool d_fullScreen = false;
    bool d_tabShortcutsMade = false;
};

} // namespace Oln

#endif // OLN_OUTLINER_H
