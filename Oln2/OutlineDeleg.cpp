#include "OutlineDeleg.h"
#include <Oln2/OutlineItem.h>
#include <Oln2/OutlineMdl.h>
#include <Oln2/OutlineTree.h>
#include <Oln2/OutlineUdbMdl.h>
#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QDebug>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <Stream/DataReader.h>
#include <Stream/StreamException.h>
#include <Txt/LinkRendererInterface.h>
#include <Txt/Styles.h>
#include <Txt/TextCtrl.h>
#include <Txt/TextCursor.h>
#include <Txt/TextFormats.h>
#include <Txt/TextHtmlExporter.h>
#include <Txt/TextHtmlImporter.h>
#include <Txt/TextInStream.h>
#include <Txt/TextOutStream.h>
#include <Txt/TextView.h>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/Transaction.h>
#include <Udb/UpdateInfo.h>

namespace Oln {

namespace {

// Shows a title in the title font without putting that font into the document: the weight and
// size are layout formats of every paragraph, so the stored text keeps exactly its own formats.
class TitleLook : public QSyntaxHighlighter
{
public:
    TitleLook(QTextDocument* doc, const QFont& font) : QSyntaxHighlighter(doc) { setFont(font); }
    void setFont(const QFont& font)
    {
        d_format = QTextCharFormat();
        d_format.setFontWeight(font.weight());
        d_format.setFontPointSize(font.pointSizeF());
    }

protected:
    void highlightBlock(const QString& text) override { setFormat(0, int(text.size()), d_format); }

private:
    QTextCharFormat d_format;
};

TitleLook* titleLook(const QTextDocument* doc)
{
    return doc->findChild<TitleLook*>(QString(), Qt::FindDirectChildrenOnly);
}

// Leaves room for the ident in front of the first line.
void indentFirstLine(QTextDocument* doc, qreal indent)
{
    if (indent <= 0) return;
    QTextCursor c(doc);
    QTextBlockFormat f;
    f.setTextIndent(indent);
    c.mergeBlockFormat(f);
}

Qt::KeyboardModifiers meaningful(Qt::KeyboardModifiers mods)
{
    return mods & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

// A key that is equal for two text values exactly when they store the same cell.
QByteArray storedKey(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<OutlineMdl::Bml>()) return 'b' + value.value<OutlineMdl::Bml>().d_bml;
    if (value.userType() == qMetaTypeId<OutlineMdl::Html>())
        return 'h' + value.value<OutlineMdl::Html>().d_html.toUtf8();
    return 's' + value.toString().toUtf8();
}

// Hands links on to the delegate's renderer and notes that it did: a caption drawn by the
// renderer names another item and changes with it.
class NotingRenderer : public Txt::LinkRendererInterface
{
public:
    explicit NotingRenderer(Txt::LinkRendererInterface* inner) : d_inner(inner) {}
    bool renderLink(Txt::TextCursor& cursor, const QByteArray& payload) override
    {
        d_used = true;
        return d_inner->renderLink(cursor, payload);
    }
    QString linkToUrl(const QByteArray& payload) override
    {
        d_used = true;
        return d_inner->linkToUrl(payload);
    }
    bool used() const { return d_used; }

private:
    Txt::LinkRendererInterface* d_inner; // not owned
    bool d_used = false;
};

// Names a row: its item's OID where the model has one, else its place in the model.
struct RowKey
{
    quint64 oid = 0;
    quintptr id = 0;
    int row = 0;
    int column = 0;
    bool operator==(const RowKey& o) const { return oid == o.oid && id == o.id && row == o.row && column == o.column; }
};

size_t qHash(const RowKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.oid, k.id, k.row, k.column);
}

RowKey rowKey(const QModelIndex& index)
{
    RowKey k;
    k.oid = index.data(OutlineMdl::OidRole).toULongLong();
    if (k.oid == 0) {
        k.id = index.internalId();
        k.row = index.row();
        k.column = index.column();
    }
    return k;
}

// What a row's layout was made from; equal sources give equal layouts.
struct RowSource
{
    int type = 0; // the display value's type
    QString text; // a string or HTML value
    QByteArray bml;
    QString ident;
    bool title = false;

