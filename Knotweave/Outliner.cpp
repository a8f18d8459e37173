/*
 * Runs the main window of one repository, with outlines in tabs and docks beside the history,
 * search and referrer docks. Links, search hits, history rows and Back and Forward go through
 * showObject(), which chooses a dock or a tab; the tree controllers signal the current item back,
 * and that feeds the back list and the referrer list. Commands ask prepared() before they act,
 * which also serves the menus' enabled states. They work on the repository's single transaction,
 * so edits in progress are ended before deleting, exporting or closing, and committed changes come
 * back through onDbUpdate().
 */
#include "Outliner.h"
#include <Cv/DocTabWidget.h>
#include <Gui2/AutoMenu.h>
#include <Gui2/AutoShortcut.h>
#include <Gui2/UiFunction.h>
#include <Gui2/WaitCursor.h>
#include <Knotweave/AppContext.h>
#include <Knotweave/ChangeNameDlg.h>
#include <Knotweave/Repository.h>
#include <Knotweave/SearchView.h>
#include <Oln2/Outline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineSchema.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbCtrl.h>
#include <Oln2/RefByItemMdl.h>
#include <Oln2/TypeRegistry.h>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTreeView>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Txt/Styles.h>
#include <Udb/ContentObject.h>
#include <Udb/Database.h>
#include <Udb/Qit.h>
#include <Udb/Transaction.h>
#include <functional>

namespace Oln {

namespace {

// Attribute of the repository root: a stream of outline OIDs, one slot per docked outline, written
// by saveDocks() and read back in the constructor. The number is stored in repository files, so a
// changed value would lose the docks saved there.
const quint32 AttrDocks = OlnStart + 24;
// Attribute of the root that refers to the outline shown when the window opens; onAutoStart() sets
// and clears it.
const quint32 AttrAutoStart = OlnStart + 27;
const char* const s_release = "0.9.0";
const char* const s_releaseDate = "2026-12-20";

// The window that answers "oid" URLs from outside (the one registered last), or null.
Outliner* s_oidHandler = nullptr;

// Settings come from the application context when there is one. Without it a single fallback
// object is made on first use and belongs to the application, so repeated calls share it.
QSettings* settings()
{
    if (AppContext* ctx = AppContext::inst()) return ctx->getSettings();
    static QSettings* s = new QSettings(QStringLiteral("Knotweave"), QStringLiteral("Knotweave"), qApp);
    return s;
}

QString outlineObjectTitle(const Udb::Obj& obj)
{
    return DocTraceMdl::formatTitle(obj, true, false);
}

// The outline tree that has the focus, or that holds the focus widget (its in-place editor).
OutlineTree* focusTree()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (OutlineTree* t = qobject_cast<OutlineTree*>(w)) return t;
    return nullptr;
}

// True for the widget itself and for anything inside it, such as an editor or viewport that holds
// the focus in its place.
bool hasFocusIn(const QWidget* w)
{
    for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
        if (f == w) return true;
    return false;
}

// A file name cannot hold these; proposed names are stripped of them.
QString safeFileName(QString name)
{
    // Control characters below 32 go as well, and blanks at the ends are trimmed: "Q1: Plan/Draft"
    // becomes "Q1 PlanDraft". A name made only of such characters comes out empty.
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    QString out;
    for (const QChar c : name)
        if (!bad.contains(c) && c.unicode() >= 32) out.append(c);
    return out.trimmed();
}

// Runs a UiFunction handler in its two modes: returns true when the command should run now.
bool prepared(bool enabled, bool checkable = false, bool checked = false)
{
    // While a menu asks for states, the handler's answer is written to the function object and
    // false is returned, so the handler stops before its work. In a real run, or a direct call
    // without a function object, the result is the enabled value itself. Handlers must therefore
    // work out their condition without side effects and change nothing before this call.
    Gui2::UiFunction* f = Gui2::UiFunction::me();
    if (f && Gui2::UiFunction::isPreparing()) {
        f->setEnabled(enabled);
        if (checkable) {
            f->setCheckable(true);
            f->setChecked(checked);
        }
        return false;
    }
    return enabled;
}

} // namespace

Outliner::Outliner(Repository* rep) : RepositoryWindow(rep), d_history(rep->getTxn())
{
    // Closing hides the window and leaves it alive; destroying it is up to its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Back and Forward come in here with expansion off and docks preferred. The function holds
    // this window's pointer, which is why the destructor replaces it with an empty one.
    d_history.setShowFunction([this](const Udb::Obj& o) { showObject(o, false, true); });

    // 1. The outline atoms of the repository.
    OutlineSchema::setAtoms();

    // 2. The tab widget.
    d_tabs = new Cv::DocTabWidget(this, false);
    d_tabs->setFocusPolicy(Qt::StrongFocus);
    setCentralWidget(d_tabs);
    connect(d_tabs, &QTabWidget::currentChanged, this, [this](int) { onTabChanged(); });
    connect(d_tabs, &Cv::DocTabWidget::closing, this, &Outliner::onTabClosing);

    // 3. Dock arrangement.
    setDockNestingEnabled(true);
    // Giving all four corners to the side areas lets left and right docks use the full height; top
    // and bottom docks fit between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    // Direct, so the models have followed a change before the commit returns. moveToTop(),
    // onNewOutline() and showImported() look up rows right after a commit and would miss the new
    // entry with a queued connection.
    connect(rep->getDb(), &Udb::Database::notify, this, &Outliner::onDbUpdate, Qt::DirectConnection);

    // 4. History, 5. Search.
    createTraceDock();
    createSearchDock();

    // 6. Icons by object type.
    TypeRegistry::registerType(OutlineItem::Type, QStringLiteral(":/Knotweave/Images/outline_item.png"));
    TypeRegistry::registerType(Outline::Type, QStringLiteral(":/Knotweave/Images/outline.png"));

    // 7. The tab widget's context menu.
    buildTabMenu();

    // 8. Title.
    setWindowTitle(tr("%1 - Knotweave").arg(QFileInfo(rep->getPath()).baseName()));

    // 9. Referenced by.
    createRefByDock();

    // 10. "oid" URLs from outside go to the window opened last.
    QDesktopServices::setUrlHandler(QStringLiteral("oid"), this, "onOpenOid");
    // Remembered so that the destructor removes only its own registration: with windows A and B
    // opened in that order, destroying A leaves B's handler in place.
    s_oidHandler = this;

    // 11. Docked outlines.
    {
        // Docks are made before restoreState(), since Qt puts back only docks that already exist
        // under their object names. They come after the referrer dock, because filling one may
        // select an item and so reach d_refByMdl.
        const Stream::DataCell docks = rep->getRoot().getValue(AttrDocks);
        Stream::DataReader in(docks);
        while (in.nextToken() == Stream::DataReader::Slot) {
            const quint64 oid = in.getValue().getOid();
            if (oid == 0 || oid > 0xffffffffULL) continue;
            const Udb::Obj o = OutlineItem::objectOf(rep->getTxn(), oid);
            if (!o.isNull(true, true) && o.getType() == Outline::Type) addDock(o);
        }
    }

    // 12., 13. Window state and full screen.
    restoreState();

    // 14. Window-level shortcuts.
    QShortcut* quit = new QShortcut(QKeySequence(tr("CTRL+Q")), this);
    // Ends in closeEvent(), so edits are stored and the layout is saved as with the window's close
    // button.
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    // Slot names here and in the menus are text, so the compiler does not notice a renamed slot;
    // these lines must be changed with it.
    new Gui2::AutoShortcut(QKeySequence(tr("CTRL+TAB")), this, d_tabs, SLOT(onDocSelect()));
    new Gui2::AutoShortcut(QKeySequence(tr("CTRL+SHIFT+TAB")), this, d_tabs, SLOT(onDocSelect()));
    new Gui2::AutoShortcut(QKeySequence(tr("CTRL+W")), this, d_tabs, SLOT(onCloseDoc()));
    new Gui2::AutoShortcut(QKeySequence(tr("ALT+LEFT")), this, this, SLOT(onGoBack()));
    new Gui2::AutoShortcut(QKeySequence(tr("ALT+RIGHT")), this, this, SLOT(onGoForward()));
    new Gui2::AutoShortcut(QKeySequence(tr("F11")), this, this, SLOT(onFullScreen()));
    new Gui2::AutoShortcut(this, "onSave()", QKeySequence(tr("CTRL+S")));
    new Gui2::AutoShortcut(QKeySequence(tr("CTRL+F")), this, this, SLOT(onSearch2()));

    // 15. The start outline.
    const Udb::Obj start = rep->getRoot().getValueAsObj(AttrAutoStart);
    // Comes last because it needs the docks and the referrer model: a docked start outline is
    // raised in its dock, another one opens in a tab.
    if (!start.isNull(true, true)) showObject(start, false, true);
}

