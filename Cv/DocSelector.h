#ifndef CV_DOCSELECTOR_H
#define CV_DOCSELECTOR_H

// DocSelector is the popup list of open documents, most recently current first, used to switch
// documents with Ctrl+Tab like an application switcher. It shows itself at construction,
// centred on the primary screen, with row 1 (the page used before the current one) preselected
// when the modifiers were exactly Ctrl, the last row when they were Ctrl+Shift, and no row
// otherwise. Releasing Ctrl or clicking a row hides it; when hidden it emits sigSelected with the
// current row's page (if a row is current) and deletes itself later.
//
// When Ctrl was already released before the popup could take the keyboard, the popup is not
// shown at all: it emits sigSelected with the preselected page from the event loop and deletes
// itself.
//
// GUI thread only. The pages are not owned.

#include <QList>
#include <QModelIndex>
#include <QWidget>

namespace Cv {

class DocSelectorMdl;
class DocSelectorList;

class DocSelector : public QWidget
{
    Q_OBJECT
public:
    typedef Qt::KeyboardModifiers (*ModifierQuery)();

    // `usageOrder`: pages, least recently current first.
    explicit DocSelector(const QList<QWidget*>& usageOrder, QWidget* parent = nullptr);

    DocSelectorList* list() const { return d_list; }
    DocSelectorMdl* model() const { return d_mdl; }

    // The function that tells which modifiers are physically held now (by default
    // QGuiApplication::queryKeyboardModifiers); null restores the default.
    static void setModifierQuery(ModifierQuery query);

signals:
    void sigSelected(QWidget* page);

public slots:
    void onClicked(const QModelIndex& index);

protected:
    void hideEvent(QHideEvent* e) override;

private slots:
    void finish();

private:
    DocSelectorMdl* d_mdl;   // owned (child)
    DocSelectorList* d_list; // owned (child)
    bool d_finished = false;
};

} // namespace Cv

#endif // CV_DOCSELECTOR_H