    bool operator==(const RowSource& o) const
    {
        return type == o.type && title == o.title && bml == o.bml && text == o.text && ident == o.ident;
    }
};

RowSource sourceOf(const QModelIndex& index, bool withIdent)
{
    RowSource src;
    const QVariant text = index.data(Qt::DisplayRole);
    src.type = text.userType();
    if (src.type == qMetaTypeId<OutlineMdl::Bml>())
        src.bml = text.value<OutlineMdl::Bml>().d_bml;
    else if (src.type == qMetaTypeId<OutlineMdl::Html>())
        src.text = text.value<OutlineMdl::Html>().d_html;
    else
        src.text = text.toString();
    src.title = index.data(OutlineMdl::TitleRole).toBool();
    if (withIdent) src.ident = index.data(OutlineMdl::IdentRole).toString();
    return src;
}

// A kept row: its filled document at a text width.
struct RowLayout
{
    RowSource source;
    QTextDocument doc;
    qreal width = -1;
    bool linked = false; // the renderer drew links
};

} // namespace

struct OutlineDeleg::RowCache
{
    // Enough for the rows of several screens; the least recently used go first.
    enum { MaxRows = 1000 };
    QCache<RowKey, RowLayout> rows{MaxRows};
    QHash<RowKey, QPersistentModelIndex> linked; // kept rows whose renderer drew links
    quint64 made = 0;
};

OutlineDeleg::OutlineDeleg(OutlineTree* view, Txt::Styles* styles, Txt::LinkRendererInterface* renderer)
    : QAbstractItemDelegate(view)
    , d_view(view)
    , d_styles(styles != nullptr ? styles : Txt::Styles::inst())
    , d_renderer(renderer)
    , d_rows(new RowCache)
{
    Q_ASSERT_X(view != nullptr, "OutlineDeleg", "view != 0");
    d_text = new Txt::TextView(this, d_styles);
    d_ctrl = new Txt::TextCtrl(this, d_text);
    d_text->setReadOnly(true);
    d_autoSave = new QTimer(this);
    d_autoSave->setObjectName(QStringLiteral("autoSave"));
    d_autoSave->setSingleShot(true);
    connect(d_autoSave, &QTimer::timeout, this, &OutlineDeleg::onAutoSave);
    connect(d_text, &Txt::TextView::textChanged, this, &OutlineDeleg::onTextChanged);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(d_text, &Txt::TextView::invalidate, this, &OutlineDeleg::invalidate);
    connect(d_text, &Txt::TextView::extentChanged, this, &OutlineDeleg::extentChanged);
    connect(d_styles, &Txt::Styles::sigFontStyleChanged, this, &OutlineDeleg::onFontStyleChanged);
    onFontStyleChanged();
}

OutlineDeleg::~OutlineDeleg()
{
    // The view may be half destroyed here: store the text, touch nothing of the view.
    if (isEditing()) writeBack();
}

bool OutlineDeleg::isReadOnly() const
{
    if (d_readOnly) return true;
    const QAbstractItemModel* m = d_view->model();
    return m != nullptr && m->data(QModelIndex(), OutlineMdl::ReadOnlyRole).toBool();
}

void OutlineDeleg::setReadOnly(bool on)
{
    if (d_readOnly == on) return;
    d_readOnly = on;
    readItem();
}

bool OutlineDeleg::isEditable() const
{
    return isEditing() && d_editable;
}

