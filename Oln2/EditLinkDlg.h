#ifndef OLN_EDITLINKDLG_H
#define OLN_EDITLINKDLG_H

// EditLinkDlg is the modal dialog "Edit Link Attributes" in which the user chooses how a link in an
// item's text shows its target: icon, ID, title or text, paragraph number or ID, context and, with
// the context, the item's own text, and the length the shown text is elided to.
//
// The dialog owns its widgets (Qt parent-child). edit() changes the given record only when OK is
// pressed; it never touches the repository. GUI thread only.

#include <Oln2/Link.h>
#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace Oln {

class EditLinkDlg : public QDialog
{
    Q_OBJECT
public:
    explicit EditLinkDlg(QWidget* parent = nullptr);

    // Shows the seven display attributes of link and runs the dialog modally. On OK the icon, id,
    // name, panr, home, subn and elid fields are written back (oid and db are left as they are) and
    // the result is true; on Cancel link is unchanged and the result is false. isItem tells whether
    // the target is an outline item; both kinds offer the same attributes.
    bool edit(Link& link, bool isItem);

private:
    QCheckBox* d_icon; // owned (Qt parent)
    QCheckBox* d_id;   // owned (Qt parent)
    QCheckBox* d_name; // owned (Qt parent)
    QCheckBox* d_panr; // owned (Qt parent)
    QCheckBox* d_home; // owned (Qt parent)
    QCheckBox* d_subn; // owned (Qt parent); enabled only while d_home is checked
    QSpinBox* d_elid;  // owned (Qt parent)
};

} // namespace Oln

#endif // OLN_EDITLINKDLG_H
