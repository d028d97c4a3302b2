/*
 * Checks the poetry calls against a test server that records requests: what a call sends, and how
 * it turns the answer into a value or an exception. A static table pairs calls with their expected
 * method, path, query, body and result shape, and two data-driven tests walk it by index. The
 * asValue overloads bring differing task results to QJsonValue so that one table can hold them. A
 * test must store its answer in m_reply before it starts a call, because the server's fallback
 * handler returns whatever is there when the request arrives. Further tests cover error replies, a
 * signed-out session and slugs that must not be sent.
 */
#include "services/api_poetry.h"

#include "api_test_support.h"
#include "support/environment.h"

#include <functional>
#include <vector>

using namespace apitest;

namespace {

// Takes the task by value and keeps it in this coroutine's frame, so a temporary from the caller
// lives until it has been awaited. T must be something a QJsonValue can be built from.
template<class T> QCoro::Task<QJsonValue> asValue(QCoro::Task<T> task)
{
    co_return QJsonValue(co_await std::move(task));
}

// Overload resolution prefers this plain function for a task without a value; the template would
// try to build a QJsonValue from void.
QCoro::Task<QJsonValue> asValue(QCoro::Task<> task)
{
    co_await std::move(task);
    // Undefined differs from JSON null and from an empty object, so a call that returns nothing
    // cannot be taken for one that returned data.
    co_return QJsonValue(QJsonValue::Undefined);
}

// Selects both the reply a test prepares and the check on the outcome: an object, the array taken
// out of a list answer, or no value.
enum class Shape { Object, List, Nothing };

// One row of the table. Rows fill the members by position, so a row that sets shape must spell out
// body as well, if only as a null array.
struct Call
{
    const char *name;
    // A function rather than a task, since the request may go out only after the test has set
    // m_reply, and both table-driven tests need a fresh call.
    std::function<QCoro::Task<QJsonValue>()> invoke;
    QString method;
    QString path;                   // as it must arrive, still percent-encoded
    QString query;                  // in the order sent
    QByteArray body = QByteArray(); // as sent, byte for byte; null: none sent
    Shape shape = Shape::Object;
};

// Has no trailing slash: the rows append segments that begin with one.
const QString P = QStringLiteral("/api/v1/poetry");

const std::vector<Call> &calls()
{
    using namespace PoetryApi;
    // Null, not merely empty: the body check tells the two apart with isNull(). A row that expects
    // an empty JSON object says "{}" instead, as startFeihualing does.
    const QByteArray none;
    // Built once, on first use. The rows fix the encoding: "a b/c" becomes a%20b%2Fc in a path, so
    // its slash stays inside one segment, but a+b%2Fc in a query. Empty optional text drops its
    // parameter, and a tag keyword is trimmed first, so "   " sends just offset and limit.
    // Parameters are compared in order: keyword comes after limit, while q comes before offset.
    static const std::vector<Call> table{
        {"poetryHome", [] { return asValue(poetryHome()); }, "GET", P + "/home", ""},
        {"completePoetryDaily", [] { return asValue(completePoetryDaily()); }, "POST", P + "/me/daily", ""},
        {"poem", [] { return asValue(poem("jing-ye-si")); }, "GET", P + "/poems/jing-ye-si", ""},
        {"poem with space and slash", [] { return asValue(poem("a b/c")); }, "GET", P + "/poems/a%20b%2Fc",
         ""},
        {"poem with marks", [] { return asValue(poem("li-bai_1.2!~*'(x)")); }, "GET",
         P + "/poems/li-bai_1.2!~*'(x)", ""},
        {"poem in Chinese", [] { return asValue(poem("静夜思")); }, "GET",
         P + "/poems/%E9%9D%99%E5%A4%9C%E6%80%9D", ""},
        {"relatedPoems", [] { return asValue(relatedPoems("jing-ye-si")); }, "GET",
         P + "/poems/jing-ye-si/related", "limit=6", none, Shape::List},
        {"setPoemFavorite on", [] { return asValue(setPoemFavorite("jing-ye-si", true)); }, "PUT",
         P + "/poems/jing-ye-si/favorite", ""},
        {"setPoemFavorite off", [] { return asValue(setPoemFavorite("jing-ye-si", false)); }, "DELETE",
         P + "/poems/jing-ye-si/favorite", ""},
        {"setPoemMemorize on", [] { return asValue(setPoemMemorize("jing-ye-si", true)); }, "PUT",
         P + "/poems/jing-ye-si/memorize", ""},
        {"setPoemMemorize off", [] { return asValue(setPoemMemorize("jing-ye-si", false)); }, "DELETE",
         P + "/poems/jing-ye-si/memorize", ""},
        {"masterPoem", [] { return asValue(masterPoem("jing-ye-si")); }, "PUT",
         P + "/poems/jing-ye-si/master", ""},
        {"poetryAuthors", [] { return asValue(poetryAuthors()); }, "GET", P + "/authors",
         "offset=0&limit=20"},
        {"poetryAuthors 40", [] { return asValue(poetryAuthors(40)); }, "GET", P + "/authors",
         "offset=40&limit=20"},
        {"poetryAuthor", [] { return asValue(poetryAuthor("li-bai")); }, "GET", P + "/authors/li-bai", ""},
        {"poetryAuthorPoems", [] { return asValue(poetryAuthorPoems("li-bai", "", 20)); }, "GET",
         P + "/authors/li-bai/poems", "offset=20&limit=20"},
        {"poetryAuthorPoems q", [] { return asValue(poetryAuthorPoems("li-bai", "明月 光", 0)); }, "GET",
         P + "/authors/li-bai/poems", "q=%E6%98%8E%E6%9C%88+%E5%85%89&offset=0&limit=20"},
        {"poetryCategories", [] { return asValue(poetryCategories()); }, "GET", P + "/categories", "", none,
         Shape::List},
        {"poetryCategoryPoems", [] { return asValue(poetryCategoryPoems("bibei")); }, "GET",
         P + "/categories/bibei/poems", "offset=0&limit=20"},
        {"poetryTags", [] { return asValue(poetryTags("", 0)); }, "GET", P + "/tags", "offset=0&limit=20"},
        {"poetryTags blank keyword", [] { return asValue(poetryTags("   ", 20)); }, "GET", P + "/tags",
         "offset=20&limit=20"},
        {"poetryTags keyword trimmed", [] { return asValue(poetryTags("  思 乡 ", 0)); }, "GET", P + "/tags",
         "offset=0&limit=20&keyword=%E6%80%9D+%E4%B9%A1"},
        {"poetryTag", [] { return asValue(poetryTag("sixiang")); }, "GET", P + "/tags/sixiang", ""},
        {"poetryTagPoems", [] { return asValue(poetryTagPoems("sixiang", 40)); }, "GET",
         P + "/tags/sixiang/poems", "offset=40&limit=20"},
        {"searchPoetry", [] { return asValue(searchPoetry("明月", false, "all")); }, "GET", P + "/search",
         "q=%E6%98%8E%E6%9C%88&type=all&offset=0&limit=20"},
        {"searchPoetry exact title first", [] { return asValue(searchPoetry("a b/c", true, "poem", 20)); },
         "GET", P + "/search", "q=a+b%2Fc&type=poem&offset=20&limit=20&exact_title_first=1"},
        {"searchPoetry no type", [] { return asValue(searchPoetry("月", false, "")); }, "GET", P + "/search",
         "q=%E6%9C%88&offset=0&limit=20"},
        {"searchPoetry no text", [] { return asValue(searchPoetry("", false, "tag")); }, "GET", P + "/search",
         "type=tag&offset=0&limit=20"},
        {"poetrySearchHistory", [] { return asValue(poetrySearchHistory()); }, "GET", P + "/search/history",
         "", none, Shape::List},
        {"clearPoetrySearchHistory", [] { return asValue(clearPoetrySearchHistory()); }, "DELETE",
         P + "/search/history", "", none, Shape::Nothing},
        {"poetryTrending", [] { return asValue(poetryTrending()); }, "GET", P + "/search/trending", "", none,
         Shape::List},
        {"poetryOverview", [] { return asValue(poetryOverview()); }, "GET", P + "/me/overview", ""},
        {"myPoems", [] { return asValue(myPoems("memorizing")); }, "GET", P + "/me/poems",
         "status=memorizing&offset=0&limit=20"},
        {"myPoems no status", [] { return asValue(myPoems("", 20)); }, "GET", P + "/me/poems",
         "offset=20&limit=20"},
        {"quizTypes", [] { return asValue(quizTypes()); }, "GET", P + "/quiz/types", "", none, Shape::List},
        {"startQuiz", [] { return asValue(startQuiz("recite")); }, "POST", P + "/quiz/sessions", "",
         R"({"mode":"recite"})"},
        {"quizSession", [] { return asValue(quizSession(7)); }, "GET", P + "/quiz/sessions/7", ""},
        {"answerQuiz", [] { return asValue(answerQuiz(7, 3, "明月光")); }, "POST",
         P + "/quiz/sessions/7/answers", "", R"({"seq":3,"picked":"明月光"})"},
        {"finishQuiz", [] { return asValue(finishQuiz(7, 65000)); }, "POST", P + "/quiz/sessions/7/finish",
         "", R"({"elapsed_ms":65000})"},
        {"quizRecords", [] { return asValue(quizRecords(20)); }, "GET", P + "/quiz/records",
         "offset=20&limit=20"},
        {"startFeihualing", [] { return asValue(startFeihualing()); }, "POST", P + "/feihualing/sessions", "",
         "{}"},
        {"startFeihualing keyword", [] { return asValue(startFeihualing(QStringLiteral("月"))); }, "POST",
         P + "/feihualing/sessions", "", R"({"keyword":"月"})"},
        {"submitFeihualing", [] { return asValue(submitFeihualing(12, "举头望明月")); }, "POST",
         P + "/feihualing/sessions/12/submit", "", R"({"text":"举头望明月"})"},
        {"finishFeihualing", [] { return asValue(finishFeihualing(12)); }, "POST",
         P + "/feihualing/sessions/12/finish", ""},
        {"weeklyRank", [] { return asValue(weeklyRank("last")); }, "GET", P + "/rank/weekly", "week=last"},
        {"weeklyRank no week", [] { return asValue(weeklyRank("")); }, "GET", P + "/rank/weekly", ""},
    };
    // The table is static, so the references to rows that the tests hold while a call runs stay
    // valid.
    return table;
}

} // namespace