void OutlineDeleg::attachModel(const QAbstractItemModel* model)
{
    if (d_model == model) return;
    if (d_model) disconnect(d_model.data(), nullptr, this, nullptr);
    d_model = const_cast<QAbstractItemModel*>(model);
    if (!d_model) return;
    connect(d_model.data(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &OutlineDeleg::onRowsAboutToBeRemoved);
    connect(d_model.data(), &QAbstractItemModel::rowsRemoved, this, &OutlineDeleg::onRowsRemoved);
    connect(d_model.data(), &QAbstractItemModel::modelAboutToBeReset, this, &OutlineDeleg::onAboutToBeReset);
    connect(d_model.data(), &QAbstractItemModel::modelReset, this, &OutlineDeleg::onRowsRemoved);
    connect(d_model.data(), &QAbstractItemModel::layoutChanged, this, &OutlineDeleg::onLayoutChanged);
    connect(d_model.data(), &QAbstractItemModel::rowsMoved, this, &OutlineDeleg::onLayoutChanged);
    connect(d_model.data(), &QObject::destroyed, this, &OutlineDeleg::onModelDestroyed);
    connect(d_model.data(), &QAbstractItemModel::dataChanged, this, &OutlineDeleg::onModelDataChanged);
    connect(d_model.data(), &QAbstractItemModel::modelReset, this, &OutlineDeleg::onModelReset);
    connect(d_model.data(), &QAbstractItemModel::layoutChanged, this, &OutlineDeleg::clearRowCache);
    clearRowCache();
    watchDatabase();
}

void OutlineDeleg::watchDatabase()
{
    const OutlineUdbMdl* udb = qobject_cast<const OutlineUdbMdl*>(d_model.data());
    Udb::Database* db = udb != nullptr && !udb->getOutline().isNull() ? udb->getOutline().getDb() : nullptr;
    if (db == d_db) return;
    if (d_db) disconnect(d_db.data(), nullptr, this, nullptr);
    d_db = db;
    if (d_db) connect(d_db.data(), &Udb::Database::notify, this, &OutlineDeleg::onDbUpdate);
}

void OutlineDeleg::startEdit(const QModelIndex& index)
{
    if (!index.isValid()) {
        closeEdit();
        return;
    }
    if (isEditing()) {
        if (d_edit.isValid() && QModelIndex(d_edit) == index) return;
        closeEdit();
        if (isEditing()) return; // the text could not be stored: it stays open
    }
    attachModel(index.model());
    d_edit = index;
    d_editOid = index.data(OutlineMdl::OidRole).toULongLong();
    const OutlineUdbMdl* udb = qobject_cast<const OutlineUdbMdl*>(index.model());
    d_txn = udb != nullptr && !udb->getOutline().isNull() ? udb->getOutline().getTxn() : nullptr;
    d_error.clear();
    readItem();
    placeEditor();
    const QRect r = rowRect(index);
    if (r.isValid() && qAbs(r.height() - qRound(d_text->extent())) > 0)
        const_cast<QAbstractItemModel*>(index.model())->setData(index, QVariant(), Qt::SizeHintRole);
    d_view->viewport()->update(rowRect(index));
}

void OutlineDeleg::readItem()
{
    if (!isEditing()) return;
    // What was typed is stored before the editor is refilled.
    if (d_editable && d_text->document()->isModified() && !writeBack()) return;
    if (!d_edit.isValid()) return;
    const QModelIndex index = d_edit;
    // A refill keeps the caret where it was; a new edit starts from the empty document that
    // closeEdit() left, so its caret is at the start.
    const int caret = d_text->textCursor().position();
    d_editable =
        !isReadOnly() && !index.data(OutlineMdl::ReadOnlyRole).toBool() && !index.data(OutlineMdl::AliasRole).toBool();
    QTextDocument* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    d_format = fillDocument(index, doc);
    d_isTitle = index.data(OutlineMdl::TitleRole).toBool();
    d_text->setReadOnly(!d_editable);
    // A new document for every item: undo and redo never reach into another item's text.
    d_text->setDocument(doc);
    delete d_doc;
    d_doc = doc;
    if (caret > 0) setCaret(caret);
    // The text as the item holds it, so that text changed and changed back is not written. A
    // plain string is compared in the form its first write-back gives it (cheap: it holds no
    // images); the format itself stays until something is stored.
    if (d_editable && d_format == PlainFormat) {
        d_stored = storedKey(storedValue());
        d_format = PlainFormat;
    } else {
        d_stored = storedKey(index.data(Qt::EditRole));
    }
    scheduleAutoSave();
    if (d_editable && d_view->hasFocus())
        d_ctrl->focusIn();
    else
        d_ctrl->focusOut();
    d_view->viewport()->update(rowRect(index));
}

void OutlineDeleg::setCaret(int position)
{
    if (!isEditing()) return;
    QTextCursor c(d_text->document());
    c.setPosition(qBound(0, position, d_text->document()->characterCount() - 1));
    d_text->setTextCursor(c);
}

int OutlineDeleg::fillDocument(const QModelIndex& index, QTextDocument* doc) const
{
    return fillDocument(index, doc, d_renderer);
}

int OutlineDeleg::fillDocument(const QModelIndex& index, QTextDocument* doc, Txt::LinkRendererInterface* renderer) const
{
    const bool title = index.data(OutlineMdl::TitleRole).toBool();
    const QVariant text = index.data(Qt::DisplayRole);
    const QFont base = d_styles->getCharFormat(Txt::Paragraph).font();
    const QFont font = title ? d_titleFont : base;

    doc->clear();
    doc->setDefaultFont(font);
    QTextBlockFormat block = d_styles->getBlockFormat(Txt::Paragraph);
    qreal indent = 0;
    if (d_showIds) {
        const QString ident = index.data(OutlineMdl::IdentRole).toString();
        if (!ident.isEmpty() && doc != nullptr) {
            QFont bold = font;
            bold.setWeight(QFont::Bold);
            indent = QFontMetricsF(bold).horizontalAdvance(ident) + 4;
            block.setTextIndent(indent);
        }
    }

    int format = PlainFormat;
    Txt::TextCursor cur(doc, d_styles);
    if (text.userType() == qMetaTypeId<OutlineMdl::Html>()) {
        cur.setBlockFormat(block);
        Txt::TextHtmlImporter imp(cur, text.value<OutlineMdl::Html>().d_html);
        imp.setLinkRenderer(renderer);
        imp.import();
        format = HtmlFormat;
    } else if (text.userType() == qMetaTypeId<OutlineMdl::Bml>()) {
        cur.setBlockFormat(block);
        Stream::DataReader in(text.value<OutlineMdl::Bml>().d_bml);
        Txt::TextInStream reader(d_styles, renderer);
        if (!reader.readFrom(in, cur, false))
            qWarning() << "OutlineDeleg: cannot read the text of item" << index.data(OutlineMdl::OidRole).toULongLong()
                       << reader.getError();
        format = BmlFormat;
    } else {
        cur.setBlockFormat(block);
        cur.setCharFormat(d_styles->getCharFormat(Txt::Paragraph));
        cur.insertText(text.toString());
    }
    indentFirstLine(doc, indent);
    if (title) {
        TitleLook* look = new TitleLook(doc, d_titleFont);
        look->rehighlight();
    }
    return format;
}

const QTextDocument* OutlineDeleg::rowDocument(const QModelIndex& index, int rowWidth) const
{
    if (d_model != index.model()) const_cast<OutlineDeleg*>(this)->attachModel(index.model());
    const RowKey key = rowKey(index);
    const RowSource src = sourceOf(index, d_showIds);
    const qreal width = rowWidth - iconWidth(index) + 1;

    RowLayout* row = d_rows->rows.object(key);
    if (row == nullptr || !(row->source == src)) {
        row = new RowLayout;
        row->source = src;
        // The width is set before the text goes in, so the text is laid out once.
        row->doc.setTextWidth(width);
        if (d_renderer != nullptr) {
            NotingRenderer noting(d_renderer);
            fillDocument(index, &row->doc, &noting);
            row->linked = noting.used();
        } else {
            fillDocument(index, &row->doc, nullptr);
        }
        if (row->doc.textWidth() != width) row->doc.setTextWidth(width);
        row->width = width;
        d_rows->made++;
        if (row->linked)
            d_rows->linked.insert(key, QPersistentModelIndex(index));
        else
            d_rows->linked.remove(key);
        if (!d_rows->rows.insert(key, row)) return nullptr;
        row = d_rows->rows.object(key);
    }
    if (row->width != width) {
        row->doc.setTextWidth(width);
        row->width = width;
    }
    return &row->doc;
}

int OutlineDeleg::cachedRows() const
{
    return int(d_rows->rows.size());
}

quint64 OutlineDeleg::layoutsMade() const
{
    return d_rows->made;
}

void OutlineDeleg::clearRowCache()
{
    d_rows->rows.clear();
    d_rows->linked.clear();
}

void OutlineDeleg::dropRow(const QModelIndex& index)
{
    if (!index.isValid()) return;
    const RowKey key = rowKey(index);
    d_rows->rows.remove(key);
    d_rows->linked.remove(key);
}

void OutlineDeleg::dropRows(const QModelIndex& parent, int first, int last)
{
    const QAbstractItemModel* m = d_model.data();
    if (m == nullptr || d_rows->rows.isEmpty()) return;
    for (int r = first; r <= last; r++) {
        const QModelIndex i = m->index(r, 0, parent);
        if (!i.isValid()) continue;
        dropRow(i);
        // Only the loaded rows have layouts; asking for the count fetches nothing.
        const int n = m->rowCount(i);
        if (n > 0) dropRows(i, 0, n - 1);
    }
}

void OutlineDeleg::onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles)
{
    // A request to measure a row again changes nothing it was laid out from.
    if (roles.size() == 1 && roles.first() == Qt::SizeHintRole) return;
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        clearRowCache();
        return;
    }
    // A row that the view measured again before this slot ran is already laid out anew.
    for (int r = topLeft.row(); r <= bottomRight.row(); r++) {
        const QModelIndex i = topLeft.sibling(r, 0);
        const RowLayout* row = d_rows->rows.object(rowKey(i));
        if (row != nullptr && !(row->source == sourceOf(i, d_showIds))) dropRow(i);
    }
}

