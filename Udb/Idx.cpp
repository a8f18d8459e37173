/*
 * Turns attribute values into index key bytes and walks an index's entries by them. seek() builds
 * the key element for the first item of the definition and keeps it as the prefix; nextKey() goes
 * on while keys begin with it, next() regardless of it. getOid() decodes the object's identifier
 * from the value, not the key, of the entry the walk stands on.
 */
#include "Idx.h"
#include <QtDebug>
#include <Udb/Database.h>
#include <Udb/DatabaseException.h>
#include <Udb/KeyCodec.h>
#include <Udb/Transaction.h>
using namespace Udb;
using namespace Stream;

namespace {

const quint8 s_textSymbol = 41; // the Utf8 symbol: all three string types sort together

void appendLatin1(QByteArray& out, uint ch)
{
    // Code points above 0xFF all become the same zero byte; 0x80 to 0xFF take two UTF-8 bytes, as
    // 0xDF gives C3 9F.
    if (ch > 0xFF) ch = 0;
    if (ch >= 0x80) {
        out.append(char(0xC0 | (ch >> 6)));
        out.append(char(0x80 | (ch & 0x3F)));
    } else
        out.append(char(ch));
}

} // namespace

Idx::Idx(Transaction* txn, const QByteArray& name) : d_txn(txn), d_index(0)
{
    Q_ASSERT_X(txn != nullptr, "Idx::Idx", "txn != 0");
    d_index = txn->getDb()->findIndex(name);
    // An index whose definition cannot be read makes a null handle, as seek() depends on its
    // items.
    if (d_index != 0 && !txn->getDb()->getIndexMeta(d_index, d_meta)) d_index = 0;
}

void Idx::checkNull() const
{
    if (d_index == 0 || d_txn == nullptr) throw DatabaseException(DatabaseException::AccessRecord, "Idx::checkNull");
}

void Idx::collate(QByteArray& out, quint8 collation, const QString& text)
{
    switch (collation) {
    case IndexMeta::NoCollation:
        out.append(text.toUtf8());
        break;
    case IndexMeta::AccentFolding: {
        const QList<uint> chars = text.toUcs4();
        for (uint c : chars) {
            const QChar::Decomposition tag = QChar::decompositionTag(c);
            if (tag == QChar::NoDecomposition)
                appendLatin1(out, c);
            else if (tag == QChar::Canonical) {
                // Only the first code point of the decomposition is kept, which drops the accent:
                // U+00E4 becomes U+0061 U+0308 and yields "a".
                const QList<uint> d = QChar::decomposition(c).toUcs4();
                appendLatin1(out, d.isEmpty() ? 0 : d.first());
            } else
                out.append(QChar::decomposition(c).toUtf8());
        }
        break;
    }
    default:
        qDebug() << "Idx::collate: unknown Collation";
        break;
    }
}

void Idx::addElement(QByteArray& out, const IndexMeta::Item& item, const DataCell& value)
{
    // An invalid value is keyed like a null one.
    const DataCell::DataType type = value.isValid() ? value.getType() : DataCell::TypeNull;
    int payload = 0;
    switch (type) {
    case DataCell::TypeLatin1:
    case DataCell::TypeString: {
        QString text = type == DataCell::TypeLatin1 ? QString::fromLatin1(value.getArr()) : value.getStr();
        if (item.d_nc) text = text.toLower();
        out.append(char(s_textSymbol));
        payload = out.size();
        collate(out, item.d_coll, text);
        break;
    }
    case DataCell::TypeAscii: {
        QByteArray bytes = value.getArr();
        if (item.d_nc) bytes = bytes.toLower(); // ASCII letters only
        out.append(char(s_textSymbol));
        payload = out.size();
        out.append(bytes);
        break;
    }
    case DataCell::TypeNull:
        out.append(char(DataCell::getSymbol(type)));
        payload = out.size();
        out.append('\0');
        break;
    default:
        out.append(char(DataCell::getSymbol(type)));
        payload = out.size();
        value.appendCell(out, true);
        break;
    }
    // Complementing the payload reverses the order within one type, while the plain symbol byte
    // keeps types grouped: "a" 61 becomes 9E and "b" 62 becomes 9D, so "b" sorts first.
    if (item.d_inv) {
        for (int i = payload; i < out.size(); i++)
            out[i] = char(~quint8(out[i]));
    }
}

bool Idx::seek(const DataCell& value)
{
    checkNull();
    d_prefix.clear();
    // Text elements carry no length or end mark, so seeking "ab" also meets "abc"; without items
    // the prefix is empty and matches every entry.
    if (!d_meta.d_items.isEmpty()) addElement(d_prefix, d_meta.d_items.first(), value);
    return d_walk.move(d_txn->getDb()->getStore(), d_index, PrefixWalk::AtOrAfter, d_prefix, d_prefix);
}

bool Idx::next()
{
    checkNull();
    if (!d_walk.isOnEntry()) return false;
    const QByteArray from = d_walk.getKey();
    return d_walk.move(d_txn->getDb()->getStore(), d_index, PrefixWalk::After, from, QByteArray());
}

bool Idx::nextKey()
{
    if (!next()) return false;
    if (d_walk.getKey().startsWith(d_prefix)) return true;
    // Leaves no entry current, so a following next() returns false too instead of going on behind
    // the prefix.
    d_walk.clear();
    return false;
}

quint32 Idx::getOid() const
{
    checkNull();
    if (!d_walk.isOnEntry()) return 0;
    const QByteArray& value = d_walk.getValue();
    quint64 oid = 0;
    // The OID cell must fill the whole value; otherwise the entry counts as malformed.
    if (KeyCodec::readOid(value, 0, oid) != value.size()) return 0;
    return quint32(oid);
}

Obj Idx::getObj() const
{
    const quint32 oid = getOid();
    return oid ? Obj(oid, d_txn) : Obj();
}
