#ifndef FTS_LETTERORNUMBERTOK_H
#define FTS_LETTERORNUMBERTOK_H

// Fts::LetterOrNumberTok is the tokenizer of the full-text index: a token is a maximal run of
// letter-or-digit UTF-16 code units, returned in lower case.
//
// Every other code unit separates tokens: blanks, punctuation, apostrophes, hyphens,
// underscores, periods, combining marks and both halves of a surrogate pair. Letters and
// digits mix freely within a token, and there is no minimum or maximum token length.
// Not safe for concurrent use.

#include <Fts/Tokenizer.h>
#include <QStringView>

namespace Fts {

class LetterOrNumberTok : public Tokenizer
{
    Q_OBJECT
public:
    explicit LetterOrNumberTok(QObject* parent = nullptr);

public slots:
    // Stores the text and resets the position to its start.
    void setText(const QString& text) override;
    // Returns the next run of letters and digits in lower case (full Unicode mapping), or a
    // null string once the text holds no further letter or digit.
    QString nextToken() override;

public:
    // The next run of letters and digits of text at or after pos, as it stands (not lower-cased);
    // pos moves past the run and the separator that ended it. False, with pos at the end, when
    // no letter or digit is left. nextToken() is this run, lower-cased.
    static bool nextRun(QStringView text, qsizetype& pos, QStringView& run);

private:
    QString d_text;
    int d_pos = 0; // index of the first code unit not yet consumed
};

} // namespace Fts

#endif // FTS_LETTERORNUMBERTOK_H
