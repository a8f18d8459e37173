#ifndef FTS_TOKENIZER_H
#define FTS_TOKENIZER_H

// Fts::Tokenizer cuts a text into the words that the full-text index stores.
//
// A tokenizer is stateful: it serves one text at a time. The caller gives it a text with
// setText() and then calls nextToken() until it returns a null string. Implementations are
// not safe for concurrent use; the index engine owns the tokenizer it is given when it is the
// tokenizer's QObject parent.

#include <QObject>
#include <QString>

namespace Fts {

class Tokenizer : public QObject
{
    Q_OBJECT
public:
    explicit Tokenizer(QObject* parent = nullptr) : QObject(parent) {}

public slots:
    // Replaces the text to be cut and restarts at its beginning.
    virtual void setText(const QString& text) = 0;
    // Returns the next word of the text, or a null string when the text is exhausted.
    virtual QString nextToken() = 0;
};

} // namespace Fts

#endif // FTS_TOKENIZER_H
