#ifndef OLN_SEARCHVIEW_H
#define OLN_SEARCHVIEW_H

// SearchView2 is the search panel of a main window. It owns the full-text index of the window's
// repository (an OutlineIndex: the index database beside the repository file and the engine that
// follows the repository's commits), checks the query the user types, runs it and shows the result
// as a tree of outlines with their matching items. Choosing a result emits sigFollow; the window
// shows the object.
//
// The index is kept in the search language, the setting "Search/Language" (a libstemmer name;
// German when absent, and with a warning in the log when the name is not known). The view follows
// the setting at every search; "Search Language..." in its menu changes it.
//
// When the index is empty the next search offers to build it; when it no longer answers as a
// rebuild would (older term format, another language than the setting, a missed commit, an
// unfinished rebuild, another repository) the next search offers a rebuild. Until then the index
// answers in the language it was built in. A rebuild runs under a window-modal progress dialog that can
// abort it; an aborted rebuild leaves the index empty. When the index file cannot be opened the
// view says why, its search controls are disabled, and the rest of the window works as before.
//
// The command slots (onClearSearch, onOpenAll, onCloseAll, onCopyRef, onRebuildIndex, doGoto)
// follow the Gui2::UiFunction protocol: asked to prepare they only report whether they can run.
//
// The repository's transaction is not owned and must outlive the view. GUI thread only.

#include <QWidget>
#include <Udb/Obj.h>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace Gui2 {
class AutoMenu;
}
namespace Udb {
class Transaction;
}

namespace Oln {

class OutlineIndex;

class SearchView2 : public QWidget
{
    Q_OBJECT
public:
    // The outline of the main window's current tab; a null handle when no tab is open.
    typedef std::function<Udb::Obj()> CurrentDoc;

    // Opens (or creates) the index of the repository of repoTxn; a failure is shown in a box titled
    // "Create/Open Index" and in the view, which is built all the same. A read-only repository gets
    // its index read-only.
    explicit SearchView2(Udb::Transaction* repoTxn, QWidget* parent = nullptr);
    ~SearchView2() override;
    SearchView2(const SearchView2&) = delete;
    SearchView2& operator=(const SearchView2&) = delete;

    // The index, or null when it could not be opened (getIndexError() says why).
    OutlineIndex* getIndex() const { return d_index; }
    QString getIndexError() const { return d_indexError; }
    // Where "Curr. Doc." takes the current outline from; without one no row passes that filter.
    void setCurrentDoc(const CurrentDoc& currentDoc) { d_currentDoc = currentDoc; }

    QLineEdit* getQuery() const { return d_query; }
    QTreeWidget* getTree() const { return d_tree; }
    QCheckBox* getFullMatch() const { return d_fullMatch; }
    QCheckBox* getDocAnd() const { return d_docAnd; }
    QCheckBox* getItemAnd() const { return d_itemAnd; }
    QCheckBox* getCurrDoc() const { return d_currDoc; }
    QPushButton* getSearchButton() const { return d_search; }
    // The context menu of the result tree with the search commands ("Clear", "Expand All",
    // "Collapse All", "Copy" with its own Ctrl+C shortcut on the tree, "Rebuild Index...",
    // "Search Language..."); the window appends its common entries. Owned by the tree.
    Gui2::AutoMenu* getMenu() const { return d_menu; }
    // The line under the query: why the index is unavailable, that it is out of date, or that a
    // query found nothing; empty (and hidden) otherwise.
    QString getStatus() const;

    // The settings key of the search language and the language it names now (resolved: a
    // libstemmer name, the default for an absent or unknown one).
    static QString languageKey();
    static QString languageSetting();

    // Clears the index and indexes the whole repository under the progress dialog. Returns false
    // when the user aborted (the index is then empty) or there is no writable index.
    bool rebuildIndex();

signals:
    // The user chose the result object with this OID.
    void sigFollow(quint64 oid);

public slots:
    // Runs the query (offering to build or rebuild the index first when it needs it).
    void doSearch();
    // Enabled with a current row: emits sigFollow for its object when that still exists.
    void doGoto();
    // Selects the whole query and gives the query line the focus.
    void doNew();
    // Enabled with rows: clears the tree and the query and gives the query line the focus.
    void onClearSearch();
    void onOpenAll();
    void onCloseAll();
    // Enabled with a current row: puts its object on the clipboard as an object reference.
    void onCopyRef();
    // Enabled with a writable index: rebuildIndex().
    void onRebuildIndex();
    // Always enabled: asks for the search language in a small dialog and stores it in the
    // settings; a language other than the index's makes the next search offer a rebuild.
    void onSearchLanguage();

private:
    void setStatus(const QString& text);
    // Asks whether to (re)build the index when it needs it; false when the search must stop.
    bool offerRebuild();
    bool canRebuild() const;
    // Gives the engine the language of the setting when the setting changed since last seen.
    void followLanguageSetting();
    // Why the index is out of date, for the status line.
    QString staleText() const;

    QCheckBox* d_fullMatch; // owned (child)
    QCheckBox* d_docAnd;    // owned (child)
    QCheckBox* d_itemAnd;   // owned (child)
    QCheckBox* d_currDoc;   // owned (child)
    QLineEdit* d_query;     // owned (child)
    CurrentDoc d_currentDoc;
    QTreeWidget* d_tree;             // owned (child)
    QPushButton* d_search;           // owned (child)
    QLabel* d_status;                // owned (child)
    Gui2::AutoMenu* d_menu;          // owned (child of the tree)
    OutlineIndex* d_index = nullptr; // owned (child); null when it could not be opened
    Udb::Transaction* d_repoTxn;     // not owned
    QString d_indexError;
    // The setting's text as last given to the engine.
    QString d_languageSetting;
    // The user declined the rebuild of an out-of-date index; not asked again until a rebuild.
    bool d_declined = false;
};

} // namespace Oln

#endif // OLN_SEARCHVIEW_H
