/*
 * Drives the flashcard settings panel through its buttons and its two callbacks: the tiles it
 * marks, the settings a tap reports, the preview button and the cutting of a long term. Each test
 * builds its panel with newPanel(), whose callbacks append to m_changes and count in m_previews.
 * init() resets both before every test function and data row, so the tests can compare exact
 * contents. Tiles and buttons are found by object name, so renaming one in the panel breaks the
 * lookup here.
 */
#include "widgets/flashcard_settings_panel.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/long_texts.h"
#include "widgets/text_beginning.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

// Lets the settings travel in a QVariant, which addColumn() and QFETCH need for the "expected"
// column.
Q_DECLARE_METATYPE(FlashcardSettings)

namespace {

FlashcardSettings make(const QString &accent, double speed, int interval)
{
    FlashcardSettings settings;
    settings.accent = accent;
    settings.speed = speed;
    settings.intervalSeconds = interval;
    return settings;
}

} // namespace

class TestFlashcardSettingsPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        installFakePlatform();
        m_changes.clear();
        m_previews = 0;
    }
    void cleanup() { Platform::instance().clear(); }

    void tilesShowTheOptionsAndTheChoice()
    {
        std::unique_ptr<FlashcardSettingsPanel> panel = newPanel(make("en-GB", 0.75, 6), "apple", true);
        // Object name, label, caption and whether the tile is chosen. Names are matched as text,
        // so 1.0 keeps its decimal. With en-GB, 0.75 and 6 one tile in each of the three groups is
        // marked.
        const QList<std::tuple<QString, QString, QString, bool>> tiles{
            {"flashcard-accent-en-US", "美音", "en-US", false},
            {"flashcard-accent-en-GB", "英音", "en-GB", true},
            {"flashcard-speed-0.5", "0.5x", "极慢", false},
            {"flashcard-speed-0.75", "0.75x", "慢速", true},
            {"flashcard-speed-1.0", "1.0x", "正常", false},
            {"flashcard-speed-1.25", "1.25x", "快速", false},
            {"flashcard-interval-2", "2 秒", "很快", false},
            {"flashcard-interval-3", "3 秒", "适中", false},
            {"flashcard-interval-4", "4 秒", "较慢", false},
            {"flashcard-interval-6", "6 秒", "很慢", true},
        };
        for (const auto &[name, label, caption, selected] : tiles) {
            auto *tile = panel->findChild<flashcardsettings::OptionTile *>(name);
            QVERIFY2(tile, qPrintable(name));
            QCOMPARE(tile->label(), label);
            QCOMPARE(tile->caption(), caption);
            QCOMPARE(tile->isSelected(), selected);
        }
        // The texts are gathered from all labels at any depth, so the check does not depend on
        // where the panel places them.
        QStringList values;
        for (QLabel *label : panel->findChildren<QLabel *>())
            values << label->text();
        for (const char *value : {"英音", "0.75x", "6 秒", "学习设置", "卡片单词的朗读口音", "单词朗读的语速",
                                  "自动播放时每张卡片停留时长"})
            QVERIFY2(values.contains(QString::fromUtf8(value)), value);
        QVERIFY(!panel->findChild<QWidget *>("dragHandle")); // a popover has none

        // The same panel takes new settings: the mark must appear on en-US and leave 6 seconds,
        // which are looked up again in case the tiles were rebuilt.
        panel->setSettings(make("en-US", 1.0, 3));
        QVERIFY(panel->findChild<flashcardsettings::OptionTile *>("flashcard-accent-en-US")->isSelected());
        QVERIFY(!panel->findChild<flashcardsettings::OptionTile *>("flashcard-interval-6")->isSelected());
    }

    // Each tile row changes one field of the shown settings and expects the other two untouched. A
    // tap on the tile already chosen still reports, with equal settings, and the reset reports a
    // default-constructed value.
    void tapsReportTheirChoice_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<FlashcardSettings>("expected");
        const FlashcardSettings shown = make("en-GB", 0.75, 6);
        QTest::newRow("accent") << "flashcard-accent-en-US" << make("en-US", 0.75, 6);
        QTest::newRow("speed") << "flashcard-speed-1.25" << make("en-GB", 1.25, 6);
        QTest::newRow("interval") << "flashcard-interval-2" << make("en-GB", 0.75, 2);
        QTest::newRow("the tile already chosen") << "flashcard-speed-0.75" << shown;
        QTest::newRow("restore the defaults") << "flashcard-settings-reset" << FlashcardSettings{};
    }

    void tapsReportTheirChoice()
    {
        QFETCH(QString, tile);
        QFETCH(FlashcardSettings, expected);
        std::unique_ptr<FlashcardSettingsPanel> panel = newPanel(make("en-GB", 0.75, 6), "apple", false);
        panel->findChild<QAbstractButton *>(tile)->click();
        // Comparing the whole list also proves that one tap reports exactly once.
        QCOMPARE(m_changes, QList<FlashcardSettings>{expected});
        // The panel shows what its owner gives it, not its own guess.
        QCOMPARE(panel->settings(), make("en-GB", 0.75, 6));
    }

    void previewButton_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("text");
        QTest::newRow("a term") << "ice cream"
                                << "试听  ice cream";
        // Without a term the button falls back to a general wording instead of ending after the
        // two spaces.
        QTest::newRow("no card") << ""
                                 << "试听  当前单词";
    }

    void previewButton()
    {
        QFETCH(QString, term);
        QFETCH(QString, text);
        std::unique_ptr<FlashcardSettingsPanel> panel = newPanel(FlashcardSettings{}, term, false);
        QCOMPARE(panel->previewText(), text);
        QVERIFY(panel->findChild<QWidget *>("dragHandle"));
        panel->findChild<QAbstractButton *>("flashcard-settings-preview")->click();
        QCOMPARE(m_previews, 1);
        // A preview must not count as a change of settings.
        QVERIFY(m_changes.isEmpty());
        panel->setCurrentTerm("kite");
        QCOMPARE(panel->previewText(), QStringLiteral("试听  kite"));
    }

    // The current card's term is the server's, at any length: the preview draws one line of
    // its beginning.
    void aLongTermIsCut_data() { longtexts::addRows("term"); }
    void aLongTermIsCut()
    {
        QFETCH(QString, term);
        std::unique_ptr<FlashcardSettingsPanel> panel = newPanel(FlashcardSettings{}, term, false);
        panel->resize(480, 720);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        testenv::settleLayouts();
        auto *face = panel->findChild<flashcardsettings::PreviewFace *>();
        QVERIFY(face);
        const QString shown = face->shownText();
        // The limit counts QString code units, and the extra one is the ellipsis.
        QVERIFY(shown.size() <= kLongestBeginning + 1);
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        // Without its ellipsis the text must be an exact beginning of the full one. The prefix
        // takes 4 units, so the shortest length allowed, 13, still leaves 8 units of the term.
        QVERIFY(shown.size() > 12 && (QStringLiteral("试听  ") + term).startsWith(shown.chopped(1)));
    }

private:
    // The caller owns the panel, which has no parent. Its callbacks capture this test object, so
    // the panel must not outlive it; the tests let it go at the end of their scope.
    std::unique_ptr<FlashcardSettingsPanel> newPanel(const FlashcardSettings &settings, const QString &term,
                                                     bool popover)
    {
        return std::make_unique<FlashcardSettingsPanel>(
            settings, term, [this](const FlashcardSettings &s) { m_changes << s; }, [this] { ++m_previews; },
            popover);
    }
    QList<FlashcardSettings> m_changes;
    int m_previews = 0;
};

QTEST_MAIN(TestFlashcardSettingsPanel)
#include "test_flashcard_settings_panel.moc"
