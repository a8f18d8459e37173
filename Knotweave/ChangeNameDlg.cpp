/*
 * Builds a small modal form and moves an outline's name, ID and valid time between the object and
 * the fields. edit() loads the fields, remembers the date and time it shows, runs the dialog and
 * on OK writes back into the caller's transaction. The time is free text, so onTimeChanged() keeps
 * OK disabled while parseTime() rejects it; edit() can therefore build the new date and time
 * without testing them again.
 */
#include "ChangeNameDlg.h"
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineItem.h>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <Stream/DataCell.h>
#include <Udb/ContentObject.h>

namespace Oln {

namespace {

// Display pads the hour, while parseTime() reads "h:mm" and so takes both "9:05" and "09:05".
const QString s_timePattern = QStringLiteral("hh:mm");

Stream::DataCell stringCell(const QString& text)
{
    Stream::DataCell cell;
    cell.setString(text, false);
    return cell;
}

} // namespace

ChangeNameDlg::ChangeNameDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Document Properties"));
    QVBoxLayout* vbox = new QVBoxLayout(this);
    QFormLayout* form = new QFormLayout();
    vbox->addLayout(form);

    d_name = new QLineEdit(this);
    d_name->setObjectName(QStringLiteral("name"));
    form->addRow(tr("Document Name:"), d_name);
    d_id = new QLineEdit(this);
    d_id->setObjectName(QStringLiteral("id"));
    form->addRow(tr("ID:"), d_id);

    QHBoxLayout* valid = new QHBoxLayout();
    valid->setContentsMargins(0, 0, 0, 0);
    valid->setSpacing(2);
    d_validDate = new QDateEdit(this);
    d_validDate->setObjectName(QStringLiteral("validDate"));
    d_validDate->setCalendarPopup(true);
    d_validDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d_validDate->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    d_validDate->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    d_validDate->calendarWidget()->setGridVisible(true);
    // A new outline starts with the present moment.
    const QDateTime now = QDateTime::currentDateTime();
    d_validDate->setDate(now.date());
    valid->addWidget(d_validDate);
    d_validTime = new QLineEdit(this);
    d_validTime->setObjectName(QStringLiteral("validTime"));
    d_validTime->setText(now.time().toString(s_timePattern));
    valid->addWidget(d_validTime);
    valid->addStretch();
    form->addRow(tr("Valid:"), valid);

    d_createdOn = new QLabel(this);
    d_createdOn->setObjectName(QStringLiteral("createdOn"));
    form->addRow(tr("Created on:"), d_createdOn);
    d_modifiedOn = new QLabel(this);
    d_modifiedOn->setObjectName(QStringLiteral("modifiedOn"));
    form->addRow(tr("Modified on:"), d_modifiedOn);

    vbox->addStretch();
    QDialogButtonBox* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    d_ok = bb->button(QDialogButtonBox::Ok);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    vbox->addWidget(bb);
    // Connected after the field got its first text, which is a valid time, so OK starts out
    // enabled.
    connect(d_validTime, &QLineEdit::textChanged, this, &ChangeNameDlg::onTimeChanged);
    setMinimumWidth(350);
}

QTime ChangeNameDlg::parseTime(const QString& text)
{
    return QTime::fromString(text.trimmed(), QStringLiteral("h:mm"));
}

void ChangeNameDlg::onTimeChanged()
{
    d_ok->setEnabled(parseTime(d_validTime->text()).isValid());
}

bool ChangeNameDlg::edit(const Udb::Obj& outline)
{
    Udb::ContentObject obj(outline);
    d_name->setText(OutlineItem::getPlainText(outline));
    d_id->setText(obj.getIdent());
    const Stream::DataCell valid = outline.getValue(OutlineFiles::AttrValid);
    const bool hadValid = valid.getType() == Stream::DataCell::TypeDateTime;
    if (hadValid) {
        const QDateTime dt = valid.getDateTime();
        d_validDate->setDate(dt.date());
        d_validTime->setText(dt.time().toString(s_timePattern));
    }
    // What the user sees first is the reference for the later comparison; for an outline without a
    // valid date that is the moment the dialog was built, which OK alone must not store.
    const QDate shownDate = d_validDate->date();
    const QTime shownTime = parseTime(d_validTime->text());
    d_createdOn->setText(Udb::ContentObject::formatTimeStamp(obj.getCreatedOn()));
    d_modifiedOn->setText(Udb::ContentObject::formatTimeStamp(obj.getModifiedOn()));
    // Sets OK for the loaded text even when setText() changed nothing and so sent no signal.
    onTimeChanged();

    if (exec() != QDialog::Accepted) return false;

    obj.setValue(Udb::ContentObject::AttrText, stringCell(d_name->text()));
    obj.setValue(Udb::ContentObject::AttrIdent, stringCell(d_id->text()));
    const QDate date = d_validDate->date();
    const QTime time = parseTime(d_validTime->text());
    // A valid date that existed is written back with the fields' minutes, so 14:05:37 becomes
    // 14:05:00; an outline without one gets it only after the user changed the date or time.
    if (hadValid || date != shownDate || time != shownTime) {
        Stream::DataCell cell;
        cell.setDateTime(QDateTime(date, time));
        obj.setValue(OutlineFiles::AttrValid, cell);
    }
    // Stamped on every OK, even when no field changed.
    obj.setModifiedOn();
    return true;
}

} // namespace Oln
