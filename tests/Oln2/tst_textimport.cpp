// Text and HTML to outline: lines and depths of tab-indented text, and the items, titles, rich
// texts, HTML items and images the HTML converter makes.
#include "OlnTestRepo.h"
#include <Oln2/HtmlToOutline.h>
#include <Oln2/OutlineFiles.h>
#include <Oln2/OutlineUdbStream.h>
#include <Oln2/TextToOutline.h>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <Stream/DataReader.h>
#include <Txt/TextHtmlParser.h>

using namespace Oln;
using namespace OlnTest;
using Stream::DataCell;
using Stream::DataReader;
using Udb::ContentObject;
using Udb::Obj;

// Checks how text and HTML become outline items, from the bare converters up to complete file
// imports. The helpers turn cells and item trees into short strings, so a test can compare a whole
// result with one readable literal. Rows from the _data slots feed the slot of the same name, and
// a test that stores objects opens a new repository file through freshPath() and works in its
// transaction. The converter tests look at uncommitted objects, while the import tests commit
// first and then expect the import itself to leave a transaction that is not dirty.
typedef QList<QPair<int, QString>> Lines;
// Lets QTest carry the list as a column type and QFETCH read it back. The macro takes one
// argument, so the comma inside the template type would split it; the typedef hides that comma.
Q_DECLARE_METATYPE(Lines)

namespace {

// A bml text as a compact token list: frames as tag{...}, a format byte as #n, texts quoted,
// other cells by their type name.
QString bmlTokens(const DataCell& bml)
{
    // Each value is followed by a blank while braces get none, so a frame with one text reads
    // frag{"x" }. The expected strings in paragraphs_data depend on that blank before the closing
    // brace.
    QString out;
    DataReader in(bml);
    for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken()) {
        const DataCell& name = in.getName();
        // A name that is not a tag counts as no name, so the value is then written without
        // "name=".
        const QString n = name.getType() == DataCell::TypeTag ? name.getTag().toString() : QString();
        if (t == DataReader::BeginFrame) {
            out += n + QLatin1Char('{');
        } else if (t == DataReader::EndFrame) {
            out += QLatin1Char('}');
        } else {
            const DataCell& v = in.getValue();
            QString s;
            if (v.getType() == DataCell::TypeUInt8)
                s = QString("#%1").arg(v.getUInt8());
            else if (v.getType() == DataCell::TypeString || v.getType() == DataCell::TypeAscii)
                s = QLatin1Char('"') + v.toString() + QLatin1Char('"');
            else if (v.getType() == DataCell::TypeUrl)
                s = QLatin1Char('<') + QString::fromLatin1(v.getArr()) + QLatin1Char('>');
            else
                s = DataCell::getTypeName(v.getType());
            // Unnamed values stand alone, as #2 or "bold " do; named ones become url=<...> or
            // text="...".
            out += (n.isEmpty() ? QString() : n + QLatin1Char('=')) + s + QLatin1Char(' ');
        }
    }
    return out;
}

// The paragraph part of a bml text written by the converter.
QString par(const Obj& item)
{
    // Cuts off the fixed head and the two braces that close par and rtxt. With one run "x" the
    // dump has 31 characters, the head 19 and the tail 2, so mid(19, 10) leaves frag{"x" }. Any
    // other shape comes back with a prefix and the full dump, so that a failed comparison shows
    // what was really stored.
    QString t = bmlTokens(item.getValue(ContentObject::AttrText));
    const QString head = QStringLiteral("rtxt{ver=\"0.1\" par{");
    if (!t.startsWith(head) || !t.endsWith(QLatin1String("}}"))) return QStringLiteral("not a paragraph: ") + t;
    return t.mid(head.size(), t.size() - head.size() - 2);
}

QString textOf(const Obj& o)
{
    return o.getValue(ContentObject::AttrText).toString();
}

// The item tree below obj as text: one entry per item, "T:" for titles, "H:" for HTML texts,
// sub-items in brackets.
// The number of items below the object, at every depth.
int countItems(const Obj& obj)
{
    // The object itself is not counted: for A [B [C]], D the sum is 3 for A with its descendants
    // plus 1 for D, so 4.
    int n = 0;
    for (const Obj& sub : OutlineItem::getSubItems(obj))
        n += 1 + countItems(sub);
    return n;
}

