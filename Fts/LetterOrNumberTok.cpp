#include <Fts/LetterOrNumberTok.h>

using namespace Fts;

LetterOrNumberTok::LetterOrNumberTok(QObject* parent) : Tokenizer(parent) {}

void LetterOrNumberTok::setText(const QString& text)
{
    d_text = text;
    d_pos = 0;
}

namespace {

// QChar::isLetterOrNumber, with the ASCII range answered without the Unicode tables. A surrogate
// half has the category Other_Surrogate, so the per-code-unit test rejects it.
inline bool letterOrNumber(char16_t c)
{
    if (c < 0x80) return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z');
    return QChar::isLetterOrNumber(c);
}

} // namespace

bool LetterOrNumberTok::nextRun(QStringView text, qsizetype& pos, QStringView& run)
{
    const qsizetype len = text.size();
    const char16_t* p = text.utf16();
    while (pos < len && !letterOrNumber(p[pos]))
        ++pos;
    if (pos >= len) return false;
    const qsizetype start = pos;
    while (pos < len && letterOrNumber(p[pos]))
        ++pos;
    run = text.mid(start, pos - start);
    if (pos < len) ++pos; // the separator that ended the run is consumed with it
    return true;
}

QString LetterOrNumberTok::nextToken()
{
    qsizetype pos = d_pos;
    QStringView run;
    const bool found = nextRun(d_text, pos, run);
    d_pos = int(pos);
    if (!found) return QString();
    return run.toString().toLower();
}
