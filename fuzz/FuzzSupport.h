#ifndef FUZZ_FUZZSUPPORT_H
#define FUZZ_FUZZSUPPORT_H
// What every fuzz harness of the project shares: the one-time set-up of the toolkit (an offscreen
// application, silenced diagnostics, settings and standard paths of a private test location), the
// report of a broken property (a message on stderr, then abort(), which libFuzzer records as a crash
// with the input that caused it), and the token list of a framed stream.
//
// Each harness is one process that handles one input at a time on the GUI thread. The application
// object made by initApplication() lives until the process ends.
#include <QByteArray>
#include <QList>
#include <QString>
#include <Stream/DataCell.h>
#include <Stream/DataReader.h>
#include <cstddef>
#include <cstdint>

namespace Fuzz {

// Creates the offscreen QApplication once (later calls do nothing) and silences qDebug/qWarning, so
// that the diagnostics of damaged input do not slow the harness down. Requires nothing of argc/argv.
void initApplication();

// Reports that `property` does not hold for the current input and aborts the process.
[[noreturn]] void fail(const char* harness, const QString& property);

// The text with line breaks, control characters and everything outside printable ASCII written as
// \uXXXX, so that a property message shows exactly where two texts differ.
QString printable(const QString& text);

// Aborts through fail() unless `ok`.
inline void check(bool ok, const char* harness, const char* property)
{
    if (!ok) fail(harness, QString::fromLatin1(property));
}

// The database UUID that seed inputs of object references name. The harness stands its own
// database's UUID in for every occurrence of these 16 bytes, so that mutations reach past the check
// of the database.
inline QByteArray seedDbUuidBytes()
{
    return QByteArray::fromHex("6b6e6f74776561766566757a7a000001");
}

// One token of a framed stream as DataReader reports it.
struct Token
{
    Stream::DataReader::Token type = Stream::DataReader::None;
    Stream::DataCell name;
    Stream::DataCell value; // Invalid unless type is Slot
    quint16 level = 0;
    bool operator==(const Token& o) const
    {
        return type == o.type && name == o.name && value == o.value && level == o.level;
    }
    bool operator!=(const Token& o) const { return !(*this == o); }
};

// The outcome of reading a stream to its end: the tokens, and the code of the StreamException
// that stopped the reader (-1 when the stream ended normally).
struct TokenList
{
    QList<Token> tokens;
    int error = -1;
};

// Reads every token of `in` until None or a StreamException; at most `maxTokens` tokens.
TokenList readTokens(Stream::DataReader& in, int maxTokens = 1 << 20);

// The token after the reader's current nextToken() result.
Token currentToken(const Stream::DataReader& in, Stream::DataReader::Token type);

// One line describing a token list, for property messages.
QString describe(const TokenList& list);

// The input as a byte array (a deep copy). Readers that take a pointer and a length are given
// libFuzzer's own buffer instead, which ends exactly at the input's end, so that AddressSanitizer
// sees every read past it.
inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace Fuzz

#endif // FUZZ_FUZZSUPPORT_H