// Recursive dump of everything below obj, without obj itself; A holding B, followed by D, gives "A
// [B], D". Rich text is reduced to its trimmed plain text, so formatting has to be checked through
// par() instead.
QString tree(const Obj& obj)
{
    QStringList parts;
    for (const Obj& item : OutlineItem::getSubItems(obj)) {
        const DataCell text = item.getValue(ContentObject::AttrText);
        QString s;
        // The title mark comes before the text kind, so a title with rich text reads "T:One".
        if (OutlineItem::isTitle(item)) s += QLatin1String("T:");
        if (text.getType() == DataCell::TypeHtml)
            s += QLatin1String("H:") + text.getStr();
        else if (text.getType() == DataCell::TypeBml)
            s += OutlineItem::getPlainText(item).trimmed();
        else
            s += text.toString();
        const QString sub = tree(item);
        // A leaf returns an empty string from the recursive call and is written without brackets.
        if (!sub.isEmpty()) s += QLatin1String(" [") + sub + QLatin1Char(']');
        parts << s;
    }
    return parts.join(QLatin1String(", "));
}

QByteArray pngBytes(const QImage& img)
{
    // The buffer writes into this array without owning it, so the array is declared first and
    // outlives the buffer.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

QImage imageOf(const Obj& item)
{
    // Takes the first image cell found at any frame depth. Without one the result is a null image,
    // whose size of 0 x 0 makes the size comparisons in images() fail in an orderly way.
    DataReader in(item.getValue(ContentObject::AttrText));
    for (DataReader::Token t = in.nextToken(); t != DataReader::None; t = in.nextToken())
        if (t == DataReader::Slot && in.getValue().getType() == DataCell::TypeImg) return in.getValue().getImage();
    return QImage();
}

} // namespace

// One instance serves all slots and data rows, so the temporary directory is shared by them and
// removed with its contents when the object is destroyed.
class TestTextImport : public QObject
{
    Q_OBJECT
    QTemporaryDir d_dir;
    // Counts the repository files handed out. Each data row runs its slot again, and the counter
    // gives every run its own file: r1.kwdb, r2.kwdb and so on.
    int d_n = 0;
    QString freshPath() { return d_dir.filePath(QString("r%1.kwdb").arg(++d_n)); }

