// Fuzz harness: every token of a framed stream. The input is read as a stream from memory, from a
// device that holds it whole, and from a device that receives it piece by piece, with and without
// peeking. Properties:
// - all readers give the same tokens and stop with the same error;
// - the tokens, written again by DataWriter, read back as the same tokens.
#include "FuzzSupport.h"
#include <QBuffer>
#include <QIODevice>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <Stream/DataWriter.h>
#include <Stream/StreamException.h>

using Fuzz::Token;
using Fuzz::TokenList;
using Stream::DataCell;
using Stream::DataReader;
using Stream::DataWriter;
using Stream::StreamException;

namespace {

const char* const s_name = "stream";

// A random-access device whose data arrives in pieces: only the first `visible` bytes can be read.
// Unbuffered, so that what the reader sees is exactly what has arrived.
class TrickleDevice : public QIODevice
{
public:
    explicit TrickleDevice(const QByteArray& all) : d_all(all) {}
    void reveal(qint64 n) { d_visible = qMin<qint64>(d_all.size(), d_visible + n); }
    bool complete() const { return d_visible == d_all.size(); }
    qint64 size() const override { return d_visible; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        const qint64 n = qMax<qint64>(0, qMin(maxlen, d_visible - pos()));
        if (n > 0) memcpy(data, d_all.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray d_all;
    qint64 d_visible = 0;
};

TokenList readPiecewise(const QByteArray& bytes)
{
    TrickleDevice dev(bytes);
    dev.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    DataReader in(&dev);
    TokenList res;
    // Piece sizes from 1 to 16 bytes, chosen by a small generator seeded from the input.
    quint32 state = quint32(bytes.size()) * 2654435761u + (bytes.isEmpty() ? 0u : quint8(bytes[0]));
    try {
        for (;;) {
            for (;;) {
                const DataReader::Token t = in.nextToken();
                if (t == DataReader::None) break;
                res.tokens.append(Fuzz::currentToken(in, t));
            }
            if (dev.complete()) break;
            state = state * 1103515245u + 12345u;
            dev.reveal(1 + (state >> 16) % 16);
        }
    } catch (const StreamException& e) {
        res.error = e.getCode();
    }
    return res;
}

// Every token first peeked, then read; the peeked token must be the one read.
TokenList readPeeking(const QByteArray& bytes)
{
    DataReader in(bytes);
    TokenList res;
    try {
        for (;;) {
            const DataReader::Token peeked = in.nextToken(true);
            const Token seen = Fuzz::currentToken(in, peeked);
            const DataReader::Token t = in.nextToken();
            Fuzz::check(t == peeked, s_name, "a peeked token is the next token read");
            if (t == DataReader::None) break;
            const Token token = Fuzz::currentToken(in, t);
            Fuzz::check(token == seen, s_name, "a peeked token has the name and value read afterwards");
            res.tokens.append(token);
        }
    } catch (const StreamException& e) {
        res.error = e.getCode();
    }
    return res;
}

void compare(const TokenList& a, const TokenList& b, const char* what)
{
    if (a.tokens != b.tokens || a.error != b.error)
        Fuzz::fail(s_name, QStringLiteral("%1 differ\n  whole:  %2\n  other: %3")
                               .arg(QLatin1String(what), Fuzz::describe(a), Fuzz::describe(b)));
}

bool isTextName(const DataCell& c)
{
    return c.getType() == DataCell::TypeAscii || c.getType() == DataCell::TypeLatin1;
}

// Whether DataWriter can write the tokens so that they read back the same: frames named by
// non-empty tags or not at all, slots named by non-empty tags, non-zero atoms or text names
// without zero bytes, no end of a frame that was never begun.
bool writable(const QList<Token>& tokens)
{
    quint16 level = 0;
    for (const Token& t : tokens) {
        const DataCell& n = t.name;
        const bool unnamed = !n.isValid() || n.isNull();
        switch (t.type) {
        case DataReader::BeginFrame:
            if (!unnamed && (n.getType() != DataCell::TypeTag || n.getTag().isNull())) return false;
            if (level == 0xFFFF) return false;
            break;
        case DataReader::EndFrame:
            if (level == 0) return false;
            break;
        case DataReader::Slot:
            if (unnamed) break;
            if (n.getType() == DataCell::TypeTag && !n.getTag().isNull()) break;
            if (n.getType() == DataCell::TypeAtom && n.getAtom() != 0) break;
            if (isTextName(n) && !n.getArr().isEmpty() && !n.getArr().contains('\0')) break;
            return false;
        default:
            return false;
        }
        level = t.level;
    }
    return true;
}

// The tokens as DataWriter writes them; with closeLast one more end of frame follows.
QByteArray writeTokens(const QList<Token>& tokens, bool closeLast)
{
    DataWriter w;
    for (const Token& t : tokens) {
        const DataCell& n = t.name;
        const bool unnamed = !n.isValid() || n.isNull();
        if (t.type == DataReader::BeginFrame)
            w.startFrame(unnamed ? Stream::NameTag() : n.getTag());
        else if (t.type == DataReader::EndFrame)
            w.endFrame();
        else if (unnamed)
            w.writeSlot(t.value);
        else if (n.getType() == DataCell::TypeTag)
            w.writeSlot(t.value, n.getTag());
        else if (n.getType() == DataCell::TypeAtom)
            w.writeSlot(t.value, n.getAtom());
        else
            w.writeSlot(t.value, n.getArr().constData());
    }
    if (closeLast) w.endFrame();
    return w.getStream();
}

// Same tokens, where a text name may come back in full (Ascii) or by number (Latin1).
bool sameTokens(const QList<Token>& a, const QList<Token>& b)
{
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); i++) {
        const Token& x = a[i];
        const Token& y = b[i];
        if (x.type != y.type || x.level != y.level || x.value != y.value) return false;
        if (isTextName(x.name) && isTextName(y.name)) {
            if (x.name.getArr() != y.name.getArr()) return false;
        } else if (x.name != y.name) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);

