/*
 * Keeps two lists beside the tabs: the objects, matched to tabs by index, and the pages by last
 * use. addDoc() and closeDoc() change both around the tab change itself, and onTabChanged() then
 * moves the current page to the end of the usage order and refreshes the close button and tab bar.
 * Database notifications come in through onDbUpdate(), which finds the tab by object id and
 * renames or closes it.
 */
#include "DocTabWidget.h"
#include "DocSelector.h"
#include <Gui2/UiFunction.h>
#include <QFile>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

namespace Cv {

namespace {
quint32 s_titleAttr = 0;
const char* const s_closeIcon = ":/Knotweave/Images/close.png";
} // namespace

quint32 DocTabWidget::titleAttr()
{
    return s_titleAttr;
}

void DocTabWidget::setTitleAttr(quint32 atom)
{
    s_titleAttr = atom;
}

DocTabWidget::DocTabWidget(QWidget* parent, bool singleTab) : QTabWidget(parent), d_singleTab(singleTab)
{
    tabBar()->setUsesScrollButtons(true);
    tabBar()->setElideMode(Qt::ElideNone);
    connect(this, &QTabWidget::currentChanged, this, &DocTabWidget::onTabChanged);

    d_closer = new QToolButton(this);
    // The style's standard icon stands in when the resource is not built into the program.
    d_closer->setIcon(QFile::exists(QLatin1String(s_closeIcon))
                          ? QIcon(QLatin1String(s_closeIcon))
                          : style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    d_closer->setAutoRaise(true);
    d_closer->setEnabled(false);
    d_closer->setToolTip(tr("Close"));
    connect(d_closer, &QToolButton::clicked, this, &DocTabWidget::onCloseDoc);
    setCornerWidget(d_closer, Qt::TopLeftCorner);
    if (d_singleTab) tabBar()->hide();
}

QSize DocTabWidget::minimumSizeHint() const
{
    return QSize(30, 30);
}

void DocTabWidget::follow(Udb::Database* db)
{
    if (db == nullptr) return;
    // A database is connected once, however many of its objects are open; a second connection
    // would run onDbUpdate() twice for each change.
    for (const QPointer<Udb::Database>& d : d_followed)
        if (d == db) return;
    d_followed.append(db);
    connect(db, &Udb::Database::notify, this, &DocTabWidget::onDbUpdate, Qt::DirectConnection);
}

int DocTabWidget::addDoc(QWidget* page, const Udb::Obj& obj, const QString& title)
{
    QString text = title;
    if (text.isEmpty() && !obj.isNull()) text = obj.getString(s_titleAttr);
    // The object goes in before the tab, because adding the first tab already emits
    // currentChanged, and onTabChanged() then looks the object up by index.
    d_objs.append(obj);
    d_adding = true;
    const int index = addTab(page, text);
    setCurrentIndex(index);
    d_adding = false;
    d_usage.removeAll(page);
    d_usage.append(page);
    // Called by hand because the usage order was left alone while d_adding was set, and the button
    // and tab bar must reflect the finished state.
    onTabChanged(currentIndex());
    if (!obj.isNull() && obj.getTxn() != nullptr) follow(obj.getDb());
    return index;
}

int DocTabWidget::findDoc(const Udb::Obj& obj) const
{
    for (int i = 0; i < d_objs.size(); i++)
        if (d_objs.at(i) == obj) return i;
    return -1;
}

int DocTabWidget::showDoc(const Udb::Obj& obj)
{
    const int i = findDoc(obj);
    if (i >= 0) setCurrentIndex(i);
    return i;
}

Udb::Obj DocTabWidget::getObj(int index) const
{
    return index >= 0 && index < d_objs.size() ? d_objs.at(index) : Udb::Obj();
}

Udb::Obj DocTabWidget::getCurrentObj() const
{
    return getObj(currentIndex());
}

bool DocTabWidget::currentHasObj() const
{
    return !getCurrentObj().isNull();
}

void DocTabWidget::closeDoc(int index)
{
    if (index < 0 || index >= d_objs.size() || d_objs.at(index).isNull()) return;
    // Receivers still find the tab, its page and its object under this index.
    emit closing(index);
    QWidget* page = widget(index);
    // The object list and usage order are brought up to date before the tab goes, so that the
    // tab change caused by the removal sees them consistent.
    d_objs.removeAt(index);
    d_usage.removeAll(page);
    removeTab(index);
    // removeTab() only detaches the page, so it has to be deleted here; deferring this lets a page
    // whose own event led to the close finish handling it.
    if (page) page->deleteLater();
    // Closing a tab other than the current one also changes the tab count, on which the single-tab
    // bar depends.
    onTabChanged(currentIndex());
}

void DocTabWidget::onCloseDoc()
{
    if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
        Gui2::UiFunction::me()->setEnabled(currentHasObj());
        return;
    }
    if (currentHasObj()) closeDoc(currentIndex());
}

void DocTabWidget::onCloseAll()
{
    if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
        Gui2::UiFunction::me()->setEnabled(true);
        return;
    }
    int i = 0;
    // Closing shifts the later tabs down, so i advances only past tabs that stay. With objects A,
    // none, B: A goes at 0, the empty tab moves to 0 and is passed, and B goes at 1.
    while (i < d_objs.size()) {
        if (d_objs.at(i).isNull())
            i++;
        else
            closeDoc(i);
    }
}

