/*
 * Checks the rules by which the library's book records are read, searched, sorted and labelled,
 * mostly with tables of input and expected result. Records are built in memory by book();
 * filterAndSort answers with positions in the given list, which ids() turns back into book ids for
 * comparison. Where order is not the point the ids are sorted first, and where ties are possible
 * inGroups() compares group by group. Catalogue is tested as a state machine whose loads are told
 * apart by the number beginLoad returns. The last test alone uses HTTP, with a signed-in session
 * against a loopback server.
 */
#include "pages/library/library_logic.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"
#include "pages/account/auth_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace authfixtures;
using library::DetailTarget;
using library::Sort;

// Test tables store their cells by meta-type, so these two enums are declared for use in addColumn
// and QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(library::Sort)
Q_DECLARE_METATYPE(library::DetailTarget::Kind)

namespace {

// The id is inserted last and so replaces any "id" already among the fields. The fields are taken
// by value, which leaves the caller's object unchanged.
QJsonObject book(qint64 id, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("id"), id);
    return fields;
}

// Ids of the books at `order`.
QList<qint64> ids(const QList<QJsonObject> &books, const QList<int> &order)
{
    // The order holds positions, not ids: for books with ids 1, 2 and 3, an order of {2, 0} gives
    // {3, 1}.
    QList<qint64> out;
    for (int index : order)
        out << library::number(books.at(index).value(QLatin1String("id")));
    return out;
}

// True when `order` lists the groups one after another; within a group any order goes, since
// books equal under a sort keep no particular order.
bool inGroups(const QList<qint64> &order, const QList<QSet<qint64>> &groups)
{
    // `at` is the number of ids matched so far. With groups {3}, {4}, {1, 2}, {5}, both 3 4 1 2 5
    // and 3 4 2 1 5 pass, while 4 3 1 2 5 fails at the first group.
    qsizetype at = 0;
    for (const QSet<qint64> &group : groups) {
        // Too few ids left for the group means that a book is missing.
        if (at + group.size() > order.size())
            return false;
        // Comparing as sets ignores the order within the group but still catches a repeated id:
        // {1, 1} shrinks to {1}, which differs from {1, 2}.
        const QList<qint64> part = order.mid(at, group.size());
        if (QSet<qint64>(part.begin(), part.end()) != group)
            return false;
        at += group.size();
    }
    // Ids left over after the last group mean that there were more books than expected.
    return at == order.size();
}

// Each searchable field holds something that few others do, so a row in search_data can show which
// field was matched. Books 3 and 4 also carry a null series, a null original title and a numeric
// item code, which the search must get past.
const QList<QJsonObject> searchBooks{
    book(1, {{"title", "The Little Red Hen"},
             {"original_title", "Little Red Hen"},
             {"subtitle", "小红母鸡"},
             {"item_code", "QCR-1-01"},
             {"series", QJsonObject{{"code", "QCR"}, {"name", "分级阅读 NAME"}}}}),
    book(2, {{"title", "A Day at the Sea"},
             {"subtitle", "海边的一天"},
             {"item_code", "QCR-1-02"},
             {"series", QJsonObject{{"code", "QCR"}}}}),
    book(3, {{"title", "Letters"},
             {"original_title", "Phonics Start"},
             {"item_code", "PHX-1-01"},
             {"series", QJsonValue()}}),
    book(4, {{"title", "无题"}, {"original_title", QJsonValue()}, {"item_code", 77}}),
};

} // namespace

class TestLibraryLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Nothing else is needed for the pure functions; the HTTP test installs the fake platform
    // itself.
    void initTestCase() { testenv::prepare(); }

    // Numbers are cut towards zero, so -3.7 becomes -3 and not -4. Booleans count as 1 and 0, and
    // anything else is 0; text is not parsed, even when it looks like a number.
    void number_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("true") << QJsonValue(true) << qint64(1);
        QTest::newRow("false") << QJsonValue(false) << qint64(0);
        QTest::newRow("12.9 truncates") << QJsonValue(12.9) << qint64(12);
        QTest::newRow("-3.7 truncates") << QJsonValue(-3.7) << qint64(-3);
        QTest::newRow("text") << QJsonValue("5") << qint64(0);
        // A default QJsonValue is null, while Undefined is what QJsonObject::value returns for a
        // missing key. Both must give 0.
        QTest::newRow("null") << QJsonValue() << qint64(0);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    }
    void number()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, expected);
        QCOMPARE(library::number(value), expected);
    }

    // The expected ids are in ascending order, because search() sorts what it found before
    // comparing.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("found");
        QTest::newRow("empty finds all") << "" << QList<qint64>{1, 2, 3, 4};
        // Spaces around the query are dropped and capitals ignored, which leaves "little red".
        QTest::newRow("spaces and capitals") << "  little RED  " << QList<qint64>{1};
        QTest::newRow("series code in lower case") << "qcr" << QList<qint64>{1, 2};
        // The match runs over the border between two fields: title and original title together
        // read "the little red hen little red hen", which contains "red hen little". Neither field
        // alone does.
        QTest::newRow("across title and original title") << "red hen little" << QList<qint64>{1};
        QTest::newRow("subtitle") << "海边" << QList<qint64>{2};
        QTest::newRow("item code") << "phx-1" << QList<qint64>{3};
        // Book 4 has the number 77 as its item code, so the code has to be searched as text.
        QTest::newRow("numeric item code") << "77" << QList<qint64>{4};
        // Book 1's series name contains NAME, so this row would find it if names were searched
        // along with the series code.
        QTest::newRow("series name is not searched") << "name" << QList<qint64>{};
        QTest::newRow("nothing") << "zebra" << QList<qint64>{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, found);
        // The sort passed here has no influence on the result, as the ids are put in ascending
        // order next.
        QList<qint64> shown = ids(searchBooks, library::filterAndSort(searchBooks, query, {}, Sort::Level));
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, found);
    }

    void chosenTagsCombineWithAnd()
    {
        // Book 4 mixes a number into its tags and book 5 has none at all; neither may upset the
        // filter.
        const QList<QJsonObject> books{
            book(1, {{"tags", QJsonArray{"动物", "童话"}}}),
            book(2, {{"tags", QJsonArray{"动物"}}}),
            book(3, {{"tags", QJsonArray{"童话", "自然", "动物"}}, {"title", "Moon"}}),
            book(4, {{"tags", QJsonArray{2024, "童话"}}}),
            book(5, {}),
        };
        // Calls the filter with a query and a set of tags and returns the ids in ascending order,
        // so the sort by Hot does not matter.
        const auto shown = [&books](const QString &query, const QSet<QString> &tags) {
            QList<qint64> out = ids(books, library::filterAndSort(books, query, tags, Sort::Hot));
            std::sort(out.begin(), out.end());
            return out;
        };
        QCOMPARE(shown({}, {"动物"}), (QList<qint64>{1, 2, 3}));
        // Book 2 has just one of the two tags and drops out. Adding a query narrows the result
        // further, from books 1 and 3 to book 3.
        QCOMPARE(shown({}, {"动物", "童话"}), (QList<qint64>{1, 3}));
        QCOMPARE(shown("moon", {"动物", "童话"}), (QList<qint64>{3}));
        // The numeric tag 2024 is found under its text form.
        QCOMPARE(shown({}, {"2024"}), (QList<qint64>{4}));
        // A tag that no book has leaves nothing, even together with one that three books have.
        QCOMPARE(shown({}, {"动物", "不存在"}), (QList<qint64>{}));
    }

    // Each inner set holds books that are equal under the sort and may come in any order; the sets
    // themselves must follow one another as listed.
    void sorts_data()
    {
        QTest::addColumn<QList<QJsonObject>>("books");
        QTest::addColumn<Sort>("sort");
        QTest::addColumn<QList<QSet<qint64>>>("groups");
        // Book 3 leads with hot 2 although it has no child_count. Books 1, 2 and 4 all count as 1,
        // so the lesson count decides: 9 puts book 4 ahead, and the other two tie at 3. Book 5 has
        // neither value and comes last.
        const QList<QJsonObject> hot{
            book(1, {{"hot", 1}, {"child_count", 3}}),
            book(2, {{"hot", true}, {"child_count", 3}}),
            book(3, {{"hot", 2}}),
            book(4, {{"hot", true}, {"child_count", 9}}),
            book(5, {}),
        };
        QTest::newRow("hot: value, then more lessons; 1 and true are equal")
            << hot << Sort::Hot << QList<QSet<qint64>>{{3}, {4}, {1, 2}, {5}};
        QTest::newRow("new: newest first, undated last")
            << QList<QJsonObject>{book(1, {{"published_at", "2024-03-02T08:00:00Z"}}), book(2, {}),
                                  book(3, {{"published_at", "2024-06-01T08:00:00Z"}}),
                                  book(4, {{"published_at", "2023-12-31T23:00:00Z"}})}
            << Sort::New << QList<QSet<qint64>>{{3}, {1}, {4}, {2}};
        // Book 5's level of 2.7 is cut to 2, which ties it with book 1, and its hot value of 3
        // then puts it first. Uncut, 2.7 would have placed it after book 1.
        QTest::newRow("level: easiest first, no level counts 0, hotter first among equals")
            << QList<QJsonObject>{book(1, {{"level", 2}}), book(2, {}), book(3, {{"level", 1}}),
                                  book(4, {{"level", 1}, {"hot", true}}),
                                  book(5, {{"level", 2.7}, {"hot", 3}})}
            << Sort::Level << QList<QSet<qint64>>{{2}, {4}, {3}, {5}, {1}};
    }
    void sorts()
    {
        QFETCH(QList<QJsonObject>, books);
        QFETCH(Sort, sort);
        QFETCH(QList<QSet<qint64>>, groups);
        const QList<qint64> order = ids(books, library::filterAndSort(books, {}, {}, sort));
        // On failure the message shows how many books came back, which tells a lost book from a
        // wrong order.
        QVERIFY2(inGroups(order, groups), qPrintable(QString::number(order.size())));
    }

    // A tag repeated within one book counts each time. A comes to 1 + 1 + 1 + 2 = 5 over books 1
    // to 4, and B to 1 + 1 + 2 = 4 over books 1 to 3. Book 6 has text in place of a list and adds
    // nothing.
    void tagStatsCountEveryOccurrence()
    {
        const QList<QJsonObject> books{
            book(1, {{"tags", QJsonArray{"A", "B", "C", "D"}}}),
            book(2, {{"tags", QJsonArray{"A", "B", "C"}}}),
            book(3, {{"tags", QJsonArray{"B", "A", "B"}}}),
            book(4, {{"tags", QJsonArray{"A", "A"}}}),
            book(5, {{"tags", QJsonArray{"a"}}}),
            book(6, {{"tags", "not a list"}}),
        };
        const QList<library::TagStat> stats = library::tagStats(books);
        // Equal counts go by code unit: upper case before lower case.
        QCOMPARE(stats, (QList<library::TagStat>{{"A", 5}, {"B", 4}, {"C", 2}, {"D", 1}, {"a", 1}}));
        // A card shows no more than three tags, in the book's own order, so the fourth, D, is left
        // out.
        QCOMPARE(library::cardTagsOf(books.first()), (QStringList{"A", "B", "C"}));
        QCOMPARE(library::tagStats({}), QList<library::TagStat>{});
    }

    // Each text has a preferred field and fallbacks. The records go from full to bare to empty, so
    // that every step down is taken.
    void cardTexts()
    {
        // Everything is present here: the original title wins over the subtitle, the ready-made
        // meta over the lesson count, and the series code over the item code, shown in capitals.
        const QJsonObject full{
            {"title", "Moon"},         {"original_title", "The Moon"},           {"subtitle", "月亮"},
            {"item_code", "qcr-2-01"}, {"series", QJsonObject{{"code", "qcr"}}}, {"meta", "2 页 · 14 秒"},
            {"child_count", 4}};
        QCOMPARE(library::subtitleOf(full), QStringLiteral("The Moon"));
        QCOMPARE(library::metaOf(full), QStringLiteral("2 页 · 14 秒"));
        QCOMPARE(library::coverCodeOf(full), QStringLiteral("QCR"));

        // Without the preferred fields the subtitle and the item code stand in, and the meta text
        // is made from child_count, with 4.8 cut to 4.
        const QJsonObject bare{{"subtitle", "月亮"}, {"item_code", "eb-001"}, {"child_count", 4.8}};
        QCOMPARE(library::subtitleOf(bare), QStringLiteral("月亮"));
        QCOMPARE(library::metaOf(bare), QStringLiteral("4 课"));
        QCOMPARE(library::coverCodeOf(bare), QStringLiteral("EB-001"));

        QCOMPARE(library::subtitleOf({}), QString());
        QCOMPARE(library::metaOf({}), QStringLiteral("0 课"));
        QCOMPARE(library::metaOf({{"meta", 12}}), QStringLiteral("12"));
        // With neither a series code nor an item code, the cover falls back to a fixed word.
        QCOMPARE(library::coverCodeOf({{"series", QJsonValue()}}), QStringLiteral("BOOK"));
        QCOMPARE(library::countText(0), QStringLiteral("0 册绘本"));

        // A list or an object in place of a text is no text: the next one stands in, never JSON.
        const QJsonObject odd{{"original_title", QJsonArray{"The", "Moon"}},
                              {"subtitle", "月亮"},
                              {"series", QJsonObject{{"code", QJsonObject{{"en", "qcr"}}}}},
                              {"item_code", "eb-001"},
                              {"meta", QJsonArray{}}};
        QCOMPARE(library::subtitleOf(odd), QStringLiteral("月亮"));
        QCOMPARE(library::coverCodeOf(odd), QStringLiteral("EB-001"));
        // A meta that is present but no text gives an empty string. It does not fall back to the
        // lesson count, which would have read "0 课" here as it does for the empty record above.
        QCOMPARE(library::metaOf(odd), QString());
    }

    // Only a hot value equal to 1, or true, earns the badge. This differs from sorting, where 2
    // ranks above 1 yet shows no badge here.
    void hotBadge_data()
    {
        QTest::addColumn<QJsonValue>("hot");
        QTest::addColumn<bool>("badge");
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("1") << QJsonValue(1) << true;
        QTest::newRow("2") << QJsonValue(2) << false;
        QTest::newRow("0") << QJsonValue(0) << false;
        QTest::newRow("text 1") << QJsonValue("1") << false;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
    }
    void hotBadge()
    {
        QFETCH(QJsonValue, hot);
        QFETCH(bool, badge);
        QJsonObject record{{"id", 1}};
        // The "absent" row leaves the key out altogether, so the function meets a record without
        // it.
        if (!hot.isUndefined())
            record.insert("hot", hot);
        QCOMPARE(library::showsHotBadge(record), badge);
    }

    // The fifth and sixth cards take the fifth and the first gradient.
    void fallbackColoursGoByPosition()
    {
        // There are five gradients, and positions wrap around: 4 keeps its own, and 5 starts again
        // at 0.
        QCOMPARE(library::fallbackColorIndex(0), 0);
        QCOMPARE(library::fallbackColorIndex(4), 4);
        QCOMPARE(library::fallbackColorIndex(5), 0);
    }

    // The part before the question mark decides the kind, and the query decides the id. The two
    // are read independently, so an unknown page can still carry an id.
    void detailLinks_data()
    {
        using Kind = DetailTarget::Kind;
        QTest::addColumn<QJsonValue>("link");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::newRow("series by series_id")
            << QJsonValue("series?series_id=12") << Kind::Series << qint64(12);
        QTest::newRow("series by id") << QJsonValue("series?id=3") << Kind::Series << qint64(3);
        QTest::newRow("news") << QJsonValue("news?id=5") << Kind::News << qint64(5);
        QTest::newRow("wordbook") << QJsonValue("wordbook?id=7") << Kind::Wordbook << qint64(7);
        QTest::newRow("series_id is read first")
            << QJsonValue("wordbook?series_id=4&id=9") << Kind::Wordbook << qint64(4);
        // A series_id that is present but unreadable is not replaced by the id beside it: the
        // result is no id, not 3.
        QTest::newRow("series_id that is no number")
            << QJsonValue("series?series_id=x&id=3") << Kind::Series << qint64(-1);
        QTest::newRow("without an id") << QJsonValue("news") << Kind::News << qint64(-1);
        QTest::newRow("shelf") << QJsonValue("shelf") << Kind::Shelf << qint64(-1);
        QTest::newRow("shelf with a query") << QJsonValue("shelf?id=2") << Kind::Shelf << qint64(2);
        // Page names are matched as they stand, so a leading slash already makes the page unknown.
        QTest::newRow("leading slash") << QJsonValue("/series?id=3") << Kind::Unknown << qint64(3);
        QTest::newRow("unknown page") << QJsonValue("lesson?id=3") << Kind::Unknown << qint64(3);
        QTest::newRow("empty") << QJsonValue("") << Kind::NoLink << qint64(-1);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << Kind::NoLink << qint64(-1);
        // "%zz" is no valid percent escape. Such a link is reported as invalid, which is kept
        // apart from having no link at all.
        QTest::newRow("not an address") << QJsonValue("news?id=%zz") << Kind::Invalid << qint64(-1);
    }
    void detailLinks()
    {
        QFETCH(QJsonValue, link);
        QFETCH(DetailTarget::Kind, kind);
        QFETCH(qint64, id);
        // The record has an id of its own, 1. Rows that expect -1 therefore also show that the
        // book's id is never taken for the target's.
        QJsonObject record{{"id", 1}};
        if (!link.isUndefined())
            record.insert("detail_href", link);
        const DetailTarget target = library::detailTargetOf(record);
        QCOMPARE(target.kind, kind);
        QCOMPARE(target.id.value_or(-1), id);
    }

    // The shelf keeps series: a book names its series by `series_id`, else by its `series`' id.
    void seriesOfABook_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<qint64>("series"); // -1: none
        QTest::newRow("series_id") << QJsonObject{{"series_id", 12}} << qint64(12);
        QTest::newRow("series record")
            << QJsonObject{{"series", QJsonObject{{"id", 13}, {"code", "PHX"}}}} << qint64(13);
        // When both are given and disagree, series_id wins: 12 and not 13.
        QTest::newRow("series_id first")
            << QJsonObject{{"series_id", 12}, {"series", QJsonObject{{"id", 13}}}} << qint64(12);
        QTest::newRow("fraction truncated") << QJsonObject{{"series_id", 12.7}} << qint64(12);
        // Text is not parsed as an id, and 0 counts as none, so in both rows the book belongs to
        // no series.
        QTest::newRow("text is no id") << QJsonObject{{"series_id", "12"}} << qint64(-1);
        QTest::newRow("zero is no series")
            << QJsonObject{{"series_id", 0}, {"series", QJsonValue()}} << qint64(-1);
        QTest::newRow("code only") << QJsonObject{{"series", QJsonObject{{"code", "QCR"}}}} << qint64(-1);
        QTest::newRow("none") << QJsonObject{} << qint64(-1);
    }
    void seriesOfABook()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(qint64, series);
        // book() gives the record the id 1, which must not be mistaken for its series.
        QCOMPARE(library::seriesOf(book(1, fields)).value_or(-1), series);
    }

    // Only the latest load's outcome counts; the choices and the shelf marks outlive reloads.
    void catalogueKeepsTheLatestLoadAndTheChoices()
    {
        library::Catalogue catalogue;
        // A new catalogue counts as loading before any load has begun, so a page can show its
        // waiting state from the start.
        QVERIFY(catalogue.isLoading());
        const int first = catalogue.beginLoad();
        catalogue.toggleTag(QStringLiteral("动物"));
        catalogue.setSort(Sort::New);
        // Shelf entries are reduced to series ids: the first gives 12 from content_series_id, not
        // its own id 50. The second refers to a book and is left out, so 13 is not marked as
        // shelved.
        catalogue.setShelvedSeries(library::shelvedSeriesOf(
            QJsonArray{QJsonObject{{"id", 50}, {"ref_type", "series"}, {"content_series_id", 12}},
                       QJsonObject{{"id", 51}, {"ref_type", "book"}, {"content_series_id", 13}}}));
        // From here on the first load is out of date, although it has not finished yet.
        const int second = catalogue.beginLoad();
        // The answers arrive in reverse order. The second load is accepted; the late success and
        // the late failure of the first are both refused with false and must leave books, error
        // and loading state as they are.
        QVERIFY(catalogue.finishLoad(second, {book(1, {{"series_id", 13}}), book(7, {{"series_id", 12}})}));
        QVERIFY(!catalogue.finishLoad(first, {book(99)}));
        QVERIFY(!catalogue.failLoad(first, QStringLiteral("旧的失败")));
        QCOMPARE(catalogue.books().size(), 2);
        QVERIFY(!catalogue.error());
        QVERIFY(!catalogue.isLoading());
        QCOMPARE(catalogue.chosenTags(), QSet<QString>{QStringLiteral("动物")});
        QCOMPARE(catalogue.sort(), Sort::New);
        // Book 7 belongs to series 12, whose mark was set before the second load and has to
        // survive it.
        QVERIFY(catalogue.isShelved(catalogue.books().at(1)));
        QVERIFY(!catalogue.isShelved(catalogue.books().at(0))); // a book entry is no series
        // Marks can also be changed one series at a time. Both are turned round here, so the two
        // books swap their state.
        catalogue.setSeriesShelved(12, false);
        catalogue.setSeriesShelved(13, true);
        QVERIFY(!catalogue.isShelved(catalogue.books().at(1)));
        QVERIFY(catalogue.isShelved(catalogue.books().at(0)));

        const int third = catalogue.beginLoad();
        // A failure of the current load is recorded as the error, but the two books already loaded
        // stay available.
        QVERIFY(catalogue.failLoad(third, QStringLiteral("服务器忙")));
        QCOMPARE(catalogue.error().value_or(QString()), QStringLiteral("服务器忙"));
        QCOMPARE(catalogue.books().size(), 2);
        // Search text and chosen tags are both set at this point, so clearing them is a real
        // change for each.
        catalogue.setSearchText(QStringLiteral("x"));
        catalogue.clearFilters();
        QVERIFY(catalogue.searchText().isEmpty());
        QVERIFY(catalogue.chosenTags().isEmpty());
    }

    // One request of up to 200 books; what is no object is left out; a failure reaches the page.
    void fetchBooksOverHttp()
    {
        // Fetching needs the fake platform and a signed-in session, so both are set up here before
        // the first request.
        installFakePlatform();
        LoopbackServer server;
        installApi(server);
        QVERIFY(signIn(server));
        // The answer mixes a string between two objects, and its total of 3 is more than the two
        // books kept. The single recorded request shows that this difference does not set off a
        // second one.
        server.on("GET", "/api/v1/content/items",
                  Reply::data(R"({"items":[{"id":1,"title":"A"},"junk",{"id":2}],"total":3})"));
        const QList<QJsonObject> books = testenv::waitTask(library::fetchBooks());
        QCOMPARE(books.size(), 2);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target,
                 QStringLiteral("/api/v1/content/items?content_type=book&limit=200"));

        // Scripting the same path again changes the answer for the next request.
        server.on("GET", "/api/v1/content/items", Reply::error(503, QStringLiteral("书库维护中")));
        try {
            // waitTask passes the task's failure on as an exception. If it returns normally, QFAIL
            // ends the test.
            testenv::waitTask(library::fetchBooks());
            QFAIL("no failure");
        } catch (const AppError &error) {
            // The page is to show the server's own message, so that text has to arrive unchanged
            // in the error.
            QCOMPARE(error.text(), QStringLiteral("书库维护中"));
        }
        dropConnections();
    }
};

// No widget is created here, so an application object without a GUI is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestLibraryLogic)
#include "test_library_logic.moc"
