/*
 * Connects an outline tree with its in-place text editor and the clipboard, and carries out the
 * editing commands. A command slot works out whether it can run, passes that to prepare, and acts
 * only when prepare returns false. Shortcuts arrive through keyPressEvent and share copy and paste
 * with the slots. An activated hyperlink goes through followUrl, which may ask the user, to
 * openUrl, which picks the handler. Helpers such as hasAttr and insertText use the editor
 * unchecked, so their callers must first make sure that an edit is open.
 */
#include "OutlineCtrl.h"
#include <Gui2/UiFunction.h>
#include <Oln2/EditUrlDlg.h>
#include <Oln2/OutlineDeleg.h>
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineTree.h>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrlQuery>
#include <Stream/DataReader.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/Styles.h>
#include <Txt/TextCtrl.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextInStream.h>
#include <Txt/TextMimeData.h>
#include <Txt/TextView.h>

namespace Oln {

namespace {

// Clipboard types that canPaste accepts besides the rich text and the standard formats.
const char* const s_refsMime = "application/udb/object-refs";
const char* const s_itemsMime = "application/knotweave/items";

bool startsLikeUrl(const QString& text)
{
    // Only a prefix test: "httpfoo" passes as well, which is why the plain-text paste and
    // editOrInsertUrl also have QUrl parse the text.
    return text.startsWith(QLatin1String("http")) || text.startsWith(QLatin1String("ftp"));
}

} // namespace

OutlineCtrl::OutlineCtrl(OutlineTree* tree, Txt::LinkRendererInterface* renderer)
    : Gui2::Controller(tree), d_tree(tree), d_renderer(renderer)
{
    d_deleg = new OutlineDeleg(tree, Txt::Styles::inst(), renderer);
    // A Qt view does not take ownership of its delegate, so replacing it later does not delete
    // this one; the destructor has to.
    tree->setItemDelegate(d_deleg);
    // The tree deletes its children in order: the delegate (which ends the edit with our
    // renderer) must go before us, so we move behind it.
    setParent(nullptr);
    setParent(tree);
    connect(d_deleg->getEditCtrl(), &Txt::TextCtrl::anchorActivated, this, &OutlineCtrl::followUrl);
}

OutlineCtrl::~OutlineCtrl()
{
    // The delegate draws with our renderer: it must not outlive it. While the tree is being
    // destroyed the delegate is gone already (see the constructor); otherwise the tree lives on
    // with a plain delegate.
    if (d_deleg) {
        try {
            d_deleg->closeEdit();
        } catch (...) {
            // A destructor cannot report; the delegate has warned.
        }
        // Replaced only while it is still ours; a delegate set by someone else in the meantime
        // stays.
        if (d_tree && d_tree->itemDelegate() == d_deleg) d_tree->setItemDelegate(new QStyledItemDelegate(d_tree));
        delete d_deleg.data();
    }
}

// Goes through the tree while there is one, otherwise straight to the delegate. The result is read
// back from the delegate afterwards, so false means that the edit is still open and the caller
// must not carry on as if it had ended.
bool OutlineCtrl::closeEdit()
{
    if (!d_deleg || !d_deleg->isEditing()) return true;
    if (d_tree)
        d_tree->closeEdit();
    else
        d_deleg->closeEdit();
    return !d_deleg->isEditing();
}

bool OutlineCtrl::isEditing() const
{
    return d_deleg && d_deleg->isEditing();
}

bool OutlineCtrl::isReadOnly() const
{
    // Without a delegate the outline counts as read-only, which keeps cut and paste disabled.
    return !d_deleg || d_deleg->isReadOnly();
}

Txt::TextView* OutlineCtrl::editor() const
{
    return d_deleg ? d_deleg->getEditor() : nullptr;
}

Txt::TextCtrl* OutlineCtrl::editCtrl() const
{
    return d_deleg ? d_deleg->getEditCtrl() : nullptr;
}

// The common condition of the commands that change or format text: an open edit, not of a title,
// in a writable editor that allows formatting. isEditing has to be tested first, because the
// delegate and the editor are used unchecked after it.
bool OutlineCtrl::isEditableText() const
{
    if (!isEditing() || d_deleg->isTitle()) return false;
    const Txt::TextView* v = editor();
    return !v->isReadOnly() && !v->isNoFormatting();
}

// A command slot is also called just to report its state. In that phase the current UiFunction
// receives the state, and true tells the slot to return without acting. False means that the
// command is to be carried out, which includes a direct call with no UiFunction around.
bool OutlineCtrl::prepare(bool enabled)
{
    Gui2::UiFunction* f = Gui2::UiFunction::me();
    if (f == nullptr || !Gui2::UiFunction::isPreparing()) return false;
    f->setEnabled(enabled);
    return true;
}

// The variant for toggles such as bold, which show a check mark as well.
bool OutlineCtrl::prepare(bool enabled, bool checked)
{
    Gui2::UiFunction* f = Gui2::UiFunction::me();
    if (f == nullptr || !Gui2::UiFunction::isPreparing()) return false;
    f->setCheckable(true);
    f->setChecked(checked);
    f->setEnabled(enabled);
    return true;
}

QString OutlineCtrl::timestampText(const QDateTime& when)
{
    // Without an AM/PM marker, hh counts to 24: a quarter past two in the afternoon reads 14:15.
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString OutlineCtrl::dateText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd"));
}

// Decides which links followUrl opens without asking. Any scheme but these four gives false, and
// so does a relative address, which has no scheme at all.
bool OutlineCtrl::isSafeUrl(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp") ||
           s == QLatin1String("mailto");
}

void OutlineCtrl::onCurrentChanged(const QModelIndex& current, const QModelIndex&)
{
    // An invalid index returns an empty QVariant, which converts to 0, so no signal goes out when
    // there is no current row.
    const quint64 oid = current.data(OutlineMdl::OidRole).toULongLong();
    if (oid != 0) emit sigCurrentChanged(oid);
}

void OutlineCtrl::followUrl(const QByteArray& link, bool isUrl)
{
    // Only hyperlinks are followed here; the activation of an item link is ignored.
    if (!isUrl) return;
    const QUrl url = QUrl::fromEncoded(link);
    if (url.isEmpty()) return;
    if (!isSafeUrl(url)) {
        // Anything but a web page or a mail address may start a program: the user decides.
        QMessageBox box(QMessageBox::Warning, tr("Open Link"),
                        tr("This link does not point to a web page or a mail address; opening it may start a "
                           "program:\n\n%1\n\nDo you want to open it?")
                            .arg(url.toDisplayString()),
                        QMessageBox::Yes | QMessageBox::No, d_tree ? d_tree->window() : nullptr);
        // Pressing Enter without reading the question must not open the link.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) return;
    }
    openUrl(url);
}

void OutlineCtrl::openUrl(const QUrl& url)
{
    // The first handler found wins: the installed d_opener, then whatever is connected to
    // sigUrlActivated, and the desktop only when neither is there. Connecting to the signal
    // therefore replaces the desktop's action instead of adding to it.
    if (d_opener) {
        d_opener(url);
        return;
    }
    if (isSignalConnected(QMetaMethod::fromSignal(&OutlineCtrl::sigUrlActivated)))
        emit sigUrlActivated(url);
    else
        QDesktopServices::openUrl(url);
}

void OutlineCtrl::textChanged()
{
    if (Txt::TextView* v = editor()) v->updateAll();
}

bool OutlineCtrl::hasAttr(CharAttr attr) const
{
    // The editor is used without a test, so this may be called only during an edit.
    const Txt::TextCursor& cur = editor()->textCursor();
    switch (attr) {
    case Bold:
        return cur.isBold();
    case Underline:
        return cur.isUnderline();
    case Italic:
        return cur.isItalic();
    case Strike:
        return cur.isStrikeOut();
    case Super:
        return cur.isSuper();
    case Sub:
        return cur.isSub();
    case Fixed:
        return cur.isFixed();
    }
    return false;
}

void OutlineCtrl::formatCommand(CharAttr attr)
{
    const bool ok = isEditableText();
    // The && keeps hasAttr from being called when there is no editor to ask.
    if (prepare(ok, ok && hasAttr(attr))) return;
    if (!ok) return;
    Txt::TextCursor& cur = editor()->textCursor();
    // The state read at the cursor sets the direction: where it is bold already, the command turns
    // bold off.
    const bool on = !hasAttr(attr);
    switch (attr) {
    case Bold:
        cur.setBold(on);
        break;
    case Underline:
        cur.setUnderline(on);
        break;
    case Italic:
        cur.setItalic(on);
        break;
    case Strike:
        cur.setStrikeOut(on);
        break;
    case Super:
        cur.setSuper(on);
        break;
    case Sub:
        cur.setSub(on);
        break;
    case Fixed:
        cur.setFixed(on);
        break;
    }
    textChanged();
}

void OutlineCtrl::onBold()
{
    formatCommand(Bold);
}

void OutlineCtrl::onUnderline()
{
    formatCommand(Underline);
}

void OutlineCtrl::onItalic()
{
    formatCommand(Italic);
}

void OutlineCtrl::onStrike()
{
    formatCommand(Strike);
}

void OutlineCtrl::onSuper()
{
    formatCommand(Super);
}

void OutlineCtrl::onSub()
{
    formatCommand(Sub);
}

void OutlineCtrl::onFixed()
{
    formatCommand(Fixed);
}

void OutlineCtrl::onCopy()
{
    const bool rows = d_tree && d_tree->selectionModel() && d_tree->selectionModel()->hasSelection();
    // Either selected text in an open editor or selected rows in the tree enable the command.
    const bool ok = (isEditing() && editor()->textCursor().hasSelection()) || rows;
    if (prepare(ok)) return;
    // The condition is tested again because the slot can also be called directly, without its
    // enabled state having been looked at.
    if (ok) copy(false);
}

void OutlineCtrl::onCut()
{
    const bool rows = d_tree && d_tree->selectionModel() && d_tree->selectionModel()->hasSelection();
    // Cutting changes the source, so selected text needs a writable editor and selected rows a
    // writable outline.
    const bool ok =
        (isEditing() && editor()->textCursor().hasSelection() && !editor()->isReadOnly()) || (!isReadOnly() && rows);
    if (prepare(ok)) return;
    if (ok) copy(true);
}

bool OutlineCtrl::canPasteNow() const
{
    // While editing the clipboard goes into the text, which must be writable.
    return !isReadOnly() && (!isEditing() || !editor()->isReadOnly()) &&
           canPaste(QApplication::clipboard()->mimeData());
}

void OutlineCtrl::onPaste()
{
    const bool ok = canPasteNow();
    if (prepare(ok)) return;
    if (ok) paste(false);
}

void OutlineCtrl::onSave()
{
    const bool ok = isEditableText();
    if (prepare(ok)) return;
    if (ok) d_deleg->commitEdit();
}

// For callers that have checked isEditableText; the editor is used without a test.
void OutlineCtrl::insertText(const QString& text)
{
    editor()->textCursor().insertText(text);
    textChanged();
}

void OutlineCtrl::onTimestamp()
{
    const bool ok = isEditableText();
    if (prepare(ok)) return;
    if (ok) insertText(timestampText(QDateTime::currentDateTime()));
}

void OutlineCtrl::onInsertDate()
{
    const bool ok = isEditableText();
    if (prepare(ok)) return;
    if (ok) insertText(dateText(QDateTime::currentDateTime()));
}

void OutlineCtrl::onInsertUrl()
{
    // On a hyperlink the command edits that link, on a selection it turns the selected text into
    // one. With neither there is nothing to work on.
    const bool ok = isEditableText() && (editor()->textCursor().isUrl() || editor()->textCursor().hasSelection());
    if (prepare(ok)) return;
    if (ok) editOrInsertUrl();
}

void OutlineCtrl::onEditUrl()
{
    // cur is null unless text can be edited, and ok includes that test, so the code guarded by ok
    // can use cur without another one.
    const Txt::TextCursor* cur = isEditableText() ? &editor()->textCursor() : nullptr;
    const bool ok = cur != nullptr && (cur->isUrl() || cur->isLink() || cur->hasSelection());
    if (prepare(ok)) return;
    // Without a repository an item link has no attributes to edit here.
    if (ok && !cur->isLink()) editOrInsertUrl();
}

void OutlineCtrl::onOpenUrl()
{
    const Txt::TextCursor* cur = isEditing() ? &editor()->textCursor() : nullptr;
    const bool ok = cur != nullptr && ((cur->isUrl() && !cur->getUrl().isEmpty()) || cur->isLink());
    if (prepare(ok)) return;
    // The constructor connected the edit controller's anchorActivated signal to followUrl, which
    // is where hyperlinks are handled.
    if (ok) editCtrl()->activateLink();
}

void OutlineCtrl::onCopyUrl()
{
    const Txt::TextCursor* cur = isEditing() ? &editor()->textCursor() : nullptr;
    const bool ok = cur != nullptr && cur->isUrl() && !cur->getUrl().isEmpty();
    if (prepare(ok)) return;
    if (!ok) return;
    const QUrl url = QUrl::fromEncoded(cur->getUrl());
    QMimeData* data = new QMimeData();
    // The address is offered as a URL and as text, so that programs which read only one of the two
    // can paste it. Pasted back here, it takes the hasUrls branch of pasteIntoText.
    data->setUrls({url});
    data->setText(url.toString());
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void OutlineCtrl::onStripWhitespace()
{
    const bool ok = isEditableText();
    if (prepare(ok)) return;
    if (!ok) return;
    editor()->textCursor().stripWhitespace();
    textChanged();
}

void OutlineCtrl::onFollowAnchor()
{
    const bool ok = isEditing() && editor()->textCursor().charFormat().isAnchor();
    if (prepare(ok)) return;
    if (ok) editCtrl()->activateLink();
}

void OutlineCtrl::onUndo()
{
    // This covers the text document of the open edit only; changes to the tree's rows are not part
    // of it.
    const bool ok = isEditing() && !editor()->isReadOnly() && editor()->document()->isUndoAvailable();
    if (prepare(ok)) return;
    if (ok) editor()->undo();
}

void OutlineCtrl::onRedo()
{
    const bool ok = isEditing() && !editor()->isReadOnly() && editor()->document()->isRedoAvailable();
    if (prepare(ok)) return;
    if (ok) editor()->redo();
}

bool OutlineCtrl::keyPressEvent(QKeyEvent* e)
{
    // Copy, cut and paste stand before the isEditing test below because they judge for themselves
    // whether they apply; copy returns false when no edit is open.
    if (e->matches(QKeySequence::Copy)) return copy(false);
    if (e->matches(QKeySequence::Cut)) return copy(true);
    if (e->matches(QKeySequence::Paste)) {
        if (!canPasteNow()) return false;
        paste(false);
        return true;
    }
    if (!isEditing()) return false;
    Txt::TextView* v = editor();
    if (e->matches(QKeySequence::Undo)) {
        // In a read-only editor nothing is undone, but the key still counts as handled; redo does
        // the same.
        if (!v->isReadOnly()) v->undo();
        return true;
    }
    if (e->matches(QKeySequence::Redo)) {
        if (!v->isReadOnly()) v->redo();
        return true;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        v->selectAll();
        return true;
    }
    return false;
}

bool OutlineCtrl::canPaste(const QMimeData* data) const
{
    // Looks at the formats offered, not at their content, so pasteIntoText must still cope with an
    // image or a stream that turns out to be unreadable.
    if (data == nullptr) return false;
    return data->hasFormat(QString::fromLatin1(Txt::TextMimeData::BmlMimeType)) || data->hasText() || data->hasHtml() ||
           data->hasImage() || data->hasUrls() || data->hasFormat(QString::fromLatin1(s_itemsMime)) ||
           data->hasFormat(QString::fromLatin1(s_refsMime));
}

bool OutlineCtrl::copy(bool cut)
{
    if (!isEditing()) return false;
    Txt::TextView* v = editor();
    // Copying has to come first, since the removal below takes the selected text away. In a
    // read-only editor a cut only copies, and still returns true.
    v->copy();
    if (cut && !v->isReadOnly() && v->textCursor().hasSelection()) {
        v->textCursor().removeSelectedText();
        textChanged();
    }
    return true;
}

void OutlineCtrl::paste(bool special)
{
    if (isEditing()) pasteIntoText(QApplication::clipboard()->mimeData(), special);
}

bool OutlineCtrl::pasteRefsIntoText(const QMimeData*, Txt::TextCursor&)
{
    // No references are inserted here. False sends pasteIntoText on to the next format; true would
    // end the paste after a redraw.
    return false;
}

// Takes the first usable format in a fixed order: rich text, references, image, URLs, HTML, plain
// text. One copy often offers several of them, and testing plain text earlier would lose the
// richer forms. With special set, rich text and HTML are inserted as plain text.
void OutlineCtrl::pasteIntoText(const QMimeData* data, bool special)
{
    Txt::TextView* v = editor();
    if (data == nullptr || !isEditing() || v->isReadOnly()) return;
    Txt::TextCursor& cur = v->textCursor();
    Txt::Styles* styles = v->styles();

    const QString bmlMime = QString::fromLatin1(Txt::TextMimeData::BmlMimeType);
    if (data->hasFormat(bmlMime)) {
        const QByteArray bml = data->data(bmlMime);
        // The stream is read into a scratch document first, so a damaged one inserts nothing.
        QTextDocument scratch;
        Txt::TextCursor sc(&scratch, styles);
        Txt::TextInStream check(styles, d_renderer.get());
        Stream::DataReader in1(bml);
        if (!check.readFrom(in1, sc)) {
            qWarning() << "OutlineCtrl: cannot paste rich text:" << check.getError();
            // A damaged stream ends the paste; the other formats on the clipboard are not tried.
            return;
        }
        if (special) {
            // The scratch document already holds the decoded text, so nothing has to be read a
            // second time.
            cur.insertText(scratch.toPlainText());
        } else {
            // The check has used up the first data reader, so the real insertion starts again from
            // the beginning of the bytes.
            Txt::TextInStream reader(styles, d_renderer.get());
            Stream::DataReader in2(bml);
            // The edit block makes the whole paste a single undo step.
            cur.beginEditBlock();
            reader.readFrom(in2, cur, true);
            cur.endEditBlock();
        }
        textChanged();
        return;
    }
    if (pasteRefsIntoText(data, cur)) {
        textChanged();
        return;
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        // Image data that cannot be converted gives a null image, and the formats below get their
        // turn.
        if (!image.isNull()) {
            cur.insertImage(QVariant(image));
            textChanged();
            return;
        }
    }
    if (data->hasUrls()) {
        const QString text = data->text().trimmed();
        // Text that starts like a web address is preferred to the URL list and inserted as one
        // link. Otherwise each URL of the list becomes a link of its own, with a blank between
        // them.
        if (data->hasText() && startsLikeUrl(text)) {
            cur.insertUrl(text, QString());
        } else {
            bool first = true;
            for (QUrl url : data->urls()) {
                if (!first) cur.insertText(QStringLiteral(" "));
                first = false;
                QString label;
                if (url.scheme() == QLatin1String("xoid")) {
                    QUrlQuery q;
                    // The query is split while still encoded and each value is decoded afterwards,
                    // so an encoded semicolon inside a title does not cut it short.
                    q.setQueryDelimiters('=', ';');
                    q.setQuery(url.query(QUrl::FullyEncoded));
                    const QString id = q.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
                    const QString txt = q.queryItemValue(QStringLiteral("txt"), QUrl::FullyDecoded);
                    // The query "id=K12;txt=Plan" gives the label "K12 Plan". If one of the two is
                    // missing, the other stands alone without a blank.
                    label = id.isEmpty() ? txt : (txt.isEmpty() ? id : id + QLatin1Char(' ') + txt);
                    // The query has served its purpose as the label and is dropped, so the
                    // inserted address names only the object.
                    url.setQuery(QString());
                }
                cur.insertUrl(url.toString(QUrl::FullyEncoded), label);
            }
        }
        textChanged();
        return;
    }
    if (data->hasHtml()) {
        const QString html = data->html();
        if (special) {
            QTextDocument scratch;
            Txt::TextHtmlImporter(&scratch, html, Txt::TextHtmlImporter::ImportToDocument).import();
            // simplified folds line breaks and runs of blanks into single blanks, so the text
            // arrives as one line.
            cur.insertText(scratch.toPlainText().simplified());
            textChanged();
        } else {
            d_deleg->insertHtml(html);
        }
        return;
    }
    if (data->hasText()) {
        const QString text = data->text();
        // StrictMode rejects blanks, so a sentence that begins with "http" stays text. The word
        // "http" alone does parse, but it has no scheme and stays text too.
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        if (startsLikeUrl(text) && url.isValid() && !url.scheme().isEmpty())
            cur.insertUrl(text.trimmed(), QString());
        else
            cur.insertText(text);
        textChanged();
    }
}

// Selects the whole binary or URL link at the cursor: the one holding the character before the
// cursor (or, at a selection, before its start), else the one after it. False when there is none.
bool OutlineCtrl::selectLink(QTextCursor& cur)
{
    const int pos = cur.hasSelection() ? cur.selectionStart() : cur.position();
    const QTextBlock b = cur.document()->findBlock(pos);
    if (!b.isValid()) return false;
    // Qt splits a block into fragments wherever the format changes, so a link with one bold word
    // consists of several. The list lets the search move to the neighbours on both sides.
    QList<QTextFragment> frags;
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) frags.append(it.fragment());
    int idx = -1;
    // For a link at positions 5 to 9, a cursor at 10 finds it through the first probe (9) and a
    // cursor at 5 through the second. Between two adjoining links the left one wins.
    for (int probe : {pos - 1, pos}) {
        for (int i = 0; i < frags.size() && idx < 0; i++)
            if (frags[i].contains(probe) && Txt::isLinkAnchor(frags[i].charFormat())) idx = i;
        if (idx >= 0) break;
    }
    if (idx < 0) return false;
    const QTextCharFormat fmt = frags[idx].charFormat();
    int first = idx, last = idx;
    // Without a link id nothing shows which fragments belong together, so only the one that was
    // hit is selected.
    if (fmt.hasProperty(Txt::LinkIdProperty)) {
        const QVariant id = fmt.property(Txt::LinkIdProperty);
        // Neighbours join only if their id is equal, which keeps adjoining links with different
        // ids apart. A fragment without the property returns an invalid QVariant and ends the run.
        auto same = [&](int i) { return frags[i].charFormat().property(Txt::LinkIdProperty) == id; };
        while (first > 0 && same(first - 1))
            first--;
        while (last + 1 < frags.size() && same(last + 1))
            last++;
    }
    // The anchor goes to the start of the link and the position behind its last character.
    cur.setPosition(frags[first].position());
    cur.setPosition(frags[last].position() + frags[last].length(), QTextCursor::KeepAnchor);
    return true;
}

void OutlineCtrl::editOrInsertUrl()
{
    Txt::TextCursor& cur = editor()->textCursor();
    QString url;
    QString text;
    // A copy of the cursor, so finding the extent of the link does not move the user's cursor, and
    // cancelling the dialog leaves it where it was.
    QTextCursor range(cur);
    const bool onUrl = cur.isUrl() && selectLink(range);
    if (onUrl) {
        url = QUrl::fromEncoded(cur.getUrl()).toString();
        text = range.selectedText();
    } else {
        text = cur.selectedText();
        // Selected text that reads as a web address is offered as the URL as well as the label.
        const QUrl typed(text.trimmed(), QUrl::StrictMode);
        if (startsLikeUrl(text.trimmed()) && typed.isValid()) url = text.trimmed();
    }
    EditUrlDlg dlg(d_tree ? d_tree->window() : nullptr, onUrl ? EditUrlDlg::Edit : EditUrlDlg::Insert);
    // An empty URL counts as cancelling. Up to this point the document has not been touched.
    if (!dlg.edit(url, text) || url.trimmed().isEmpty()) return;
    if (onUrl) {
        // The real cursor is now stretched over the whole old link, so that removeSelectedText
        // takes all of it and not just the user's own selection.
        cur.setPosition(range.anchor());
        cur.setPosition(range.position(), QTextCursor::KeepAnchor);
    }
    // One undo step: the selection (or the old hyperlink) goes, the new hyperlink comes.
    cur.beginEditBlock();
    cur.removeSelectedText();
    cur.insertUrl(url.trimmed(), text);
    cur.endEditBlock();
    textChanged();
}

} // namespace Oln
