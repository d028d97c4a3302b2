/*
 * Checks the reader panel's pure helpers by value, then drives the quiz board loader against the
 * fixture's fake server. The helper tests build small JSON words, turn them into cues through the
 * real reader::readCue, and compare what readerpanel returns. The loader test depends on order: a
 * slow failure, a second request while the first is pending, a retry that succeeds, then a request
 * that must do nothing. Requests counted by the server show which calls reached the network.
 */
#include "pages/reader/reader_panel_logic.h"

#include "services/api_test_support.h"
#include "services/json.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// The side panel's sentence pieces, saved words, board texts and the board's single load.
class TestReaderPanelLogic : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;

    // The favorite flag is a raw QJsonValue so that tests can pass 1 or "true" as well as a real
    // boolean. Null or undefined leaves the key out altogether.
    static QJsonObject word(const QString &text, QJsonValue favorite = QJsonValue(), bool punctuation = false)
    {
        QJsonObject w{{"text", text}, {"normalized_word", text.toLower()}};
        if (!favorite.isUndefined() && !favorite.isNull())
            w.insert("is_favorite", favorite);
        if (punctuation)
            w.insert("is_punctuation", true);
        return w;
    }

    // Every cue gets id 1, so a test that tells cues apart relies on their position in the list,
    // not on their id.
    static ReaderCue cue(QJsonArray words, const QString &source = QString())
    {
        return reader::readCue(QJsonObject{{"id", 1}, {"source_text", source}, {"words", words}});
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    // Qt Test runs init and cleanup around each test function and each data row, so the pure
    // helper tests sign in too.
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
    }
    void cleanup() { m_fx.tearDown(); }

    void sentencePieces()
    {
        const ReaderCue hiTom = cue(QJsonArray{word("Hi", true), word(",", true, true), word("Tom", "true"),
                                               word(".", QJsonValue(), true)});
        const auto pieces = readerpanel::sentencePieces(hiTom);
        QStringList texts;
        for (const auto &piece : pieces)
            texts << piece.text;
        // The comma and the full stop hang on the word before them.
        QCOMPARE(texts, (QStringList{"Hi", ",", " ", "Tom", "."}));
        // Tappable: the two words only.
        QVERIFY(pieces[0].word && pieces[3].word);
        QVERIFY(!pieces[1].word && !pieces[4].word);
        QVERIFY(!pieces[2].word && !pieces[2].favorite);
        // Saved only by JSON true; saved punctuation is styled but stays untappable.
        QVERIFY(pieces[0].favorite);
        QVERIFY(pieces[1].favorite);
        QVERIFY(!pieces[3].favorite);
        // Comparing addresses shows that the piece shares the cue's own word object; an equal copy
        // would fail here.
        QCOMPARE(pieces[0].word.get(), hiTom.words[0].get());

        // With no words, the whole source text comes back as one piece that can't be tapped.
        const auto plain = readerpanel::sentencePieces(cue(QJsonArray(), "Hi, Tom."));
        QCOMPARE(plain.size(), 1);
        QCOMPARE(plain[0].text, QString("Hi, Tom."));
        QVERIFY(!plain[0].word && !plain[0].favorite);
    }

    void favoriteWords()
    {
        // Six words give two results. "red" and "Red" share one normalized form, so the later one
        // is dropped; the empty word is skipped although it is marked true, and "cat" holds the
        // string "true".
        const QList<ReaderCue> cues{
            cue(QJsonArray{word("Hen", 1), word("red", true)}),
            cue(QJsonArray{word("Red", true), word("hen", true), word("", true)}),
            cue(QJsonArray{word("cat", "true")}),
        };
        const auto words = readerpanel::favoriteWords(cues);
        QCOMPARE(words.size(), 2);
        // "red" from its first cue, "hen" from the second (the first "Hen" is 1, not true).
        QCOMPARE(words[0].word.get(), cues[0].words[1].get());
        QCOMPARE(words[0].cueIndex, 0);
        QCOMPARE(words[1].word.get(), cues[1].words[1].get());
        QCOMPARE(words[1].cueIndex, 1);
        QVERIFY(readerpanel::favoriteWords({}).isEmpty());
    }

    void boardTexts_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("detail");
        // 65432 ms is 65 whole seconds, shown as 01:05.
        QTest::newRow("timed") << QJsonObject{{"duration_ms", 65432}, {"total_questions", 10}}
                               << QString("10 题 · 用时 01:05");
        // Fractions are cut, not rounded: 12.7 gives 12. 7500 seconds show as 125:00 because
        // minutes run past 60 without an hour field.
        QTest::newRow("long") << QJsonObject{{"duration_ms", 7500000.9}, {"total_questions", 12.7}}
                              << QString("12 题 · 用时 125:00");
        // A zero duration drops the time part and its separator.
        QTest::newRow("untimed") << QJsonObject{{"duration_ms", 0}, {"total_questions", 10}}
                                 << QString("10 题");
        QTest::newRow("nothing") << QJsonObject{} << QString("单词检测");
    }

    void boardTexts()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, detail);
        QCOMPARE(readerpanel::rowDetail(row), detail);
    }

    void rankLinesAndColours()
    {
        QCOMPARE(readerpanel::myRankLine(0), QString("做一次单词检测就能上榜"));
        // Zero and negative ranks both count as unranked.
        QCOMPARE(readerpanel::myRankLine(-2), QString("做一次单词检测就能上榜"));
        QCOMPARE(readerpanel::myRankLine(3), QString("你排在第 3 名"));
        QCOMPARE(readerpanel::rankColour(1), QColor::fromRgba(0xFFE0A94A));
        QCOMPARE(readerpanel::rankColour(2), QColor::fromRgba(0xFF9AA0AB));
        QCOMPARE(readerpanel::rankColour(3), QColor::fromRgba(0xFFC9A26A));
        for (int other : {0, 4, -1, 40})
            QCOMPARE(readerpanel::rankColour(other), QColor::fromRgba(0xFFA8A5B5));
    }

    void quizBoardLoadsOnceAndRetriesAfterFailure()
    {
        const QString path = "/api/v1/study/quiz-leaderboard";
        Reply failing = Reply::error(500, "坏了");
        // The delay keeps the first request pending while the checks below call request() again.
        failing.delayBeforeHeadersMs = 100;
        m_fx.server->on("GET", path, failing);
        QuizBoardLoader loader(9);
        QSignalSpy changed(&loader, &QuizBoardLoader::changed);
        loader.request();
        QVERIFY(loader.loading());
        loader.request();
        QTRY_VERIFY(!loader.loading());
        // Still one request, so the call made during loading was dropped, not queued.
        QCOMPARE(m_fx.server->requestsTo("GET", path).size(), 1);
        // A failure leaves the board empty, which is what lets a later request() try again.
        QVERIFY(!loader.board());
        const auto first = m_fx.server->requestsTo("GET", path).first();
        QVERIFY(first.target.contains("board=quiz"));
        QVERIFY(first.target.contains("content_item_id=9"));

        m_fx.server->on("GET", path, Reply::data(R"({"rows":[{"rank":1}],"my_rank":1})"));
        loader.request();
        QTRY_VERIFY(loader.board().has_value());
        QCOMPARE(m_fx.server->requestsTo("GET", path).size(), 2);
        QCOMPARE(json::integer(*loader.board(), QLatin1String("my_rank")), 1);
        // Once a board is held, request() returns without loading, so the count stays at two.
        loader.request();
        QVERIFY(!loader.loading());
        QCOMPARE(m_fx.server->requestsTo("GET", path).size(), 2);
    }
};

// A core application is enough: the loader needs an event loop, and QColor needs no GUI.
QTEST_GUILESS_MAIN(TestReaderPanelLogic)
#include "test_reader_panel_logic.moc"
