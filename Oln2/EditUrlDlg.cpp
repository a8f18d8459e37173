/*
 * Lets the user edit a URL and its shown text, and derives the text from the URL on request.
 * edit() copies the caller's strings into the two fields and reads them back only after OK. Each
 * Copy button runs a handler that passes the current URL field through one of the static helpers,
 * or takes it whole, and overwrites the text field. An event filter on both fields keeps the
 * buttons' shortcuts working while the user types.
 */
#include "EditUrlDlg.h"
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Oln {

namespace {

// The keys of the Copy buttons, in button order.
const QKeySequence& copyKey(int i)
{
    // The index must be 0 to 3. The order has to match the names and handlers arrays in the
    // constructor, which pair with these keys by position.
    static const QKeySequence keys[4] = {QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_H),
                                         QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::CTRL | Qt::Key_F)};
    return keys[i];
}

} // namespace

EditUrlDlg::EditUrlDlg(QWidget* parent, Mode mode) : QDialog(parent)
{
    setWindowTitle(mode == Insert ? tr("Insert URL") : tr("Edit URL"));
    QVBoxLayout* vbox = new QVBoxLayout(this);
    QFormLayout* form = new QFormLayout();
    vbox->addLayout(form);

    d_url = new QLineEdit(this);
    d_url->setObjectName(QStringLiteral("url"));
    form->addRow(tr("URL:"), d_url);

    QHBoxLayout* copy = new QHBoxLayout();
    const QString names[4] = {tr("All"), tr("Host"), tr("Base Name"), tr("Full Name")};
    void (EditUrlDlg::*const handlers[4])() = {&EditUrlDlg::onCopyAll, &EditUrlDlg::onCopyHost,
                                               &EditUrlDlg::onCopyBaseName, &EditUrlDlg::onCopyFullName};
    for (int i = 0; i < 4; i++) {
        QPushButton* b = new QPushButton(names[i], this);
        // Push buttons in a dialog are auto-default, so Enter could trigger a Copy button and
        // overwrite the text. With this off, Enter is left to the OK button.
        b->setAutoDefault(false);
        b->setShortcut(copyKey(i));
        b->setToolTip(copyKey(i).toString(QKeySequence::NativeText));
        connect(b, &QPushButton::clicked, this, handlers[i]);
        copy->addWidget(b);
    }
    copy->addStretch();
    form->addRow(tr("Copy:"), copy);

    d_text = new QLineEdit(this);
    d_text->setObjectName(QStringLiteral("text"));
    form->addRow(tr("Text:"), d_text);

    // The fields would take the four keys for their own editing (Ctrl+A selects all); in this
    // dialog they belong to the Copy buttons.
    d_url->installEventFilter(this);
    d_text->installEventFilter(this);

    QDialogButtonBox* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    vbox->addWidget(bb);
    setMinimumWidth(400);
}

bool EditUrlDlg::edit(QString& url, QString& text)
{
    d_url->setText(url);
    d_text->setText(text);
    d_url->setFocus();
    if (exec() != QDialog::Accepted) return false;
    url = d_url->text();
    text = d_text->text();
    return true;
}

QString EditUrlDlg::hostOf(const QString& url)
{
    // The port is not part of the host. A string without a scheme parses as a path, so its host is
    // empty and the Copy button then clears the text.
    return QUrl(url).host();
}

QString EditUrlDlg::fileNameOf(const QString& url)
{
    // Both separators count, so that Windows paths and file URLs split the same on every platform.
    QString s = url;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // For "docs\a.tar.gz" this gives "a.tar.gz"; a string that ends in a separator gives an empty
    // name.
    return QFileInfo(s).fileName();
}

QString EditUrlDlg::baseNameOf(const QString& url)
{
    // Only the last extension goes: "a.tar.gz" becomes "a.tar".
    return QFileInfo(fileNameOf(url)).completeBaseName();
}

bool EditUrlDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends this event to the focused widget before it tries shortcuts, and a widget that
    // accepts it gets the key as ordinary input.
    if (event->type() == QEvent::ShortcutOverride) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        const QKeySequence seq(ke->keyCombination());
        for (int i = 0; i < 4; i++) {
            if (seq == copyKey(i)) {
                // Left unaccepted, the key goes on to the button's shortcut.
                event->ignore();
                // Returning true keeps the event from the field, which could otherwise accept it.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void EditUrlDlg::onCopyAll()
{
    d_text->setText(d_url->text());
}

void EditUrlDlg::onCopyHost()
{
    d_text->setText(hostOf(d_url->text()));
}

void EditUrlDlg::onCopyBaseName()
{
    d_text->setText(baseNameOf(d_url->text()));
}

void EditUrlDlg::onCopyFullName()
{
    d_text->setText(fileNameOf(d_url->text()));
}

} // namespace Oln