    // Converts html with the outline as home and returns the title item holding the result.
    Obj convert(Repo& r, const Obj& outline, const QString& html, HtmlToOutline* conv = nullptr)
    {
        // Used when the caller passes no converter; a caller passes its own to set it up
        // beforehand, as images() does with the base directory. A conversion error is only printed
        // here, so the caller has to check the returned object.
        HtmlToOutline own;
        HtmlToOutline& c = conv ? *conv : own;
        const Obj root = c.parse(html, r.txn.get(), outline.getOid());
        if (!c.getError().isEmpty()) qWarning() << "conversion error" << c.getError();
        return root;
    }

private slots:
    // Redirects the standard locations to test directories, so that a run does not touch the
    // user's own settings or data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The rows fix three rules: a line is at most one level deeper than the line before it, line
    // ends are LF or CRLF, and a line starting with FINITO ends the text.
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("nesting") << "A\n\tB\n\t\tC\nD" << Lines{{0, "A"}, {1, "B"}, {2, "C"}, {0, "D"}};
        // The first line has no predecessor and gets depth 0 despite its two tabs; B with one tab
        // may then be at depth 1.
        QTest::newRow("indented first line") << "\t\tA\n\tB" << Lines{{0, "A"}, {1, "B"}};
        // The limit follows the depth given to the previous line, not its tabs: B has three tabs
        // but gets 1, so C with two tabs may get 2.
        QTest::newRow("too deep") << "A\n\t\t\tB\n\t\tC" << Lines{{0, "A"}, {1, "B"}, {2, "C"}};
        QTest::newRow("crlf") << "A\r\n\tB\r\n" << Lines{{0, "A"}, {1, "B"}};
        QTest::newRow("trailing line end") << "A\n" << Lines{{0, "A"}};
        // An empty line is an entry of its own at depth 0, which makes it the parent of the
        // indented B after it.
        QTest::newRow("empty lines stay") << "A\n\n\tB\n" << Lines{{0, "A"}, {0, ""}, {1, "B"}};
        // A CR is dropped only as part of a CRLF; elsewhere it remains in the text.
        QTest::newRow("cr inside a line") << "A\rB\n" << Lines{{0, "A\rB"}};
        QTest::newRow("FINITO") << "A\nFINITO\nB" << Lines{{0, "A"}};
        // The start of the line decides, so anything may follow the word. The stopping line itself
        // is left out too.
        QTest::newRow("FINITO2") << "A\nFINITO2 and more\nB" << Lines{{0, "A"}};
        QTest::newRow("FINITO first") << "FINITO\nA" << Lines{};
        // The comparison is made on the raw line, before tabs are removed: a leading tab or blank,
        // or lower case, makes it an ordinary line.
        QTest::newRow("tab before FINITO") << "A\n\tFINITO\nB" << Lines{{0, "A"}, {1, "FINITO"}, {0, "B"}};
        QTest::newRow("blank before FINITO") << " FINITO" << Lines{{0, " FINITO"}};
        QTest::newRow("lower case finito") << "finito\nB" << Lines{{0, "finito"}, {0, "B"}};
        QTest::newRow("empty") << "" << Lines{};
    }

    void lines()
    {
        QFETCH(QString, text);
        QFETCH(Lines, lines);
        Lines got;
        // Converted to pairs because the expected rows are lists of pairs, which QCOMPARE can
        // compare directly.
        for (const TextToOutline::Line& l : TextToOutline::splitLines(text))
            got.append({l.depth, l.text});
        QCOMPARE(got, lines);
    }

    void depthIsBounded()
    {
        // Line i has i tabs, so each is just one level deeper than the one before and the step
        // rule never applies; only the absolute limit can hold the depth down.
        QString text;
        for (int i = 0; i < OutlineUdbStream::MaxDepth + 200; i++)
            text += QString(i, QLatin1Char('\t')) + QLatin1String("x\n");
        const QList<TextToOutline::Line> lines = TextToOutline::splitLines(text);
        // The 200 lines beyond the limit are kept, not dropped.
        QCOMPARE(lines.size(), OutlineUdbStream::MaxDepth + 200);
        QCOMPARE(lines.last().depth, OutlineUdbStream::MaxDepth - 1);
        // Index MaxDepth - 1 is the first line to reach the deepest level, which shows that the
        // limit does not set in too early.
        QCOMPARE(lines[OutlineUdbStream::MaxDepth - 1].depth, OutlineUdbStream::MaxDepth - 1);
        // Tabs beyond the allowed depth are removed as well and do not end up in the text.
        QCOMPARE(lines.last().text, QString("x"));
    }

    void textToItems()
    {
        Repo r(freshPath());
        const Obj o = r.outline("T");
        // Sub-items are already linked to their parents in the result; only A and D are returned,
        // as the two items at depth 0.
        const QList<Obj> top = TextToOutline::textToOutline("A\n\tB\n\t\tC\nD\n", r.txn.get(), o.getOid());
        QCOMPARE(top.size(), 2);
        QVERIFY(top[0].getParent().isNull()); // the caller aggregates the top-level items
        for (Obj item : top)
            item.aggregateTo(o);
        QCOMPARE(tree(o), QString("A [B [C]], D"));
        // Looks at A and at its sub-item B, because the home must be the outline at every level
        // and not the direct parent.
        for (const Obj& item : {top[0], OutlineItem::getSubItems(top[0]).first()}) {
            QCOMPARE(OutlineItem::getHome(item), o);
            QVERIFY(OutlineItem::isExpanded(item));
            QVERIFY(ContentObject(item).getCreatedOn().isValid());
        }
        // Plain text is stored as a string cell, unlike HTML paragraphs, which paragraphs()
        // expects to be bml.
        QCOMPARE(top[0].getValue(ContentObject::AttrText).getType(), DataCell::TypeString);
    }

    // Expected trees use the notation of the tree() helper and leave out the root item.
    void htmlStructure_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("tree");
        // A heading takes what follows until one of the same or a higher rank: Two goes below One,
        // while Three ends both of them.
        QTest::newRow("headings nest what follows") << "<h1>One</h1><p>a</p><h2>Two</h2><p>b</p><h1>Three</h1><p>c</p>"
                                                    << "T:One [a, T:Two [b]], T:Three [c]";
        // B outranks A and so starts beside it. C and D are third-rank headings directly below a
        // first-rank one; the missing rank creates no item in between.
        QTest::newRow("a lower heading after a higher one") << "<h2>A</h2><h1>B</h1><h3>C</h3><h3>D</h3>"
                                                            << "T:A, T:B [T:C, T:D]";
        QTest::newRow("empty heading makes nothing") << "<h1> </h1><p>x</p>"
                                                     << "x";
        // List entries go below the paragraph before the list, and the nesting ends with the list,
        // so "after" is again a sibling of "intro".
        QTest::newRow("list under the item before it") << "<p>intro</p><ul><li>one</li><li>two</li></ul><p>after</p>"
                                                       << "intro [one, two], after";
        QTest::newRow("list with nothing before it") << "<ul><li>one</li><li>two</li></ul>"
                                                     << "one, two";
        // Directly after a heading the entries belong to the heading itself, and the following
        // paragraph joins them at the same level.
        QTest::newRow("list under a heading") << "<h1>H</h1><ul><li>one</li></ul><p>p</p>"
                                              << "T:H [one, p]";
        // The type attribute turns the list into a single HTML item beside "intro", although the
        // attribute itself is not written out.
        QTest::newRow("typed list keeps its html") << "<p>intro</p><ul type=\"disc\"><li>one</li></ul>"
                                                   << "intro, H:<ul><li>one</li></ul>";
        QTest::newRow("heading inside a list is closed with the list")
            << "<ul><h2>x</h2><p>in</p></ul><h1>y</h1><p>z</p>"
            << "T:x [in], T:y [z]";
        // Closing the list returns to the state before it: q lands beside p below A, not below the
        // heading x opened inside the list.
        QTest::newRow("heading inside a list under an item")
            << "<h1>A</h1><p>p</p><ul><li>l</li><h2>x</h2></ul><p>q</p>"
            << "T:A [p [l, T:x], q]";
        QTest::newRow("div of inline content is a paragraph") << "<div>some <b>bold</b> text</div>"
                                                              << "some bold text";
        QTest::newRow("div of blocks") << "<div><p>a</p><p>b</p></div>"
                                       << "a, b";
        QTest::newRow("ignored elements") << "<address>addr</address><hr><p>a</p>"
                                          << "a";
        QTest::newRow("loose text") << "<body>lead<p>a</p>tail</body>"
                                    << "lead, a, tail";
        QTest::newRow("definition list") << "<dl><dt>term</dt><dd>meaning</dd></dl>"
                                         << "term, meaning";
        // The entity is decoded by the parser and escaped again on output; line break and blanks
        // stay as they are.
        QTest::newRow("pre") << "<pre class=\"c\">a &lt; b\n  c</pre>"
                             << "H:<pre class=\"c\">a &lt; b\n  c</pre>";
        // border and id are dropped, class, width and valign are kept. The font tag goes but its
        // text remains, and a tbody appears that the source did not have.
        QTest::newRow("table: listed attributes only, no font tags")
            << "<table border=\"1\" class=\"k\" width=\"50%\"><tr><td valign=\"top\" id=\"x\"><font "
               "color=\"red\">x &amp; y</font></td></tr></table>"
            << "H:<table class=\"k\" width=\"50%\"><tbody><tr><td valign=\"top\">x &amp; y</td></tr></tbody></table>";
        // The value is a"b&c once parsed. It is written in double quotes, so both the quote and
        // the ampersand have to be escaped again.
        QTest::newRow("attribute values escaped") << "<table style='a\"b&amp;c'><tr><td>t</td></tr></table>"
                                                  << "H:<table style=\"a&quot;b&amp;c\"><tbody><tr><td>t</td></tr>"
                                                     "</tbody></table>";
        QTest::newRow("void elements get no end tag") << "<pre>a<br>b</pre>"
                                                      << "H:<pre>a<br>b</pre>";
    }

    void htmlStructure()
    {
        QFETCH(QString, html);
        QFETCH(QString, tree);
        Repo r(freshPath());
        const Obj o = r.outline("H");
        const Obj root = convert(r, o, html);
        QVERIFY(!root.isNull());
        // The qualifier is needed because the fetched column named tree hides the helper function
        // of that name.
        QCOMPARE(::tree(root), tree);
    }

    void htmlRootAndHomes()
    {
        Repo r(freshPath());
        const Obj o = r.outline("H");
        HtmlToOutline conv;
        const Obj root =
            conv.parse("<html><head><title> My  Page </title></head><body><h1>A</h1><p>b</p></body></html>",
                       r.txn.get(), o.getOid());
        QVERIFY(conv.getError().isEmpty());
        QCOMPARE(root.getType(), OutlineItem::Type);
        QVERIFY(OutlineItem::isTitle(root));
        // White space in the title is trimmed at the ends and reduced to single blanks inside.
        QCOMPARE(textOf(root), QString("My Page"));
        QCOMPARE(OutlineItem::getHome(root), o);
        const Obj a = OutlineItem::getSubItems(root).first();
        QCOMPARE(OutlineItem::getHome(a), o);
        // The paragraph below the heading also has the outline as home, not the heading or the
        // root.
        QCOMPARE(OutlineItem::getHome(OutlineItem::getSubItems(a).first()), o);
        QVERIFY(ContentObject(a).getCreatedOn().isValid());

        // Without a home the root is an object of type 0, and it is the home of what it holds.
        const Obj free = conv.parse("<p>x</p>", r.txn.get(), 0);
        QCOMPARE(free.getType(), 0u);
        QVERIFY(free.getValue(ContentObject::AttrText).isNull());
        QCOMPARE(OutlineItem::getHome(OutlineItem::getSubItems(free).first()).getOid(), free.getOid());

        // Input of white space alone gives a null object together with an error text, so callers
        // can test either one.
        QVERIFY(conv.parse("  \n ", r.txn.get(), 0).isNull());
        QCOMPARE(conv.getError(), QString("HTML stream has no contents!"));
    }

    // Expected values are what par() leaves of the stored text. The number after # is a sum of
    // format bits: the rows show 1 for em, 2 for b, 4 for u, 8 for s, 16 for sup, 32 for sub and
    // 64 for the fixed pitch elements.
    void paragraphs_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("bml");
        QTest::newRow("plain") << "<p>  Hello\nworld</p>"
                               << "frag{\"Hello world\" }";
        // Text in i within b has both bits, 1 + 2 = 3. The blank between the closing b and the u
        // becomes an unformatted run of its own.
        QTest::newRow("formats") << "<p>a <b>bold <i>both</i></b> <u>u</u><s>s</s><sup>x</sup><sub>y</sub></p>"
                                 << "frag{\"a \" }frag{#2 \"bold \" }frag{#3 \"both\" }frag{\" \" }frag{#4 \"u\" }"
                                    "frag{#8 \"s\" }frag{#16 \"x\" }frag{#32 \"y\" }";
        // The two positions exclude each other: b gets 32, not 16 + 32 = 48.
        QTest::newRow("sub clears sup") << "<p><sup>a<sub>b</sub></sup></p>"
                                        << "frag{#16 \"a\" }frag{#32 \"b\" }";
        QTest::newRow("fixed pitch") << "<p><code>c</code><tt>t</tt><kbd>k</kbd><samp>s</samp><em>e</em></p>"
                                     << "frag{#64 \"c\" }frag{#64 \"t\" }frag{#64 \"k\" }frag{#64 \"s\" }"
                                        "frag{#1 \"e\" }";
        // An anchor holds one flat text, so the bold part inside the link loses its format.
        QTest::newRow("anchor") << "<p>see <a href=\"http://example.org/x\">the <b>page</b></a>!</p>"
                                << "frag{\"see \" }anch{url=<http://example.org/x> text=\"the page\" }frag{\"!\" }";
        QTest::newRow("non-ascii href is percent-encoded")
            << QString::fromUtf8("<p><a href=\"http://example.org/\xc3\xa4 b\">x</a></p>")
            << "anch{url=<http://example.org/%C3%A4%20b> text=\"x\" }";
        // Without an href there is nothing to link to, and the text becomes an ordinary run.
        QTest::newRow("anchor without href") << "<p><a name=\"n\">named</a></p>"
                                             << "frag{\"named\" }";
        // The break still separates the runs, though nothing is stored for it.
        QTest::newRow("br adds nothing") << "<p>a<br>b</p>"
                                         << "frag{\"a\" }frag{\"b\" }";
        // The blanks before and inside the bold element all come before the first visible
        // character and are dropped; the one before y separates words and stays.
        QTest::newRow("leading white space of the first run") << "<li> <b> x</b> y</li>"
                                                              << "frag{#2 \"x\" }frag{\" y\" }";
    }

    void paragraphs()
    {
        QFETCH(QString, html);
        QFETCH(QString, bml);
        Repo r(freshPath());
        const Obj o = r.outline("P");
        const Obj root = convert(r, o, html);
        const QList<Obj> items = OutlineItem::getSubItems(root);
        QCOMPARE(items.size(), 1);
        // Checked before par(), so that a wrong cell type is reported as such.
        QCOMPARE(items[0].getValue(ContentObject::AttrText).getType(), DataCell::TypeBml);
        QCOMPARE(par(items[0]), bml);
    }

    void binaryLinksAreCounted()
    {
        Repo r(freshPath());
        const Obj o = r.outline("L");
        const Obj target = Outline::appendItem(o, "target");
        // Encodes a link to the target item as a URL, the form in which the converter finds it in
        // an href.
        const QString href = Txt::binLinkToUrl(payload(target));
        const Obj root = convert(r, o, QString("<p>go <a href=\"%1\">there</a></p>").arg(href));
        const Obj item = OutlineItem::getSubItems(root).first();
        // The dump shows the link cell only as BLOB, so this proves its type but not its
        // destination; the referrer check below covers that.
        QVERIFY(par(item).startsWith(QLatin1String("frag{\"go \" }anch{link=BLOB text=\"there\" }")));
        r.txn->commit();
        QCOMPARE(OutlineItem::getReferrers(target), QList<Obj>{item});
    }

    void images()
    {
        Repo r(freshPath());
        const Obj o = r.outline("I");
        QImage red(40, 20, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // Saving an image does not create directories, so this one has to exist first.
        QDir(d_dir.path()).mkdir("pics");
        QVERIFY(red.save(d_dir.filePath("pics/red.png")));
        const QString data =
            QString::fromLatin1("data:image/png;base64,") + QString::fromLatin1(pngBytes(red).toBase64());
        HtmlToOutline conv;
        conv.setBaseDir(d_dir.path());
        // Six paragraphs, one image each, so that the item index tells the case. Both placeholders
        // are filled by one arg() call, which replaces them in a single pass and does not scan
        // inserted text again.
        const QString html = QString("<p><img src=\"pics/red.png\"></p>"
                                     "<p><img src=\"file://%1\"></p>"
                                     "<p><img src=\"%2\" width=\"20\" height=\"20\"></p>"
                                     "<p><img src=\"missing.png\"></p>"
                                     "<p><img src=\"pics/red.png\" width=\"100000\" height=\"100000\"></p>"
                                     "<p><img src=\"data:text/plain;base64,eA==\"></p>")
                                 .arg(d_dir.filePath("pics/red.png"), data);
        const Obj root = convert(r, o, html, &conv);
        const QList<Obj> items = OutlineItem::getSubItems(root);
        QCOMPARE(items.size(), 6);
        // No size is requested here, so the image keeps its own 40 x 20.
        QCOMPARE(imageOf(items[0]).size(), QSize(40, 20)); // relative to the base directory
        QCOMPARE(imageOf(items[0]).pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(imageOf(items[1]).size(), QSize(40, 20)); // "file:" URL with an absolute path
        // The 20 x 20 box allows a factor of 20/40 = 0.5 in width and 1 in height; the smaller one
        // applies and gives 20 x 10.
        QCOMPARE(imageOf(items[2]).size(), QSize(20, 10)); // data URL, scaled keeping its aspect ratio
        const QImage placeholder = HtmlToOutline::placeholderImage();
        // imageOf() returns a null image when it finds none, so with a null placeholder the size
        // comparisons below would prove nothing.
        QVERIFY(!placeholder.isNull());
        QCOMPARE(imageOf(items[3]).size(), placeholder.size());
        // The width is held at 4096, a factor of 4096/40 = 102.4, and 20 * 102.4 gives the height
        // 2048.
        QCOMPARE(imageOf(items[4]).size(), QSize(4096, 2048));  // the requested size is capped
        QCOMPARE(imageOf(items[5]).size(), placeholder.size()); // not an image type
    }

    void plainTextOfNodes()
    {
        Txt::TextHtmlParser doc;
        doc.parse("<p>a <img src=x> b <span> c  d </span>e</p>");
        const int p = doc.findElement(Txt::TextHtmlParser::Html_p);
        // An image is represented by the text <img>, and runs of white space across element
        // borders shrink to one blank.
        QCOMPARE(HtmlToOutline::plainText(doc, p), QString("a <img> b c d e"));
    }

    // Each row is one level of nesting. The list row opens two elements per level and the table
    // row three, so their documents contain correspondingly more elements.
    void deepNesting_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("div") << "<div>"
                             << "</div>";
        QTest::newRow("span") << "<span>"
                              << "</span>";
        QTest::newRow("list") << "<ul><li>"
                              << "</li></ul>";
        QTest::newRow("table") << "<table><tr><td>"
                               << "</td></tr></table>";
    }

    // Elements nested 100,000 deep are converted, with bounded effort and without deep recursion.
    void deepNesting()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        Repo r(freshPath());
        const Obj o = r.outline("D");
        QString html;
        // Reserves the exact length up front, which avoids regrowing the string in the loops; the
        // 16 covers "deep" (4) and the closing paragraph (12).
        html.reserve((open.size() + close.size()) * 100000 + 16);
        for (int i = 0; i < 100000; i++)
            html += open;
        html += QLatin1String("deep");
        for (int i = 0; i < 100000; i++)
            html += close;
        html += QLatin1String("<p>after</p>");
        HtmlToOutline conv;
        const Obj root = conv.parse(html, r.txn.get(), o.getOid());
        QVERIFY(!root.isNull());
        QVERIFY2(conv.getError().isEmpty(), qPrintable(conv.getError()));
        // tree() recurses once per item level, so this call also depends on the converter keeping
        // the item tree itself shallow.
        const QString t = tree(root);
        // The innermost text must survive even where the nesting is cut down. Only 200 characters
        // are printed on failure, as the dump can be long.
        QVERIFY2(t.contains(QLatin1String("deep")), qPrintable(t.left(200)));
        // What follows the nested part must still be converted and come last.
        QVERIFY2(t.endsWith(QLatin1String("after")), qPrintable(t.right(200)));
    }

    void importHtmlLegacyCharsets_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<bool>("warned");
        QTest::newRow("declared Windows-1252") << QByteArray("windows-1252") << false;
        QTest::newRow("declared ISO-8859-1, written as browsers read it") << QByteArray("iso-8859-1") << false;
        // An unknown name falls back to Windows-1252, so the same text is expected in all rows and
        // only the warning differs.
        QTest::newRow("a character set the toolkit does not know") << QByteArray("x-no-such-charset") << true;
    }
    // The bytes literal is split after \xdf because a hex escape takes every hex digit that
    // follows, and the e of the word would become part of it.
    void importHtmlLegacyCharsets()
    {
        QFETCH(QByteArray, charset);
        QFETCH(bool, warned);
        Repo r(freshPath());
        r.txn->commit();
        // Euro sign, quotation marks, en dash and trade mark (0x80-0x9F), then o umlaut and the
        // sharp s (0xA0-0xFF).
        const QByteArray bytes = "<html><head><meta charset=\"" + charset +
                                 "\"></head><body><p>\x80 5 \x84Stra\xdf"
                                 "e\x93 \x96 K\xf6ln\x99</p></body></html>";
        // Has to be set up before the import. It also makes the warning mandatory, since QTest
        // fails a test whose announced message does not arrive.
        if (warned)
            QTest::ignoreMessage(QtWarningMsg, "HTML import: the document's character set is not supported; it is "
                                               "read as Windows-1252");
        const OutlineFiles::Result res = OutlineFiles::importHtml(bytes, r.root, "legacy.html", d_dir.path());
        QVERIFY2(res.ok(), qPrintable(res.error));
        // value(0) returns a default object for an empty list, where an index access would be
        // invalid.
        const QList<Obj> items = OutlineItem::getSubItems(res.outlines.value(0));
        QCOMPARE(items.size(), 1);
        // Strict ISO-8859-1 would turn 0x80 to 0x9F into control characters; here 0x80 must be the
        // euro sign and 0x99 the trade mark in every row.
        QCOMPARE(OutlineItem::getPlainText(items.first()),
                 QString::fromUtf8("\u20ac 5 \u201eStra\u00dfe\u201c \u2013 K\u00f6ln\u2122"));
    }

    void importHtmlFile()
    {
        Repo r(freshPath());
        r.txn->commit();
        const QByteArray bytes =
            "<html><head><meta charset=\"iso-8859-1\"></head><body><h1>K\xf6ln</h1><p>x</p></body></html>";
        const OutlineFiles::Result res = OutlineFiles::importHtml(bytes, r.root, "city.notes.html", d_dir.path());
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(res.outlines.size(), 1);
        const Obj o = res.outlines[0];
        QCOMPARE(o.getType(), Outline::Type);
        QCOMPARE(textOf(o), QString("city.notes")); // no title: the file name without its last extension
        QVERIFY(o.getValue(OutlineFiles::AttrValid).getType() == DataCell::TypeDateTime);
        QVERIFY(o.getValue(OutlineItem::AttrHasItems).getBool());
        // The heading sits directly below the outline, with no title item in between, and the byte
        // 0xF6 has been decoded to an o umlaut.
        QCOMPARE(tree(o), QString::fromUtf8("T:K\xc3\xb6ln [x]"));
        // The new outline is registered with the repository root, and it is the only one there.
        QCOMPARE(OutlineSchema::getOutlines(r.root), QList<Obj>{o});
        // The import commits its own work; the caller does not have to.
        QVERIFY(!r.txn->isDirty());
        for (const Obj& item : OutlineItem::getSubItems(o))
            QCOMPARE(OutlineItem::getHome(item), o);
    }

    // An import reaches the repository file as one commit (the file's change counter, bytes 24 to 27
    // of its header, rises by one), however many items it makes, so no other reader ever sees half
    // an import; a failed one stores no object.
    void importIsOneCommitOfTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Items expected over all imported outlines; -1 marks input whose import must fail.
        QTest::addColumn<int>("items");
        QByteArray text, html = "<html><body>", ecco = "Ecco outline\r\n", opml =
            "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>O</title></head><body>";
        // Each round adds one item and one sub-item in every format, hence 40 * 2 = 80 in the rows
        // that succeed.
        for (int i = 0; i < 40; i++) {
            text += "item " + QByteArray::number(i) + "\r\n\tsub " + QByteArray::number(i) + "\r\n";
            html += "<h1>head " + QByteArray::number(i) + "</h1><p>para " + QByteArray::number(i) + "</p>";
            // Everything is one tab deeper than in the plain text, as the header line takes the
            // outermost level. That line is not counted among the 80 items.
            ecco += "\titem " + QByteArray::number(i) + "\r\n\t\tsub " + QByteArray::number(i) + "\r\n";
            opml += "<outline text=\"item " + QByteArray::number(i) + "\"><outline text=\"sub\"/></outline>";
        }
        QTest::newRow("text") << "list.txt" << text << 80;
        QTest::newRow("HTML") << "page.html" << html + "</body></html>" << 80;
        QTest::newRow("Ecco") << "export.ecco" << ecco << 80;
        QTest::newRow("OPML") << "list.opml" << opml + "</body></opml>" << 80;
        QTest::newRow("outline stream") << "notes.kwdx" << QByteArray() << 80; // made in the test
        // The body and opml elements are never closed, so the error shows only at the very end,
        // after 40 complete entries.
        QTest::newRow("broken OPML") << "broken.opml" << opml << -1;
        QTest::newRow("empty text") << "empty.txt" << QByteArray() << -1;
    }

    void importIsOneCommitOfTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, items);
        const QString path = freshPath();
        // Opens the file anew on each call and so sees what has reached the disk, not what the
        // transaction holds. The 28 bytes read are just enough for the big-endian number at offset
        // 24; a missing or shorter file gives -1.
        auto changeCounter = [&path]() {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return -1;
            const QByteArray head = f.read(28);
            return head.size() == 28 ? int(qFromBigEndian<quint32>(head.constData() + 24)) : -1;
        };
        Repo r(path);
        // This input needs a repository to be exported from, so it cannot be built in the _data
        // slot.
        if (name.endsWith(QLatin1String(".kwdx"))) {
            // An outline of this repository with 40 items of one sub-item each, exported.
            Obj src = r.outline("Source");
            for (int i = 0; i < 40; i++) {
                DataCell t;
                t.setString(QString("item %1").arg(i));
                Obj item = OutlineItem::createItem(src);
                item.setValue(ContentObject::AttrText, t);
                t.setString(QStringLiteral("sub"));
                OutlineItem::createItem(item).setValue(ContentObject::AttrText, t);
            }
            r.txn->commit();
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            QVERIFY(OutlineFiles::exportStream(src, &buf).isEmpty());
        }
        // Writes out whatever the preparation left pending, so that the counter read below starts
        // from a settled file and the difference belongs to the import alone.
        r.txn->commit();
        const QString file = d_dir.filePath(name);
        {
            // The inner block ends the life of this file object, which flushes and closes it
            // before importFile() opens the same path.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const int outlinesBefore = OutlineSchema::getOutlines(r.root).size();
        const int before = changeCounter();
        // Rejects the -1 of an unreadable file, which would make the differences below
        // meaningless.
        QVERIFY(before >= 0);
        const OutlineFiles::Result res = OutlineFiles::importFile(file, r.root);
        if (items < 0) {
            // The object IDs it handed out stay used (they are never given twice), in one commit
            // at the most; no object is stored.
            QVERIFY(!res.ok());
            // Both 0 and 1 are accepted, depending on whether IDs had been handed out before the
            // import failed.
            QVERIFY(changeCounter() - before <= 1);
            QVERIFY(!r.txn->isDirty());
            QCOMPARE(OutlineSchema::getOutlines(r.root).size(), outlinesBefore);
            return;
        }
        QVERIFY2(res.ok(), qPrintable(res.error));
        // Summed over all outlines of the result, so the check does not assume how many outlines a
        // format produces.
        int made = 0;
        for (const Obj& o : res.outlines)
            made += countItems(o);
        QCOMPARE(made, items);
        // Exactly one step: no commit would leave the counter unchanged, and one per item would
        // raise it by far more.
        QCOMPARE(changeCounter(), before + 1);
        QVERIFY(!r.txn->isDirty());
    }

    void importTextFile()
    {
        Repo r(freshPath());
        r.txn->commit();
        // The last argument becomes the text of the outline, as plain text has no title of its
        // own.
        const OutlineFiles::Result res = OutlineFiles::importText("A\r\n\tB\r\nC\r\n", r.root, "list");
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(tree(res.outlines[0]), QString("A [B], C"));
        QCOMPARE(textOf(res.outlines[0]), QString("list"));
        const OutlineFiles::Result empty = OutlineFiles::importText("", r.root, "none");
        QVERIFY(!empty.ok());
        // Still only the outline "list": the refused empty text has added nothing and leaves no
        // pending changes.
        QCOMPARE(OutlineSchema::getOutlines(r.root).size(), 1);
        QVERIFY(!r.txn->isDirty());
    }
};

// Supplies main() and runs the private slots. The generated moc file has to be included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestTextImport)
#include "tst_textimport.moc"
