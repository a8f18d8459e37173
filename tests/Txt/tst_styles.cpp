// The style table: the paragraph styles and their successors, the attribute, link and frame
// formats, the font setting and the shared instance.

#include <Txt/Styles.h>
#include <Txt/TextFormats.h>

#include <QSignalSpy>
#include <QtTest>

using namespace Txt;

// Each slot ending in _data supplies the rows for the slot of the same name. sharedInstance is the
// only test that replaces the process-wide instance; the others check a local Styles.
class TestStyles : public QObject
{
    Q_OBJECT
private slots:
    void paragraphStyles_data();
    void paragraphStyles();
    void emptyEntryAndRange();
    void codeAndStandardBlocks();
    void firstLineIndentOption();
    void attributeFormats();
    void linkAndFrameFormats();
    void styleCharFormat_data();
    void styleCharFormat();
    void getFont();
    void setFontStyle();
    void sharedInstance();
};

// Entries 1 to 6 are headings and lead to 7, the standard paragraph, while 7 and 8 lead to
// themselves. Values streamed into a row must match the column types exactly, so a size is written
// 14.0; an int would fail the type check when the row is built.
void TestStyles::paragraphStyles_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("next");

    QTest::newRow("h1") << 1 << 14.0 << true << false << false << "Arial" << 7;
    QTest::newRow("h2") << 2 << 12.0 << true << true << false << "Arial" << 7;
    QTest::newRow("h3") << 3 << 11.0 << false << false << true << "Arial" << 7;
    QTest::newRow("h4") << 4 << 11.0 << true << true << false << "Arial" << 7;
    QTest::newRow("h5") << 5 << 10.0 << false << true << true << "Arial" << 7;
    QTest::newRow("h6") << 6 << 10.0 << true << false << true << "Arial" << 7;
    QTest::newRow("standard") << 7 << 10.0 << false << false << false << "Arial" << 7;
    QTest::newRow("code") << 8 << 10.0 << false << false << false << "courier" << 8;
}

void TestStyles::paragraphStyles()
{
    QFETCH(int, n);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(QString, family);
    QFETCH(int, next);
    Styles s;
    const QTextCharFormat f = s.getCharFormat(n);
    QVERIFY(qAbs(f.fontPointSize() - size) < 1e-4);
    QCOMPARE(f.fontWeight() == QFont::Bold, bold);
    QCOMPARE(f.fontItalic(), italic);
    QCOMPARE(f.underlineStyle() == QTextCharFormat::SingleUnderline, underline);
    QCOMPARE(f.fontFamilies().toStringList(), QStringList(family));
    QCOMPARE(s.getNextStyle(n), next);
    const QTextBlockFormat b = s.getBlockFormat(n);
    QCOMPARE(b.intProperty(StyleProperty), n);
    QCOMPARE(b.alignment(), Qt::AlignLeft);
    QCOMPARE(b.leftMargin(), 0.0);
}

void TestStyles::emptyEntryAndRange()
{
    Styles s;
    QCOMPARE(s.getBlockFormat(0), QTextBlockFormat());
    QCOMPARE(s.getCharFormat(0), QTextCharFormat());
    QCOMPARE(s.getNextStyle(0), 0);
    // Numbers outside the table, here 9 and -1, give the same defaults as the empty entry 0
    // instead of failing.
    QCOMPARE(s.getBlockFormat(9), QTextBlockFormat());
    QCOMPARE(s.getNextStyle(-1), 0);
}

void TestStyles::codeAndStandardBlocks()
{
    // The margin of 5 goes above and below standard text and above the first heading, while code
    // gets none. The final false keeps the first-line indent at 0.
    Styles s(nullptr, 10, 1, 5, false);
    const QTextBlockFormat std = s.getBlockFormat(Paragraph);
    QCOMPARE(std.topMargin(), 5.0);
    QCOMPARE(std.bottomMargin(), 5.0);
    QVERIFY(!std.nonBreakableLines());
    QCOMPARE(std.textIndent(), 0.0);
    const QTextBlockFormat code = s.getBlockFormat(Code);
    QVERIFY(code.nonBreakableLines());
    QCOMPARE(code.topMargin(), 0.0);
    QCOMPARE(code.bottomMargin(), 0.0);
    QCOMPARE(s.getBlockFormat(Heading1).topMargin(), 5.0);
}

void TestStyles::firstLineIndentOption()
{
    Styles s(nullptr, 12, 2, 3, true);
    // With the last argument true, standard paragraphs are indented by 12, the first number, but
    // Heading1 is not.
    QCOMPARE(s.getBlockFormat(Paragraph).textIndent(), 12.0);
    QCOMPARE(s.getBlockFormat(Heading1).textIndent(), 0.0);
    QCOMPARE(s.getBlockFormat(Paragraph).topMargin(), 3.0);
    // The second number widens the heading sizes: Heading1 is 1.4 times the base at 1 and 1.8
    // times at 2, here 12 * 1.8 = 21.6.
    QVERIFY(qAbs(s.getCharFormat(Heading1).fontPointSize() - 12 * 1.8) < 1e-4);
}