Outliner::~Outliner()
{
    // The trees end their edits when they go; the history must not show anything any more.
    d_history.setShowFunction(NavHistory::ShowFunction());
    // The registration ends with the window that holds it; it never passes back to an older one.
    if (s_oidHandler == this) {
        QDesktopServices::unsetUrlHandler(QStringLiteral("oid"));
        s_oidHandler = nullptr;
    }
}

// Keyed by the database's UUID instead of the file path, so each repository has its own layout.
// The braces also keep these keys apart from "MainFrame/State/FullScreen".
QString Outliner::stateKey(const QUuid& dbUuid)
{
    return QStringLiteral("MainFrame/State/") + dbUuid.toString(QUuid::WithBraces);
}

QString Outliner::geometryKey(const QUuid& dbUuid)
{
    return QStringLiteral("MainFrame/Geometry/") + dbUuid.toString(QUuid::WithBraces);
}

void Outliner::setDefaultSize()
{
    const QScreen* scr = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (scr == nullptr) {
        resize(900, 600);
        return;
    }
    // Two thirds of the screen, at least 900 x 600, never larger than the screen.
    const QRect avail = scr->availableGeometry();
    // The order of the steps decides: 1920 x 1080 gives 1280 x 720, 1200 x 800 gives 800 x 533 and
    // is raised to 900 x 600, and 800 x 500 ends at 800 x 500 because the limit to the screen
    // comes last.
    const QSize size = (avail.size() * 2 / 3).expandedTo(QSize(900, 600)).boundedTo(avail.size());
    resize(size);
    // Centres the window; the screen's own corner is added because a second screen, or one with a
    // panel, need not start at 0, 0.
    move(avail.topLeft() + QPoint((avail.width() - size.width()) / 2, (avail.height() - size.height()) / 2));
}

void Outliner::restoreState()
{
    // The saved state holds the docks and tool bars; the window's size and place are kept beside
    // it. Without them the window gets its default size.
    setDefaultSize();
    QSettings* s = settings();
    const QUuid db = getRepository()->getDb()->getDbUuid();
    const QVariant geometry = s->value(geometryKey(db));
    if (geometry.isValid()) restoreGeometry(geometry.toByteArray()); // kept within the screens
    // Read now, because restoreGeometry() may have set the maximized state and showNormal() below
    // would drop it.
    const bool maximized = windowState() & Qt::WindowMaximized;
    const QVariant state = s->value(stateKey(db));
    // Qualified, as this class's method of the same name hides the one of QMainWindow.
    if (state.isValid()) QMainWindow::restoreState(state.toByteArray());
    // One setting for all repositories, unlike the size and the dock layout. When set, it takes
    // precedence over a maximized state.
    d_fullScreen = s->value(QStringLiteral("MainFrame/State/FullScreen"), false).toBool();
    if (d_fullScreen)
        showFullScreen();
    else if (maximized)
        showMaximized();
    else
        showNormal();
}

QDockWidget* Outliner::createDock(const QString& title, const QString& name, bool visible)
{
    QDockWidget* dock = new QDockWidget(title, this);
    // Qt saves and restores a dock's place under this name, so it must be unique in the window and
    // the same in the next run. Fixed docks start with "[" and outline docks with "{", which keeps
    // the two groups apart.
    dock->setObjectName(name);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    dock->setFloating(false);
    dock->setVisible(visible);
    return dock;
}

void Outliner::createTraceDock()
{
    QDockWidget* dock = createDock(tr("History"), QStringLiteral("[") + tr("History"), true);
    d_traceView = new QTreeView(dock);
    d_traceView->setHeaderHidden(true);
    d_traceView->setRootIsDecorated(false);
    d_traceView->setAllColumnsShowFocus(true);
    d_traceView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    d_traceMdl = new DocTraceMdl(this);
    d_traceMdl->setQueue(getRepository()->getRoot());
    d_traceView->setModel(d_traceMdl);
    dock->setWidget(d_traceView);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    connect(d_traceView, &QAbstractItemView::doubleClicked, this, &Outliner::onHistoryDblClck);
    buildTraceMenu();
}

void Outliner::createSearchDock()
{
    d_searchDock = createDock(tr("Search"), QStringLiteral("[") + tr("Search"), false);
    d_search = new SearchView2(getRepository()->getTxn(), d_searchDock);
    // A function, not a value, so the search view asks for the tab that is current at that moment.
    d_search->setCurrentDoc([this] {
        const Udb::Obj o = d_tabs->getCurrentObj();
        return o;
    });
    d_searchDock->setWidget(d_search);
    addDockWidget(Qt::TopDockWidgetArea, d_searchDock);
    // Starts hidden; a saved layout may show it again in restoreState().
    d_searchDock->hide();
    // Esc hides the dock only while the focus is inside it.
    QShortcut* esc = new QShortcut(QKeySequence(tr("ESC")), d_searchDock);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, d_searchDock, &QWidget::hide);
    connect(d_search, &SearchView2::sigFollow, this, &Outliner::onSearchItemActivated);

    // The search view builds its own commands; the window appends the common entries.
    if (Gui2::AutoMenu* pop = d_search->getMenu()) addCommonEntries(pop);
}

void Outliner::createRefByDock()
{
    d_refByDock = createDock(tr("Referenced by"), QStringLiteral("[") + tr("Referenced by"), false);
    d_refByView = new QTreeView(d_refByDock);
    d_refByView->setAlternatingRowColors(true);
    QPalette pal = d_refByView->palette();
    pal.setColor(QPalette::All, QPalette::AlternateBase, QColor(245, 245, 245));
    d_refByView->setPalette(pal);
    d_refByView->setAllColumnsShowFocus(true);
    d_refByView->setHeaderHidden(true);
    OutlineItem::objectTitle = &outlineObjectTitle;
    d_refByMdl = new RefByItemMdl(d_refByView, d_refByView);
    d_refByView->setModel(d_refByMdl);
    d_refByDock->setWidget(d_refByView);
    addDockWidget(Qt::RightDockWidgetArea, d_refByDock);
    d_refByDock->hide();
    connect(d_refByView, &QAbstractItemView::doubleClicked, this, &Outliner::onAliasDblClck);
    connect(d_refByView, &QAbstractItemView::activated, this, &Outliner::onAliasDblClck);
}

void Outliner::onDbUpdate(const Udb::UpdateInfo& info)
{
    // The connection is made before the models exist, hence the tests for null.
    if (d_traceMdl) d_traceMdl->onDbUpdate(info);
    if (d_refByMdl) d_refByMdl->onDbUpdate(info);
    if (info.d_kind == Udb::UpdateInfo::ObjectErased) {
        // A docked outline erased by any command loses its dock after the broadcast (its edit
        // was ended before the erase by the commands of this window).
        for (OutlineUdbCtrl* c : d_docks) {
            if (c->getOutline().getOid() == info.d_id) {
                const Udb::Obj o = c->getOutline();
                // Deferred, because removeDock() takes the entry out of the list this loop walks
                // through and commits in saveDocks(), which must not happen in the middle of a
                // commit's own broadcast. The lambda holds its own copy of the object. If a
                // command has removed the dock by then, removeDock() finds nothing and returns.
                QMetaObject::invokeMethod(
                    this, [this, o] { removeDock(o); }, Qt::QueuedConnection);
                break;
            }
        }
    }
}

// ---- tabs and docks --------------------------------------------------------------------------

OutlineUdbCtrl* Outliner::connectCtrl(OutlineUdbCtrl* ctrl)
{
    // Tabs and docks share these connections, so a tree behaves the same in both places. The
    // controller is returned to let the call wrap create().
    connect(ctrl, &OutlineCtrl::sigCurrentChanged, this, &Outliner::onCurrentItemChanged);
    connect(ctrl, &OutlineCtrl::sigUrlActivated, this, &Outliner::onFollowUrl);
    connect(ctrl, &OutlineUdbCtrl::sigLinkActivated, this, &Outliner::onSearchItemActivated);
    connect(ctrl, &OutlineUdbCtrl::sigShowReferrers, this, &Outliner::showReferrers);
    return ctrl;
}

