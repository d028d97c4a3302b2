/*
 * Builds the meaning and example panels from literal texts and checks the widgets they produce,
 * finding labels, dividers and speaker buttons by object name. A fresh fake platform is installed
 * before each test row, and the service registry and platform are emptied after it, so rows cannot
 * lean on one another. Functions with a _data partner run once per row and fetch its columns by
 * name. The column test shows a window because it measures positions; the others read texts and
 * counts from panels that are never shown.
 */
#include "widgets/word_meaning.h"

#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/long_texts.h"
#include "widgets/pronunciation_button.h"
#include "widgets/text_beginning.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Gathers the texts of all labels with this object name, at any depth. Callers compare whole
// lists, so the number and order of labels count too, and an empty list shows that a part was left
// out.
QStringList texts(const QWidget *panel, const char *name)
{
    QStringList out;
    for (const QLabel *label : panel->findChildren<QLabel *>(QLatin1String(name)))
        out << label->text();
    return out;
}

} // namespace

class TestWordMeaning : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init() { installFakePlatform(); }
    void cleanup()
    {
        // Runs after a failed row as well, so a QCOMPARE that returns early still leaves both
        // singletons empty.
        ServiceRegistry::instance().clear();
        Platform::instance().clear();
    }

    void columnsFollowThePanelsOwnWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        // The rows sit on either side of the switch: 459 has to stack the sections and 460 has to
        // set them side by side, so a comparison that is off by one fails one row.
        QTest::newRow("459") << 459 << false;
        QTest::newRow("460") << 460 << true;
    }

    void columnsFollowThePanelsOwnWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        QWidget window;
        window.resize(1000, 600); // the window is wide either way
        // No layout manages the panel, so setFixedWidth() decides its width. A panel that measured
        // its window instead would see 1000 in both rows and fail the first.
        auto *panel = new WordMeaningPanel("苹果", "a round fruit", 24, false, &window);
        panel->setFixedWidth(width);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The arrangement may settle only after further events, so this polls instead of comparing
        // once.
        QTRY_COMPARE(panel->isSideBySide(), sideBySide);
        QLabel *chinese = panel->findChild<QLabel *>("chinese");
        QLabel *english = panel->findChild<QLabel *>("english");
        QTRY_VERIFY(chinese->isVisible() && english->isVisible());
        // Both corners are mapped into the panel, since the labels may have different parents,
        // where their own positions could not be compared.
        const QPoint c = chinese->mapTo(panel, QPoint(0, 0));
        const QPoint e = english->mapTo(panel, QPoint(0, 0));
        if (sideBySide) {
            QCOMPARE(c.y(), e.y());
            // At 460 the English label has to start to the right of x = 230, in the panel's second
            // half.
            QVERIFY(e.x() > width / 2);
        } else {
            // Stacked, the English label starts strictly below the bottom edge of the Chinese one
            // and shares its left edge.
            QVERIFY(e.y() > c.y() + chinese->height());
            QCOMPARE(c.x(), e.x());
        }
        QCOMPARE(panel->findChildren<QWidget *>("divider").size(), 1);
    }

    void meaningTexts_data()
    {
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::addColumn<bool>("formatChinese");
        QTest::addColumn<QString>("shownChinese");
        QTest::addColumn<QString>("shownEnglish");
        // The doubled backslashes put a written backslash and letter in the text, not a real
        // break. The panel turns them into breaks and trims the ends, so " a box\r\na case " is
        // shown as two lines.
        QTest::newRow("flashcard back keeps lines") << "盒子\\n箱子"
                                                    << " a box\\r\\na case " << false << "盒子\n箱子"
                                                    << "a box\na case";
        QTest::newRow("quiz prompt on one line") << "盒子\\n箱子"
                                                 << "" << true << "盒子；箱子"
                                                 << "";
        // Blank Chinese is replaced by a placeholder and keeps its section, whereas blank English,
        // in the next row, takes its heading and divider away.
        QTest::newRow("no Chinese meaning") << "  "
                                            << "a box" << false << "暂无中文释义"
                                            << "a box";
        QTest::newRow("blank English hides its section") << "盒子"
                                                         << " \n " << false << "盒子"
                                                         << "";
    }

    void meaningTexts()
    {
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QFETCH(bool, formatChinese);
        QFETCH(QString, shownChinese);
        QFETCH(QString, shownEnglish);
        WordMeaningPanel panel(chinese, english, 34, formatChinese);
        panel.resize(300, 200);
        QCOMPARE(panel.chineseText(), shownChinese);
        QCOMPARE(panel.englishText(), shownEnglish);
        // An empty expected English text also stands for an absent section: hasEnglish(), the
        // divider and the second heading all have to agree with it.
        QCOMPARE(panel.hasEnglish(), !shownEnglish.isEmpty());
        QCOMPARE(panel.findChildren<QWidget *>("divider").isEmpty(), shownEnglish.isEmpty());
        const QStringList headings = texts(&panel, "sectionLabel");
        const QStringList expected =
            shownEnglish.isEmpty() ? QStringList{"中文释义"} : QStringList{"中文释义", "英文释义"};
        QCOMPARE(headings, expected);
    }

    void exampleEntries()
    {
        // The first entry has one recording, the second has neither translation nor recording, the
        // third has everything. Each gap may remove only its own label or button.
        const QList<ExampleEntry> entries{
            {"I can see the river.", "我能看见河流。", "https://a/us.mp3", ""},
            {"Rivers flow.", "", "", ""},
            {"The river is wide.", "河很宽。", "https://a/us2.mp3", "https://a/uk2.mp3"},
        };
        WordExamplePanel panel("An old example.", "旧例句", entries, "en-GB");
        QCOMPARE(texts(&panel, "sectionLabel"), QStringList{"双语例句"});
        // The entries win over the single older example.
        QCOMPARE(texts(&panel, "exampleEnglish"),
                 (QStringList{"I can see the river.", "Rivers flow.", "The river is wide."}));
        // Three entries give two labels, because a blank translation adds none. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(texts(&panel, "exampleChinese"), (QStringList{"我能看见河流。", "河很宽。"}));
        // Two is also the number of translations; the older example below has one divider per
        // translation as well.
        QCOMPARE(panel.findChildren<QWidget *>("divider").size(), 2);

        const QList<PronunciationButton *> speakers =
            panel.findChildren<PronunciationButton *>("exampleSpeaker");
        QCOMPARE(speakers.size(), 2); // the entry without a recording has none
        // British chosen: the American recording when it is the only one.
        QCOMPARE(speakers.at(0)->term(), QStringLiteral("I can see the river."));
        QCOMPARE(speakers.at(0)->audioUrl(), QStringLiteral("https://a/us.mp3"));
        QCOMPARE(speakers.at(1)->audioUrl(), QStringLiteral("https://a/uk2.mp3"));
        for (PronunciationButton *speaker : speakers) {
            QCOMPARE(speaker->accent(), QStringLiteral("en-US")); // plays the recording as given
            QCOMPARE(speaker->speed(), 0.85);
            QCOMPARE(speaker->diameter(), 32.0);
            QCOMPARE(speaker->iconSize(), std::optional<double>(17));
        }
    }

    // A spoilt list of 5,000 examples shows the first 20 and says how many more there are.
    void manyExamplesShowTheFirst()
    {
        QList<ExampleEntry> entries;
        for (int i = 0; i < 5'000; ++i)
            entries.append(
                {QStringLiteral("Example %1.").arg(i), QStringLiteral("例句 %1。").arg(i), "", ""});
        WordExamplePanel panel("", "", entries, "en-US");
        const QStringList english = texts(&panel, "exampleEnglish");
        QCOMPARE(english.size(), 20);
        QCOMPARE(english.first(), QStringLiteral("Example 0."));
        // Numbering starts at 0, so the twentieth label reads 19.
        QCOMPARE(english.last(), QStringLiteral("Example 19."));
        // 5000 entries less the 20 shown leave 4980, announced in a single label.
        QCOMPARE(texts(&panel, "moreExamples"), QStringList{QStringLiteral("还有 4980 条例句未显示")});
    }

    void olderExample_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QStringList>("englishRows");
        QTest::addColumn<QStringList>("chineseRows");
        QTest::newRow("both") << "I see.\\nYou see."
                              << "我明白。" << QStringList{"I see.\nYou see."} << QStringList{"我明白。"};
        // Empty English still makes one label, hence a list holding one empty text, while blank
        // Chinese makes no label at all.
        QTest::newRow("English only, even empty") << ""
                                                  << " " << QStringList{""} << QStringList{};
    }

    void olderExample()
    {
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QFETCH(QStringList, englishRows);
        QFETCH(QStringList, chineseRows);
        // The empty entry list lets the older pair through. That pair carries no recording, so no
        // speaker button may appear.
        WordExamplePanel panel(english, chinese, {}, "en-US");
        QCOMPARE(texts(&panel, "exampleEnglish"), englishRows);
        QCOMPARE(texts(&panel, "exampleChinese"), chineseRows);
        QCOMPARE(panel.findChildren<QWidget *>("divider").size(), chineseRows.size());
        QVERIFY(panel.findChildren<PronunciationButton *>().isEmpty());
    }

    // Meanings and examples are the server's text at any length: each label lays out a bounded
    // beginning, which still reads as the server's text.
    void longServerTextsAreCut_data() { longtexts::addRows(); }
    void longServerTextsAreCut()
    {
        QFETCH(QString, text);
        WordMeaningPanel meaning(text, text, 24, true);
        WordExamplePanel example(text, text, {}, "en-US");
        QList<QLabel *> labels{meaning.findChild<QLabel *>("chinese"), meaning.findChild<QLabel *>("english"),
                               example.findChild<QLabel *>("exampleEnglish"),
                               example.findChild<QLabel *>("exampleChinese")};
        for (QLabel *label : labels) {
            QVERIFY(label);
            // The one character beyond the limit is the ellipsis that marks the cut.
            QVERIFY2(label->text().size() <= kLongestBeginning + 1, qPrintable(label->objectName()));
            QVERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(label->objectName()));
            // Without its ellipsis the label has to be an exact prefix of the input. The minimum
            // length matters because an ellipsis alone would leave an empty text, which is a
            // prefix of anything.
            QVERIFY2(label->text().size() > 8 && text.startsWith(label->text().chopped(1)),
                     qPrintable(label->objectName()));
        }
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestWordMeaning)
#include "test_word_meaning.moc"
