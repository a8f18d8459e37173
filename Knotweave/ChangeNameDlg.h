#ifndef OLN_CHANGENAMEDLG_H
#define OLN_CHANGENAMEDLG_H

// ChangeNameDlg is the modal dialog in which the user names a new outline or edits the name, the ID
// and the valid date and time of an existing one; it also shows when the outline was created and
// last modified. Its title is "Document Properties" unless the caller sets another one.
//
// The dialog owns its widgets (Qt parent-child). edit() writes into the outline's transaction but
// never commits or rolls back: that is the caller's business. OK is enabled only while the time
// field holds a time of the form "h:mm". GUI thread only.

#include <QDate>
#include <QDialog>
#include <QTime>
#include <Udb/Obj.h>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Oln {

class ChangeNameDlg : public QDialog
{
    Q_OBJECT
public:
    explicit ChangeNameDlg(QWidget* parent = nullptr);

    // Fills the dialog from the outline and runs it modally. On OK the name and ID are stored as
    // string cells, the modification time becomes now and, when the outline had a valid date or the
    // user changed the date or the time, the valid date becomes the fields' date and time; the
    // result is true. On Cancel nothing is written and the result is false.
    bool edit(const Udb::Obj& outline);

    // The time the time field holds in the form "h:mm" (surrounding blanks ignored); an invalid
    // time for any other text.
    static QTime parseTime(const QString& text);

private:
    void onTimeChanged();

    QLineEdit* d_name;      // owned (Qt parent)
    QLineEdit* d_id;        // owned (Qt parent)
    QDateEdit* d_validDate; // owned (Qt parent)
    QLineEdit* d_validTime; // owned (Qt parent)
    QLabel* d_createdOn;    // owned (Qt parent)
    QLabel* d_modifiedOn;   // owned (Qt parent)
    QPushButton* d_ok;      // owned (Qt parent)
};

} // namespace Oln

#endif // OLN_CHANGENAMEDLG_H