void OutlineDeleg::onModelReset()
{
    clearRowCache();
    watchDatabase();
}

void OutlineDeleg::onDbUpdate(const Udb::UpdateInfo& info)
{
    Q_UNUSED(info);
    // Link captions show titles, texts and numbers of other items, which any change may touch.
    if (d_rows->linked.isEmpty()) return;
    const QHash<RowKey, QPersistentModelIndex> linked = std::move(d_rows->linked);
    d_rows->linked.clear();
    for (auto i = linked.cbegin(); i != linked.cend(); ++i) {
        d_rows->rows.remove(i.key());
        // The caption may take another line: the view measures the row again.
        if (i.value().isValid()) emit sizeHintChanged(i.value());
    }
}

QVariant OutlineDeleg::storedValue()
{
    QTextDocument* doc = d_text->document();
    if (d_format == PlainFormat && Txt::TextOutStream::hasRichContent(doc)) d_format = BmlFormat;
    switch (d_format) {
    case BmlFormat:
        return QVariant::fromValue(OutlineMdl::Bml{Txt::TextOutStream::toBml(doc)});
    case HtmlFormat: {
        // Without the outline's renderer, so binary links keep their "binlink:" form.
        Txt::TextHtmlExporter out(doc, true);
        return QVariant::fromValue(OutlineMdl::Html{out.toHtml(QStringLiteral("utf-8"))});
    }
    default:
        return doc->toPlainText();
    }
}

