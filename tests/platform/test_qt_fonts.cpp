#include "platform/qt_fonts.h"
#include "support/environment.h"
#include "support/task_wait.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

namespace {

// The faces ("family/style") that actually draw `text` in `font`, after Qt's fallbacks.
QStringList drawingFaces(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun &run : layout.glyphRuns())
        faces << run.rawFont().familyName() + QLatin1Char('/') + run.rawFont().styleName();
    faces.removeDuplicates();
    return faces;
}

QStringList drawingFamilies(const QFont &font, const QString &text)
{
    QStringList families;
    for (const QString &face : drawingFaces(font, text))
        families << face.section(QLatin1Char('/'), 0, 0);
    families.removeDuplicates();
    return families;
}

QFont fontOf(const QString &family, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(16);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// Resident kilobytes of this process's mappings of typeface collections (the CJK fonts).
int residentFontKb()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    int total = 0;
    bool font = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        // A mapping's header: "start-end perms offset device inode [path]"; its fields follow.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && fields[1].size() == 4)
            font = fields.last().endsWith(".ttc");
        else if (font && line.startsWith("Rss:"))
            total += line.mid(4).trimmed().split(' ').value(0).toInt();
    }
    return total;
}

} // namespace

// The typefaces the build puts beside the program. Faces once registered stay for the process,
// so the test that registers a few first and the rest later runs first.
class TestQtFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void firstFacesNowTheRestLater()
    {
        using Family = FontLibrary::Family;
        QtFontLibrary fonts(QtFontLibrary::defaultFontsFolder(), {{Family::PlusJakartaSans, 700}});
        if (!fonts.isLoaded(Family::PlusJakartaSans))
            QSKIP("no typefaces beside the program (tools/setup installs them)");
        QVERIFY(fonts.hasRemaining());
        // Every family has a face at once, so fonts made now already name it.
        QVERIFY(fonts.isLoaded(Family::Literata));
        QCOMPARE(fonts.family(Family::Literata), QStringLiteral("Literata"));
        const QFont sans = fontOf(fonts.family(Family::PlusJakartaSans), QFont::Bold);
        const QFont literata = fontOf(fonts.family(Family::Literata), QFont::Bold);
        const QString text = QStringLiteral("Reading");
        QCOMPARE(drawingFaces(sans, text), QStringList{QStringLiteral("Plus Jakarta Sans/Bold")});
        QCOMPARE(drawingFaces(literata, text), QStringList{QStringLiteral("Literata/Regular")});

        testenv::waitTask(fonts.loadRemaining());
        QVERIFY(!fonts.hasRemaining());
        // A font made before its face arrived draws with it now.
        QCOMPARE(drawingFaces(literata, text), QStringList{QStringLiteral("Literata/Bold")});
    }

    void loadsTheFamiliesBesideTheProgram_data()
    {
        QTest::addColumn<int>("family");
        QTest::newRow("Plus Jakarta Sans") << int(FontLibrary::Family::PlusJakartaSans);
        QTest::newRow("Newsreader") << int(FontLibrary::Family::Newsreader);
        QTest::newRow("Literata") << int(FontLibrary::Family::Literata);
    }
    void loadsTheFamiliesBesideTheProgram()
    {
        QFETCH(int, family);
        QtFontLibrary fonts;
        const auto which = FontLibrary::Family(family);
        if (!fonts.isLoaded(which))
            QSKIP("no typefaces beside the program (tools/setup installs them)");
        QVERIFY(!fonts.hasRemaining());
        const QString name = fonts.family(which);
        QVERIFY(name.startsWith(QString::fromLatin1(QTest::currentDataTag())));
        // Bold and italic come from their own files of the same family.
        const QStringList styles = QFontDatabase::styles(name);
        QVERIFY2(styles.contains(QStringLiteral("Bold")), qPrintable(styles.join(", ")));
        QVERIFY2(styles.contains(QStringLiteral("Italic")), qPrintable(styles.join(", ")));
        // The face itself draws plain and extended Latin, upright and italic, not a fallback
        // (separate subset files of one style would hide each other's characters).
        for (const bool italic : {false, true}) {
            for (const QString &text :
                 {QStringLiteral("name@example.com"), QStringLiteral("Łódź, naïve café")}) {
                QCOMPARE(drawingFamilies(fontOf(name, QFont::Bold, italic), text), QStringList{name});
                QCOMPARE(drawingFamilies(fontOf(name, QFont::Normal, italic), text), QStringList{name});
            }
        }
    }

    void chineseSerif()
    {
        QtFontLibrary fonts;
        const QString name = fonts.family(FontLibrary::Family::NotoSerifSC);
        if (!QFontDatabase::families().contains(QStringLiteral("Noto Serif CJK SC")))
            QCOMPARE(name, QStringLiteral("serif"));
        else
            QCOMPARE(name, QStringLiteral("Noto Serif CJK SC"));
    }

    void releasesTheResidentPagesOfTypefaceFiles()
    {
        const QFont chinese = fontOf(QStringLiteral("Noto Sans CJK SC"));
        const QString text = QStringLiteral("读绘本，轻松学英语");
        if (drawingFamilies(chinese, text) != QStringList{QStringLiteral("Noto Sans CJK SC")})
            QSKIP("the CJK fonts are not installed here");
        QVERIFY(residentFontKb() > 0);
        QtFontLibrary::releaseFilePages();
        QCOMPARE(residentFontKb(), 0);
        // Read again from the page cache when needed.
        QCOMPARE(
            drawingFamilies(fontOf(QStringLiteral("Noto Sans CJK SC"), QFont::Bold), QStringLiteral("登录")),
            QStringList{QStringLiteral("Noto Sans CJK SC")});
        QVERIFY(residentFontKb() > 0);
    }

    void missingFilesFallBack()
    {
        QTemporaryDir empty;
        QtFontLibrary fonts(empty.path());
        QVERIFY(!fonts.isLoaded(FontLibrary::Family::Literata));
        QCOMPARE(fonts.family(FontLibrary::Family::Literata), QStringLiteral("serif"));
        QCOMPARE(fonts.family(FontLibrary::Family::PlusJakartaSans), QStringLiteral("sans-serif"));
    }
};

QTEST_MAIN(TestQtFonts)
#include "test_qt_fonts.moc"
