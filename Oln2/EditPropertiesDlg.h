#ifndef OLN_EDITPROPERTIESDLG_H
#define OLN_EDITPROPERTIESDLG_H

// EditPropertiesDlg is the modal dialog "Item Properties": it shows an item's custom ID (editable
// unless the dialog is read-only), its internal ID, for an alias the item it points to, and when
// the item was created and last modified.
//
// The dialog owns its widgets (Qt parent-child). edit() writes to the item's transaction and
// commits it when OK is pressed in a writable dialog; a failed commit is rolled back and its
// exception propagates. GUI thread only.

#include <QDialog>
#include <Udb/Obj.h>

class QLabel;
class QLineEdit;

namespace Oln {

class EditPropertiesDlg : public QDialog
{
    Q_OBJECT
public:
    // With readOnly the custom ID cannot be edited and edit() never writes.
    explicit EditPropertiesDlg(QWidget* parent = nullptr, bool readOnly = false);

    // Shows the item's properties and runs the dialog modally. When OK is pressed and the dialog is
    // writable, the trimmed custom ID is stored (a blank one as the empty text), the modification
    // time becomes now, the transaction is committed and the result is true. Otherwise nothing is
    // written and the result is false; a null item gives false without showing the dialog.
    bool edit(const Udb::Obj& item);

private:
    QLineEdit* d_altId;   // owned (Qt parent)
    QLabel* d_id;         // owned (Qt parent)
    QLabel* d_alias;      // owned (Qt parent)
    QLabel* d_createdOn;  // owned (Qt parent)
    QLabel* d_modifiedOn; // owned (Qt parent)
};

} // namespace Oln

#endif // OLN_EDITPROPERTIESDLG_H
