// The two portable forms of object references: the reference list of the clipboard format
// "application/udb/object-refs" and "xoid" URLs. Both are static members of Obj.
//
// Reference list: a framed stream of unnamed slots, the UUID cell of the objects' database first,
// then one OID cell per object (the Null cell for a null handle, which ends the list on reading).
// Reading never throws on malformed data: it yields an empty list, or the objects before the first
// token that is not an OID slot.

#include <QMimeData>
#include <QUrlQuery>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>
#include <Udb/Database.h>
#include <Udb/Obj.h>
#include <Udb/Transaction.h>

namespace Udb {

namespace {

const char* const s_objectRefsMime = "application/udb/object-refs";

// Object handles hold 32-bit OIDs, and the database never hands out 4,294,967,295 or more.
const quint64 s_maxOid = 0xFFFFFFFEull;

// True when the reader's first token is a slot holding `db`; consumes that token.
bool readDbSlot(Stream::DataReader& r, const QUuid& db)
{
    if (r.nextToken() != Stream::DataReader::Slot) return false;
    const Stream::DataCell v = r.getValue();
    return v.getType() == Stream::DataCell::TypeUuid && v.getUuid() == db;
}

} // namespace

void Obj::writeObjectRefs(QMimeData* mimeData, const QList<Obj>& objects)
{
    Q_ASSERT(mimeData != nullptr);
    // The database is taken from the first handle that names an object; without one there is
    // nothing that could be read back, and nothing is written.
    Database* db = nullptr;
    for (const Obj& o : objects) {
        if (!o.isNull() && o.getTxn() != nullptr) {
            db = o.getDb();
            break;
        }
    }
    if (db == nullptr) return;
    Stream::DataWriter w;
    Stream::DataCell cell;
    cell.setUuid(db->getDbUuid(true));
    w.writeSlot(cell);
    for (const Obj& o : objects) {
        if (o.isNull())
            cell.setNull();
        else
            cell.setOid(o.getOid());
        w.writeSlot(cell);
    }
    mimeData->setData(QString::fromLatin1(s_objectRefsMime), w.getStream());
}

QList<Obj> Obj::readObjectRefs(const QMimeData* mimeData, Transaction* txn)
{
    QList<Obj> res;
    if (mimeData == nullptr || txn == nullptr || !mimeData->hasFormat(QString::fromLatin1(s_objectRefsMime)))
        return res;
    const QByteArray data = mimeData->data(QString::fromLatin1(s_objectRefsMime));
    try {
        Stream::DataReader r(data);
        if (!readDbSlot(r, txn->getDb()->getDbUuid(true))) return res;
        while (r.nextToken() == Stream::DataReader::Slot) {
            const Stream::DataCell v = r.getValue();
            if (v.getType() != Stream::DataCell::TypeOid) break;
            if (v.getOid() == 0 || v.getOid() > s_maxOid) continue; // names no object this database can hold
            const Obj o = txn->getObject(v);
            if (o.isNull(true, true)) continue; // never existed, erased at commit, or erased in a pending transaction
            res.append(o);
        }
    } catch (const Stream::StreamException&) {
        // Corrupt data ends the list; what was read before it stands.
    }
    return res;
}

bool Obj::isLocalObjectRefs(const QMimeData* mimeData, Transaction* txn)
{
    if (mimeData == nullptr || txn == nullptr || !mimeData->hasFormat(QString::fromLatin1(s_objectRefsMime)))
        return false;
    try {
        Stream::DataReader r(mimeData->data(QString::fromLatin1(s_objectRefsMime)));
        return readDbSlot(r, txn->getDb()->getDbUuid(true));
    } catch (const Stream::StreamException&) {
        return false;
    }
}

QUrl Obj::objUrl(quint64 oid, const QUuid& db)
{
    QUrl url;
    url.setScheme(QStringLiteral("xoid"));
    url.setAuthority(QStringLiteral("%1@%2").arg(oid).arg(db.toString(QUuid::WithoutBraces)));
    return url;
}

QUrl Obj::getObjUrl(const Obj& object, quint32 idAtom, quint32 textAtom)
{
    if (object.isNull() || object.getTxn() == nullptr) return QUrl();
    QUrl url = objUrl(object.getOid(), object.getDb()->getDbUuid(true));
    if (idAtom == 0 && textAtom == 0) return url;
    QUrlQuery query;
    query.setQueryDelimiters('=', ';');
    // Item values are taken as decoded text; a literal '%' must not start an escape sequence.
    auto encoded = [](QString text) { return text.replace(QLatin1Char('%'), QLatin1String("%25")); };
    if (idAtom != 0 && object.hasValue(idAtom))
        query.addQueryItem(QStringLiteral("id"), encoded(object.getString(idAtom, true)));
    if (textAtom != 0) query.addQueryItem(QStringLiteral("txt"), encoded(object.getString(textAtom, false)));
    url.setQuery(query);
    return url;
}

void Obj::writeObjectUrls(QMimeData* mimeData, const QList<Obj>& objects, quint32 idAtom, quint32 textAtom)
{
    Q_ASSERT(mimeData != nullptr);
    QList<QUrl> urls;
    for (const Obj& o : objects)
        urls.append(getObjUrl(o, idAtom, textAtom));
    if (!urls.isEmpty()) mimeData->setUrls(urls);
}

} // namespace Udb