void TestStyles::attributeFormats()
{
    Styles s;
    QVERIFY(s.getItalic().fontItalic());
    // A single property means that merging this format into text changes the slant and leaves
    // family, size and the rest as they were.
    QCOMPARE(s.getItalic().properties().size(), 1);
    QCOMPARE(s.getBold().fontWeight(), int(QFont::Bold));
    QCOMPARE(s.getBold().properties().size(), 1);
    QVERIFY(s.getFixed().fontFixedPitch());
    QCOMPARE(s.getFixed().fontFamilies().toStringList(), QStringList("courier"));
    QCOMPARE(s.getSuper().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    QCOMPARE(s.getSub().verticalAlignment(), QTextCharFormat::AlignSubScript);
    QCOMPARE(s.getUnderline().underlineStyle(), QTextCharFormat::SingleUnderline);
    QVERIFY(s.getStrikeOut().fontStrikeOut());
}

void TestStyles::linkAndFrameFormats()
{
    Styles s(nullptr, 10, 1, 5, false);
    QCOMPARE(s.getUrlFormat().underlineStyle(), QTextCharFormat::SingleUnderline);
    QCOMPARE(s.getUrlFormat().foreground(), QBrush(Qt::blue, Qt::SolidPattern));
    QCOMPARE(s.getLinkFormat().background(), QBrush(QColor(204, 255, 255), Qt::SolidPattern));
    QCOMPARE(s.getListFrameFormat().intProperty(FrameKindProperty), int(ListFrame));
    QCOMPARE(s.getListFrameFormat().position(), QTextFrameFormat::InFlow);
    QCOMPARE(s.getListFrameFormat().border(), 0.0);
    QCOMPARE(s.getListFrameFormat().margin(), 10.0);
    QCOMPARE(s.getCodeFrameFormat().intProperty(FrameKindProperty), int(CodeFrame));
    QCOMPARE(s.getCodeFrameFormat().margin(), 10.0);
    QCOMPARE(s.getCodeFrameFormat().background(), QBrush(QColor(210, 210, 210), Qt::SolidPattern));
}

void TestStyles::styleCharFormat_data()
{
    QTest::addColumn<QVariant>("style");
    QTest::addColumn<int>("entry");
    QTest::newRow("heading 2") << QVariant(2) << 2;
    QTest::newRow("code") << QVariant(8) << 8;
    // A missing, zero or out-of-range style number falls back to entry 7, unlike getCharFormat,
    // which returns an empty format for 0.
    QTest::newRow("absent") << QVariant() << 7;
    QTest::newRow("zero") << QVariant(0) << 7;
    QTest::newRow("nine") << QVariant(9) << 7;
}

void TestStyles::styleCharFormat()
{
    QFETCH(QVariant, style);
    QFETCH(int, entry);
    Styles s;
    QTextBlockFormat b;
    if (style.isValid()) b.setProperty(StyleProperty, style);
    QCOMPARE(s.getStyleCharFormat(b), s.getCharFormat(entry));
}

void TestStyles::getFont()
{
    Styles s;
    for (int level = 1; level <= 5; level++)
        QCOMPARE(s.getFont(level), s.getCharFormat(level).font());
    // Level 0 stands for the standard paragraph, and levels outside 0 to 5 give the Heading6 font,
    // the negative one included.
    QCOMPARE(s.getFont(0), s.getCharFormat(Paragraph).font());
    QCOMPARE(s.getFont(6), s.getCharFormat(Heading6).font());
    QCOMPARE(s.getFont(42), s.getCharFormat(Heading6).font());
    QCOMPARE(s.getFont(-1), s.getCharFormat(Heading6).font());
}

void TestStyles::setFontStyle()
{
    Styles s;
    QSignalSpy spy(&s, &Styles::sigFontStyleChanged);
    s.setFontStyle("Times", 12, 1);
    QCOMPARE(spy.count(), 1);
    // Index 0 is a filler so that n can index the array directly. The sizes are 12 times 1.4, 1.2,
    // 1.1, 1.1 and then 1. The family check covers the code style too, which loses courier.
    const double sizes[] = {0, 16.8, 14.4, 13.2, 13.2, 12, 12, 12, 12};
    for (int n = 1; n <= 8; n++) {
        QVERIFY2(qAbs(s.getCharFormat(n).fontPointSize() - sizes[n]) < 1e-4, qPrintable(QString::number(n)));
        QCOMPARE(s.getCharFormat(n).fontFamilies().toStringList(), QStringList("Times"));
    }
    // The rest of each style stays.
    QCOMPARE(s.getCharFormat(Heading1).fontWeight(), int(QFont::Bold));
    QVERIFY(s.getCharFormat(Heading5).fontItalic());
}

void TestStyles::sharedInstance()
{
    Styles* first = Styles::inst();
    QVERIFY(first);
    QCOMPARE(Styles::inst(), first);
    QVERIFY(qAbs(first->getCharFormat(Heading1).fontPointSize() - 14) < 1e-4);

    // A QPointer turns null when its object is destroyed, so the deletion can be seen without
    // touching a freed object. It must be null right after setInst, so the delete can't be
    // deferred to the event loop.
    QPointer<Styles> old(first);
    Styles* mine = new Styles(nullptr, 20, 1, 5, false);
    Styles::setInst(mine);
    QCOMPARE(Styles::inst(), mine);
    QVERIFY(old.isNull()); // the parentless previous instance is deleted

    // owner is destroyed at the end of the slot and takes owned with it, so the shared pointer
    // must have moved on by then.
    QObject owner;
    QPointer<Styles> mine2(mine);
    Styles* owned = new Styles(&owner);
    Styles::setInst(owned);
    QVERIFY(mine2.isNull());
    QPointer<Styles> ownedPtr(owned);
    // Null drops the current instance, and the next inst() call supplies one with a base size of
    // 10. As owned is still alive, a different address proves that this is another object.
    Styles::setInst(nullptr);
    QVERIFY(!ownedPtr.isNull()); // one with a parent is left to it
    QVERIFY(Styles::inst() != owned);
    QVERIFY(qAbs(Styles::inst()->getCharFormat(Paragraph).fontPointSize() - 10) < 1e-4);
}

QTEST_MAIN(TestStyles)
#include "tst_styles.moc"
