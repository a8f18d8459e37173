#include "HtmlNestingLimit.h"

#include <QHash>
#include <cstring>
#include <vector>

namespace Txt {

namespace {

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool oneOf(const QByteArray& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

bool isVoid(const QByteArray& n)
{
    return oneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                     "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is raw text up to their own end tag.
bool isRawText(const QByteArray& n)
{
    return oneOf(n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"});
}

// Start tags that close an open paragraph.
bool closesParagraph(const QByteArray& n)
{
    return oneOf(n, {"address", "article",  "aside",      "blockquote", "center", "details", "dialog", "dir",  "div",
                     "dl",      "fieldset", "figcaption", "figure",     "footer", "form",    "h1",     "h2",   "h3",
                     "h4",      "h5",       "h6",         "header",     "hgroup", "hr",      "main",   "menu", "nav",
                     "ol",      "p",        "pre",        "section",    "table",  "ul",      "li",     "dd",   "dt"});
}

// The open elements as the parser would roughly see them. Searches look at most Window entries
// down from the top, so every step costs a bounded amount.
class OpenElements
{
public:
    static const int Window = 64;

    int size() const { return int(d_stack.size()); }
    bool inForeign() const { return d_foreign > 0; }

    void push(const QByteArray& n)
    {
        d_stack.push_back(n);
        d_count[n]++;
        if (n == "svg" || n == "math") d_foreign++;
    }

    // Pops down to and including the nearest entry named one of `names`, when it is found before
    // an entry named one of `stops` (and within the window). True when something was popped.
    bool closeNearest(std::initializer_list<const char*> names, std::initializer_list<const char*> stops)
    {
        bool open = false;
        for (const char* name : names)
            if (d_count.value(QByteArray::fromRawData(name, int(std::strlen(name)))) > 0) open = true;
        if (!open) return false;
        const int n = size();
        for (int i = n - 1; i >= 0 && i >= n - Window; i--) {
            const QByteArray& e = d_stack[size_t(i)];
            if (oneOf(e, names)) {
                popTo(i);
                return true;
            }
            if (oneOf(e, stops)) return false;
        }
        return false;
    }

    // An end tag: pops down to and including the nearest open element of that name.
    void close(const QByteArray& n)
    {
        if (d_count.value(n) <= 0) return;
        for (int i = size() - 1; i >= 0; i--)
            if (d_stack[size_t(i)] == n) {
                popTo(i);
                return;
            }
    }

private:
    void popTo(int i)
    {
        while (size() > i) {
            const QByteArray& e = d_stack.back();
            d_count[e]--;
            if (e == "svg" || e == "math") d_foreign--;
            d_stack.pop_back();
        }
    }

    std::vector<QByteArray> d_stack;
    QHash<QByteArray, int> d_count;
    int d_foreign = 0;
};

// Index just behind the '>' that ends the tag starting at `from`, honouring quoted attribute
// values; the end of the text when there is none.
qsizetype tagEnd(const QByteArray& s, qsizetype from, bool* selfClosing)
{
    char quote = 0;
    for (qsizetype i = from; i < s.size(); i++) {
        const char c = s.at(i);
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            if (selfClosing) *selfClosing = i > from && s.at(i - 1) == '/';
            return i + 1;
        }
    }
    return s.size();
}

} // namespace

bool HtmlNestingLimit::apply(QByteArray& s, int maxDepth)
{
    OpenElements open;
    std::vector<QByteArray> dropped; // names of the elements whose start tags were blanked out
    QByteArray rawText;              // the element whose raw text is being skipped
    bool changed = false;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const char* p = static_cast<const char*>(std::memchr(s.constData() + i, '<', size_t(n - i)));
        if (!p) break;
        const qsizetype start = p - s.constData();
        if (s.mid(start, 4) == "<!--") {
            const qsizetype e = s.indexOf("-->", start + 4);
            i = e < 0 ? n : e + 3;
            continue;
        }
        if (start + 1 < n && (s.at(start + 1) == '!' || s.at(start + 1) == '?')) {
            i = tagEnd(s, start + 2, nullptr);
            continue;
        }
        const bool endTag = start + 1 < n && s.at(start + 1) == '/';
        const qsizetype nameAt = start + (endTag ? 2 : 1);
        if (nameAt >= n || !isLetter(s.at(nameAt))) {
            i = start + 1;
            continue;
        }
        qsizetype nameEnd = nameAt;
        while (nameEnd < n && isNameChar(s.at(nameEnd)))
            nameEnd++;
        const QByteArray name = s.mid(nameAt, nameEnd - nameAt).toLower();
        bool selfClosing = false;
        const qsizetype end = tagEnd(s, nameEnd, &selfClosing);
        i = end;
        if (!rawText.isEmpty()) {
            if (endTag && name == rawText) rawText.clear();
            continue;
        }
        if (endTag) {
            if (!dropped.empty() && dropped.back() == name) {
                dropped.pop_back();
                std::memset(s.data() + start, ' ', size_t(end - start));
                changed = true;
            } else {
                open.close(name);
            }
            continue;
        }
        if (closesParagraph(name)) open.closeNearest({"p"}, {"table", "td", "th", "button", "caption", "html"});
        if (name == "li")
            open.closeNearest({"li"}, {"ul", "ol", "menu", "table", "td", "th"});
        else if (name == "dt" || name == "dd")
            open.closeNearest({"dt", "dd"}, {"dl", "table", "td", "th"});
        else if (name == "tr")
            open.closeNearest({"tr"}, {"table"});
        else if (name == "td" || name == "th")
            open.closeNearest({"td", "th"}, {"tr", "table"});
        else if (name == "option")
            open.closeNearest({"option"}, {"select"});
        else if (name.size() == 2 && name.at(0) == 'h' && name.at(1) >= '1' && name.at(1) <= '6')
            open.closeNearest({"h1", "h2", "h3", "h4", "h5", "h6"}, {"div", "body", "td", "th", "li"});
        if (isVoid(name) || (selfClosing && open.inForeign())) continue;
        if (open.size() >= maxDepth) {
            dropped.push_back(name);
            std::memset(s.data() + start, ' ', size_t(end - start));
            changed = true;
            continue;
        }
        open.push(name);
        if (isRawText(name)) rawText = name;
    }
    return changed;
}

} // namespace Txt