void DocTabWidget::onCloseAllButThis()
{
    if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
        Gui2::UiFunction::me()->setEnabled(currentHasObj());
        return;
    }
    if (!currentHasObj()) return;
    // The page is remembered, not its index, since the index drops whenever a tab before it
    // closes.
    QWidget* keep = currentWidget();
    int i = 0;
    while (i < d_objs.size()) {
        if (widget(i) == keep || d_objs.at(i).isNull())
            i++;
        else
            closeDoc(i);
    }
}

void DocTabWidget::onDocSelect()
{
    if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
        Gui2::UiFunction::me()->setEnabled(count() >= 2);
        return;
    }
    if (count() < 2) return;
    // The selector's model shows object names, so the tab texts are copied there before it is
    // built.
    for (int i = 0; i < count(); i++)
        widget(i)->setObjectName(tabText(i));
    DocSelector* sel = new DocSelector(d_usage, this);
    connect(sel, &DocSelector::sigSelected, this, &DocTabWidget::onSelectDoc);
}

void DocTabWidget::onSelectDoc(QWidget* page)
{
    // The page may have been closed while the selector was open; it is then null or no longer
    // found, and the current tab stays.
    const int i = page ? indexOf(page) : -1;
    if (i >= 0) setCurrentIndex(i);
}

void DocTabWidget::onTabChanged(int index)
{
    if (index < 0) {
        d_usage.clear();
    } else if (!d_adding) {
        QWidget* page = widget(index);
        // Only a page already in the order is moved, so one not yet entered by addDoc() is not
        // added here. With A, B, C, switching to A gives B, C, A.
        if (d_usage.removeAll(page) > 0) d_usage.append(page);
    }
    d_closer->setEnabled(currentHasObj());
    if (d_singleTab) tabBar()->setVisible(count() >= 2);
}

int DocTabWidget::findOid(quint32 oid, const Udb::Database* db) const
{
    for (int i = 0; i < d_objs.size(); i++) {
        const Udb::Obj& o = d_objs.at(i);
        // Id 0 never matches, which keeps tabs without an object out of the search.
        if (o.getOid() != oid || o.getOid() == 0) continue;
        // Ids are compared within one database, as two databases can use the same number. The test
        // is skipped when db is null or the object has no transaction.
        if (db && o.getTxn() && o.getDb() != db) continue;
        return i;
    }
    return -1;
}

void DocTabWidget::onDbUpdate(const Udb::UpdateInfo& info)
{
    // The sender tells which followed database reported the change; called other than by a signal,
    // this is null and the id alone decides.
    const Udb::Database* db = qobject_cast<Udb::Database*>(sender());
    if (info.d_kind == Udb::UpdateInfo::ValueChanged && info.d_name == s_titleAttr) {
        const int i = findOid(info.d_id, db);
        if (i >= 0) setTabText(i, d_objs.at(i).getString(s_titleAttr));
    } else if (info.d_kind == Udb::UpdateInfo::ObjectErased) {
        const int i = findOid(info.d_id, db);
        if (i >= 0) closeDoc(i);
    }
}

} // namespace Cv
