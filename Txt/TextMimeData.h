#ifndef TXT_TEXTMIMEDATA_H
#define TXT_TEXTMIMEDATA_H

// TextMimeData is the clipboard and drag payload of a text selection. It holds the copied
// document fragment and produces its formats on demand: "text/plain", "text/html" (a complete
// HTML page in paragraph mode) and "application/richtext/bml" (the bml stream of the fragment).
// It keeps its own copy of the fragment (a value), so the document it was copied from may change
// or go away; once handed to the clipboard, the clipboard owns it. GUI thread only.

#include <QMimeData>
#include <QTextDocumentFragment>

namespace Txt {

class TextMimeData : public QMimeData
{
    Q_OBJECT
public:
    // The clipboard format of the bml stream.
    static const char* const BmlMimeType; // "application/richtext/bml"

    // `noBml` leaves the bml format out.
    explicit TextMimeData(const QTextDocumentFragment& fragment, bool noBml = false);

    QTextDocumentFragment fragment() const { return d_fragment; }

    // For an empty fragment the base class's list; otherwise "text/plain", "text/html" and,
    // unless noBml, "application/richtext/bml", in this order.
    QStringList formats() const override;

protected:
    // The fragment in the asked format; an invalid value for an empty fragment.
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QTextDocumentFragment d_fragment;
    bool d_noBml;
};

} // namespace Txt

#endif // TXT_TEXTMIMEDATA_H
