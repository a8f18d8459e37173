/*
 * Decodes stored bytes back into cells and reports decoding failures as a Null cell or a false
 * result instead of an exception.
 */
#include "KeyCodec.h"
#include <QtDebug>
#include <Stream/StreamException.h>
using namespace Udb;
using namespace Stream;

DataCell KeyCodec::decode(const QByteArray& bytes)
{
    DataCell c;
    if (bytes.isEmpty()) {
        c.setNull();
        return c;
    }
    bool ok = false;
    try {
        ok = c.readCell(bytes) && c.isValid();
    } catch (const std::exception& e) {
        qWarning() << "Udb: a damaged stored value reads as Null:" << e.what();
        c.setNull();
        return c;
    }
    if (!ok) {
        qWarning() << "Udb: a damaged stored value reads as Null";
        c.setNull();
    }
    return c;
}

// A pos at or past the end gives true with an empty list.
bool KeyCodec::decodeList(const QByteArray& bytes, int pos, QList<DataCell>& out)
{
    out.clear();
    try {
        while (pos < bytes.size()) {
            DataCell c;
            const int n = c.readCell(bytes.constData() + pos, bytes.size() - pos);
            // A length of 0 would leave pos where it is and the loop would never end, so it counts
            // as malformed.
            if (n <= 0 || !c.isValid()) {
                out.clear();
                return false;
            }
            out.append(c);
            pos += n;
        }
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    return true;
}
