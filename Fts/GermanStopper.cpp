/*
 * Decodes a fixed table of words into a hash set at construction and answers every query from that
 * set. A query tries the word as given and lower-cases it only when it holds a capital, so a
 * lower-case word costs one lookup and no new string. Nothing is stemmed here: inflected forms
 * such as "jedem" and "jeden" match because each has its own entry.
 */
#include <Fts/GermanStopper.h>

using namespace Fts;

namespace {

// UTF-8, in the order of the Snowball German stop-word list.
const char* const s_germanStopWords[] = {
    "aber",    "alle",     "allem",     "allen",     "aller",     "alles",     "als",      "also",      "am",
    "an",      "ander",    "andere",    "anderem",   "anderen",   "anderer",   "anderes",  "anderm",    "andern",
    "anderr",  "anders",   "auch",      "auf",       "aus",       "bei",       "bin",      "bis",       "bist",
    "da",      "damit",    "dann",      "der",       "den",       "des",       "dem",      "die",       "das",
    "daß",     "derselbe", "derselben", "denselben", "desselben", "demselben", "dieselbe", "dieselben", "dasselbe",
    "dazu",    "dein",     "deine",     "deinem",    "deinen",    "deiner",    "deines",   "denn",      "derer",
    "dessen",  "dich",     "dir",       "du",        "dies",      "diese",     "diesem",   "diesen",    "dieser",
    "dieses",  "doch",     "dort",      "durch",     "ein",       "eine",      "einem",    "einen",     "einer",
    "eines",   "einig",    "einige",    "einigem",   "einigen",   "einiger",   "einiges",  "einmal",    "er",
    "ihn",     "ihm",      "es",        "etwas",     "euer",      "eure",      "eurem",    "euren",     "eurer",
    "eures",   "für",      "gegen",     "gewesen",   "hab",       "habe",      "haben",    "hat",       "hatte",
    "hatten",  "hier",     "hin",       "hinter",    "ich",       "mich",      "mir",      "ihr",       "ihre",
    "ihrem",   "ihren",    "ihrer",     "ihres",     "euch",      "im",        "in",       "indem",     "ins",
    "ist",     "jede",     "jedem",     "jeden",     "jeder",     "jedes",     "jene",     "jenem",     "jenen",
    "jener",   "jenes",    "jetzt",     "kann",      "kein",      "keine",     "keinem",   "keinen",    "keiner",
    "keines",  "können",   "könnte",    "machen",    "man",       "manche",    "manchem",  "manchen",   "mancher",
    "manches", "mein",     "meine",     "meinem",    "meinen",    "meiner",    "meines",   "mit",       "muss",
    "musste",  "nach",     "nicht",     "nichts",    "noch",      "nun",       "nur",      "ob",        "oder",
    "ohne",    "sehr",     "sein",      "seine",     "seinem",    "seinen",    "seiner",   "seines",    "selbst",
    "sich",    "sie",      "ihnen",     "sind",      "so",        "solche",    "solchem",  "solchen",   "solcher",
    "solches", "soll",     "sollte",    "sondern",   "sonst",     "über",      "um",       "und",       "uns",
    "unse",    "unsem",    "unsen",     "unser",     "unses",     "unter",     "viel",     "vom",       "von",
    "vor",     "während",  "war",       "waren",     "warst",     "was",       "weg",      "weil",      "weiter",
    "welche",  "welchem",  "welchen",   "welcher",   "welches",   "wenn",      "werde",    "werden",    "wie",
    "wieder",  "will",     "wir",       "wird",      "wirst",     "wo",        "wollen",   "wollte",    "würde",
    "würden",  "zu",       "zum",       "zur",       "zwar",      "zwischen",
};

} // namespace

GermanStopper::GermanStopper(QObject* parent) : Stopper(parent)
{
    // Dividing the sizes gives the number of entries, so the set gets its room at once instead of
    // growing while it is filled.
    d_words.reserve(int(sizeof(s_germanStopWords) / sizeof(s_germanStopWords[0])));
    // The bytes must be decoded as UTF-8: read as Latin-1, the "ü" of "für" would become two
    // characters and the word would never match. Entries have to be in lower case, since a query
    // is lowered before its second lookup.
    for (const char* word : s_germanStopWords)
        d_words.insert(QString::fromUtf8(word));
}

// "Über" misses at first, its capital leads to a second lookup as "über", and that succeeds.
// "haus" misses, has no capital and is rejected without a second lookup. An empty word is in
// neither case a stop word, as the set has no empty entry and the loop does not run.
bool GermanStopper::isStopWord(const QString& word) const
{
    if (d_words.contains(word)) return true;
    // The list is in lower case; other words are compared after the tokenizer's lower-casing.
    for (QChar c : word) {
        // The first capital settles the result, because the whole word is lowered at once; at most
        // one further lookup is made.
        if (c.isUpper() || c.isTitleCase()) return d_words.contains(word.toLower());
    }
    return false;
}
