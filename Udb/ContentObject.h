#ifndef UDB_CONTENTOBJECT_H
#define UDB_CONTENTOBJECT_H

// Udb::ContentObject is the handle of a content-bearing object (an outline, an item): an Obj with
// typed access to creation and modification time, the two identifiers and the text.
//
// The five attribute atoms are process-wide statics so that the application can move them into its
// own atom range once at start-up, before any handle is used. A ContentObject is a small value like
// Obj; it refers to its transaction and owns nothing. Every operation but getText() on a null
// handle throws as Obj does.

#include <QDateTime>
#include <Udb/Obj.h>

namespace Udb {

class ContentObject : public Obj
{
public:
    static quint32 AttrCreatedOn;  // DateTime, default 1
    static quint32 AttrModifiedOn; // DateTime, default 2
    static quint32 AttrIdent;      // Utf8: the internal identifier, default 3
    static quint32 AttrAltIdent;   // Utf8: the custom identifier, default 4
    static quint32 AttrText;       // BML, HTML or Utf8: the object's text, default 5

    // Turns a time stamp into the text shown to the user; replaceable. The default writes the local
    // pattern "yyyy-MM-dd hh:mm".
    static QString (*formatTimeStamp)(const QDateTime& dateTime);

    ContentObject() = default;
    ContentObject(const Obj& obj) : Obj(obj) {}

    // Store the date-time as a DateTime cell; an invalid date-time stores the current local time.
    void setCreatedOn(const QDateTime& dateTime = QDateTime());
    void setModifiedOn(const QDateTime& dateTime = QDateTime());
    // The stored date-time; a null date-time when the attribute is missing or not a date-time.
    QDateTime getCreatedOn() const;
    QDateTime getModifiedOn() const;

    // Identifier texts with any markup removed.
    QString getIdent() const;
    QString getAltIdent() const;
    // Stores the custom identifier as a Utf8 cell; an empty text removes it.
    void setAltIdent(const QString& text);
    // The custom identifier, or the internal one when the custom identifier is empty.
    QString getAltIdentOrIdent() const;

    // The text attribute as plain or marked-up text; the null string for a null handle. Like
    // every text getter here, a damaged value is logged and reads as the empty text.
    QString getText(bool stripMarkup = false) const;
    // Stores a rich-text stream as the object's text (a BML cell).
    void setText(const QByteArray& bml);
};

} // namespace Udb

#endif // UDB_CONTENTOBJECT_H
