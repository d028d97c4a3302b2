// Every page's reading of a server answer, fed numbers at and past the ends of what a number can
// hold. The sanitizer pass runs this file too: a cast out of range or a sum that runs over stops
// the program there, naming the reading.
#include "base/errors.h"
#include "pages/home/home_logic.h"
#include "pages/library/library_logic.h"
#include "pages/library/series_logic.h"
#include "pages/news/news_logic.h"
#include "pages/poetry/audio_timing_logic.h"
#include "pages/poetry/poem_body_model.h"
#include "pages/poetry/poetry_category_logic.h"
#include "pages/poetry/poetry_home_logic.h"
#include "pages/poetry/poetry_lists_logic.h"
#include "pages/poetry/poetry_mine_logic.h"
#include "pages/poetry/poetry_quiz_logic.h"
#include "pages/poetry/poetry_rank_logic.h"
#include "pages/poetry/poetry_search_logic.h"
#include "pages/poetry/poetry_tags_logic.h"
#include "pages/profile/profile_logic.h"
#include "pages/rank/rank_logic.h"
#include "pages/reader/ebook_book_picker_logic.h"
#include "pages/reader/ebook_reader_logic.h"
#include "pages/reader/ebook_screen_logic.h"
#include "pages/reader/ebook_words_logic.h"
#include "pages/reader/reader_content_model.h"
#include "pages/reader/reader_panel_logic.h"
#include "pages/shelf/import_queue_logic.h"
#include "pages/shelf/shelf_logic.h"
#include "pages/vocabulary/wordbook_catalog_logic.h"
#include "pages/vocabulary/wordbook_list_logic.h"
#include "pages/vocabulary/wordbook_model.h"
#include "pages/word_roots/word_root_exercises_logic.h"
#include "pages/word_roots/word_roots_logic.h"
#include "services/format.h"
#include "services/json.h"
#include "support/environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// The numbers the pages read, each with an ordinary value: a record where every other number
// is ordinary shows what one odd number does.
const QList<std::pair<const char *, double>> numberMembers = {
    {"accuracy", 80},
    {"active_days", 12},
    {"behind", 30},
    {"chapter_count", 12},
    {"content_item_id", 41},
    {"content_series_id", 42},
    {"correct_index", 1},
    {"daily_new_limit", 20},
    {"dictionary_entry_id", 43},
    {"duration_ms", 65000},
    {"elapsed_ms", 95000},
    {"end_ms", 3000},
    {"entry_item_id", 44},
    {"entry_mastered", 3},
    {"entry_total", 9},
    {"favorite_words", 15},
    {"id", 7},
    {"index", 2},
    {"interval_days", 4},
    {"item_count", 11},
    {"last_page_index", 5},
    {"learned_today", 2},
    {"length", 2},
    {"level_id", 45},
    {"listen_ms", 5400000},
    {"mastered", 3},
    {"media_track_id", 46},
    {"my_duration_ms", 70000},
    {"my_listen_ms", 1200000},
    {"my_rank", 2},
    {"my_score", 80},
    {"my_total_questions", 20},
    {"number", 3},
    {"page_index", 1},
    {"paragraph", 1},
    {"picked_index", 0},
    {"points", 120},
    {"poem_count", 30},
    {"progress_percent", 38.5},
    {"rank", 2},
    {"root_no", 12},
    {"score", 95},
    {"seq", 1},
    {"series_id", 47},
    {"source_content_item_id", 48},
    {"start", 0},
    {"start_ms", 1000},
    {"streak_days", 6},
    {"to_review", 4},
    {"to_study", 5},
    {"total", 40},
    {"total_items", 24},
    {"total_listen_ms", 7200000},
    {"total_questions", 20},
    {"weekly_target", 5},
    {"word_count", 120},
    {"read_count", 8},
};

// The lists and records an answer nests them in.
const QList<const char *> listMembers = {"rows",  "items",     "cues",      "words",   "levels",
                                         "tasks", "page_cues", "exercises", "entries", "options"};
// Each of these holds a single object, where each name above holds an array of two. No name in
// either list may also stand in numberMembers, since a later insert replaces the member of the
// same name.
const QList<const char *> recordMembers = {"me", "daily", "result", "stats", "counts", "first", "poem"};