// The fixture and m_reply are shared by all the tests; init() and cleanup() renew the fixture
// around each row, but m_reply keeps its last value until a test replaces it.
class TestApiPoetry : public QObject
{
    Q_OBJECT

    Fixture f;
    Reply m_reply = Reply::data("{}");

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    // Qt Test runs this before every data row, so request counts and the signed-in state do not
    // carry over from one row to the next.
    void init()
    {
        f.setUp();
        f.signIn();
        // Captures this and reads m_reply at the time of the request, so a test changes the answer
        // by assigning the member and need not install a new handler.
        f.server->fallback([this](const RecordedRequest &) { return m_reply; });
    }
    void cleanup() { f.tearDown(); }

    void sendsEveryCall_data()
    {
        // A row carries just its position in calls(); the test looks the rest up in the same
        // table.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(calls().size()); ++i)
            QTest::newRow(calls()[i].name) << i;
    }
    void sendsEveryCall()
    {
        QFETCH(int, index);
        const Call &call = calls()[index];
        const QJsonObject object{{"slug", "jing-ye-si"}, {"title", "静夜思"}};
        // The reply is set before the call starts. A list comes wrapped in "items" beside a
        // "total"; the other shapes get an object, which a call of shape Nothing has to ignore.
        m_reply = call.shape == Shape::List
                      ? Reply::data(R"({"items":[{"slug":"a"},{"slug":"b"}],"total":2})")
                      : Reply::json(compact(QJsonObject{{"data", object}}));
        const QJsonValue result = wait(call.invoke());

        // Exactly one request, so neither a repeat nor an extra lookup goes unnoticed. A failed
        // comparison leaves the test here, before at(0) could read an empty list.
        QCOMPARE(f.server->requestCount(), 1);
        const RecordedRequest sent = f.server->requests().at(0);
        QCOMPARE(sent.method, call.method);
        QCOMPARE(sent.path, call.path);
        QCOMPARE(sent.query, call.query);
        // A call without parameters must not leave a bare "?" at the end of its target.
        QCOMPARE(sent.target.contains('?'), !call.query.isEmpty());
        // The bytes themselves, so the member order is checked too.
        if (call.body.isNull())
            QVERIFY2(sent.body.isEmpty(), sent.body.constData());
        else
            QCOMPARE(sent.body, call.body);
        // Checked for reads as well as writes: the signed-in session's token must go with the
        // request.
        QCOMPARE(sent.header("authorization"), QStringLiteral("Bearer A1"));

        switch (call.shape) {
        case Shape::Object:
            QCOMPARE(result, QJsonValue(object));
            break;
        case Shape::List:
            // Just the items are expected; the total from the reply must not show up in the
            // result.
            QCOMPARE(result, QJsonValue(QJsonArray{QJsonObject{{"slug", "a"}}, QJsonObject{{"slug", "b"}}}));
            break;
        case Shape::Nothing:
            // Holds only if the call's task carries no value, since the other asValue overload
            // would have passed on the data object.
            QVERIFY(result.isUndefined());
            break;
        }
    }

