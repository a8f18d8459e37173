#ifndef CV_DOCTABWIDGET_H
#define CV_DOCTABWIDGET_H

// DocTabWidget is a tab widget for documents that are objects of the database: each tab page
// shows one object (or none), the tab text is the object's title and follows its changes at
// commit, a tab closes itself when its object is erased, and the widget keeps the order in which
// its pages were last current (the usage order) for the Ctrl+Tab selector (DocSelector).
//
// Invariant: the usage order holds exactly the pages of the open tabs; after every tab change
// the current page is its last entry.
//
// The close slots and onDocSelect() are commands (Gui2::UiFunction protocol): asked to prepare
// they only report whether they can run. GUI thread only; the pages are owned by the widget, the
// database is not owned and must outlive the widget's use of it.

#include <QList>
#include <QPointer>
#include <QTabWidget>
#include <Udb/Obj.h>
#include <Udb/UpdateInfo.h>

class QToolButton;

namespace Udb {
class Database;
}

namespace Cv {

class DocTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    // With singleTab the tab bar is shown only while there are at least two tabs.
    explicit DocTabWidget(QWidget* parent = nullptr, bool singleTab = false);

    // The attribute whose value is a tab's title (process-wide; 0 until set).
    static quint32 titleAttr();
    static void setTitleAttr(quint32 atom);

    // Appends a tab for the page showing `obj` and makes it current; an empty title is the
    // object's title attribute. The object's database is followed from the first non-null
    // object on. Returns the tab index.
    int addDoc(QWidget* page, const Udb::Obj& obj, const QString& title = QString());
    // Index of the first tab showing `obj`, or -1.
    int findDoc(const Udb::Obj& obj) const;
    // findDoc(), making that tab current when found.
    int showDoc(const Udb::Obj& obj);
    // The current tab's object; null without tabs.
    Udb::Obj getCurrentObj() const;
    // The object of tab `index`; null out of range.
    Udb::Obj getObj(int index) const;
    // Closes tab `index`: nothing for an index out of range or a tab without object. Emits
    // closing(index) first; the page is deleted later.
    void closeDoc(int index);

    // Pages, least recently current first.
    const QList<QWidget*>& usageOrder() const { return d_usage; }
    QToolButton* closeButton() const { return d_closer; }

    QSize minimumSizeHint() const override;

signals:
    void closing(int index);

public slots:
    void onCloseDoc();        // enabled with a current tab that has an object
    void onCloseAll();        // always enabled; tabs without object stay
    void onCloseAllButThis(); // enabled with a current tab that has an object
    void onDocSelect();       // enabled with at least two tabs; opens the selector
    void onSelectDoc(QWidget* page);
    void onTabChanged(int index);
    void onDbUpdate(const Udb::UpdateInfo& info);

private:
    void follow(Udb::Database* db);
    int findOid(quint32 oid, const Udb::Database* db) const;
    bool currentHasObj() const;

    QList<Udb::Obj> d_objs;  // one per tab, in tab order
    QList<QWidget*> d_usage; // not owned (the tabs own their pages)
    QToolButton* d_closer;   // owned (child)
    bool d_adding = false;
    QList<QPointer<Udb::Database>> d_followed; // not owned
    bool d_singleTab;
};

} // namespace Cv

#endif // CV_DOCTABWIDGET_H