bool OutlineDeleg::store(const QVariant& value)
{
    if (d_model && d_edit.isValid()) {
        QAbstractItemModel* m = const_cast<QAbstractItemModel*>(d_edit.model());
        if (m->setData(d_edit, value, Qt::EditRole)) return true;
    }
    // The row has gone, or the item was locked elsewhere after the text was typed: by OID.
    if (!d_txn) {
        // The repository was closed under the edit: nothing can hold the text any more.
        qWarning() << "OutlineDeleg: the edit of item" << d_editOid
                   << "ended with its repository; its text was dropped";
        return true;
    }
    const Udb::Obj item = OutlineItem::objectOf(d_txn.data(), d_editOid);
    if (!OutlineItem::exists(item)) {
        // Erased elsewhere: nothing can hold the text any more, and nothing is left to store.
        qWarning() << "OutlineDeleg: the edit of item" << d_editOid << "ended with its item; its text was dropped";
        return true;
    }
    if (!OutlineUdbMdl::setItemText(item, value, true)) {
        d_error = tr("the item cannot be written");
        return false;
    }
    return true;
}

bool OutlineDeleg::writeBack()
{
    if (!isEditing() || d_writing) return true;
    QTextDocument* doc = d_text->document();
    if (!d_editable || !doc->isModified()) return true;
    d_writing = true;
    d_error.clear();
    bool ok = false;
    try {
        const QVariant value = storedValue();
        doc->setModified(false);
        ok = store(value);
        if (ok) d_stored = storedKey(value);
    } catch (const Udb::DatabaseException& e) {
        d_error = QStringLiteral("[%1] %2").arg(e.getCode()).arg(e.getMsg());
    } catch (const std::exception& e) {
        d_error = QString::fromUtf8(e.what());
    } catch (...) {
        d_error = tr("unexpected internal exception");
    }
    d_writing = false;
    if (ok) {
        scheduleAutoSave();
        return true;
    }
    // The text stays in the editor, still to be stored.
    if (d_doc == doc || d_text->document() == doc) doc->setModified(true);
    qWarning() << "OutlineDeleg: the text of item" << d_editOid << "was not stored:" << d_error;
    emit sigWriteFailed(d_error);
    return false;
}

void OutlineDeleg::commitEdit()
{
    if (isEditing()) writeBack();
}

void OutlineDeleg::closeEdit()
{
    if (!isEditing() || d_writing) return;
    const QModelIndex index = d_edit;
    disconnect(d_text, &Txt::TextView::extentChanged, this, &OutlineDeleg::extentChanged);
    const bool ok = writeBack();
    connect(d_text, &Txt::TextView::extentChanged, this, &OutlineDeleg::extentChanged);
    if (!ok) return;
    resetEdit();
    if (index.isValid()) d_view->viewport()->update(rowRect(index));
}

void OutlineDeleg::resetEdit()
{
    // The row is shown from its stored text again, laid out anew.
    if (d_edit.isValid()) dropRow(d_edit);
    d_edit = QPersistentModelIndex();
    d_editOid = 0;
    d_txn = nullptr;
    d_editable = false;
    d_isTitle = false;
    d_format = PlainFormat;
    d_ctrl->focusOut();
    d_text->setReadOnly(true);
    d_text->setDocument(nullptr);
    delete d_doc;
    d_doc = nullptr;
    d_stored.clear();
    scheduleAutoSave();
}

void OutlineDeleg::setAutoSaveDelay(int msec)
{
    d_autoSaveDelay = msec;
    scheduleAutoSave();
}

void OutlineDeleg::setAutoSaveLimit(int msec)
{
    d_autoSaveLimit = msec;
    scheduleAutoSave();
}

bool OutlineDeleg::isAutoSavePending() const
{
    return d_autoSave->isActive();
}

