#ifndef OLN_REPOSITORYWINDOW_H
#define OLN_REPOSITORYWINDOW_H

// RepositoryWindow is what the application context needs of the main window of one open
// repository: the window knows its repository, shows an object when a request names one, and
// tells when it has accepted a close request. The main window of the program derives from it;
// the context makes one per repository through its window factory (AppContext::setWindowFactory).
//
// The repository is not owned: the context deletes window and repository together, the window
// first. GUI thread only.

#include <QMainWindow>

namespace Oln {

class Repository;

class RepositoryWindow : public QMainWindow
{
    Q_OBJECT
public:
    // rep is required and outlives the window.
    explicit RepositoryWindow(Repository* rep, QWidget* parent = nullptr);
    ~RepositoryWindow() override;

    Repository* getRepository() const { return d_rep; }

    // Shows the object with the OID in this window (in its tab or dock). 0, or an OID that names
    // no object, shows nothing new.
    virtual void showOid(quint32 oid) = 0;

signals:
    // Emitted once the window has accepted a close request; the context then deletes the window
    // and its repository on the next turn of the event loop.
    void closing();

private:
    Repository* const d_rep; // not owned
};

} // namespace Oln

#endif // OLN_REPOSITORYWINDOW_H
