/*
 * Builds the popup over a reversed copy of the usage order and picks the starting row from the
 * modifiers of the last input event. It then either shows itself or, with Ctrl already up, queues
 * the switch. Both paths end in finish(): hiding the window reaches it through hideEvent(), the
 * unshown popup directly.
 */
#include "DocSelector.h"
#include "DocSelectorList.h"
#include "DocSelectorMdl.h"
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace Cv {

namespace {
DocSelector::ModifierQuery s_query = nullptr;

Qt::KeyboardModifiers heldNow()
{
    return s_query ? s_query() : QGuiApplication::queryKeyboardModifiers();
}
} // namespace

void DocSelector::setModifierQuery(ModifierQuery query)
{
    s_query = query;
}

DocSelector::DocSelector(const QList<QWidget*>& usageOrder, QWidget* parent) : QWidget(parent, Qt::Popup)
{
    d_mdl = new DocSelectorMdl(usageOrder, this);
    QVBoxLayout* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    d_list = new DocSelectorList(this);
    d_list->setModel(d_mdl);
    d_list->setSelectionMode(QAbstractItemView::SingleSelection);
    d_list->setFrameStyle(QFrame::Box | QFrame::Plain);
    d_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lay->addWidget(d_list);
    connect(d_list, &QAbstractItemView::clicked, this, &DocSelector::onClicked);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize size(qMax(300, screen.width() / 5), qMax(200, screen.height() / 5));
    resize(size);
    move(screen.center() - QPoint(size.width() / 2, size.height() / 2));

    // The keypad flag is masked out because the comparisons below need an exact match. With three
    // pages Ctrl gives row 1 and Ctrl+Shift row 2; a single page gives row 0, and an empty list
    // leaves row at -1.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers() & ~Qt::KeypadModifier;
    const int rows = d_mdl->rowCount();
    int row = -1;
    if (mods == Qt::ControlModifier)
        row = rows > 1 ? 1 : rows - 1;
    else if (mods == (Qt::ControlModifier | Qt::ShiftModifier))
        row = rows - 1;
    if (row >= 0) d_list->setCurrentIndex(d_mdl->index(row, 0));

    // The call is queued because the creator can connect to sigSelected only after this
    // constructor has returned.
    if ((mods & Qt::ControlModifier) && !(heldNow() & Qt::ControlModifier)) {
        // Ctrl went up before the popup could see its release: switch at once, without popup.
        QMetaObject::invokeMethod(this, &DocSelector::finish, Qt::QueuedConnection);
        return;
    }
    show();
    d_list->setFocus();
}

void DocSelector::onClicked(const QModelIndex& index)
{
    if (index.isValid()) d_list->setCurrentIndex(index);
    hide();
}

void DocSelector::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    finish();
}

void DocSelector::finish()
{
    // The guard keeps a second hide from emitting again before the deferred deletion runs.
    if (d_finished) return;
    d_finished = true;
    deleteLater();
    const QModelIndex cur = d_list->currentIndex();
    if (cur.isValid()) emit sigSelected(d_mdl->page(cur.row()));
}

} // namespace Cv
