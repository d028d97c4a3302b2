#include "platform/qt_fonts.h"
#include "support/environment.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

// The typefaces the build copies beside the program.
class TestQtFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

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
        const QString name = fonts.family(which);
        QVERIFY(name.startsWith(QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0)));
        // Bold and italic come from their own files of the same family.
        const QStringList styles = QFontDatabase::styles(name);
        QVERIFY2(styles.contains(QStringLiteral("Bold")), qPrintable(styles.join(", ")));
        QVERIFY2(styles.contains(QStringLiteral("Italic")), qPrintable(styles.join(", ")));
        QFont font(name);
        font.setWeight(QFont::Bold);
        QCOMPARE(QFontInfo(font).family(), name);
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