    // Despite the name, some rows are answers that must be accepted: a list call may get no data
    // or a bare array, and a call of shape Nothing may get anything.
    void answersOfTheWrongShape_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("data"); // the answer's data member as JSON; empty: none at all
        for (int i = 0; i < int(calls().size()); ++i) {
            // A QByteArray, so that the suffixes below can be joined to it with +.
            const QByteArray name(calls()[i].name);
            switch (calls()[i].shape) {
            case Shape::Object:
                QTest::newRow(name + " no data") << i << QByteArray();
                QTest::newRow(name + " null") << i << QByteArray("null");
                // Even an empty array is refused where an object is due; it is not read as an
                // empty object.
                QTest::newRow(name + " list") << i << QByteArray("[]");
                break;
            case Shape::List:
                QTest::newRow(name + " no data") << i << QByteArray();
                QTest::newRow(name + " bare list") << i << QByteArray(R"(["明月"])");
                QTest::newRow(name + " text") << i << QByteArray(R"("x")");
                // The wrapper is right here but its content is not, so looking for "items" alone
                // does not satisfy this row.
                QTest::newRow(name + " items text") << i << QByteArray(R"({"items":"x"})");
                break;
            case Shape::Nothing:
                QTest::newRow(name + " number") << i << QByteArray("5");
                break;
            }
        }
    }
    void answersOfTheWrongShape()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, data);
        const Call &call = calls()[index];
        // An empty column value stands for a reply without a data member; other values become that
        // member, so "null" is a member that is present and null.
        m_reply = data.isEmpty() ? Reply::json("{}") : Reply::data(data);
        // Either result or failure is filled, never both. Keeping the exception lets the switch
        // below judge success and failure in one place.
        std::optional<QJsonValue> result;
        std::exception_ptr failure;
        try {
            result = wait(call.invoke());
        } catch (...) {
            failure = std::current_exception();
        }
        switch (call.shape) {
        case Shape::Object:
            QVERIFY2(throws<TypeError>(failure), qPrintable(describe(failure)));
            // A malformed answer must stay distinct from the ApiException that failuresPassThrough
            // expects for an error reply.
            QVERIFY(!throws<ApiException>(failure));
            break;
        case Shape::List:
            // A missing list counts as an empty one, not as an error.
            if (data.isEmpty()) {
                QVERIFY2(!failure, qPrintable(describe(failure)));
                QCOMPARE(*result, QJsonValue(QJsonArray()));
            } else if (data.startsWith('[')) {
                QCOMPARE(*result, QJsonValue(QJsonArray{"明月"}));
            } else {
                // Reached by the rows "text" and "items text": neither the data nor its items
                // member is an array.
                QVERIFY2(throws<FormatError>(failure,
                                             [](const FormatError &e) {
                                                 QCOMPARE(e.text(), QStringLiteral("列表接口返回格式不正确"));
                                             }),
                         qPrintable(describe(failure)));
            }
            break;
        case Shape::Nothing:
            QVERIFY2(!failure, qPrintable(describe(failure)));
            break;
        }
    }

    // Covers two sources of ApiException: an error reply from the server, whose status and message
    // must arrive unchanged, and a call made while signed out.
    void failuresPassThrough()
    {
        m_reply = Reply::error(404, QStringLiteral("这首诗不存在"));
        const auto failure = failureOf(PoetryApi::poem("nope"));
        QVERIFY(throws<ApiException>(failure, [](const ApiException &e) {
            QCOMPARE(e.statusCode(), qint64(404));
            QCOMPARE(e.text(), QStringLiteral("这首诗不存在"));
        }));

        wait(api().logout(false));
        // Drops whatever the logout itself sent, so the count below concerns poetryHome() alone.
        f.server->clearRequests();
        // m_reply still holds the 404 from above, so a 401 cannot have come from the server; the
        // call must raise it by itself, without a request.
        QVERIFY(throws<ApiException>(failureOf(PoetryApi::poetryHome()),
                                     [](const ApiException &e) { QCOMPARE(e.statusCode(), qint64(401)); }));
        QCOMPARE(f.server->requestCount(), 0);
    }

    void dotSlugsAreRefusedBeforeSending_data()
    {
        // Dots are unreserved in URLs, so percent-encoding leaves them as they are and cannot
        // defuse these two slugs.
        QTest::addColumn<QString>("slug");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void dotSlugsAreRefusedBeforeSending()
    {
        // "/poems/.." would reach /api/v1/poetry/ itself, "/authors/../poems" another endpoint.
        QFETCH(QString, slug);
        QVERIFY(throws<FormatError>(failureOf(PoetryApi::poem(slug))));
        // The refusal has to cover writing calls and slugs in mid-path too, here followed by
        // "/favorite" and below by "/poems".
        QVERIFY(throws<FormatError>(failureOf(PoetryApi::setPoemFavorite(slug, false))));
        QVERIFY(throws<FormatError>(failureOf(PoetryApi::poetryAuthorPoems(slug, "", 0))));
        QVERIFY(throws<FormatError>(failureOf(PoetryApi::poetryCategoryPoems(slug))));
        QVERIFY(throws<FormatError>(failureOf(PoetryApi::poetryTag(slug))));
        QCOMPARE(f.server->requestCount(), 0);
        // A refused slug is an error of the argument and must not end the session.
        QVERIFY(api().isSignedIn());
    }
};

// The class with Q_OBJECT is defined in this source file, so its .moc has to be included here,
// after the class.
QTEST_MAIN(TestApiPoetry)
#include "test_api_poetry.moc"