OutlineUdbCtrl* Outliner::getTabCtrl(int index) const
{
    // The page is the outline's tree and the controller is found among its children. The result is
    // null for an index without a page, so loops over the tabs test it.
    QWidget* page = d_tabs->widget(index);
    return page ? page->findChild<OutlineUdbCtrl*>() : nullptr;
}

OutlineUdbCtrl* Outliner::openDoc(const Udb::Obj& outline, bool selectFirst, bool startFirstItem)
{
    if (outline.isNull()) return nullptr;
    OutlineUdbCtrl* ctrl = nullptr;
    // An outline that is open already keeps its tab, which is brought up; selectFirst and
    // startFirstItem then have no effect.
    const int i = d_tabs->showDoc(outline);
    if (i >= 0) {
        ctrl = getTabCtrl(i);
    } else {
        Gui2::WaitCursor wait;
        ctrl = connectCtrl(OutlineUdbCtrl::create(d_tabs, getRepository()->getTxn()));
        // Filled before addDoc(), so that onTabChanged() finds a complete controller when the new
        // tab becomes current.
        ctrl->setOutline(outline, selectFirst);
        if (startFirstItem) ctrl->addFirstItem();
        d_tabs->addDoc(ctrl->getTree(), outline, formatTitle(outline, true, false));
    }
    // The focus decides what commands act on, because getSelectedObject() asks focusTree() first.
    if (ctrl) ctrl->getTree()->setFocus();
    return ctrl;
}

void Outliner::onTabClosing(int index)
{
    // The page goes later; the edit must end now, while it can still be written.
    if (OutlineUdbCtrl* c = getTabCtrl(index)) c->closeEdit();
}

QDockWidget* Outliner::getDock(const Udb::Obj& outline) const
{
    const int i = findDock(outline);
    if (i < 0) return nullptr;
    // d_docks holds controllers only, so the dock widget is found by climbing from the tree.
    for (QWidget* w = d_docks[i]->getTree(); w; w = w->parentWidget())
        if (QDockWidget* d = qobject_cast<QDockWidget*>(w)) return d;
    return nullptr;
}

int Outliner::findDock(const Udb::Obj& outline) const
{
    // Null counts as not docked, which lets onRemoveDock() pass its selection without a test.
    if (outline.isNull()) return -1;
    for (int i = 0; i < d_docks.size(); i++)
        if (d_docks[i]->getOutline().getOid() == outline.getOid()) return i;
    return -1;
}

// Makes the dock but neither checks for an existing one nor saves the list. onAddDock() does both;
// the constructor must not save, as it is still reading that very list.
void Outliner::addDock(const Udb::Obj& outline)
{
    if (outline.isNull()) return;
    Gui2::WaitCursor wait;
    // The name is the OID in hexadecimal, so outline 255 gets "{ff"; it stays valid when the
    // outline is renamed, while the title is taken from the text here.
    QDockWidget* dock = createDock(outline.getString(Udb::ContentObject::AttrText, true),
                                   QStringLiteral("{") + QString::number(outline.getOid() & 0xffffffffU, 16), true);
    OutlineUdbCtrl* ctrl = connectCtrl(OutlineUdbCtrl::create(dock, getRepository()->getTxn()));
    OutlineTree* tree = ctrl->getTree();
    tree->setDragAllowed(false);
    tree->setIndentation(10);
    tree->setBranchStripWidth(7);
    if (OutlineDeleg* deleg = ctrl->getDeleg()) {
        deleg->setBiggerTitle(false);
        deleg->setShowIcons(true);
    }
    dock->setWidget(tree);
    d_docks.append(ctrl);
    {
        // Filling the tree selects the first item, and the signal for it leads to
        // onCurrentItemChanged(). The lock keeps this from entering the back list as a visit.
        NavHistory::Locker lock(&d_history);
        ctrl->setOutline(outline, true);
    }
    // Connected after setOutline(), so the first selection does not reach this slot.
    if (tree->selectionModel())
        connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &Outliner::onDockItemSelected);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    buildDockMenu(tree);
}

void Outliner::removeDock(const Udb::Obj& outline)
{
    const int i = findDock(outline);
    if (i < 0) return;
    // Looked up before takeAt(), because getDock() searches d_docks.
    QDockWidget* dock = getDock(outline);
    OutlineUdbCtrl* ctrl = d_docks.takeAt(i);
    ctrl->closeEdit();
    if (dock) {
        removeDockWidget(dock);
        // Deferred, since the command may come from the context menu that belongs to this dock's
        // tree.
        dock->deleteLater();
    }
    // Commits the transaction, so a caller's pending changes are written too. Without a dock the
    // method has returned above and nothing is committed.
    saveDocks();
}

void Outliner::saveDocks()
{
    // Slots follow the order of d_docks, which is the order the constructor makes the docks in
    // next time.
    Stream::DataWriter out;
    for (OutlineUdbCtrl* c : d_docks) {
        Stream::DataCell oid;
        oid.setOid(c->getOutline().getOid());
        out.writeSlot(oid);
    }
    Stream::DataCell docks;
    docks.setBml(out.getStream());
    Udb::Obj root = getRepository()->getRoot();
    // A read-only repository keeps its stored list; docks may still come and go in the window.
    if (getRepository()->isReadOnly()) return;
    root.setValue(AttrDocks, docks);
    getRepository()->getTxn()->commit();
}

bool Outliner::closeAllEdits()
{
    // Goes on after a failure so that each edit gets its chance to be stored; one failure is
    // enough for false.
    bool ok = true;
    for (int i = 0; i < d_tabs->count(); i++)
        if (OutlineUdbCtrl* c = getTabCtrl(i))
            if (!c->closeEdit()) ok = false;
    for (OutlineUdbCtrl* c : d_docks)
        if (!c->closeEdit()) ok = false;
    return ok;
}

void Outliner::closeEditsOf(const Udb::Obj& outline)
{
    // The same outline may be open in a tab and in a dock at once, so both are looked at.
    for (int i = 0; i < d_tabs->count(); i++)
        if (OutlineUdbCtrl* c = getTabCtrl(i))
            if (c->getOutline() == outline) c->closeEdit();
    const int d = findDock(outline);
    if (d >= 0) d_docks[d]->closeEdit();
}

// ---- showing objects -----------------------------------------------------------------------

void Outliner::showOid(quint32 oid)
{
    if (oid == 0) return;
    const Udb::Obj o = OutlineItem::objectOf(getRepository()->getTxn(), oid);
    if (o.isNull(true, true)) return;
    showObject(o, true, true);
}

bool Outliner::showObject(const Udb::Obj& obj, bool expand, bool preferDocks)
{
    if (obj.isNull()) return false;
    Udb::Obj outline;
    Udb::Obj item;
    // An item is shown within its home outline; an object of any other type is taken to be an
    // outline itself.
    if (obj.getType() == OutlineItem::Type) {
        outline = OutlineItem::getHome(obj);
        item = obj;
    } else {
        outline = obj;
    }
    if (outline.isNull(true, true)) return false;
    OutlineUdbCtrl* ctrl = nullptr;
    const int dock = findDock(outline);
    // An open tab wins over a dock, even with preferDocks set. In a dock the expand flag is not
    // used.
    if (preferDocks && d_tabs->findDoc(outline) < 0 && dock >= 0) {
        ctrl = d_docks[dock];
        if (QDockWidget* d = getDock(outline)) {
            d->show();
            d->raise();
        }
        ctrl->getTree()->setFocus();
        if (!item.isNull()) {
            // Recorded before the jump; the current-item signal that follows records the same id
            // again, which pushBack() ignores because it is already last. During goBack() the lock
            // stops both.
            d_history.pushBack(item);
            ctrl->gotoItem(item.getOid());
        }
        return true;
    }
    // The first row is selected only when there is no item to jump to; otherwise it could enter
    // the back list as a visit of its own.
    ctrl = openDoc(outline, item.isNull(), false);
    if (ctrl && !item.isNull()) {
        d_history.pushBack(item);
        if (ctrl->gotoItem(item.getOid()) && expand) {
            OutlineTree* tree = ctrl->getTree();
            const QModelIndex cur = tree->currentIndex();
            if (cur.isValid()) tree->expand(cur);
        }
    }
    return true;
}

