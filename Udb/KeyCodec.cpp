#include "KeyCodec.h"
#include <Stream/StreamException.h>
using namespace Udb;
using namespace Stream;

DataCell KeyCodec::decode(const QByteArray& bytes)
{
    DataCell c;
    if (!bytes.isEmpty()) {
        try {
            if (!c.readCell(bytes) || !c.isValid()) c.setNull();
        } catch (const std::exception&) {
            c.setNull();
        }
    } else
        c.setNull();
    return c;
}

bool KeyCodec::decodeList(const QByteArray& bytes, int pos, QList<DataCell>& out)
{
    out.clear();
    try {
        while (pos < bytes.size()) {
            DataCell c;
            const int n = c.readCell(bytes.constData() + pos, bytes.size() - pos);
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