void OutlineDeleg::scheduleAutoSave()
{
    if (d_autoSaveDelay <= 0 || !isEditable() || !d_text->document()->isModified()) {
        d_autoSave->stop();
        d_unsavedSince.invalidate();
        return;
    }
    if (!d_unsavedSince.isValid()) d_unsavedSince.start();
    qint64 wait = d_autoSaveDelay;
    if (d_autoSaveLimit > 0) wait = qBound<qint64>(0, d_autoSaveLimit - d_unsavedSince.elapsed(), wait);
    d_autoSave->start(int(wait));
}

void OutlineDeleg::onTextChanged()
{
    // Every change of the text starts the wait anew, up to the limit.
    if (!d_writing) scheduleAutoSave();
}

void OutlineDeleg::onAutoSave()
{
    if (!isEditable() || d_writing) return;
    QTextDocument* doc = d_text->document();
    if (!doc->isModified()) return;
    if (d_txn && d_txn->isDirty()) {
        // Another unit of work is under way (a command waiting in a dialog or a progress loop):
        // committing now would store it half done. The text is stored once it has ended.
        d_autoSave->start(qMax(d_autoSaveDelay, 1));
        return;
    }
    if (storedKey(storedValue()) == d_stored) {
        // Changed and changed back: the item holds this text already.
        doc->setModified(false);
        scheduleAutoSave();
        return;
    }
    // A failure keeps the text modified and is reported; the next change tries again.
    if (!writeBack()) {
        d_autoSave->stop();
        d_unsavedSince.invalidate();
    }
}

void OutlineDeleg::rowGone()
{
    if (!isEditing() || d_edit.isValid()) return;
    d_rowGoing = false;
    // A failing store keeps the edit open (by OID) for a retry.
    if (writeBack()) resetEdit();
}

void OutlineDeleg::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    dropRows(parent, first, last);
    if (!d_edit.isValid()) return;
    for (QModelIndex i = d_edit; i.isValid(); i = i.parent()) {
        if (i.parent() == parent && i.row() >= first && i.row() <= last) {
            d_rowGoing = true;
            // The text is taken now, while the row can still be read; it is stored once the rows
            // have gone (by OID).
            return;
        }
    }
}

void OutlineDeleg::onRowsRemoved()
{
    if (d_rowGoing || (isEditing() && !d_edit.isValid())) rowGone();
}

void OutlineDeleg::onAboutToBeReset()
{
    if (d_edit.isValid()) d_rowGoing = true;
}

void OutlineDeleg::onLayoutChanged()
{
    if (isEditing() && !d_edit.isValid()) {
        rowGone();
        return;
    }
    if (d_edit.isValid()) placeEditor();
}

void OutlineDeleg::onModelDestroyed()
{
    // The model is half destroyed: its rows are not touched again, the text goes by OID.
    d_model = nullptr;
    if (!isEditing()) return;
    if (writeBack()) resetEdit();
}

void OutlineDeleg::insertHtml(const QString& html)
{
    if (!isEditable()) return;
    Txt::TextCursor& cur = d_text->textCursor();
    if (d_isTitle) {
        QTextDocument tmp;
        Txt::TextHtmlImporter imp(&tmp, html, Txt::TextHtmlImporter::ImportToDocument);
        imp.import();
        cur.insertText(tmp.toPlainText());
        d_text->setTextCursor(cur);
        return;
    }
    Txt::TextHtmlImporter imp(cur, html, d_text->document());
    imp.setLinkRenderer(d_renderer);
    imp.import();
    d_text->setTextCursor(imp.cursor());
    d_format = HtmlFormat;
}

void OutlineDeleg::setBiggerTitle(bool on)
{
    d_biggerTitle = on;
    onFontStyleChanged();
    closeEdit();
}

void OutlineDeleg::setShowIcons(bool on)
{
    d_showIcons = on;
    clearRowCache();
    d_view->doItemsLayout();
}

void OutlineDeleg::setShowIds(bool on)
{
    d_showIds = on;
    clearRowCache();
    d_view->doItemsLayout();
}

QColor OutlineDeleg::rowColor(bool alias, bool title, int level)
{
    const QColor c = alias ? QColor(245, 245, 245) : title ? QColor(224, 249, 206) : QColor(255, 254, 225);
    if (level == 1) return c;
    int h, s, v;
    c.getHsv(&h, &s, &v);
    // Deep levels end at black; the value never goes below 0.
    return QColor::fromHsv(h, s, qBound(0, v - 3 * level + 3, 255)).toRgb();
}