// Where a numbers's value lands in a record: the ordinary one, or the odd one for `odd`
// (every member when `odd` is empty).
QJsonObject flatRecord(const QString &odd, const QJsonValue &value)
{
    // These four stay ordinary text in every record, so only the numbers differ from run to run.
    QJsonObject record{{"title", "晴川"}, {"name", "晴川"}, {"text", "晴川"}, {"status", "done"}};
    // With `odd` set to "rank" and 2^63 as the value, rank becomes 2^63 while score stays 95. With
    // `odd` empty both become 2^63.
    for (const auto &[key, ordinary] : numberMembers) {
        const QString name = QString::fromLatin1(key);
        record.insert(name, odd.isEmpty() || odd == name ? value : QJsonValue(ordinary));
    }
    return record;
}

// The same record serves at the top level, twice in each list and once under each nested name, so
// the odd number meets a reading at whichever of these depths it looks.
QJsonObject answerWith(const QString &odd, const QJsonValue &value)
{
    QJsonObject answer = flatRecord(odd, value);
    // Made before the lists go in, so a nested record has flat members only: a row or an exercise
    // carries no words or options of its own.
    const QJsonObject inner = flatRecord(odd, value);
    // Two equal entries make a reading that adds up a list meet the odd number twice, so a total
    // can run over where one value alone would still fit.
    for (const char *key : listMembers)
        answer.insert(QString::fromLatin1(key), QJsonArray{inner, inner});
    for (const char *key : recordMembers)
        answer.insert(QString::fromLatin1(key), inner);
    return answer;
}

// An entry that is not an object becomes an empty one, so the result is as long as the array.
QList<QJsonObject> objectsOf(const QJsonArray &list)
{
    QList<QJsonObject> out;
    for (const QJsonValue &value : list)
        out.append(value.toObject());
    return out;
}

// Runs a reading; a failure it reports as a page would (a wrong shape) is a fine outcome.
void attempt(const std::function<void()> &reading)
{
    // Only AppError is taken as an outcome. Any other exception goes on to the test framework, and
    // a sanitizer report is no exception, so it still stops the program. A reading called without
    // attempt must not throw even AppError, or the test fails.
    try {
        reading();
    } catch (const AppError &) {
    }
}

