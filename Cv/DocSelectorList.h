#ifndef CV_DOCSELECTORLIST_H
#define CV_DOCSELECTORLIST_H

// DocSelectorList is the list view of the document selector popup. While Ctrl is held, Tab moves
// the current row down and Ctrl+Shift+Tab (Backtab) moves it up, both wrapping around; releasing
// Ctrl hides the popup (its window), which then switches to the current row's page. Other keys
// are handled by the list view. GUI thread only.

#include <QListView>

namespace Cv {

class DocSelectorList : public QListView
{
    Q_OBJECT
public:
    explicit DocSelectorList(QWidget* parent = nullptr);

protected:
    // Claims Ctrl+Tab and Ctrl+Shift+Tab, so that the shortcut that opened the selector does
    // not fire again inside it.
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    static bool isStepKey(const QKeyEvent* e);
    void step(int delta);
};

} // namespace Cv

#endif // CV_DOCSELECTORLIST_H
