/*
 * Maps typed getters and setters onto single attributes of an Obj, going through the inherited
 * getValue, setValue, getString and setString. The handle caches nothing, and the atom statics are
 * read at call time, so changing one later makes values stored under the old number unreachable
 * here.
 */
#include "ContentObject.h"
#include <Stream/DataCell.h>

namespace Udb {

namespace {

QString defaultFormatTimeStamp(const QDateTime& dateTime)
{
    // Drops seconds and uses the 24-hour clock: 14:07:59 on 5 March 2024 gives "2024-03-05 14:07".
    return dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

Stream::DataCell dateTimeCell(const QDateTime& dateTime)
{
    Stream::DataCell cell;
    cell.setDateTime(dateTime.isValid() ? dateTime : QDateTime::currentDateTime());
    return cell;
}

} // namespace

quint32 ContentObject::AttrCreatedOn = 1;
quint32 ContentObject::AttrModifiedOn = 2;
quint32 ContentObject::AttrIdent = 3;
quint32 ContentObject::AttrAltIdent = 4;
quint32 ContentObject::AttrText = 5;

QString (*ContentObject::formatTimeStamp)(const QDateTime&) = defaultFormatTimeStamp;

void ContentObject::setCreatedOn(const QDateTime& dateTime)
{
    setValue(AttrCreatedOn, dateTimeCell(dateTime));
}

void ContentObject::setModifiedOn(const QDateTime& dateTime)
{
    setValue(AttrModifiedOn, dateTimeCell(dateTime));
}

QDateTime ContentObject::getCreatedOn() const
{
    return getValue(AttrCreatedOn).getDateTime();
}

QDateTime ContentObject::getModifiedOn() const
{
    return getValue(AttrModifiedOn).getDateTime();
}

QString ContentObject::getIdent() const
{
    return getString(AttrIdent, true);
}

QString ContentObject::getAltIdent() const
{
    return getString(AttrAltIdent, true);
}

void ContentObject::setAltIdent(const QString& text)
{
    setString(AttrAltIdent, text);
}

QString ContentObject::getAltIdentOrIdent() const
{
    // Emptiness is judged after markup is stripped, so a custom identifier consisting of markup
    // alone also falls back.
    const QString alt = getAltIdent();
    return alt.isEmpty() ? getIdent() : alt;
}

QString ContentObject::getText(bool stripMarkup) const
{
    // Tested before getString, so a handle without a transaction also yields the null string
    // instead of throwing.
    if (isNull() || getTxn() == nullptr) return QString();
    return getString(AttrText, stripMarkup);
}

void ContentObject::setText(const QByteArray& bml)
{
    Stream::DataCell cell;
    // The bytes are stored as given; nothing here checks that they form valid BML.
    cell.setBml(bml);
    setValue(AttrText, cell);
}

} // namespace Udb