int OutlineDeleg::iconWidth(const QModelIndex& index) const
{
    if (!d_showIcons || !index.data(OutlineMdl::AliasRole).toBool()) return 1;
    const QVariant deco = index.data(Qt::DecorationRole);
    QPixmap pm;
    if (deco.canConvert<QIcon>()) pm = deco.value<QIcon>().pixmap(16, 16);
    if (pm.isNull() && deco.canConvert<QPixmap>()) pm = deco.value<QPixmap>();
    return pm.isNull() ? 1 : pm.width() + 3;
}

QRect OutlineDeleg::rowRect(const QModelIndex& index) const
{
    return index.isValid() ? d_view->visualRect(index) : QRect();
}

void OutlineDeleg::placeEditor()
{
    if (!d_edit.isValid()) return;
    const QRect r = rowRect(d_edit);
    if (!r.isValid()) return;
    const int iw = iconWidth(d_edit);
    d_ctrl->setViewport(QRect(r.left() + iw, r.top() - 2, r.width() - iw + 1, 0));
    d_text->setWidth(r.width() - iw + 1);
}

namespace {

// The rectangle of the first line of doc, in document coordinates.
QRectF firstLine(const QTextDocument* doc)
{
    const QTextBlock b = doc->begin();
    const QRectF br = doc->documentLayout()->blockBoundingRect(b);
    const QTextLayout* l = b.layout();
    if (l == nullptr || l->lineCount() == 0) return QRectF(br.topLeft(), QSizeF(br.width(), 0));
    const QTextLine line = l->lineAt(0);
    return QRectF(br.left(), br.top() + line.y(), br.width(), line.height());
}

} // namespace

void OutlineDeleg::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const bool alternating = d_view->alternatingRowColors();
    const bool alias = index.data(OutlineMdl::AliasRole).toBool();
    const bool title = index.data(OutlineMdl::TitleRole).toBool();
    const QColor bg = rowColor(alias, title, index.data(OutlineMdl::LevelRole).toInt());
    if (!alternating) painter->fillRect(option.rect, bg);

    QPixmap icon;
    if (d_showIcons && alias) {
        const QVariant deco = index.data(Qt::DecorationRole);
        if (deco.canConvert<QIcon>()) icon = deco.value<QIcon>().pixmap(16, 16);
        if (icon.isNull() && deco.canConvert<QPixmap>()) icon = deco.value<QPixmap>();
    }
    const int iw = icon.isNull() ? 1 : icon.width() + 3;
    const QPoint origin(option.rect.left() + iw, option.rect.top() - 2);

    const bool edited = d_edit.isValid() && QModelIndex(d_edit) == index;
    const QTextDocument* doc = nullptr;
    painter->setClipRect(option.rect, Qt::IntersectClip);
    if (edited) {
        d_ctrl->setOrigin(origin.x(), origin.y());
        d_ctrl->paint(painter, option.palette);
        doc = d_text->document();
    } else if ((doc = rowDocument(index, option.rect.width())) != nullptr) {
        painter->translate(origin);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette = option.palette;
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(painter, ctx);
        painter->translate(-origin);
    }

    if (d_showIds) {
        const QString ident = index.data(OutlineMdl::IdentRole).toString();
        if (!ident.isEmpty() && doc != nullptr) {
            QFont bold = title ? d_titleFont : d_styles->getCharFormat(Txt::Paragraph).font();
            bold.setWeight(QFont::Bold);
            const QFontMetrics fm(bold);
            const QRectF line = firstLine(doc);
            const int w = fm.horizontalAdvance(ident);
            const int h = fm.height();
            const QRect box(origin.x() + 2, origin.y() + int(line.top() + (line.height() - h) / 2), w, h);
            painter->fillRect(box.adjusted(-2, 0, 2, 0), bg.darker(107));
            painter->setFont(bold);
            painter->setPen(Qt::black);
            painter->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, ident);
        }
    }
    if (!icon.isNull()) painter->drawPixmap(option.rect.left() + 2, option.rect.top() + 1, icon);
    if (!alternating) {
        painter->setPen(Qt::lightGray);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    }
    if (edited && d_view->hasFocus()) {
        painter->setPen(option.palette.color(QPalette::Highlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
    }
    painter->restore();
}

QSize OutlineDeleg::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    if (!index.isValid()) return QSize(0, 0);
    // The width the row has in the column: the column less the branch area of its depth.
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        depth++;
    if (d_view->rootIsDecorated()) depth++;
    const int width = d_view->columnWidth(0) - depth * d_view->indentation();
    if (width <= 0) return QSize(0, 0);
    if (d_edit.isValid() && QModelIndex(d_edit) == index) {
        const QSizeF s = d_text->document()->size();
        return QSize(width, qCeil(s.height()));
    }
    const QTextDocument* doc = rowDocument(index, width);
    return QSize(width, doc != nullptr ? qCeil(doc->size().height()) : 0);
}