// Every reading of every page, over one answer.
void readEverything(const QJsonObject &a)
{
    // The results are dropped throughout: what counts is that each reading gets to its end, not
    // what it says.
    const QJsonArray rows = json::arr(a, QLatin1String("rows"));
    // first() needs an array that is not empty, which the two entries from answerWith provide.
    const QJsonObject row = rows.first().toObject();
    const QList<QJsonObject> items = objectsOf(json::arr(a, QLatin1String("items")));
    const QList<QJsonObject> cues = objectsOf(json::arr(a, QLatin1String("cues")));
    // A fixed moment, so the readings that take the time do the same work on every run.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

    // Study leaderboards.
    for (RankBoard board : {RankBoard::Listen, RankBoard::Quiz, RankBoard::Match}) {
        rank::rowView(board, row);
        rank::myCard(board, QStringLiteral("day"), a, a);
    }
    rank::fmtClock(json::integer(a, QLatin1String("duration_ms")));
    rank::matchCaption(json::integer(a, QLatin1String("total_questions")),
                       json::integer(a, QLatin1String("duration_ms")));

    // Home.
    attempt([&] { home::boardRank(a); });
    home::continueCard(a, json::arr(a, QLatin1String("items")));
    home::jumpForObject(a);
    home::jumpForRecommendation(a);

    // Reader and its side panel.
    readerpanel::rowDetail(row);
    readerpanel::myRankLine(json::integer(a, QLatin1String("my_rank")));
    readerpanel::rankColour(json::integer(row, QLatin1String("rank")));
    for (const QJsonObject &cue : cues) {
        // The boundary comes from the cue and may lie near an end of qint64, so 1000 is taken off
        // with json::minus. From the lowest qint64 a plain subtraction would overflow, where minus
        // stays at the lowest. A cue without a boundary has no delay to ask for.
        const ReaderCue loaded = reader::readCue(cue);
        if (const std::optional<qint64> boundary = reader::sentenceLoopBoundaryMs(loaded))
            reader::sentenceLoopDelayMs(json::minus(*boundary, 1000), 1.0);
    }
    // The position stays at an ordinary 1000 in the two calls below, so what changes between runs
    // is the duration and the page cues.
    const qint64 duration = json::integer(a, QLatin1String("duration_ms"));
    reader::audioPageIndex(5, json::arr(a, QLatin1String("page_cues")), 1000, duration);
    reader::progressPercent(1000, duration);
    // 2000 lies between the ordinary start_ms of 1000 and end_ms of 3000, so the cursor falls
    // inside a cue unless one of those is odd.
    ebookCursorAt(cues, 2000);
    ebookParagraphs(cues);
    ebook::chapterHeading(a);
    ebook::chapterKicker(a);
    ebook::tocNumber(a, 2);
    ebookpicker::chapterLine(a);
    ebookpicker::volumeId(a);

    // News.
    news::number(a.value(QLatin1String("total")));
    news::bar(a, now);
    news::compactFigure(a);

    // Library and series.
    library::number(a.value(QLatin1String("id")));
    library::metaOf(a);
    library::seriesOf(a);
    library::shelvedSeriesOf(json::arr(a, QLatin1String("items")));
    library::detailTargetOf(a);
    // 42 is the ordinary content_series_id, so the list holds the id asked for unless that member
    // is the odd one.
    series::shelfEntryOf(json::arr(a, QLatin1String("items")), 42);
    series::firstLevelIndex(json::arr(a, QLatin1String("levels")),
                            json::integer(a, QLatin1String("level_id")));

    // Shelf.
    attempt([&] { shelf::readPage(a); });
    shelf::openAction(a);
    attempt([&] { imports::readTasks(a); });
    imports::summary(objectsOf(json::arr(a, QLatin1String("tasks"))));
    imports::taskId(a);

    // Wordbooks.
    wordbooklist::totalToReview(items);
    wordbooklist::firstBookToReview(items);
    wordbooklist::statusText(a);
    wordbookcatalog::seriesLine(a);
    wordbookcatalog::addBody(a);
    // The answer serves as the book and also supplies its words, so the counts below and
    // progressPercent work from one and the same list.
    wordbook::StudyPlan plan{a, wordbook::wordsOf(a)};
    plan.toStudyCount();
    plan.todayNewWords();
    plan.toReviewCount(now);
    plan.backlogPaused(now);
    wordbook::progressPercent(plan.words);
    wordbook::coverGradient(json::integer(a, QLatin1String("id")));
    wordbook::dailyLimitText(json::integer(a, QLatin1String("daily_new_limit")));

    // Word roots.
    word_roots::progressMark(a);
    word_roots::continueLabel(a);
    const QJsonObject exercise = json::arr(a, QLatin1String("exercises")).first().toObject();
    // With no pick passed in, this reading has only the exercise's own members to go by,
    // picked_index and correct_index among them.
    word_roots::shownPick(exercise, std::nullopt);
    word_roots::optionLook(exercise, 0, std::nullopt);
    word_roots::answerBlock(exercise);

    // Profile.
    profile::statsView(a, 3);
    profile::streakDays(a);
    profile::listeningTime(json::integer(a, QLatin1String("total_listen_ms")));

    // Poetry.
    poetry_home::viewCount(a);
    poetry_home::panelCount(a);
    poetry_home::poemCount(a);
    attempt([&] { poetry_lists::readPage(a, poetry_lists::Items::Optional); });
    poetry_mine::summary(a);
    poetry_quiz::appraisal(a);
    poetry_quiz::elapsedText(a.value(QLatin1String("elapsed_ms")));
    poetry_quiz::resultStats(a);
    poetry_quiz::recordStats(a);
    poetry_quiz::recordLine(a);
    poetry_rank::placeText(row);
    poetry_rank::situation(a);
    poetry_rank::totalText(a);
    attempt([&] { poetry_search::readAnswer(a); });
    poetry_category::listCaption(a, json::integer(a, QLatin1String("total")));
    poetry_tags::tileCount(a);
    attempt([&] { buildPoemBody(a); });
    poemWords(json::arr(a, QLatin1String("words")));
    // As with the cursor above, 1500 falls between the ordinary start of 1000 and end of 3000.
    activePoemWord(json::arr(a, QLatin1String("words")), 1500);
}

} // namespace

