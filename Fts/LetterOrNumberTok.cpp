#include <Fts/LetterOrNumberTok.h>

using namespace Fts;

LetterOrNumberTok::LetterOrNumberTok(QObject* parent) : Tokenizer(parent) {}

void LetterOrNumberTok::setText(const QString& text)
{
    d_text = text;
    d_pos = 0;
}

QString LetterOrNumberTok::nextToken()
{
    const int len = int(d_text.size());
    // A surrogate half has the category Other_Surrogate, so the per-code-unit test rejects it.
    while (d_pos < len && !d_text.at(d_pos).isLetterOrNumber())
        ++d_pos;
    if (d_pos >= len) return QString();
    const int start = d_pos;
    while (d_pos < len && d_text.at(d_pos).isLetterOrNumber())
        ++d_pos;
    const QString token = d_text.mid(start, d_pos - start);
    if (d_pos < len) ++d_pos; // the separator that ended the token is consumed with it
    return token.toLower();
}
