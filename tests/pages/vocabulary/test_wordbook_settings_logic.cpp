/*
 * Checks the form that sets how many new words to study each day, without a window. Two data
 * tables give a form its starting limit or typed text, then call save before reading the message,
 * because a refusal is what leaves one. The last two tests run longer sequences on a single form,
 * to pin how a typed number and a preset push each other out. A 0 in the tables stands for a
 * refused save, which cannot be confused with a saved number since 0 itself is refused.
 */
#include "pages/vocabulary/wordbook_settings_logic.h"

#include "support/environment.h"

#include <QTest>

namespace {

// Expected when there is no number to judge (empty, blanks, "abc", "1.5") and also for a plain 0.
const QString kChooseOrType = QStringLiteral("请选择或输入每天学习的新单词数");
// Expected for whole numbers beyond the range, such as 51, -3 or one of twenty digits that no
// 64-bit integer can hold.
const QString kOutOfRange = QStringLiteral("请输入 1-50 之间的整数");

} // namespace

class TestWordbookSettingsLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // A limit matching a preset selects it and leaves the input empty; 12 or 50 goes into the
    // input with nothing selected. Limits outside 1 to 50 fill neither, so saving at once is
    // refused.
    void startsFromThePresentLimit_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("savedAtOnce"); // 0: refused
        QTest::newRow("preset 20") << qint64(20) << 20 << "" << 20;
        QTest::newRow("preset 5") << qint64(5) << 5 << "" << 5;
        QTest::newRow("own number 12") << qint64(12) << 0 << "12" << 12;
        QTest::newRow("50") << qint64(50) << 0 << "50" << 50;
        QTest::newRow("no limit (0)") << qint64(0) << 0 << "" << 0;
        QTest::newRow("negative") << qint64(-3) << 0 << "" << 0;
        QTest::newRow("above 50") << qint64(60) << 0 << "" << 0;
    }

    void startsFromThePresentLimit()
    {
        QFETCH(qint64, current);
        QFETCH(int, selected);
        QFETCH(QString, input);
        QFETCH(int, savedAtOnce);
        DailyLimitForm form(current);
        QCOMPARE(form.selected(), selected);
        QCOMPARE(form.input(), input);
        const std::optional<int> saved = form.save();
        QCOMPARE(saved.value_or(0), savedAtOnce);
        QCOMPARE(form.error(), savedAtOnce ? QString() : kChooseOrType);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("saved"); // 0: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("0") << "0" << 0 << kChooseOrType;
        QTest::newRow("1") << "1" << 1 << "";
        QTest::newRow("50") << "50" << 50 << "";
        QTest::newRow("51") << "51" << 0 << kOutOfRange;
        QTest::newRow("empty, nothing chosen") << "" << 0 << kChooseOrType;
        QTest::newRow("blanks only") << "   " << 0 << kChooseOrType;
        QTest::newRow("abc") << "abc" << 0 << kChooseOrType;
        QTest::newRow("decimal") << "1.5" << 0 << kChooseOrType;
        QTest::newRow("sign alone") << "-" << 0 << kChooseOrType;
        QTest::newRow("twenty digits") << "99999999999999999999" << 0 << kOutOfRange;
        QTest::newRow("negative") << "-3" << 0 << kOutOfRange;
        QTest::newRow("spaces round 12") << " 12 " << 12 << "";
        QTest::newRow("leading zeros") << "007" << 7 << "";
        QTest::newRow("plus sign") << "+8" << 8 << "";
        QTest::newRow("full-width digits") << "１２" << 0 << kChooseOrType;
    }

    void validation()
    {
        QFETCH(QString, typed);
        QFETCH(int, saved);
        QFETCH(QString, message);
        // A starting limit of 0 selects no preset, so the outcome depends on the typed text alone.
        DailyLimitForm form(0);
        form.setInput(typed);
        QCOMPARE(form.save().value_or(0), saved);
        QCOMPARE(form.error(), message);
    }

    void typingTakesTheChoiceOffThePreset()
    {
        DailyLimitForm form(20);
        form.choosePreset(10);
        QCOMPARE(form.selected(), 10);
        form.setInput("7");
        QCOMPARE(form.selected(), 0);
        QCOMPARE(form.save(), std::optional<int>(7));

        // Clearing the input does not bring the preset back.
        form.setInput("");
        // Typing "7" already dropped the preset 10, so an empty input leaves nothing to save.
        QCOMPARE(form.selected(), 0);
        QCOMPARE(form.save(), std::nullopt);
    }

    void typedNumberGoesBeforeThePreset()
    {
        DailyLimitForm form(15);
        form.setInput("99");
        // The bad 99 is refused instead of falling back to the limit of 15 the form started with.
        QCOMPARE(form.save(), std::nullopt);
        QCOMPARE(form.error(), kOutOfRange);
        // Typing keeps the message; choosing a preset clears it and the input.
        form.setInput("9");
        QCOMPARE(form.error(), kOutOfRange);
        form.choosePreset(5);
        QCOMPARE(form.error(), QString());
        QCOMPARE(form.input(), QString());
        QCOMPARE(form.save(), std::optional<int>(5));
    }
};

// The form needs no widgets, so a core application is enough. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWordbookSettingsLogic)
#include "test_wordbook_settings_logic.moc"