    DataReader memory(bytes);
    const TokenList whole = Fuzz::readTokens(memory);

    QBuffer buf;
    buf.setData(bytes);
    DataReader device(&buf);
    compare(whole, Fuzz::readTokens(device), "memory and device tokens");
    compare(whole, readPiecewise(bytes), "whole and piecewise tokens");
    compare(whole, readPeeking(bytes), "read and peeked tokens");

    if (!writable(whole.tokens)) return 0;
    // A begin-frame marker at the very end of the data might still be followed by its name, so the
    // reader waits for more; the original showed the frame only because bytes followed it. Closing
    // it lets the frame be seen, and the closing token is not compared.
    const bool openEnd = !whole.tokens.isEmpty() && whole.tokens.last().type == DataReader::BeginFrame &&
                         (!whole.tokens.last().name.isValid() || whole.tokens.last().name.isNull());
    QByteArray written;
    try {
        written = writeTokens(whole.tokens, openEnd);
    } catch (const StreamException& e) {
        // Only a value without a wire form could be refused, and none reads from a stream.
        Fuzz::fail(s_name, QStringLiteral("tokens that read cannot be written: exception %1").arg(e.getCode()));
    }
    DataReader again(written);
    TokenList back = Fuzz::readTokens(again);
    if (openEnd && !back.tokens.isEmpty() && back.tokens.last().type == DataReader::EndFrame) back.tokens.removeLast();
    if (back.error >= 0 || !sameTokens(whole.tokens, back.tokens))
        Fuzz::fail(s_name, QStringLiteral("written tokens read back differently\n  read:    %1\n  re-read: %2")
                               .arg(Fuzz::describe(whole), Fuzz::describe(back)));
    return 0;
}