// The focus decides: first a tree with the focus, then, only with current set, the history list. A
// focused tree without a current row gives null and does not fall back to the list. Deleting,
// outline properties and copying a reference from the outline menus pass false, so a row of the
// history list cannot become their target.
Udb::Obj Outliner::getSelectedObject(bool current) const
{
    if (OutlineTree* tree = focusTree()) {
        const QModelIndex i = tree->currentIndex();
        if (!i.isValid()) return Udb::Obj();
        Q_UNUSED(current);
        const quint64 oid = i.data(OutlineMdl::OidRole).toULongLong();
        // Tested before the cast to 32 bits, which would turn 4294967301 into 5 and name another
        // object.
        if (oid == 0 || oid > 0xffffffffULL) return Udb::Obj();
        return Udb::Obj(quint32(oid), getRepository()->getTxn());
    }
    if (current && d_traceView && hasFocusIn(d_traceView) && d_traceView->currentIndex().isValid())
        return d_traceMdl->getOutline(d_traceView->currentIndex());
    return Udb::Obj();
}

Udb::Obj Outliner::getSelectedDoc(bool current) const
{
    const Udb::Obj o = getSelectedObject(current);
    // Items stand for their outline here; an item without a home gives a null object, which
    // disables the command.
    if (!o.isNull() && o.getType() == OutlineItem::Type) return OutlineItem::getHome(o);
    return o;
}

void Outliner::copyRef(const Udb::Obj& obj, bool asOutline)
{
    if (obj.isNull()) return;
    Udb::Obj o = obj;
    if (asOutline && o.getType() == OutlineItem::Type) o = OutlineItem::getHome(o);
    if (o.isNull()) return;
    // The clipboard takes ownership of the data. It carries the object twice, as an object
    // reference and as a URL, so the receiver can take the form it knows.
    QMimeData* mime = new QMimeData();
    Udb::Obj::writeObjectRefs(mime, QList<Udb::Obj>() << o);
    Udb::Obj::writeObjectUrls(mime, QList<Udb::Obj>() << o, Udb::ContentObject::AttrAltIdent,
                              Udb::ContentObject::AttrText);
    QApplication::clipboard()->setMimeData(mime);
}

void Outliner::onTabChanged()
{
    // Edits of the tabs that are no longer current end now.
    for (int i = 0; i < d_tabs->count(); i++)
        if (i != d_tabs->currentIndex())
            if (OutlineUdbCtrl* c = getTabCtrl(i)) c->closeEdit();
    Udb::Obj o = getSelectedObject(true);
    if (o.isNull()) o = d_tabs->getCurrentObj();
    d_refByMdl->setObj(o);
}

void Outliner::onDockItemSelected()
{
    d_refByMdl->setObj(getSelectedObject(true));
}

void Outliner::onAliasDblClck(const QModelIndex& index)
{
    Udb::Obj o = index.isValid() ? d_refByMdl->getObject(index) : d_refByMdl->getObj();
    showObject(o, false, true);
}

void Outliner::onCurrentItemChanged(quint64 oid)
{
    if (oid == 0 || oid > 0xffffffffULL) return;
    const Udb::Obj o = OutlineItem::objectOf(getRepository()->getTxn(), oid);
    if (o.isNull(true, true)) return;
    // Every move within a tree is a visit; repeated ones and those made under the lock are dropped
    // in pushBack().
    d_history.pushBack(o);
    if (!OutlineItem::getHome(o).isNull()) d_refByMdl->setObj(o);
}

void Outliner::onSearchItemActivated(quint64 oid)
{
    Udb::Obj o;
    if (oid != 0 && oid <= 0xffffffffULL) o = OutlineItem::objectOf(getRepository()->getTxn(), oid);
    // A search result or link can outlive its object, so a miss is reported instead of ignored.
    if (!o.isNull(true, true) && showObject(o, true, true)) {
        d_refByMdl->setObj(o);
        return;
    }
    QMessageBox::information(this, tr("Show Item"), tr("The item does no longer exist!"));
}

void Outliner::onOpenOid(const QUrl& url)
{
    // The path reads "1234" or "1234@UUID". Without the second part the id is taken to belong to
    // this repository; with another database's UUID the URL is dropped. split() returns at least
    // one part, so parts[0] exists even for an empty path.
    const QStringList parts = url.path().split(QLatin1Char('@'));
    if (parts.size() >= 2) {
        const QUuid uuid(parts[1]);
        if (uuid != getRepository()->getDb()->getDbUuid()) return;
    }
    // Read as an unsigned 32-bit number; anything else names no object.
    bool ok = false;
    const quint32 oid = parts[0].toUInt(&ok);
    if (!ok || oid == 0) return;
    const Udb::Obj o = OutlineItem::objectOf(getRepository()->getTxn(), oid);
    if (o.isNull(true, true)) return;
    showObject(o, false, true);
}