QWidget* OutlineDeleg::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(parent);
    Q_UNUSED(option);
    const_cast<OutlineDeleg*>(this)->startEdit(index);
    return nullptr;
}

void OutlineDeleg::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    Q_UNUSED(editor);
    Q_UNUSED(model);
    Q_UNUSED(index);
    const_cast<OutlineDeleg*>(this)->closeEdit();
}

void OutlineDeleg::ensureCursorVisible()
{
    const QRect c = d_text->cursorRect().translated(QPointF(d_ctrl->origin())).toAlignedRect();
    const QRect vp = d_view->viewport()->rect();
    QScrollBar* sb = d_view->verticalScrollBar();
    if (c.bottom() > vp.bottom())
        sb->setValue(sb->value() + c.bottom() - vp.bottom());
    else if (c.top() < vp.top())
        sb->setValue(sb->value() - (vp.top() - c.top()));
}

bool OutlineDeleg::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    Q_UNUSED(model);
    if (!d_edit.isValid() || QModelIndex(d_edit) != index) return false;
    if (option.rect.isValid()) d_ctrl->setOrigin(option.rect.left() + iconWidth(index), option.rect.top() - 2);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        d_ctrl->mousePress(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        d_ctrl->mouseRelease(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonDblClick:
        d_ctrl->mouseDoubleClick(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        d_ctrl->mouseMove(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::KeyPress: {
        QKeyEvent* e = static_cast<QKeyEvent*>(event);
        switch (e->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // These belong to the tree unless Control alone is held.
            if (meaningful(e->modifiers()) != Qt::ControlModifier) return false;
            break;
        default:
            break;
        }
        if (!d_ctrl->keyPress(e)) return false;
        ensureCursorVisible();
        return true;
    }
    case QEvent::InputMethod:
        if (!d_ctrl->inputMethod(static_cast<QInputMethodEvent*>(event))) return false;
        ensureCursorVisible();
        return true;
    default:
        qDebug("OutlineDeleg::editorEvent: other editor event %d", int(event->type()));
        return false;
    }
}

bool OutlineDeleg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d_view->viewport() && event->type() == QEvent::Resize) {
        const QResizeEvent* e = static_cast<QResizeEvent*>(event);
        if (e->size().width() != e->oldSize().width())
            QMetaObject::invokeMethod(this, "relayout", Qt::QueuedConnection);
    } else if (watched == d_view && isEditing()) {
        if (event->type() == QEvent::FocusIn) {
            if (d_editable) d_ctrl->focusIn();
            if (d_edit.isValid()) d_view->viewport()->update(rowRect(d_edit));
        } else if (event->type() == QEvent::FocusOut) {
            d_ctrl->focusOut();
            if (d_edit.isValid()) d_view->viewport()->update(rowRect(d_edit));
        }
    }
    return false;
}

void OutlineDeleg::extentChanged()
{
    if (d_inExtent || !d_edit.isValid()) return;
    d_inExtent = true;
    const_cast<QAbstractItemModel*>(d_edit.model())->setData(d_edit, QVariant(), Qt::SizeHintRole);
    d_inExtent = false;
}

void OutlineDeleg::invalidate(const QRectF& rect)
{
    if (!d_edit.isValid()) return;
    // A scroll moves the painted rows without painting them, so the origin of the last paint may
    // be stale: it is taken from where the row is now.
    const QRect row = rowRect(d_edit);
    if (row.isValid()) d_ctrl->setOrigin(row.left() + iconWidth(d_edit), row.top() - 2);
    d_view->viewport()->update(rect.translated(QPointF(d_ctrl->origin())).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void OutlineDeleg::relayout()
{
    d_view->doItemsLayout();
    if (!d_edit.isValid()) return;
    placeEditor();
    d_view->scrollTo(d_edit);
}

void OutlineDeleg::onFontStyleChanged()
{
    const QFont base = d_styles->getCharFormat(Txt::Paragraph).font();
    d_titleFont = base;
    d_titleFont.setWeight(QFont::Bold);
    d_titleFont.setPointSizeF(base.pointSizeF() * (d_biggerTitle ? 1.08 : 1.0));
    if (d_doc != nullptr) {
        if (TitleLook* look = titleLook(d_doc)) {
            look->setFont(d_titleFont);
            look->rehighlight();
        }
    }
    clearRowCache();
    d_view->setFont(base);
    d_view->doItemsLayout();
}

} // namespace Oln
