/*
 * Checks the theme's colours, text styles and font fallbacks. The colour and style tests compare
 * fixed values, while the font tests lay out real text and read back the glyph runs to learn which
 * family drew it and whether a glyph was found. The symbols for the last test are gathered from
 * string literals in the app's sources, so a newly used symbol is covered without changing the
 * test. The font results depend on what is installed on the machine.
 */
#include "widgets/theme.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextLayout>

#include <algorithm>

namespace {

// The family that actually draws `text` in `font`, after Qt's fallbacks.
QString drawingFamily(const QFont &font, const QString &text)
{
    // Glyph runs exist only once a line has been laid out. Just the first run is asked for its
    // family, so a text drawn by several fonts reports the one that starts it; no runs give an
    // empty name.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

// Every character of the texts in the app's sources that is neither a letter, a digit nor a
// space: the symbols, arrows, emoji and punctuation the screens show.
QList<char32_t> symbolsOfTheTexts(const QString &sourceRoot)
{
    // A backslash is taken together with the character after it, so an escaped quote does not end
    // the literal. The capture leaves out the outer quotes.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QSet<char32_t> symbols;
    QDirIterator files(sourceRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // Only lines that begin with the slashes are passed over; a quoted text in a comment
            // after code still counts.
            if (line.trimmed().startsWith(QLatin1String("//")))
                continue;
            for (auto it = literal.globalMatch(line); it.hasNext();) {
                // In UCS-4 an emoji is one value, where UTF-16 would give two surrogates.
                for (const char32_t c : it.next().captured(1).toUcs4()) {
                    // All of ASCII is left out, punctuation included. Marks are too, since they
                    // attach to the character before them and are not symbols by themselves.
                    const bool plain =
                        c < 0x80 || QChar::isLetterOrNumber(c) || QChar::isSpace(c) || QChar::isMark(c);
                    if (!plain)
                        symbols.insert(c);
                }
            }
        }
    }
    // A QSet has no fixed order; sorting keeps the list of missing symbols the same from run to
    // run.
    QList<char32_t> sorted(symbols.cbegin(), symbols.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Whether some face in the font's fallback chain has a glyph for the character.
bool drawsGlyph(const QFont &font, char32_t c)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Nothing laid out counts as not drawn, so an empty result cannot pass for a found glyph.
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun &run : runs) {
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) // the missing-glyph box
                return false;
        }
    }
    return true;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void schemeKeepsTheAppsSurface()
    {
        QCOMPARE(QColor(theme::surface).rgba(), 0xFFF4F3F9u);
        QCOMPARE(QColor(theme::background).rgba(), 0xFFF4F3F9u);
        QCOMPARE(QColor(theme::text).rgba(), 0xFF1A1A22u);
        // Alpha survives the conversion (QColor(QRgb) would drop it).
        QCOMPARE(QColor(theme::Argb{0x11282050}).alpha(), 0x11);
        // Alpha comes first in Argb and last in CSS: 0xD9 is 217, and 0x5B, 0x50, 0xE0 are 91, 80,
        // 224.
        QCOMPARE(theme::Argb{0xD95B50E0}.css(), QStringLiteral("rgba(91, 80, 224, 217)"));
        QCOMPARE(theme::css(QColor(91, 80, 224, 217)), QStringLiteral("rgba(91, 80, 224, 217)"));
        // The factor scales the alpha the colour already has: 200 * 0.5 = 100.
        QCOMPARE(theme::css(QColor(91, 80, 224, 200), 0.5), QStringLiteral("rgba(91, 80, 224, 100)"));

        const theme::Theme t = theme::buildTheme();
        QCOMPARE(t.palette.color(QPalette::Window).rgba(), 0xFFF4F3F9u);
        QCOMPARE(t.palette.color(QPalette::WindowText).rgba(), 0xFF1A1A22u);
        QCOMPARE(t.textTheme.bodyMedium.color.rgba(), 0xFF1A1A22u);
        QCOMPARE(t.textTheme.displayLarge.color.rgba(), 0xFF1A1A22u);
        QCOMPARE(t.textTheme.bodyMedium.font.families().first(), QStringLiteral("Plus Jakarta Sans"));
        QCOMPARE(t.textTheme.titleMedium.font.pixelSize(), 16);
    }

    void serifDefaults()
    {
        const theme::TextStyle plain = theme::serif(22);
        QCOMPARE(plain.font.families().first(), QStringLiteral("Newsreader"));
        QCOMPARE(plain.font.pixelSize(), 22);
        QCOMPARE(plain.font.weight(), QFont::DemiBold);
        QCOMPARE(plain.color.rgba(), 0xFF1A1A22u);
        // The line height is optional and stays unset unless the caller gives one.
        QVERIFY(!plain.height);
        QCOMPARE(plain.font.style(), QFont::StyleNormal);

        const theme::TextStyle given =
            theme::serif(34, QColor(Qt::white), 1.3, QFont::StyleItalic, QFont::Bold);
        QCOMPARE(given.color, QColor(Qt::white));
        QCOMPARE(*given.height, 1.3);
        QCOMPARE(given.font.style(), QFont::StyleItalic);
        QCOMPARE(given.font.weight(), QFont::Bold);
        // The height is a factor of the font size, not pixels: 34 * 1.3 = 44.2.
        QCOMPARE(given.lineSpacing(), 34 * 1.3);
    }

    void chineseFallsBackToTheSimplifiedCut_data()
    {
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("family");
        QTest::newRow("sans") << int(theme::Face::Sans) << "Noto Sans CJK SC";
        QTest::newRow("serif") << int(theme::Face::Serif) << "Noto Serif CJK SC";
        QTest::newRow("literata") << int(theme::Face::Literata) << "Noto Serif CJK SC";
        QTest::newRow("poetry serif") << int(theme::Face::SerifSC) << "Noto Serif CJK SC";
    }
    void chineseFallsBackToTheSimplifiedCut()
    {
        QFETCH(int, face);
        QFETCH(QString, family);
        // Without the family installed Qt would fall back to some other font and the comparison
        // would say nothing about the theme.
        if (!QFontDatabase::families().contains(family))
            QSKIP("the CJK fonts are not installed here");
        // Han characters whose Japanese and Chinese forms differ.
        QCOMPARE(drawingFamily(theme::font(theme::Face(face), 18), QStringLiteral("门说骨")), family);
    }

    // "⏸ 停止朗读", the empty shelf's 📚 and the profile's 🔥🔔🎧🎯❓ among them: no box in
    // place of a symbol, whichever face the text is set in.
    void everySymbolOfTheTextsHasAGlyph_data()
    {
        QTest::addColumn<int>("face");
        QTest::newRow("sans") << int(theme::Face::Sans);
        QTest::newRow("serif") << int(theme::Face::Serif);
        QTest::newRow("literata") << int(theme::Face::Literata);
        QTest::newRow("poetry serif") << int(theme::Face::SerifSC);
    }
    void everySymbolOfTheTextsHasAGlyph()
    {
        QFETCH(int, face);
        const QList<char32_t> symbols = symbolsOfTheTexts(QFINDTESTDATA("../../app"));
        // Proves that the scan found the sources and decoded them. With a wrong folder the list
        // would be empty, and the loop below would pass without checking a single symbol.
        for (const char32_t wanted : {U'⏸', U'📚', U'🔥', U'🔔', U'🎧', U'🎯', U'❓', U'›'})
            QVERIFY(symbols.contains(wanted));
        const QFont font = theme::font(theme::Face(face), 16);
        // Gathered first and reported together, so one failing run names each missing symbol with
        // its code, such as "⏸ U+23F8".
        QStringList missing;
        for (const char32_t c : symbols) {
            if (!drawsGlyph(font, c))
                missing << QString::fromUcs4(&c, 1) + QStringLiteral(" U+") +
                               QString::number(c, 16).toUpper();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
