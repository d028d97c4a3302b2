/*
 * Checks which accents, speeds and intervals the flashcard settings accept, what replaces the
 * others, and how the three values go to and from the preferences. make builds a value with its
 * fields exactly as given, so the tables can hold values that normalising must change. init
 * installs a fake platform before each row; its preference map is filled directly to test loading
 * and read directly to test saving. cleanup clears the platform again.
 */
#include "services/flashcard_settings.h"

#include "base/errors.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"

#include <QSet>
#include <QTest>

// Lets whole settings values stand in the columns of the data tables.
Q_DECLARE_METATYPE(FlashcardSettings)

namespace {

// Assigns the fields without normalising them. An expected value built here therefore has to be
// written in its normalised form already.
FlashcardSettings make(const QString &accent, double speed, int interval)
{
    FlashcardSettings settings;
    settings.accent = accent;
    settings.speed = speed;
    settings.intervalSeconds = interval;
    return settings;
}

} // namespace

class TestFlashcardSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Keeps the returned handle, since it is how the tests reach the preferences that the store
    // reads and writes.
    void init() { m_fakes = installFakePlatform(); }
    // Platform is a single shared instance, so it is emptied after every row to keep one row's
    // fake from serving the next.
    void cleanup() { Platform::instance().clear(); }

    // Each field is judged on its own: in the fourth row 1.5 and 5 fall back to 1.0 and 3 while
    // en-GB stays. Accents are matched with regard to case, so en-gb becomes en-US.
    void normalized_data()
    {
        QTest::addColumn<FlashcardSettings>("given");
        QTest::addColumn<FlashcardSettings>("expected");
        QTest::newRow("allowed values stay") << make("en-GB", 0.75, 6) << make("en-GB", 0.75, 6);
        QTest::newRow("accent in lower case") << make("en-gb", 1.25, 2) << make("en-US", 1.25, 2);
        QTest::newRow("unknown accent") << make("fr-FR", 0.5, 4) << make("en-US", 0.5, 4);
        QTest::newRow("speed and interval off the lists") << make("en-GB", 1.5, 5) << make("en-GB", 1.0, 3);
        // Nothing is rounded to the nearest allowed value: 0.7500001 becomes the default 1.0 and
        // not 0.75, and an interval of 0 becomes 3.
        QTest::newRow("nearly an allowed speed") << make("en-US", 0.7500001, 0) << make("en-US", 1.0, 3);
    }

    void normalized()
    {
        QFETCH(FlashcardSettings, given);
        QFETCH(FlashcardSettings, expected);
        QCOMPARE(given.normalized(), expected);
    }

    // A refused value gives the default, not the one held before: british has interval 6, yet
    // asking for 5 yields 3, and asking for speed 2.0 yields 1.0 rather than its own 0.5. The
    // original is const and stays usable as the base of each copy.
    void copiesAreNormalised()
    {
        const FlashcardSettings british = make("en-GB", 0.5, 6);
        QCOMPARE(british.withIntervalSeconds(5), make("en-GB", 0.5, 3));
        QCOMPARE(british.withIntervalSeconds(2), make("en-GB", 0.5, 2));
        QCOMPARE(british.withSpeed(2.0), make("en-GB", 1.0, 6));
        QCOMPARE(british.withAccent("EN-GB"), make("en-US", 0.5, 6));
        // Equal values hash alike; the fields tell values apart.
        QCOMPARE(qHash(make("en-GB", 0.5, 6)), qHash(british));
        // Three values go in and two of them are equal, so the set keeps 2.
        QCOMPARE(QSet<FlashcardSettings>({british, make("en-GB", 0.5, 6), make("en-US", 0.5, 6)}).size(), 2);
    }

    // At least one decimal is shown, so 1.0 does not shorten to "1x", and a second one appears
    // only when needed, as in 1.25.
    void speedText_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.5") << 0.5 << "0.5x";
        QTest::newRow("0.75") << 0.75 << "0.75x";
        QTest::newRow("1.0") << 1.0 << "1.0x";
        QTest::newRow("1.25") << 1.25 << "1.25x";
    }

    void speedText()
    {
        QFETCH(double, speed);
        QFETCH(QString, text);
        QCOMPARE(formatSpeed(speed), text);
    }

    // Stored values are normalised on the way in, and a missing key takes its default without
    // touching the others: a lone speed of 0.5 loads with en-US and 3.
    void load_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<FlashcardSettings>("loaded");
        QTest::newRow("nothing stored") << QVariantMap{} << FlashcardSettings{};
        QTest::newRow("all stored") << QVariantMap{{"flashcard_accent", "en-GB"},
                                                   {"flashcard_speed", 0.75},
                                                   {"flashcard_interval_seconds", qint64(6)}}
                                    << make("en-GB", 0.75, 6);
        QTest::newRow("values off the lists") << QVariantMap{{"flashcard_accent", "en-gb"},
                                                             {"flashcard_speed", 1.5},
                                                             {"flashcard_interval_seconds", qint64(5)}}
                                              << FlashcardSettings{};
        QTest::newRow("one key only") << QVariantMap{{"flashcard_speed", 0.5}} << make("en-US", 0.5, 3);
        // A speed stored as an integer has to be accepted as a number; it must not fail like a
        // value of another kind.
        QTest::newRow("a whole-number speed")
            << QVariantMap{{"flashcard_speed", qint64(1)}} << FlashcardSettings{};
    }

    void load()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(FlashcardSettings, loaded);
        // Written straight into the fake's map and not through save, which would normalise the
        // values before load ever saw them.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            m_fakes.preferences->values.insert(it.key(), it.value());
        QCOMPARE(testenv::waitTask(flashcardSettingsStore().load()), loaded);
    }

    // The text "6" is not converted to a number. Unlike a number off the list, which turns into
    // the default, a wrong kind fails the whole load, including the valid accent beside it.
    void aValueOfAnotherKindFailsTheLoad()
    {
        m_fakes.preferences->values.insert("flashcard_accent", "en-GB");
        m_fakes.preferences->values.insert("flashcard_interval_seconds", "6");
        QVERIFY_THROWS_EXCEPTION(FormatError, testenv::waitTask(flashcardSettingsStore().load()));
    }

    // The interval of 5 is already 3 in the map, so normalising happens before the write and not
    // just on reading. Comparing the entire map also shows that no other key is written.
    void saveWritesAllThreeNormalisedAndReadsBack()
    {
        testenv::waitTask(flashcardSettingsStore().save(make("en-GB", 1.25, 5)));
        QCOMPARE(m_fakes.preferences->values,
                 (QMap<QString, QVariant>{{"flashcard_accent", "en-GB"},
                                          {"flashcard_speed", 1.25},
                                          {"flashcard_interval_seconds", qint64(3)}}));
        QCOMPARE(testenv::waitTask(flashcardSettingsStore().load()), make("en-GB", 1.25, 3));
        // The last save started carries the last choice.
        testenv::waitTask(flashcardSettingsStore().save(make("en-US", 0.5, 2)));
        QCOMPARE(testenv::waitTask(flashcardSettingsStore().load()), make("en-US", 0.5, 2));
    }

private:
    // Replaced by init before each row; tests change the preferences through it.
    FakePlatform m_fakes{};
};

QTEST_GUILESS_MAIN(TestFlashcardSettings)
#include "test_flashcard_settings.moc"
