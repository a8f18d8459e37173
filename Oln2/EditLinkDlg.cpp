/*
 * Shows the display attributes of a Link in a modal dialog and writes them back when the user
 * confirms. The constructor builds the widgets once, and edit() fills them from the link, runs the
 * dialog and copies them back, so one dialog can serve several edits.
 */
#include "EditLinkDlg.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Oln {

EditLinkDlg::EditLinkDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Edit Link Attributes"));
    QVBoxLayout* vbox = new QVBoxLayout(this);

    d_icon = new QCheckBox(tr("Show Icon"), this);
    d_icon->setObjectName(QStringLiteral("icon"));
    vbox->addWidget(d_icon);
    d_id = new QCheckBox(tr("Show ID"), this);
    d_id->setObjectName(QStringLiteral("id"));
    vbox->addWidget(d_id);
    d_name = new QCheckBox(tr("Show Title/Text"), this);
    d_name->setObjectName(QStringLiteral("name"));
    vbox->addWidget(d_name);
    d_panr = new QCheckBox(tr("Show Paragraph/ID"), this);
    d_panr->setObjectName(QStringLiteral("panr"));
    vbox->addWidget(d_panr);
    d_home = new QCheckBox(tr("Show Context"), this);
    d_home->setObjectName(QStringLiteral("home"));
    vbox->addWidget(d_home);
    d_subn = new QCheckBox(tr("Show Item Text"), this);
    d_subn->setObjectName(QStringLiteral("subn"));
    vbox->addWidget(d_subn);
    // The item text box is usable only while the context box is checked.
    connect(d_home, &QCheckBox::toggled, d_subn, &QCheckBox::setEnabled);

    d_elid = new QSpinBox(this);
    d_elid->setObjectName(QStringLiteral("elid"));
    // The range matches the quint8 that edit() stores, so its cast loses nothing.
    d_elid->setRange(0, 255);
    d_elid->setToolTip(tr("Elided length (0..show all)"));
    vbox->addWidget(d_elid);

    QDialogButtonBox* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    vbox->addWidget(bb);
}

bool EditLinkDlg::edit(Link& link, bool isItem)
{
    // The parameter has no effect on what the dialog shows.
    Q_UNUSED(isItem);
    d_icon->setChecked(link.d_icon);
    d_id->setChecked(link.d_id);
    d_name->setChecked(link.d_name);
    d_panr->setChecked(link.d_panr);
    d_home->setChecked(link.d_home);
    d_subn->setChecked(link.d_subn);
    // Set here as well, because toggled() is emitted only on a change: if d_home already had the
    // link's value, the connection would not run.
    d_subn->setEnabled(link.d_home);
    d_elid->setValue(link.d_elid);
    // On cancel the link keeps its values, since nothing has been written to it yet.
    if (exec() != QDialog::Accepted) return false;
    link.d_icon = d_icon->isChecked();
    link.d_id = d_id->isChecked();
    link.d_name = d_name->isChecked();
    link.d_panr = d_panr->isChecked();
    link.d_home = d_home->isChecked();
    // Stored even while the box is disabled, so the choice survives switching the context off.
    link.d_subn = d_subn->isChecked();
    link.d_elid = quint8(d_elid->value());
    return true;
}

} // namespace Oln
