#ifndef OLN_APPCONTEXT_H
#define OLN_APPCONTEXT_H

// AppContext is the process-wide context of the program: the settings store, the shared text
// style table, and the list of open main windows, one per open repository, in the order they
// were opened. It opens repositories for start requests (from the command line or handed over by
// a later process), routes every further request for an open repository to its window, and
// answers "xoid" URLs.
//
// Exactly one instance, reachable through inst() while it lives. The windows are made by the
// window factory and are not owned through the list: a window that has closed is deleted with its
// repository on the next turn of the event loop; the destructor closes and deletes those still
// open. Owns the settings store and the style table. GUI thread only.

#include <Knotweave/Repository.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class QFont;
class QSettings;
class QUrl;

namespace Txt {
class Styles;
}

namespace Oln {

class RepositoryWindow;

class AppContext : public QObject
{
    Q_OBJECT
public:
    // Makes the main window of a freshly opened repository (no parent); may throw.
    typedef std::function<RepositoryWindow*(Repository*)> WindowFactory;

    // Registers the context, sets the application's names and style, opens the settings, builds
    // the style table (with the stored outliner font) and registers the "xoid" URL handler.
    explicit AppContext(QObject* parent = nullptr);
    ~AppContext() override;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The context, or null when none lives.
    static AppContext* inst() { return s_inst; }

    void setWindowFactory(const WindowFactory& factory) { d_factory = factory; }

    // Opens the repository a start message names and shows the object it asks for. A
    // repository that is open already gets the request in its window, which is activated. A
    // request with an object never creates a file. Returns true when a window shows the
    // request, or when the repository failed but other windows are still open; false when it
    // failed and no window is open (getOpenError() tells why).
    bool open(const QString& message);
    Repository::Error getOpenError() const { return d_openError; }

    // The window of the repository at the path (normalised first), or null.
    RepositoryWindow* findWindow(const QString& path) const;
    // The window whose database has the UUID, or null.
    RepositoryWindow* findWindow(const QUuid& dbUuid) const;
    const QList<RepositoryWindow*>& getWindows() const { return d_windows; }

    // Rolls back the transaction of every open repository, dropping whatever a failed command
    // left unfinished. Errors of a rollback are logged.
    void rollbackAll();

    // Makes the font stored under "App/Font" (its family and point size) the application font;
    // nothing when none is stored.
    void applyAppFont();
    // Stores the font under "Outliner/Font" and makes its family and point size the base font
    // of the style table.
    void setOutlinerFont(const QFont& font);
    QSettings* getSettings() const { return d_settings; }
    Txt::Styles* getStyles() const { return d_styles; }

public slots:
    // A start message handed over by another process: ignored (and logged) unless it is well
    // formed; opened otherwise. Quits the application when it fails and no window is open.
    void onOpen(const QString& message);
    // Removes the sending window from the list and deletes it and its repository on the next
    // turn of the event loop.
    void onCloseOutliner();
    // An "xoid" URL: shown in the window of its repository when that is open here, else the
    // program registered for the repository is started with "-oid:" and the OID.
    void onHandleXoid(const QUrl& url);

private:
    void applyOutlinerFont(const QFont& font);
    static void activate(RepositoryWindow* w);

    static AppContext* s_inst;
    QSettings* d_settings = nullptr;    // owned (child)
    Txt::Styles* d_styles = nullptr;    // owned (child)
    QList<RepositoryWindow*> d_windows; // not owned through the list
    // Windows and repositories that closed and wait for their deletion; not owned.
    QList<QPointer<QObject>> d_dying;
    WindowFactory d_factory;
    Repository::Error d_openError = Repository::NoError;
};

} // namespace Oln

#endif // OLN_APPCONTEXT_H
