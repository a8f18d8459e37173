#ifndef UDB_KEYCODEC_H
#define UDB_KEYCODEC_H

// Udb::KeyCodec builds and parses the keys of the object database's tables: encoded cells (with
// their header) joined one after the other. The encodings equal Stream::DataCell::writeCell for
// the same cells; they are built here directly because every change and every walk needs them.
// Parsing never throws: malformed bytes are reported as failure or read as the Null cell.

#include <QByteArray>
#include <QList>
#include <Stream/DataCell.h>

namespace Udb {

class KeyCodec
{
public:
    enum Symbol : quint8 { SymNull = 0, SymAtom = 20, SymUuid = 23, SymOid = 24, SymId32 = 25 };

    static void appendOid(QByteArray& out, quint64 oid)
    {
        out.append(char(SymOid));
        Stream::appendVarUInt64(out, oid);
    }
    static void appendAtom(QByteArray& out, quint32 atom)
    {
        out.append(char(SymAtom));
        out.append(char(atom >> 24));
        out.append(char(atom >> 16));
        out.append(char(atom >> 8));
        out.append(char(atom));
    }
    static void appendId32(QByteArray& out, quint32 id)
    {
        out.append(char(SymId32));
        Stream::appendVarUInt32(out, id);
    }
    static QByteArray oid(quint64 oid)
    {
        QByteArray out;
        appendOid(out, oid);
        return out;
    }
    static QByteArray id32(quint32 id)
    {
        QByteArray out;
        appendId32(out, id);
        return out;
    }
    // objTable key of an attribute; atom 0 (the UUID) is kept under the OID cell alone.
    static QByteArray field(quint64 oid, quint32 atom)
    {
        QByteArray out;
        appendOid(out, oid);
        if (atom != 0) appendAtom(out, atom);
        return out;
    }
    // queTable key of a slot; slot 0 is the counter entry under the OID cell alone.
    static QByteArray slot(quint64 oid, quint32 slot)
    {
        QByteArray out;
        appendOid(out, oid);
        if (slot != 0) appendId32(out, slot);
        return out;
    }

    // Reads an OID cell at pos; returns the bytes it takes, 0 when there is none.
    static int readOid(const QByteArray& key, int pos, quint64& oid)
    {
        if (pos >= key.size() || quint8(key[pos]) != SymOid) return 0;
        const int n = Stream::decodeVarUInt64(key.constData() + pos + 1, key.size() - pos - 1, oid);
        return n > 0 ? n + 1 : 0;
    }
    static int readId32(const QByteArray& key, int pos, quint32& id)
    {
        if (pos >= key.size() || quint8(key[pos]) != SymId32) return 0;
        const int n = Stream::decodeVarUInt32(key.constData() + pos + 1, key.size() - pos - 1, id);
        return n > 0 ? n + 1 : 0;
    }
    static int readAtom(const QByteArray& key, int pos, quint32& atom)
    {
        if (pos + 5 > key.size() || quint8(key[pos]) != SymAtom) return 0;
        const uchar* p = reinterpret_cast<const uchar*>(key.constData()) + pos + 1;
        atom = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        return 5;
    }

    // Decodes a stored value; empty or malformed bytes give the Null cell.
    static Stream::DataCell decode(const QByteArray& bytes);
    // Decodes the cells of bytes from pos to the end into out; false (out cleared) when the
    // bytes are not a whole sequence of cells.
    static bool decodeList(const QByteArray& bytes, int pos, QList<Stream::DataCell>& out);
};

} // namespace Udb

#endif // UDB_KEYCODEC_H
