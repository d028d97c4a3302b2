/*
 * Checks how very long texts are cut before they are shaped. Repeated pieces of letters, Han
 * characters and emoji sequences go through textBeginning and affordableBeginning, and each result
 * has to be a true beginning of its source that ends between two graphemes, plus an ellipsis where
 * something was left out. The same texts also go into the two labels, whose visible lines must fit
 * their width and, for the one-line label, equal what Qt gives for the full text. Expected sizes
 * and tested widgets share the font from style(), so their measurements can be compared.
 */
#include "widgets/text_beginning.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/elided_label.h"
#include "widgets/line_clamp_label.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>
#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype longLength = 100000;

// `piece` again and again up to `length` UTF-16 code units.
QString repeated(const QString &piece, qsizetype length = longLength)
{
    // Whole pieces are added, so no surrogate pair is split and the result may run past `length`
    // by less than one piece; the reserve covers that. The 18 units of "lorem ipsum dolor " give
    // 5,556 pieces, 100,008 units. An empty piece would keep the loop from ending.
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    return text;
}

// Whether `at` falls between two graphemes of `text`.
bool isGraphemeBoundary(const QString &text, qsizetype at)
{
    // Looking at 16 units past `at` is enough to see a following mark or joiner that would tie the
    // two sides together, and it spares a walk through the whole text.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).left(at + 16));
    finder.setPosition(at);
    return finder.isAtBoundary();
}

theme::TextStyle style()
{
    return theme::TextStyle{theme::sans(14), Qt::black, std::nullopt};
}

} // namespace

