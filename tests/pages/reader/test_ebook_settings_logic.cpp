/*
 * Checks how reading settings are rebuilt from stored preferences, and what follows from them:
 * font size, paper width, blur and colours. Rows of raw values go into a FakePreferences,
 * restoreReadingSettings reads them as an asynchronous task that waitTask runs to its end, and the
 * result is compared field by field. Bad or missing values are expected to fall back one setting
 * at a time.
 */
#include "pages/reader/ebook_settings_logic.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"

#include <QTest>

using namespace ebook;

class TestEbookSettingsLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void restoresStoredSettings_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        // Layout and theme are carried as int, so the slot casts the restored enums before
        // comparing.
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<bool>("blur");

        const int paragraph = int(Layout::Paragraph);
        const int light = int(Theme::Light);
        const int night = int(Theme::Night);
        // These are the defaults: paragraph, light, 22 and no blur. The rows below expect them
        // again for whatever is absent or unusable.
        QTest::newRow("nothing stored") << QVariantMap{} << paragraph << light << 22 << false;
        // Font step 0 is a real choice, the smallest size of 16, and must not be taken for
        // "nothing stored".
        QTest::newRow("everything stored") << QVariantMap{{"ebook_layout", "split"},
                                                          {"ebook_theme", "sepia"},
                                                          {"ebook_font_step", qint64(0)},
                                                          {"ebook_blur_chinese", true}}
                                           << int(Layout::Split) << int(Theme::Sepia) << 16 << true;
        QTest::newRow("older night flag")
            << QVariantMap{{"ebook_desktop_night", true}} << paragraph << night << 22 << false;
        QTest::newRow("chosen theme wins over the older flag")
            << QVariantMap{{"ebook_theme", "light"}, {"ebook_desktop_night", true}} << paragraph << light
            << 22 << false;
        // An unknown name does not count as a chosen theme, so the older flag still decides;
        // without that flag the result is light.
        QTest::newRow("unknown theme falls back to the older flag")
            << QVariantMap{{"ebook_theme", "purple"}, {"ebook_desktop_night", true}} << paragraph << night
            << 22 << false;
        QTest::newRow("unknown names") << QVariantMap{{"ebook_layout", "columns"}, {"ebook_theme", "purple"}}
                                       << paragraph << light << 22 << false;
        // Steps outside the sizes are clamped, not dropped: 9 gives the largest, 28, and -4 gives
        // 16, the same as step 0.
        QTest::newRow("font step above the sizes")
            << QVariantMap{{"ebook_font_step", qint64(9)}} << paragraph << light << 28 << false;
        QTest::newRow("font step below the sizes")
            << QVariantMap{{"ebook_font_step", qint64(-4)}} << paragraph << light << 16 << false;
        // Values of another type are ignored, not converted: the number 2 picks no layout and the
        // text "yes" does not turn blur on.
        QTest::newRow("values of the wrong type") << QVariantMap{{"ebook_layout", qint64(2)},
                                                                 {"ebook_font_step", "big"},
                                                                 {"ebook_blur_chinese", "yes"}}
                                                  << paragraph << light << 22 << false;
    }

    void restoresStoredSettings()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(int, layout);
        QFETCH(int, theme);
        QFETCH(int, fontSize);
        QFETCH(bool, blur);

        FakePreferences store;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            store.values.insert(it.key(), it.value());
        const ReadingSettings settings = testenv::waitTask(restoreReadingSettings(store));
        QCOMPARE(int(settings.layout), layout);
        QCOMPARE(int(settings.theme), theme);
        QCOMPARE(settings.fontSize(), fontSize);
        QCOMPARE(settings.blurChinese, blur);
    }

    void absentFontStepIsNotAStoredDefault()
    {
        FakePreferences store;
        // The step stays empty when none was stored, although fontSize() still answers 22. Filling
        // in a default here would make the two cases impossible to tell apart.
        QCOMPARE(testenv::waitTask(restoreReadingSettings(store)).fontStep, std::nullopt);
        store.values.insert("ebook_font_step", qint64(3));
        QCOMPARE(testenv::waitTask(restoreReadingSettings(store)).fontStep, std::optional<qint64>(3));
    }

    void namesRoundTripAndPaperWidens()
    {
        // The loops run over the option lists, so an option added there fails here until its name
        // converts both ways.
        for (Layout layout : layoutOptions)
            QCOMPARE(layoutFromName(layoutName(layout)), std::optional(layout));
        for (Theme theme : themeOptions)
            QCOMPARE(themeFromName(themeName(theme)), std::optional(theme));
        ReadingSettings settings;
        // The two widths are the paperMax values that the bodyGeometry rows of the screen tests
        // start from.
        QCOMPARE(settings.paperMaxWidth(), 760);
        settings.layout = Layout::Split;
        QCOMPARE(settings.paperMaxWidth(), 1080);
        QVERIFY(settings.blurOffered());
        settings.layout = Layout::Pure;
        // Blur is offered in the split layout but not in the pure one.
        QVERIFY(!settings.blurOffered());
        // fromRgba reads the number as alpha, red, green, blue, so the leading FF makes the accent
        // opaque; the sepia shadow has an alpha of only 0x24, 36 of 255.
        QCOMPARE(palette(Theme::Night).accent, QColor::fromRgba(0xFF8F82FF));
        QCOMPARE(palette(Theme::Sepia).shadow.alpha(), 0x24);
    }
};

QTEST_GUILESS_MAIN(TestEbookSettingsLogic)
#include "test_ebook_settings_logic.moc"
