#ifndef OLN_EDITURLDLG_H
#define OLN_EDITURLDLG_H

// EditUrlDlg is the modal dialog in which the user edits a hyperlink's URL and the text it shows
// ("Edit URL") or enters a new one ("Insert URL"). Between the two fields a row of buttons fills
// the text from the URL: "All" (Ctrl+A) the whole URL, "Host" (Ctrl+H) its host, "Base Name"
// (Ctrl+B) the file name without its extension, "Full Name" (Ctrl+F) the file name with it. The
// four keys act anywhere in the dialog, also while a field has the focus.
//
// The dialog owns its widgets (Qt parent-child). edit() changes the given strings only when OK is
// pressed. GUI thread only.

#include <QDialog>

class QLineEdit;

namespace Oln {

class EditUrlDlg : public QDialog
{
    Q_OBJECT
public:
    // Edit shows the title "Edit URL", Insert the title "Insert URL"; the dialog is the same.
    enum Mode { Edit, Insert };
    explicit EditUrlDlg(QWidget* parent = nullptr, Mode mode = Edit);

    // Shows url and text and runs the dialog modally. On OK both are replaced by the fields'
    // contents and the result is true; on Cancel both are unchanged and the result is false.
    bool edit(QString& url, QString& text);

    // What the Copy buttons take from a URL string. fileNameOf() is the part after the last "/" or
    // "\" of the string as written; baseNameOf() is that name without its last extension.
    static QString hostOf(const QString& url);
    static QString fileNameOf(const QString& url);
    static QString baseNameOf(const QString& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCopyAll();
    void onCopyHost();
    void onCopyBaseName();
    void onCopyFullName();

    QLineEdit* d_url;  // owned (Qt parent)
    QLineEdit* d_text; // owned (Qt parent)
};

} // namespace Oln

#endif // OLN_EDITURLDLG_H