void Outliner::onFollowUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("oid")) {
        // A link in this window's text names an object of this window's repository.
        onOpenOid(url);
        return;
    }
    if (scheme == QLatin1String("xoid")) {
        // An "xoid" URL can name an object of another repository, so the context handles it.
        // Without a context it falls through to the desktop at the end.
        if (AppContext* ctx = AppContext::inst()) {
            ctx->onHandleXoid(url);
            return;
        }
    }
    if (scheme == QLatin1String("file")) {
        QString path = url.toLocalFile();
        QSettings* s = settings();
        const QString from =
            s->value(QStringLiteral("Outliner/FileLinkFrom"), QStringLiteral("c:/users/tovlan")).toString();
        const QString to = s->value(QStringLiteral("Outliner/FileLinkTo"), QStringLiteral("/home/me")).toString();
        // Maps links made on another machine: with "d:/docs" and "/srv/docs" set, "D:/Docs/a.pdf"
        // becomes "/srv/docs/a.pdf". Each occurrence is replaced, case ignored. An empty first
        // setting turns this off and must not reach replace(), where it would match between all
        // characters.
        if (!from.isEmpty()) path.replace(from, to, Qt::CaseInsensitive);
        if (!QFileInfo::exists(path)) {
            QMessageBox::critical(this, tr("Open URL - Knotweave"), tr("File not found: %1").arg(path),
                                  QMessageBox::Ok);
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    QDesktopServices::openUrl(url);
}

void Outliner::onOpenFromDock()
{
    const Udb::Obj o = getSelectedObject(true);
    if (!prepared(!o.isNull())) return;
    // Docks are not preferred here, or a docked outline would only raise its own dock instead of
    // opening a tab.
    showObject(o, false, false);
}

void Outliner::onAddDock()
{
    const Udb::Obj o = getSelectedDoc(true);
    if (!prepared(!o.isNull())) return;
    // A second dock for the outline would get the same object name, so the existing one is raised.
    if (QDockWidget* d = getDock(o)) {
        d->show();
        d->raise();
        return;
    }
    addDock(o);
    saveDocks();
}

void Outliner::onRemoveDock()
{
    const Udb::Obj o = getSelectedDoc(true);
    if (!prepared(findDock(o) >= 0)) return;
    removeDock(o);
}

// ---- history -------------------------------------------------------------------------------

Udb::Obj Outliner::getListOutline() const
{
    // Goes by the list's current row whatever has the focus, unlike getSelectedObject().
    return d_traceMdl->getOutline(d_traceView->currentIndex());
}

void Outliner::onOpenOutline()
{
    const Udb::Obj o = getListOutline();
    if (!prepared(!o.isNull())) return;
    showObject(o, false, true);
}

void Outliner::onHistoryDblClck(const QModelIndex& index)
{
    const Udb::Obj o = d_traceMdl->getOutline(index);
    if (!o.isNull()) showObject(o, false, true);
}

void Outliner::onMoveToTop()
{
    const QModelIndex i = d_traceView->currentIndex();
    if (!prepared(d_traceMdl->canMoveToTop(i))) return;
    const QModelIndex n = d_traceMdl->moveToTop(i);
    if (n.isValid()) d_traceView->setCurrentIndex(n);
}

void Outliner::onShowInTrace()
{
    const Udb::Obj o = getSelectedDoc(true);
    if (!prepared(!o.isNull())) return;
    const QModelIndex i = d_traceMdl->findOutline(o);
    if (!i.isValid()) return;
    d_traceView->parentWidget()->show();
    d_traceView->setCurrentIndex(i);
    d_traceView->scrollTo(i);
}

void Outliner::onGoBack()
{
    if (!prepared(d_history.canGoBack())) return;
    d_history.goBack();
}

void Outliner::onGoForward()
{
    if (!prepared(d_history.canGoForward())) return;
    d_history.goForward();
}

// ---- outline commands ----------------------------------------------------------------------

bool Outliner::isWritable() const
{
    return !getRepository()->isReadOnly();
}

bool Outliner::isLocked(const Udb::Obj& outline)
{
    return !outline.isNull() && outline.getValue(OutlineItem::AttrIsReadOnly).getBool();
}

bool Outliner::editProps(const Udb::Obj& outline, const QString& title)
{
    ChangeNameDlg dlg(this);
    if (!title.isEmpty()) dlg.setWindowTitle(title);
    if (!dlg.edit(outline)) {
        // Undoes the whole transaction, not only this outline, so callers must come with nothing
        // else pending.
        getRepository()->getTxn()->rollback();
        return false;
    }
    getRepository()->getTxn()->commit();
    return true;
}

Udb::Obj Outliner::createOutline()
{
    Udb::Transaction* txn = getRepository()->getTxn();
    // Created before the dialog, which edits an existing object; on Cancel the rollback removes it
    // again.
    Udb::Obj outline = txn->createObject(Outline::Type);
    Stream::DataCell now;
    now.setDateTime(QDateTime::currentDateTime());
    outline.setValue(Udb::ContentObject::AttrCreatedOn, now);
    // Gives the dialog a valid date to show, so OK stores the fields' value even when the user
    // leaves them alone.
    outline.setValue(OutlineFiles::AttrValid, now);
    ChangeNameDlg dlg(this);
    dlg.setWindowTitle(tr("New Outline"));
    if (!dlg.edit(outline)) {
        txn->rollback();
        return Udb::Obj();
    }
    // Entered in the queue only after OK, within the same commit, so an entry and its outline
    // appear together.
    OutlineSchema::appendToRoot(getRepository()->getRoot(), outline);
    txn->commit();
    return outline;
}

void Outliner::showImported(const Udb::Obj& outline, bool selectFirst)
{
    // The row exists by now, because the commit of the import has already updated the model.
    const QModelIndex i = d_traceMdl->findOutline(outline);
    if (i.isValid()) d_traceView->setCurrentIndex(i);
    openDoc(outline, selectFirst, false);
}

void Outliner::onNewOutline()
{
    if (!prepared(isWritable())) return;
    const Udb::Obj o = createOutline();
    if (o.isNull()) return;
    const QModelIndex i = d_traceMdl->findOutline(o);
    if (i.isValid()) d_traceView->setCurrentIndex(i);
    // The outline is empty, so a first item is started instead of selecting one.
    openDoc(o, false, true);
}

void Outliner::eraseOutline(const Udb::Obj& outline)
{
    // Removes the first queue entry that names the outline, then the object itself. The loop ends
    // with the erase, so the iterator is not moved from an erased slot. The caller commits.
    Udb::Qit q = getRepository()->getRoot().getFirstSlot();
    if (!q.isNull()) do {
            if (q.getValue().getOid() == outline.getOid()) {
                q.erase();
                break;
            }
        } while (q.next());
    Udb::Obj o = outline;
    o.erase();
}

bool Outliner::askDeleteOutlines(const QList<Udb::Obj>& outlines, const QString& title, const QString& text)
{
    // Typed text is stored first, so that the links it holds are counted.
    OutlineUdbCtrl::commitEdits(getRepository()->getTxn());
    // Links between the outlines being deleted do not count, as they vanish together; only
    // references from elsewhere are counted in the question.
    const QList<Udb::Obj> referrers = OutlineItem::getReferrersOutside(outlines);
    switch (OutlineUdbCtrl::askDelete(this, title, text, referrers.size(), false)) {
    case OutlineUdbCtrl::DeleteAll:
        return true;
    case OutlineUdbCtrl::ShowReferrers:
        // Looking at the referrers ends the deletion; the user starts it again afterwards.
        showReferrers(referrers);
        return false;
    case OutlineUdbCtrl::KeepAll:
        break;
    }
    return false;
}

void Outliner::showReferrers(const QList<Udb::Obj>& items)
{
    d_refByMdl->setItems(items);
    d_refByDock->show();
    d_refByDock->raise();
    // The items hang below a first top row, so the wanted one is row 0 of row 0; an empty list
    // gives an invalid index.
    const QModelIndex first = d_refByMdl->index(0, 0, d_refByMdl->index(0, 0));
    if (first.isValid()) d_refByView->setCurrentIndex(first);
}

void Outliner::onDeleteDoc()
{
    const Udb::Obj o = getSelectedDoc(false);
    if (!prepared(!o.isNull() && !isLocked(o) && isWritable())) return;
    if (!askDeleteOutlines(QList<Udb::Obj>() << o, tr("Delete Outline"),
                           tr("Do you really want to permanently delete this outline? This cannot be undone.")))
        return;
    // The order matters: the edit must end while the outline can still be written, and the dock
    // must go before its object is erased. removeDock() commits the dock list on its own; the
    // erase follows in one commit with the queue entry.
    closeEditsOf(o);
    removeDock(o);
    eraseOutline(o);
    getRepository()->getTxn()->commit();
}

void Outliner::onDeleteOutlines()
{
    const QModelIndexList rows =
        d_traceView->selectionModel() ? d_traceView->selectionModel()->selectedRows() : QModelIndexList();
    if (!prepared(!rows.isEmpty() && isWritable())) return;
    QList<Udb::Qit> entries;
    QList<Udb::Obj> outlines;
    QList<Udb::Obj> going; // the outlines that are deleted: locked ones are skipped
    for (const QModelIndex& r : rows) {
        // Slots and objects are fetched up front, as the row indexes go stale once entries are
        // erased. entries and outlines run in step: the same position in both belongs to one row.
        entries.append(d_traceMdl->getSlot(r));
        outlines.append(d_traceMdl->getOutline(r)); // null for an entry of a missing object
        if (!outlines.last().isNull() && !isLocked(outlines.last())) going.append(outlines.last());
    }
    if (!askDeleteOutlines(going, tr("Delete Outlines"),
                           tr("Do you really want to permanently delete the %1 selected outlines? This "
                              "cannot be undone.")
                               .arg(rows.size())))
        return;
    // Locked outlines are skipped, as the single delete refuses them; entries of missing
    // outlines are removed.
    for (int i = 0; i < outlines.size(); i++) {
        // A first pass ends edits and removes docks, which may commit in saveDocks(); the erasing
        // waits for the second, so that it is written or undone as a whole.
        if (!outlines[i].isNull() && isLocked(outlines[i])) continue;
        if (!outlines[i].isNull()) {
            closeEditsOf(outlines[i]);
            removeDock(outlines[i]);
        }
    }
    Udb::Transaction* txn = getRepository()->getTxn();
    try {
        for (int i = 0; i < outlines.size(); i++) {
            if (!outlines[i].isNull() && isLocked(outlines[i])) continue;
            if (!outlines[i].isNull()) {
                Udb::Obj o = outlines[i];
                o.erase();
            }
            // Also reached for an entry whose outline is missing, which is how such rows leave the
            // list.
            if (!entries[i].isNull()) entries[i].erase();
        }
        txn->commit();
    } catch (...) {
        txn->rollback();
        // Passed on to MyApp::notify(), which shows the message.
        throw;
    }
}

void Outliner::onSetDocProps()
{
    const Udb::Obj o = getSelectedDoc(false);
    if (!prepared(!o.isNull() && !isLocked(o) && isWritable())) return;
    editProps(o);
}

void Outliner::onSetDocName()
{
    const Udb::Obj o = getListOutline();
    if (!prepared(!o.isNull() && !isLocked(o) && isWritable())) return;
    editProps(o);
}

void Outliner::onAutoStart()
{
    const Udb::Obj o = getSelectedDoc(true);
    Udb::Obj root = getRepository()->getRoot();
    // The command is a switch: on means this outline is the start outline already, and running it
    // clears the reference. Choosing another outline replaces the old one, as the root holds a
    // single reference.
    const bool on = !o.isNull() && root.getValue(AttrAutoStart).getOid() == o.getOid();
    if (!prepared(!o.isNull() && isWritable(), true, on)) return;
    if (on) {
        root.clearValue(AttrAutoStart);
    } else {
        root.setValueOid(AttrAutoStart, o);
    }
    getRepository()->getTxn()->commit();
}

void Outliner::onCopyDocRef()
{
    const Udb::Obj o = getSelectedDoc(false);
    if (!prepared(!o.isNull())) return;
    copyRef(o, true);
}

void Outliner::onCopyDocRef2()
{
    const Udb::Obj o = getListOutline();
    if (!prepared(!o.isNull())) return;
    copyRef(o, true);
}

void Outliner::onSearch2()
{
    if (!prepared(true)) return;
    d_searchDock->show();
    d_searchDock->raise();
    d_search->doNew();
}

void Outliner::onSetFont()
{
    if (!prepared(true)) return;
    AppContext* ctx = AppContext::inst();
    QFont f = ctx && ctx->getStyles() ? ctx->getStyles()->getFont(0) : QApplication::font();
    bool ok = false;
    const QFont res = QFontDialog::getFont(&ok, f, this, tr("Select Outline Font - Knotweave"));
    if (!ok) return;
    // Only family and size are taken over; weight and other attributes chosen in the dialog are
    // dropped.
    f.setFamily(res.family());
    f.setPointSize(res.pointSize());
    if (ctx) ctx->setOutlinerFont(f);
}

void Outliner::onSetAppFont()
{
    if (!prepared(true)) return;
    QFont f = QApplication::font();
    bool ok = false;
    const QFont res = QFontDialog::getFont(&ok, f, this, tr("Select Application Font - Knotweave"));
    if (!ok) return;
    f.setFamily(res.family());
    f.setPointSize(res.pointSize());
    QApplication::setFont(f);
    settings()->setValue(QStringLiteral("App/Font"), f);
}

void Outliner::onFullScreen()
{
    // The member, not the window state, decides the check mark; its saved value is what
    // restoreState() reads at the next start.
    if (!prepared(true, true, d_fullScreen)) return;
    if (d_fullScreen) {
        showNormal();
        d_fullScreen = false;
    } else {
        showFullScreen();
        d_fullScreen = true;
    }
    settings()->setValue(QStringLiteral("MainFrame/State/FullScreen"), d_fullScreen);
}

void Outliner::onRebuildBackRefs()
{
    // Writes the back-reference index: disabled for a read-only repository.
    if (!prepared(isWritable())) return;
    if (QMessageBox::warning(this, tr("Update Back Reference Index - Knotweave"),
                             tr("This operation can take some Time. Do you want to continue?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Text still in an editor is stored first, so that its links enter the new index.
    closeAllEdits();
    Gui2::WaitCursor wait;
    OutlineItem::rebuildBackRefs(getRepository()->getTxn());
}

void Outliner::onAbout()
{
    if (!prepared(true)) return;
    // The year is added by a second arg() call: the first fills %1 and %2, the next the lowest one
    // left, %3. In 2027 the line reads "2026-2027".
    const QString text =
        tr("<html><body><p>Release: <strong>%1</strong>   Date: <strong>%2</strong></p>"
           "<p>Knotweave is an outliner with cross-link capabilities.</p>"
           "<p>Made by the Knotweave developers.</p>"
           "<p>Copyright (c) 2026-%3 the Knotweave developers.</p>"
           "<h4>Additional Credits:</h4>"
           "<p>Qt GUI Toolkit, The Qt Company<br>SQLite, public domain<br>"
           "Snowball stemmer (libstemmer), BSD licence</p>"
           "<h4>Terms of use:</h4>"
           "<p>This program is free to use and is provided without warranty of any kind.</p></body></html>")
            .arg(QLatin1String(s_release), QLatin1String(s_releaseDate))
            .arg(QDate::currentDate().year());
    QMessageBox::about(this, tr("About Knotweave"), text);
}

// ---- imports and exports -------------------------------------------------------------------

QString Outliner::askOpenFile(const QString& title, const QString& filter)
{
    // d_lastDir is shared with the export dialogs, so each starts where the last file was chosen;
    // Cancel leaves it unchanged.
    const QString path =
        QFileDialog::getOpenFileName(this, title, d_lastDir, filter, nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return QString();
    d_lastDir = QFileInfo(path).absolutePath();
    return path;
}

QString Outliner::askSaveFile(const QString& title, const QString& filter, const QString& proposed,
                              const QString& suffix)
{
    // The dialog does not confirm: the extension is added first, then an existing file is asked
    // about, so no file is replaced unasked.
    QString path = QFileDialog::getSaveFileName(this, title, proposed, filter, nullptr,
                                                QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return QString();
    d_lastDir = QFileInfo(path).absolutePath();
    // suffix is given in lower case without a dot. "plan" becomes "plan.md", "plan.txt" becomes
    // "plan.txt.md" and "Plan.MD" stays as it is.
    if (QFileInfo(path).suffix().toLower() != suffix) path += QLatin1Char('.') + suffix;
    if (QFileInfo::exists(path) &&
        QMessageBox::warning(this, title,
                             tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return QString();
    return path;
}

bool Outliner::openImportFile(const QString& title, const QString& filter, QFile& file)
{
    const QString path = askOpenFile(title, filter);
    if (path.isEmpty()) return false;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, title, tr("cannot open '%1' for reading").arg(path));
        return false;
    }
    // Done only once the file is open, so a cancelled or failed choice leaves the user's editor
    // alone.
    closeAllEdits();
    return true;
}

// Common course of the imports: file, reader, error message, and with show set the first outline
// opened. A reader reports failure in its result.
void Outliner::runImport(const QString& title, const QString& filter, bool show, bool selectFirst,
                         const std::function<OutlineFiles::Result(QFile&)>& import)
{
    QFile f;
    if (!openImportFile(title, filter, f)) return;
    OutlineFiles::Result r;
    {
        // The block ends the wait cursor before a message box can appear.
        Gui2::WaitCursor wait;
        r = import(f);
    }
    if (!r.ok()) {
        QMessageBox::critical(this, title, r.error);
        return;
    }
    if (show && !r.outlines.isEmpty()) showImported(r.outlines.first(), selectFirst);
}

void Outliner::onImportHtml()
{
    if (!prepared(isWritable())) return;
    runImport(tr("Import HTML Document"), tr("HTML files (*.html *.htm)"), true, true, [this](QFile& f) {
        const QFileInfo info(f.fileName());
        return OutlineFiles::importHtml(f.readAll(), getRepository()->getRoot(), info.fileName(), info.absolutePath());
    });
}

void Outliner::onImportEcco()
{
    if (!prepared(isWritable())) return;
    runImport(tr("Import Ecco File"), tr("Ecco files (*.txt)"), false, false,
              [this](QFile& f) { return OutlineFiles::importEcco(&f, getRepository()->getRoot()); });
}

void Outliner::onImportStream()
{
    if (!prepared(isWritable())) return;
    runImport(tr("Import Outline Stream"), tr("Outline Stream (*.kwdx)"), true, false, [this](QFile& f) {
        return OutlineFiles::importStream(&f, getRepository()->getRoot(), QFileInfo(f.fileName()).fileName());
    });
}

void Outliner::onImportOpml()
{
    if (!prepared(isWritable())) return;
    runImport(tr("Import OPML Document"), tr("OPML files (*.opml *.xml)"), true, true, [this](QFile& f) {
        return OutlineFiles::importOpml(&f, getRepository()->getRoot(), QFileInfo(f.fileName()).fileName());
    });
}

void Outliner::runExport(const QString& title, const QString& filter, const QString& suffix, bool repoDirFirst,
                         const ExportWriter& write)
{
    const Udb::Obj o = getSelectedDoc(true);
    if (o.isNull()) return;
    // Sets the shared directory itself, not just a default for this dialog, so it applies to later
    // dialogs too, even after Cancel.
    if (repoDirFirst && d_lastDir.isEmpty()) d_lastDir = QFileInfo(getRepository()->getPath()).absolutePath();
    const QString name = safeFileName(formatTitle(o, true, false));
    const QString proposed = d_lastDir.isEmpty() ? name : QDir(d_lastDir).filePath(name);
    const QString path = askSaveFile(title, filter, proposed, suffix);
    if (path.isEmpty()) return;
    // The writer reads the stored outline, so typed text must be in it first.
    closeEditsOf(o);
    // Writes to a temporary file that replaces the target only in commit(); until then an older
    // document stays intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        QMessageBox::critical(this, title, tr("cannot open '%1' for writing").arg(path));
        return;
    }
    // Files that go beside the document (the images of Markdown) are made in a folder of their
    // own first, so that none of them replaces a file unasked.
    const QFileInfo info(path);
    QTemporaryDir side;
    // The base name keeps inner dots: "plan.v2.md" hands on "plan.v2". The document goes to f and
    // companion files to the temporary folder, which is deleted with side at the end.
    QString err = side.isValid() ? write(o, &f, side.path(), info.completeBaseName())
                                 : tr("cannot make a temporary folder: %1").arg(side.errorString());
    // After an error no companion file is considered, so the steps below are passed over up to the
    // message.
    const QStringList made = err.isEmpty() ? QDir(side.path()).entryList(QDir::Files, QDir::Name) : QStringList();
    QStringList taken;
    for (const QString& n : made)
        if (info.absoluteDir().exists(n)) taken << n;
    if (!taken.isEmpty()) {
        const QString question = taken.size() == 1 ? tr("%1 already exists.\nDo you want to replace it?")
                                                   : tr("%1 already exist.\nDo you want to replace them?");
        if (QMessageBox::warning(this, title, question.arg(taken.join(QStringLiteral(", "))),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            // No to the images means no to the document too: neither is written.
            f.cancelWriting();
            return;
        }
    }
    for (const QString& n : made) {
        const QString dest = info.absoluteDir().filePath(n);
        // QFile::copy() does not overwrite, so an agreed replacement is removed first.
        if ((QFileInfo::exists(dest) && !QFile::remove(dest)) || !QFile::copy(QDir(side.path()).filePath(n), dest)) {
            err = tr("cannot write '%1'").arg(dest);
            break;
        }
    }
    // The document comes last, so it does not replace an older one when one of its companion files
    // failed.
    if (err.isEmpty() && !f.commit()) err = tr("cannot write '%1': %2").arg(path, f.errorString());
    if (!err.isEmpty()) {
        f.cancelWriting();
        QMessageBox::critical(this, title, err);
    }
}

void Outliner::onExportHtml()
{
    if (!prepared(!getSelectedDoc(true).isNull())) return;
    runExport(tr("Export to HTML"), tr("HTML files (*.html)"), QStringLiteral("html"), true,
              [](const Udb::Obj& o, QIODevice* out, const QString&, const QString&) {
                  // The page title carries the long date, as in "2026-03-04 Plan" for an outline
                  // without an ID, unlike the proposed file name with its short one.
                  return OutlineFiles::exportHtml(o, out, formatTitle(o, false, false));
              });
}

void Outliner::onExportOutline()
{
    if (!prepared(!getSelectedDoc(true).isNull())) return;
    runExport(tr("Export Outline Stream"), tr("Outline Stream (*.kwdx)"), QStringLiteral("kwdx"), false,
              [](const Udb::Obj& o, QIODevice* out, const QString&, const QString&) {
                  return OutlineFiles::exportStream(o, out);
              });
}

void Outliner::onExportOpml()
{
    if (!prepared(!getSelectedDoc(true).isNull())) return;
    runExport(tr("Export to OPML"), tr("OPML files (*.opml)"), QStringLiteral("opml"), true,
              [](const Udb::Obj& o, QIODevice* out, const QString&, const QString&) {
                  return OutlineFiles::exportOpml(o, out);
              });
}

void Outliner::onExportMarkdown()
{
    if (!prepared(!getSelectedDoc(true).isNull())) return;
    // The images go beside the document as PNG files named after it.
    runExport(tr("Export to Markdown"), tr("Markdown files (*.md)"), QStringLiteral("md"), true,
              [](const Udb::Obj& o, QIODevice* out, const QString& sideDir, const QString& baseName) {
                  return OutlineFiles::exportMarkdown(o, out, sideDir, baseName);
              });
}

// ---- menus ---------------------------------------------------------------------------------

void Outliner::addItemMenu(Gui2::AutoMenu* pop)
{
    // These entries name a slot but no receiver, and this window has no such slots; entries it
    // serves itself pass this.
    Gui2::AutoMenu* sub = new Gui2::AutoMenu(tr("Item"), pop, false);
    pop->addMenu(sub);
    sub->addCommand(tr("Add next"), "onAddNext()", QKeySequence(tr("Return")), true);
    sub->addCommand(tr("Add right"), "onAddRight()", QKeySequence(tr("CTRL+R")), true);
    sub->addCommand(tr("Add left"), "onAddLeft()", QKeySequence(tr("CTRL+L")), true);
    sub->addCommand(tr("Add TOC..."), "onInsertToc()");
    sub->addCommand(tr("Remove..."), "onRemove()", QKeySequence(tr("CTRL+D")), true);
    sub->addSeparator();
    sub->addCommand(tr("Set Title"), "onSetTitle()", QKeySequence(tr("CTRL+T")), true);
    sub->addCommand(tr("Set Readonly"), "onReadOnly()");
    sub->addCommand(tr("Properties..."), "onEditProps()", QKeySequence(tr("ALT+Return")), true);
    sub->addSeparator();
    sub->addCommand(tr("Indent"), "onIndent()", QKeySequence(tr("TAB")), true);
    sub->addCommand(tr("Unindent"), "onUnindent()", QKeySequence(tr("SHIFT+TAB")), true);
    sub->addCommand(tr("Move up"), "onMoveUp()", QKeySequence(tr("SHIFT+UP")), true);
    sub->addCommand(tr("Move down"), "onMoveDown()", QKeySequence(tr("SHIFT+DOWN")), true);
    sub->addSeparator();
    sub->addCommand(tr("Expand selected"), "onExpandSubs()");
    sub->addCommand(tr("Follow Alias"), "onFollowAlias()");
}

void Outliner::addTextMenu(Gui2::AutoMenu* pop)
{
    Gui2::AutoMenu* sub = new Gui2::AutoMenu(tr("Text"), pop, false);
    pop->addMenu(sub);
    sub->addCommand(tr("Bold"), "onBold()", QKeySequence(tr("CTRL+B")), true);
    sub->addCommand(tr("Underline"), "onUnderline()", QKeySequence(tr("CTRL+U")), true);
    sub->addCommand(tr("Italic"), "onItalic()", QKeySequence(tr("CTRL+I")), true);
    sub->addCommand(tr("Strikeout"), "onStrike()", QKeySequence(tr("SHIFT+CTRL+U")), true);
    sub->addCommand(tr("Fixed"), "onFixed()", QKeySequence(tr("SHIFT+CTRL+I")), true);
    sub->addCommand(tr("Superscript"), "onSuper()", QKeySequence(tr("SHIFT+CTRL+P")), true);
    sub->addCommand(tr("Subscript"), "onSub()", QKeySequence(tr("CTRL+P")), true);
    sub->addSeparator();
    sub->addCommand(tr("Insert Timestamp"), "onTimestamp()", QKeySequence(tr("CTRL+M")), true);
    sub->addCommand(tr("Insert Date"), "onInsertDate()", QKeySequence(tr("CTRL+SHIFT+M")), true);
    sub->addCommand(tr("Strip Whitespace"), "onStripWhitespace()", QKeySequence(tr("CTRL+SHIFT+W")), true);
    sub->addSeparator();
    sub->addCommand(tr("Edit Link..."), "onEditUrl()", QKeySequence(tr("CTRL+SHIFT+L")), true);
    sub->addCommand(tr("Follow Link"), "onOpenUrl()");
}

void Outliner::addCommonEntries(Gui2::AutoMenu* pop)
{
    pop->addSeparator();
    Gui2::AutoMenu* nav = new Gui2::AutoMenu(tr("Navigate"), pop, false);
    pop->addMenu(nav);
    nav->addCommand(tr("Back"), this, SLOT(onGoBack()), QKeySequence(tr("ALT+LEFT")));
    nav->addCommand(tr("Forward"), this, SLOT(onGoForward()), QKeySequence(tr("ALT+RIGHT")));
    nav->addSeparator();
    nav->addCommand(tr("Search Outlines..."), this, SLOT(onSearch2()), QKeySequence(tr("CTRL+F")));
    Gui2::AutoMenu* conf = new Gui2::AutoMenu(tr("Configuration"), pop, false);
    pop->addMenu(conf);
    conf->addCommand(tr("Select Outline Font..."), this, SLOT(onSetFont()));
    conf->addCommand(tr("Select Application Font..."), this, SLOT(onSetAppFont()));
    conf->addCommand(tr("Update Indices..."), this, SLOT(onRebuildBackRefs()));
    conf->addCommand(tr("Show FullScreen"), this, SLOT(onFullScreen()), QKeySequence(tr("F11")));
    QMenu* windows = createPopupMenu();
    if (windows) {
        // setParent() with one argument would clear the popup flag and embed the menu as a plain
        // widget, so the flags are passed along. The new parent now owns it.
        windows->setParent(pop, windows->windowFlags());
        windows->setTitle(tr("Show Window"));
        pop->addMenu(windows);
    }
    pop->addCommand(tr("About Knotweave..."), this, SLOT(onAbout()));
    pop->addSeparator();
    QAction* quit = pop->addAction(tr("Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(tr("CTRL+Q")));
    quit->setShortcutContext(Qt::WidgetShortcut); // the window's own shortcut serves the key
}

void Outliner::addExportEntries(Gui2::AutoMenu* pop)
{
    pop->addCommand(tr("Export Outline..."), this, SLOT(onExportOutline()));
    pop->addCommand(tr("Export HTML..."), this, SLOT(onExportHtml()));
    pop->addCommand(tr("Export OPML..."), this, SLOT(onExportOpml()));
    pop->addCommand(tr("Export Markdown..."), this, SLOT(onExportMarkdown()));
}

void Outliner::addEditEntries(Gui2::AutoMenu* pop)
{
    pop->addCommand(tr("New Outline..."), this, SLOT(onNewOutline()), QKeySequence(tr("CTRL+N")));
    pop->addCommand(tr("Delete Outline..."), this, SLOT(onDeleteDoc()), QKeySequence(tr("CTRL+SHIFT+D")), true);
    pop->addSeparator();
    addItemMenu(pop);
    addTextMenu(pop);
    pop->addSeparator();
    pop->addCommand(tr("Cut"), "onCut()", QKeySequence(tr("CTRL+X")), true);
    pop->addCommand(tr("Copy"), "onCopy()", QKeySequence(tr("CTRL+C")), true);
    pop->addCommand(tr("Copy Document Ref."), this, SLOT(onCopyDocRef()), QKeySequence(tr("CTRL+SHIFT+C")), true);
    pop->addCommand(tr("Paste"), "onPaste()", QKeySequence(tr("CTRL+V")), true);
    pop->addCommand(tr("Paste Special"), "onPasteSpecial()", QKeySequence(tr("CTRL+SHIFT+V")), true);
    pop->addSeparator();
}

void Outliner::buildTabMenu()
{
    Gui2::AutoMenu* pop = new Gui2::AutoMenu(d_tabs, true);
    addEditEntries(pop);
    pop->addCommand(tr("Set Outline Properties..."), this, SLOT(onSetDocProps()), QKeySequence(tr("ALT+CTRL+Return")),
                    true);
    pop->addCommand(tr("Outline locked"), "onDocReadOnly()");
    pop->addCommand(tr("Open on Start"), this, SLOT(onAutoStart()));
    pop->addSeparator();
    pop->addCommand(tr("Expand all"), "onExpandAll()", QKeySequence(tr("CTRL+SHIFT+A")), true);
    pop->addCommand(tr("Collapse all"), "onCollapseAll()");
    pop->addCommand(tr("Show in History"), this, SLOT(onShowInTrace()));
    pop->addCommand(tr("Dock Outline"), this, SLOT(onAddDock()));
    // Shown only: the window's Ctrl+W shortcut serves the key (one shortcut per key and place).
    pop->addCommand(tr("Close Outline"), d_tabs, SLOT(onCloseDoc()), QKeySequence(tr("CTRL+W")));
    pop->addSeparator();
    addExportEntries(pop);
    addCommonEntries(pop);
    // Created once, with the menu.
    new Gui2::AutoShortcut(d_tabs, "onIndent()", QKeySequence(tr("SHIFT+RIGHT")));
    new Gui2::AutoShortcut(d_tabs, "onUnindent()", QKeySequence(tr("SHIFT+LEFT")));
}

void Outliner::buildDockMenu(QWidget* tree)
{
    // Each dock has its own menu on its own tree, while the tabs share one.
    Gui2::AutoMenu* pop = new Gui2::AutoMenu(tree, true);
    addEditEntries(pop);
    pop->addCommand(tr("Set Outline Properties..."), this, SLOT(onSetDocProps()), QKeySequence(tr("ALT+CTRL+Return")));
    pop->addCommand(tr("Outline locked"), "onDocReadOnly()");
    pop->addCommand(tr("Open on Start"), this, SLOT(onAutoStart()));
    pop->addSeparator();
    pop->addCommand(tr("Expand all"), "onExpandAll()", QKeySequence(tr("CTRL+SHIFT+A")), true);
    pop->addCommand(tr("Collapse all"), "onCollapseAll()");
    pop->addCommand(tr("Show in History"), this, SLOT(onShowInTrace()));
    pop->addCommand(tr("Show in Tab"), this, SLOT(onOpenFromDock()), QKeySequence(tr("CTRL+O")), true);
    pop->addCommand(tr("Undock Outline"), this, SLOT(onRemoveDock()));
    pop->addSeparator();
    addExportEntries(pop);
    addCommonEntries(pop);
    // Second keys for indenting, beside Tab and Shift+Tab in the Item menu.
    new Gui2::AutoShortcut(tree, "onIndent()", QKeySequence(tr("SHIFT+RIGHT")));
    new Gui2::AutoShortcut(tree, "onUnindent()", QKeySequence(tr("SHIFT+LEFT")));
}

void Outliner::buildTraceMenu()
{
    Gui2::AutoMenu* pop = new Gui2::AutoMenu(d_traceView, true);
    // Entries here have different targets: opening, properties and references take the list's
    // current row, deletion the selected rows, while docking and exports go through
    // getSelectedDoc(true) and need the focus in the list.
    pop->addCommand(tr("New Outline"), this, SLOT(onNewOutline()), QKeySequence(tr("CTRL+N")), true);
    pop->addCommand(tr("Move to top"), this, SLOT(onMoveToTop()));
    pop->addSeparator();
    pop->addCommand(tr("Show Outline"), this, SLOT(onOpenOutline()), QKeySequence(tr("CTRL+O")), true);
    pop->addCommand(tr("Dock Outline"), this, SLOT(onAddDock()));
    pop->addSeparator();
    pop->addCommand(tr("Delete selected..."), this, SLOT(onDeleteOutlines()));
    pop->addSeparator();
    pop->addCommand(tr("Copy Document Ref."), this, SLOT(onCopyDocRef2()), QKeySequence(tr("CTRL+C")), true);
    pop->addSeparator();
    pop->addCommand(tr("Set Properties..."), this, SLOT(onSetDocName()), QKeySequence(tr("ALT+Return")), true);
    pop->addSeparator();
    pop->addCommand(tr("Import HTML..."), this, SLOT(onImportHtml()));
    pop->addCommand(tr("Import Ecco..."), this, SLOT(onImportEcco()));
    pop->addCommand(tr("Import Outline..."), this, SLOT(onImportStream()));
    pop->addCommand(tr("Import OPML..."), this, SLOT(onImportOpml()));
    pop->addSeparator();
    pop->addCommand(tr("Export HTML..."), this, SLOT(onExportHtml()));
    pop->addCommand(tr("Export Outline..."), this, SLOT(onExportOutline()));
    pop->addCommand(tr("Export OPML..."), this, SLOT(onExportOpml()));
    pop->addCommand(tr("Export Markdown..."), this, SLOT(onExportMarkdown()));
    addCommonEntries(pop);
}

// ---- closing -------------------------------------------------------------------------------

void Outliner::closeEvent(QCloseEvent* event)
{
    // Edits are ended before the question, so No keeps the window open with the other edits
    // already stored.
    if (!closeAllEdits()) {
        if (QMessageBox::warning(this, tr("Close - Knotweave"),
                                 tr("The text being edited could not be stored. Close anyway?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    const QUuid db = getRepository()->getDb()->getDbUuid();
    // Saved while the docks are still as the user left them, before the window is closed.
    settings()->setValue(stateKey(db), saveState());
    // Full screen is a setting of its own; the size and place are those of the window shown normally.
    if (!d_fullScreen) settings()->setValue(geometryKey(db), saveGeometry());
    QMainWindow::closeEvent(event);
    // Sent only when the close went through; an ignored event leaves the window in use.
    if (event->isAccepted()) emit closing();
}

} // namespace Oln