class TestTextBeginning : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void longTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << repeated(QStringLiteral("lorem ipsum dolor "));
        QTest::newRow("CJK") << repeated(QStringLiteral("晴川历历汉阳树"));
        // Each of these emoji takes two UTF-16 units, so the doubled length gives 100,000 of them.
        QTest::newRow("emoji") << repeated(QStringLiteral("😀🎉"), 2 * longLength);
        QTest::newRow("no spaces") << repeated(QStringLiteral("abcdefghij"));
        // Letter and accent are two units but one grapheme: a cut at an odd position would strip
        // the accent from its letter.
        QTest::newRow("combining marks") << repeated(QStringLiteral("e\u0301"));
        QTest::newRow("family emoji") << repeated(QStringLiteral("👨‍👩‍👧"));
        QTest::newRow("flags") << repeated(QStringLiteral("🇨🇳🇬🇧"));
        QTest::newRow("skin tones and joiners") << repeated(QStringLiteral("🧑🏽‍🚀👍🏿"));
        QTest::newRow("emoji of every kind")
            << repeated(QStringLiteral("😀👩‍👩‍👧‍👦🇨🇳🏳️‍🌈🧑🏽‍🚀"));
    }

    // Cut to what the lines can show: a beginning, whole graphemes, an ellipsis, and the same
    // line a label shaping the whole text would show.
    void longTexts()
    {
        QFETCH(QString, text);
        const QFont font = style().font;
        const QString head = textBeginning(text, font, 300, 3);
        QVERIFY(head.endsWith(QStringLiteral("…")));
        // The ellipsis is a single UTF-16 unit, so one less is what was kept of the text.
        const qsizetype kept = head.size() - 1;
        QVERIFY(kept > 0);
        QVERIFY(kept <= kLongestBeginning);
        // A fixed bound besides the constant: the cut has to follow the 300 pixels and three lines
        // asked for, not just stop at the overall limit.
        QVERIFY(kept < 2000);
        QVERIFY(text.startsWith(QStringView(head).left(kept)));
        QVERIFY(isGraphemeBoundary(text, kept));

        ElidedLabel elided(text, style());
        elided.resize(300, elided.height());
        elided.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elided));
        QVERIFY(elided.isElided());
        QVERIFY(elided.text().endsWith(QStringLiteral("…")));
        QVERIFY(text.startsWith(elided.text().chopped(1)));
        // The expected value is elided from the full text. Had the label kept too short a
        // beginning, it would end earlier than this and the early cut would show.
        QCOMPARE(elided.text(), QFontMetrics(font).elidedText(text, Qt::ElideRight, 300));

        LineClampLabel clamped(text, 3, style());
        clamped.resize(300, clamped.heightForWidth(300));
        clamped.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clamped));
        // The label's text holds the lines as laid out, joined by newlines, so each can be
        // measured by itself.
        const QStringList lines = clamped.text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QStringLiteral("…")));
        QVERIFY(text.startsWith(lines.first()));
        for (const QString &line : lines)
            QVERIFY(QFontMetrics(font).horizontalAdvance(line) <= 300);
        // A window that fits its contents to the label's size hint stays within a screen.
        LineClampLabel hinted(text, 3, style());
        // Asked of a label that was never resized or shown, so the hint has to limit its width
        // without a given one.
        const QSize hint = hinted.sizeHint();
        QVERIFY2(hint.width() <= 800, qPrintable(QString::number(hint.width())));
        QCOMPARE(hint.height(), 3 * QFontMetrics(font).lineSpacing());
    }

    void textsThatFitStayWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("empty") << QString() << 300;
        QTest::newRow("a title") << QStringLiteral("The Little Prince 小王子") << 300;
        QTest::newRow("longer than one line") << repeated(QStringLiteral("word "), 200) << 300;
        // A width of 0 must not be taken as room for nothing: the text comes back whole.
        QTest::newRow("no width yet") << QStringLiteral("标题") << 0;
    }

    void textsThatFitStayWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(textBeginning(text, style().font, width, 3), text);
    }

    // A beginning affordable to shape: letters and a few emoji sequences are kept whole, a row of
    // flags or families is cut between two graphemes after a few.
    void affordableBeginnings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("most"); // graphemes kept at most, -1: the whole text
        QTest::newRow("letters") << repeated(QStringLiteral("Read a little. 每天读一点。"), 3000)
                                 << qsizetype(-1);
        QTest::newRow("a few emoji") << QStringLiteral(
                                            "🇨🇳🇬🇧 亲子共读 👨‍👩‍👧 😀📚")
                                     << qsizetype(-1);
        // The limits are the budget divided by the price of one grapheme: 1,000 for a sequence
        // such as a flag or a family, 50 for a lone emoji. A budget of 10,000, for example, would
        // allow ten flags or 200 lone emoji.
        QTest::newRow("flags") << repeated(QStringLiteral("🇨🇳🇬🇧"), 2000) << qsizetype(kFewEmoji / 1000);
        QTest::newRow("families") << repeated(QStringLiteral("👩‍👩‍👧‍👦🏳️‍🌈"), 2000)
                                  << qsizetype(kFewEmoji / 1000);
        QTest::newRow("emoji") << repeated(QStringLiteral("😀"), 2000) << qsizetype(kFewEmoji / 50);
    }

    void affordableBeginnings()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, most);
        qsizetype cost = 0;
        const QString kept = affordableBeginning(text, kFewEmoji, &cost);
        // Holds for whole and cut texts alike: what is returned never costs more than the budget
        // passed in.
        QVERIFY(cost <= kFewEmoji);
        if (most < 0) {
            QCOMPARE(kept, text);
            return;
        }
        QVERIFY(kept.endsWith(QStringLiteral("…")));
        const QString head = kept.chopped(1);
        QVERIFY(!head.isEmpty());
        QVERIFY(text.startsWith(head));
        QVERIFY(isGraphemeBoundary(text, head.size()));
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
        qsizetype count = 0;
        // toNextBoundary() returns -1 at the end, which stops the loop. Graphemes are counted
        // rather than units because one family of four is 11 units long.
        while (graphemes.toNextBoundary() > 0)
            ++count;
        QVERIFY2(count <= most, qPrintable(QString::number(count)));
    }

    // However many lines of whatever width are asked for, emoji sequences are kept only as far as
    // a screen-wide line of them, since each costs a thousand letters at every layout; letters and
    // lone emoji as far as the lines could show.
    void sequencesKeepToOneScreenLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sequences");
        QTest::newRow("flags") << repeated(QStringLiteral("🇨🇳🇬🇧")) << true;
        QTest::newRow("families") << repeated(QStringLiteral("👩‍👩‍👧‍👦🏳️‍🌈"))
                                  << true;
        QTest::newRow("letters") << repeated(QStringLiteral("lorem ipsum ")) << false;
        QTest::newRow("CJK") << repeated(QStringLiteral("晴川历历汉阳树")) << false;
    }

    void sequencesKeepToOneScreenLine()
    {
        QFETCH(QString, text);
        QFETCH(bool, sequences);
        const QFont font = style().font;
        const QString head = textBeginning(text, font, kWidestLine, 64);
        QVERIFY(head.endsWith(QStringLiteral("…")));
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head.chopped(1));
        qsizetype count = 0;
        while (graphemes.toNextBoundary() > 0)
            ++count;
        if (sequences) {
            // The count is tied to the size of the font actually in use. At 14 pixels, 2000 / 14
            // and 1900 / 14 allow 135 to 142 sequences, which checks that the line is nearly
            // filled as well as not exceeded.
            QVERIFY2(count <= 2000 / QFontInfo(font).pixelSize(), qPrintable(QString::number(count)));
            QVERIFY(count >= 1900 / QFontInfo(font).pixelSize());
        } else {
            // These graphemes are one unit each, so the cut can land exactly on the limit.
            QCOMPARE(head.size() - 1, kLongestBeginning);
        }
    }
};

QTEST_MAIN(TestTextBeginning)
#include "test_text_beginning.moc"
