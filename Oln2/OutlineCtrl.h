#ifndef OLN_OUTLINECTRL_H
#define OLN_OUTLINECTRL_H

// OutlineCtrl is the base of the outline controllers. It creates the item delegate of one
// OutlineTree, reports the current item, and carries the commands on the text of the item being
// edited in place: character formatting, dates, URLs and links, copy, cut and paste, undo and
// redo. OutlineUdbCtrl adds the structural commands on items of a repository.
//
// Every command slot works in the two modes of the command framework: while its UiFunction is
// being prepared it only sets that function's enabled (and, for toggles, checked) state; when run
// it checks the same condition again and acts, or does nothing when the condition fails.
//
// URLs found in texts are opened only when they are safe: http, https, ftp and mailto URLs go
// straight to the opener; every other scheme ("file:" included) is shown in a question first, so
// a pasted or imported text can never run a program by a single click.
//
// Ownership: the controller is a child of its tree (Gui2::Controller) and owns the link renderer
// it is given. It creates the delegate as a child of the tree and installs it there; when the
// controller goes first, it ends the edit and removes its delegate from the tree. GUI thread only.

#include <Gui2/Controller.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineTree.h>
#include <QModelIndex>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QDateTime;
class QMimeData;
class QTextCursor;

namespace Txt {
class LinkRendererInterface;
class TextCursor;
class TextView;
class TextCtrl;
} // namespace Txt

namespace Oln {

class OutlineCtrl : public Gui2::Controller
{
    Q_OBJECT
public:
    // Where approved URLs go. Without an opener they are emitted with sigUrlActivated() when
    // something is connected to it, else handed to QDesktopServices.
    typedef std::function<void(const QUrl&)> UrlOpener;

    // Creates the delegate for `tree` (required) with the shared styles and `renderer` (owned,
    // may be null) and installs it on the tree.
    OutlineCtrl(OutlineTree* tree, Txt::LinkRendererInterface* renderer);
    ~OutlineCtrl() override;

    OutlineTree* getTree() const { return d_tree; }
    // The delegate (null once the tree destroyed it).
    OutlineDeleg* getDeleg() const { return d_deleg; }
    Txt::LinkRendererInterface* getRenderer() const { return d_renderer.get(); }

    // Ends the in-place edit; the text is written back first. False when writing failed (the
    // edit then stays open with its text).
    bool closeEdit();
    // The hook a tab, dock or window calls before it closes or shows something else: ends the
    // edit. False when the typed text could not be stored (the caller may warn and stay open).
    bool prepareClose() { return closeEdit(); }

    // Replaces the opener of approved URLs (tests install one that only records).
    void setUrlOpener(const UrlOpener& opener) { d_opener = opener; }

    // True when data holds anything paste() can use.
    virtual bool canPaste(const QMimeData* data) const;
    // While editing the text view copies (cut also removes a writable selection); otherwise the
    // base controller copies nothing. Returns whether anything was done.
    virtual bool copy(bool cut);
    // While editing, the clipboard goes into the edited text (pasteIntoText); otherwise nothing.
    virtual void paste(bool special);

    // The text of the timestamp and date commands for a moment.
    static QString timestampText(const QDateTime& when);
    static QString dateText(const QDateTime& when);
    // True for the schemes opened without asking: http, https, ftp, mailto.
    static bool isSafeUrl(const QUrl& url);

signals:
    void sigCurrentChanged(quint64 oid);
    void sigUrlActivated(const QUrl& url);

public slots:
    void onCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    // Only for URLs (isUrl): opens the decoded URL, asking first unless it is safe.
    void followUrl(const QByteArray& link, bool isUrl);

    void onBold();
    void onUnderline();
    void onItalic();
    void onStrike();
    void onSuper();
    void onSub();
    void onFixed();
    void onCopy();
    void onCut();
    void onPaste();
    void onSave();
    void onTimestamp();
    void onInsertDate();
    void onInsertUrl();
    virtual void onEditUrl();
    virtual void onOpenUrl();
    void onCopyUrl();
    void onStripWhitespace();
    void onFollowAnchor();
    void onUndo();
    void onRedo();

protected:
    bool keyPressEvent(QKeyEvent* e) override;

    // An item is being edited.
    bool isEditing() const;
    // The edited text can be changed and formatted: editing, not a title, a writable view that
    // allows formatting.
    bool isEditableText() const;
    // The clipboard can be pasted now: something usable, not read-only, a writable text while
    // editing.
    bool canPasteNow() const;
    // Nothing may be changed through the delegate (its flag, or the outline is locked).
    bool isReadOnly() const;
    // The text view of the delegate (null without delegate).
    Txt::TextView* editor() const;
    Txt::TextCtrl* editCtrl() const;
    // Sets the state of the function being prepared and returns true while preparing; the
    // command slot then returns.
    static bool prepare(bool enabled);
    static bool prepare(bool enabled, bool checked);

    // The clipboard into the edited text, the first kind that applies: rich text, object
    // references of this repository as links, an image, URLs, HTML, plain text.
    void pasteIntoText(const QMimeData* data, bool special);
    // Inserts links for the object references; false when data holds none of this repository.
    // The base class knows no repository.
    virtual bool pasteRefsIntoText(const QMimeData* data, Txt::TextCursor& cursor);
    // Opens the URL dialog on the hyperlink at the cursor, or the "Insert URL" dialog for the
    // selection.
    void editOrInsertUrl();
    // Selects the whole binary or URL link at the cursor: the one holding the character before
    // the cursor (or before the selection's start), else the one after it. False when none.
    static bool selectLink(QTextCursor& cursor);
    // Inserts a fixed text at the cursor of an editable text.
    void insertText(const QString& text);
    // Hands an approved URL to the opener.
    void openUrl(const QUrl& url);
    // Repaints the edited text after a command changed it.
    void textChanged();

private:
    enum CharAttr { Bold, Underline, Italic, Strike, Super, Sub, Fixed };
    // The attribute at the cursor of the edited text.
    bool hasAttr(CharAttr attr) const;
    // The formatting command of one attribute: checked when the cursor has it; toggles it.
    void formatCommand(CharAttr attr);

    QPointer<OutlineTree> d_tree;                           // not owned (our parent)
    QPointer<OutlineDeleg> d_deleg;                         // not owned (child of the tree)
    std::unique_ptr<Txt::LinkRendererInterface> d_renderer; // owned, may be null
    UrlOpener d_opener;
};

} // namespace Oln

#endif // OLN_OUTLINECTRL_H
