/*
 * Shows an item's identifiers, alias target and dates in a modal form and writes back one value,
 * the custom ID. The constructor builds the form once. edit() then fills it from the item, runs it
 * and, after OK in a writable dialog, stores the ID and the new modification time in one commit.
 * The read-only state is kept only in the custom ID field, where edit() looks it up again.
 */
#include "EditPropertiesDlg.h"
#include <Oln2/OutlineItem.h>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <Stream/DataCell.h>
#include <Udb/ContentObject.h>
#include <Udb/Transaction.h>

namespace Oln {

namespace {

QString formatDate(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

} // namespace

EditPropertiesDlg::EditPropertiesDlg(QWidget* parent, bool readOnly) : QDialog(parent)
{
    setWindowTitle(tr("Item Properties"));
    QVBoxLayout* vbox = new QVBoxLayout(this);
    QFormLayout* form = new QFormLayout();
    vbox->addLayout(form);

    d_altId = new QLineEdit(this);
    d_altId->setObjectName(QStringLiteral("altIdent"));
    d_altId->setReadOnly(readOnly);
    form->addRow(tr("Custom ID:"), d_altId);
    d_id = new QLabel(this);
    d_id->setObjectName(QStringLiteral("ident"));
    form->addRow(tr("Internal ID:"), d_id);
    d_alias = new QLabel(this);
    d_alias->setObjectName(QStringLiteral("alias"));
    form->addRow(tr("Pointing to:"), d_alias);
    d_createdOn = new QLabel(this);
    d_createdOn->setObjectName(QStringLiteral("createdOn"));
    form->addRow(tr("Created on:"), d_createdOn);
    d_modifiedOn = new QLabel(this);
    d_modifiedOn->setObjectName(QStringLiteral("modifiedOn"));
    form->addRow(tr("Modified on:"), d_modifiedOn);
    // The texts are shown as written, never as markup.
    for (QLabel* l : {d_id, d_alias, d_createdOn, d_modifiedOn}) {
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    d_alias->setWordWrap(true);

    vbox->addStretch();
    QDialogButtonBox* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    vbox->addWidget(bb);
    setMinimumWidth(300);
}

bool EditPropertiesDlg::edit(const Udb::Obj& item)
{
    if (item.isNull()) return false;
    Udb::ContentObject obj(item);
    d_altId->setText(obj.getAltIdent());
    d_id->setText(obj.getIdent());
    QString alias;
    // For an item that is no alias the target is null and the row stays empty. Otherwise it reads
    // as the ID, a blank and the text, or the text alone when the target has no ID.
    const Udb::Obj target = OutlineItem::getAlias(item);
    if (!target.isNull()) {
        alias = OutlineItem::getAltIdentOrIdent(target);
        if (!alias.isEmpty()) alias += QLatin1Char(' ');
        // The text as the user reads it: an HTML text without its markup.
        alias += OutlineItem::getPlainText(target);
    }
    d_alias->setText(alias);
    d_createdOn->setText(formatDate(obj.getCreatedOn()));
    d_modifiedOn->setText(formatDate(obj.getModifiedOn()));

    // The read-only test comes after exec(), so a read-only dialog is still shown; its OK button
    // then counts as Cancel.
    if (exec() != QDialog::Accepted || d_altId->isReadOnly()) return false;

    Udb::Transaction* txn = item.getTxn();
    try {
        Stream::DataCell altId;
        // Surrounding blanks are dropped, so " A-12 " is stored as "A-12".
        altId.setString(d_altId->text().trimmed(), false);
        obj.setValue(Udb::ContentObject::AttrAltIdent, altId);
        obj.setModifiedOn();
        txn->commit();
    } catch (...) {
        // Both values are given up together, so no new modification time stays behind without its
        // ID.
        txn->rollback();
        throw;
    }
    return true;
}

} // namespace Oln
