#ifndef OLN_DOCTRACEMDL_H
#define OLN_DOCTRACEMDL_H

// DocTraceMdl is the outline list of the "History" dock: the queue of the repository root, one
// entry per outline, the newest entry (the outline created, imported or moved to the top last) in
// row 0. A row shows the outline's title (short date, no date with an ID) and, as its tool tip, the
// title with the date; an entry whose outline no longer exists shows "<deleted>". The model
// follows the committed changes fed into onDbUpdate() (the owner connects the database's notify
// signal with a direct connection).
//
// NavHistory holds the back and forward lists of one main window: the items the user visited in
// this run, most recent last, and the history lock that keeps showing an object from recording it.
//
// Both refer to the repository's transaction, which must outlive them; neither owns it. GUI thread
// only.

#include <QList>
#include <Udb/InvQueueMdl.h>
#include <functional>

namespace Oln {

class DocTraceMdl : public Udb::InvQueueMdl
{
    Q_OBJECT
public:
    explicit DocTraceMdl(QObject* parent = nullptr);

    // The display title of an outline or item: its ID and plain text joined by a blank, with its
    // valid date in front when it has no ID or when dateWithId is set. The date is written
    // "yyMMdd-hhmm " with shortDate, else "yyyy-MM-dd ".
    static QString formatTitle(const Udb::Obj& obj, bool shortDate, bool dateWithId);

    // The existing outline named by the row's entry; null for an invalid index or a missing object.
    Udb::Obj getOutline(const QModelIndex& index) const;

    // True when the row names an existing outline that is not locked and the repository is writable.
    bool canMoveToTop(const QModelIndex& index) const;
    // Makes the row's outline the newest entry: its valid date becomes now, the row's entry is
    // erased and a new one appended, and the transaction is committed (rolled back, and the
    // exception rethrown, on failure). Returns the new row (row 0), or an invalid index when
    // canMoveToTop() is false.
    QModelIndex moveToTop(const QModelIndex& index);

    // The row of the outline's entry, loading rows as needed; with several entries the one of the
    // newest. An invalid index when no entry names the outline.
    QModelIndex findOutline(const Udb::Obj& outline);

protected:
    using Udb::InvQueueMdl::data;
    QVariant data(const Stream::DataCell& value, int role) const override;
    QVariant data(const Udb::Obj& obj, int role) const override;
};

class NavHistory
{
public:
    // Shows an object for Back and Forward; the main window passes its showObject (expand off,
    // prefer docks on), which records the object through pushBack().
    typedef std::function<void(const Udb::Obj&)> ShowFunction;

    explicit NavHistory(Udb::Transaction* txn, const ShowFunction& show = ShowFunction());
    void setShowFunction(const ShowFunction& show) { d_show = show; }

    // Records a visit. Ignored while locked, for a null object and when the object is already the
    // last entry; otherwise every entry of the object is dropped and it is appended, so the back
    // list never holds an object twice. The forward list is kept.
    void pushBack(const Udb::Obj& obj);

    // Back needs two existing objects in the back list, Forward one in the forward list. Entries
    // whose object was erased are dropped first.
    bool canGoBack();
    bool canGoForward();
    // Moves the back list's last entry to the forward list and shows the new last entry, locked, so
    // it is not recorded again. Returns false when canGoBack() is false.
    bool goBack();
    // Takes the forward list's last entry and shows it unlocked; it is recorded in the back list.
    // Returns false when canGoForward() is false.
    bool goForward();

    // The history lock, a counter: while above 0 pushBack() records nothing.
    void lock() { d_lock++; }
    void unlock() { d_lock--; }
    bool isLocked() const { return d_lock > 0; }
    class Locker
    {
    public:
        explicit Locker(NavHistory* h) : d_h(h) { d_h->lock(); }
        ~Locker() { d_h->unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        NavHistory* d_h; // not owned
    };

    // The OIDs, most recent last.
    const QList<quint32>& backList() const { return d_back; }
    const QList<quint32>& forwardList() const { return d_forward; }

private:
    void dropErased();

    Udb::Transaction* d_txn; // not owned
    ShowFunction d_show;
    QList<quint32> d_back;
    QList<quint32> d_forward;
    int d_lock = 0;
};

} // namespace Oln

#endif // OLN_DOCTRACEMDL_H