// Two tests with different aims: extremes asks only that the readings survive, while
// saturatingArithmetic pins the exact results of json::plus and json::minus.
class TestServerNumbersLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The numbers a server may send, as it writes them.
    void extremes_data()
    {
        // The number is kept as JSON text so that Qt's parser decides how to hold it, as it does
        // for a real answer. The ends are not symmetric: 2^63 is one more than the largest qint64,
        // while -2^63 is exactly the lowest.
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("2^53") << QByteArray("9007199254740992");
        QTest::newRow("-2^53") << QByteArray("-9007199254740992");
        QTest::newRow("2^63") << QByteArray("9223372036854775808");
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808");
        QTest::newRow("2^64") << QByteArray("18446744073709551616");
        QTest::newRow("-2^64") << QByteArray("-18446744073709551616");
        // A finite double far beyond every integer type, so a bare cast of it to an integer is
        // undefined.
        QTest::newRow("1e300") << QByteArray("1e300");
        QTest::newRow("-1e300") << QByteArray("-1e300");
        // Equal to zero, yet it keeps its sign, which can show when it is printed as a double.
        QTest::newRow("-0.0") << QByteArray("-0.0");
        QTest::newRow("a fraction") << QByteArray("0.5");
        QTest::newRow("-1") << QByteArray("-1");
        // JSON has no literal for NaN or infinity, so they can only arrive inside a string. These
        // last rows put text where a number is expected.
        QTest::newRow("NaN as text") << QByteArray("\"NaN\"");
        QTest::newRow("Infinity as text") << QByteArray("\"-Infinity\"");
        QTest::newRow("a number as text") << QByteArray("\"9223372036854775808\"");
    }

    // One number at a time is odd (the others ordinary), then every number at once.
    void extremes()
    {
        QFETCH(QByteArray, number);
        // The number is wrapped in an array to make a whole document, then taken out again.
        const QJsonValue value = QJsonDocument::fromJson("[" + number + "]").array().at(0);
        // Text that fails to parse gives an empty array, and at(0) is then undefined. Inserting an
        // undefined value removes the key, so without this check the readings would run over
        // missing members and prove nothing.
        QVERIFY(!value.isUndefined());
        for (const auto &[key, ordinary] : numberMembers) {
            Q_UNUSED(ordinary);
            readEverything(answerWith(QString::fromLatin1(key), value));
        }
        // An empty name makes flatRecord set every number. This run reaches the sums and
        // differences that go out of range only when both sides are odd.
        readEverything(answerWith(QString(), value));
    }

    // The sums and differences the pages make of two such numbers.
    void saturatingArithmetic_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("sum");
        QTest::addColumn<qint64>("difference");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        // A result that fits is exact: 5 and 3 give 8 and 2. The rows below go past an end of
        // qint64, where the result stays at that end.
        QTest::newRow("ordinary") << qint64(5) << qint64(3) << qint64(8) << qint64(2);
        QTest::newRow("largest and one") << max << qint64(1) << max << max - 1;
        QTest::newRow("lowest and one") << min << qint64(1) << min + 1 << min;
        // 1 minus the lowest would be 2^63 + 1, past the largest, so the difference is the
        // largest. The sum fits and is exact.
        QTest::newRow("one and the lowest") << qint64(1) << min << min + 1 << max;
        // The two ends are not mirror images, so their sum is -1 and not 0. Only the difference
        // saturates.
        QTest::newRow("largest and lowest") << max << min << qint64(-1) << max;
        QTest::newRow("lowest and largest") << min << max << qint64(-1) << min;
        QTest::newRow("largest twice") << max << max << max << qint64(0);
        QTest::newRow("lowest twice") << min << min << min << qint64(0);
    }
    void saturatingArithmetic()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, sum);
        QFETCH(qint64, difference);
        QCOMPARE(json::plus(a, b), sum);
        QCOMPARE(json::minus(a, b), difference);
    }
};

// Runs with a QCoreApplication and no GUI, so what this file calls must not need a window or a
// screen.
QTEST_GUILESS_MAIN(TestServerNumbersLogic)
#include "test_server_numbers_logic.moc"
