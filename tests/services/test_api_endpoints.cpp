/*
 * Runs the API wrapper functions against a recording test server and checks the request that
 * arrives, then the value or exception the caller gets. The table from calls() drives the tests of
 * sent requests, of malformed answers and of signed-out use; the remaining tests cover encoding
 * and the effects on the shared api() object. The server's handlers read m_reply when a request
 * comes in, so a test sets it before it starts a call. A signed-in session is set up before each
 * test row and torn down after it.
 */
#include "api_test_support.h"
#include "services/api_wordbooks.h"
#include "services/api_study.h"
#include "services/api_news.h"
#include "services/api_content.h"
#include "services/api_account.h"

#include "support/environment.h"

#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <vector>

using namespace apitest;

namespace {

// Gives calls with different result types one common type, so that a single std::function
// signature can hold them. T must be something QJsonValue can be built from, such as an object or
// an array. The task is taken by value, so this coroutine's frame owns it until it finishes.
template<class T> QCoro::Task<QJsonValue> asValue(QCoro::Task<T> task)
{
    co_return QJsonValue(co_await std::move(task));
}

// Overload for tasks without a value. The template above would try to build a QJsonValue from
// void, which does not compile.
QCoro::Task<QJsonValue> asValue(QCoro::Task<> task)
{
    co_await std::move(task);
    // Undefined, not null, so that a call without a result can be told apart from one that
    // returned JSON null.
    co_return QJsonValue(QJsonValue::Undefined);
}

// What a call makes of the answer's `data`.
enum class Shape {
    // A new value here needs a case in four switches: the answer in answerAs(), the expected
    // result in sendsEveryCall(), the bad answers in wrongShapes_data() and their outcome in
    // wrongShapes(). The default branch in answerAs() accepts a new value without complaint.
    Object,  // must be an object, else a type error
    List,    // through extractItems, else the format error
    AsIs,    // any value, unchecked
    Nothing, // completes without a value
    Login,   // a session is saved from it; no tokens is a type error
    Mastery, // an object, or else an empty object
};

// One row of the table, filled by position. The last three members have defaults, but a row that
// sets shape must also spell out body and session, which is why many rows carry "kNone, true"
// before it.
struct Call
{
    const char *name;
    // A callable instead of a ready task, because several tests run the same row and each run has
    // to start a new request.
    std::function<QCoro::Task<QJsonValue>()> invoke;
    QString method;
    QString path;                   // as it must arrive, still percent-encoded
    QString query;                  // as it must arrive, in order
    // Null and empty differ here: null requires that no bytes arrive, while a call that sends an
    // empty object states "{}", as favoriteWord without a note does.
    QByteArray body = QByteArray(); // as sent, byte for byte; null: none sent
    // True means the request must carry the bearer token and that the call fails with 401 when
    // signed out. False means the header must be absent even though the test is signed in.
    bool session = true;
    Shape shape = Shape::Object;
};

// A default-constructed QByteArray is null, which is what the isNull() check in sendsEveryCall()
// looks for. An empty literal would not be null and would be compared as a body.
const QByteArray kNone;

const JsonBody kFields{{"name", "我的词本"}, {"source_type", "manual"}};
// Member order matters in these bodies, since the table compares the sent bytes. Here
// content_item_id, media_track_id, delta_ms must arrive in that order, whereas a QJsonObject would
// sort the keys.
const JsonBody kReport{{"content_item_id", 1}, {"media_track_id", 2},  {"delta_ms", 30000},
                       {"position_ms", 5000},  {"duration_ms", 60000}, {"page_index", 1},
                       {"page_count", 10}};
const JsonBody kAttempt{
    {"wordbook_id", 4}, {"mode", "flashcard"}, {"total_questions", 10}, {"correct_count", 8}, {"score", 80}};
// The order must hold in the nested object too: "word" is sent before "cn". The word "a b/c" stays
// raw in the body, while the same word in the path arrives as a%20b%2Fc.
const JsonBody kSnapshot{
    {"language", "en"}, {"dictionary_entry_id", 11}, {"snapshot", JsonBody{{"word", "a b/c"}, {"cn", "词"}}}};

// The table is built on first use and then stays unchanged, so an index stored by a _data function
// still names the same row when the test runs. The lambdas do not start a request until they are
// invoked.
const std::vector<Call> &calls()
{
    static const std::vector<Call> table{
        // Shelf, catalogue and series.
        {"listShelfPage default", [] { return asValue(StudyApi::listShelfPage()); }, "GET",
         "/api/v1/study/shelf", "limit=20&offset=0"},
        {"listShelfPage 40", [] { return asValue(StudyApi::listShelfPage(40)); }, "GET",
         "/api/v1/study/shelf", "limit=20&offset=40"},
        {"listShelf", [] { return asValue(StudyApi::listShelf()); }, "GET", "/api/v1/study/shelf", "", kNone,
         true, Shape::List},
        {"addToShelf", [] { return asValue(StudyApi::addToShelf(12)); }, "POST", "/api/v1/study/shelf", "",
         R"({"ref_type":"series","content_series_id":12})"},
        {"removeFromShelf", [] { return asValue(StudyApi::removeFromShelf(5)); }, "DELETE",
         "/api/v1/study/shelf/5", "", kNone, true, Shape::AsIs},
        {"toggleShelfPin", [] { return asValue(StudyApi::toggleShelfPin(5)); }, "PUT",
         "/api/v1/study/shelf/5/pin", ""},
        {"listItems", [] { return asValue(ContentApi::listItems()); }, "GET", "/api/v1/content/items",
         "content_type=book&limit=200", kNone, true, Shape::List},
        {"itemDetail", [] { return asValue(ContentApi::itemDetail(301)); }, "GET",
         "/api/v1/content/items/301", ""},
        {"seriesDetail", [] { return asValue(ContentApi::seriesDetail(12)); }, "GET",
         "/api/v1/content/series/12", ""},
        {"seriesItems", [] { return asValue(ContentApi::seriesItems(12, 3, 20)); }, "GET",
         "/api/v1/content/series/12/items", "level_id=3&offset=20&limit=20"},

        // Study, listening and leaderboards.
        {"listProgress", [] { return asValue(StudyApi::listProgress(50)); }, "GET", "/api/v1/study/progress",
         "limit=50", kNone, true, Shape::List},
        {"reportListen", [] { return asValue(StudyApi::reportListen(kReport)); }, "POST",
         "/api/v1/study/listen", "",
         R"({"content_item_id":1,"media_track_id":2,"delta_ms":30000,"position_ms":5000,"duration_ms":60000,)"
         R"("page_index":1,"page_count":10})",
         true, Shape::Nothing},
        {"homeFeed", [] { return asValue(NewsApi::homeFeed()); }, "GET", "/api/v2/content/home", ""},
        {"leaderboard", [] { return asValue(StudyApi::leaderboard("day")); }, "GET",
         "/api/v1/study/leaderboard", "period=day"},
        {"quizLeaderboard default", [] { return asValue(StudyApi::quizLeaderboard()); }, "GET",
         "/api/v1/study/quiz-leaderboard", "board=quiz"},
        {"quizLeaderboard item", [] { return asValue(StudyApi::quizLeaderboard("match", 301)); }, "GET",
         "/api/v1/study/quiz-leaderboard", "board=match&content_item_id=301"},
        {"studySummary", [] { return asValue(StudyApi::studySummary()); }, "GET", "/api/v1/study/summary",
         ""},
        {"recordQuizAttempt", [] { return asValue(StudyApi::recordQuizAttempt(kAttempt)); }, "POST",
         "/api/v1/study/quiz-attempts", "",
         R"({"wordbook_id":4,"mode":"flashcard","total_questions":10,"correct_count":8,"score":80})"},

        // Account and sign-in.
        {"fetchMe", [] { return asValue(api().fetchMe()); }, "GET", "/api/v1/me", ""},
        {"accountBindings", [] { return asValue(AccountApi::accountBindings()); }, "GET",
         "/api/v1/auth/bindings", ""},
        {"sendEmailCode", [] { return asValue(AccountApi::sendEmailCode("lin@example.com", "bind")); },
         "POST", "/api/v1/auth/email/send-code", "", R"({"email":"lin@example.com","purpose":"bind"})", false,
         Shape::AsIs},
        {"sendRegisterCode", [] { return asValue(AccountApi::sendRegisterCode("lin@example.com")); }, "POST",
         "/api/v1/auth/email/send-code", "", R"({"email":"lin@example.com","purpose":"register"})", false,
         Shape::AsIs},
        {"sendResetCode", [] { return asValue(AccountApi::sendResetCode("lin@example.com")); }, "POST",
         "/api/v1/auth/email/send-code", "", R"({"email":"lin@example.com","purpose":"reset"})", false,
         Shape::AsIs},
        {"loginByEmail", [] { return asValue(api().loginByEmail("lin@example.com", "pw")); }, "POST",
         "/api/v1/auth/email/login", "",
         R"({"email":"lin@example.com","password":"pw","client_type":"desktop"})", false, Shape::Login},
        {"registerByEmail", [] { return asValue(api().registerByEmail("lin@example.com", "pw", "123456")); },
         "POST", "/api/v1/auth/email/register", "",
         R"({"email":"lin@example.com","password":"pw","code":"123456","client_type":"desktop"})", false,
         Shape::Login},
        {"resetPassword",
         [] { return asValue(AccountApi::resetPassword("lin@example.com", "pw", "123456")); }, "POST",
         "/api/v1/auth/email/reset-password", "",
         R"({"email":"lin@example.com","password":"pw","code":"123456"})", false, Shape::AsIs},
        {"sendBindEmailCode", [] { return asValue(AccountApi::sendBindEmailCode("lin@example.com")); },
         "POST", "/api/v1/auth/email/bind/send-code", "", R"({"email":"lin@example.com"})"},
        {"bindEmail", [] { return asValue(api().bindEmail("lin@example.com", "123456", "pw")); }, "POST",
         "/api/v1/auth/email/bind", "", R"({"email":"lin@example.com","code":"123456","password":"pw"})",
         true, Shape::Login},
        {"bindEmail without password",
         [] { return asValue(api().bindEmail("lin@example.com", "123456", "")); }, "POST",
         "/api/v1/auth/email/bind", "", R"({"email":"lin@example.com","code":"123456"})", true, Shape::Login},
        {"checkUpdate", [] { return asValue(AccountApi::checkUpdate("linux", "1.0.0 beta+2")); }, "GET",
         "/api/v1/app/latest", "platform=linux&version=1.0.0+beta%2B2", kNone, false},

        // News.
        {"newsDetail", [] { return asValue(NewsApi::newsDetail(8)); }, "GET", "/api/v1/content/news/8", ""},
        {"likeNews on", [] { return asValue(NewsApi::likeNews(8, true)); }, "PUT",
         "/api/v1/content/news/8/like", ""},
        {"likeNews off", [] { return asValue(NewsApi::likeNews(8, false)); }, "DELETE",
         "/api/v1/content/news/8/like", ""},
        {"favoriteNews on", [] { return asValue(NewsApi::favoriteNews(8, true)); }, "PUT",
         "/api/v1/content/news/8/favorite", ""},
        {"favoriteNews off", [] { return asValue(NewsApi::favoriteNews(8, false)); }, "DELETE",
         "/api/v1/content/news/8/favorite", ""},
        {"shareNews", [] { return asValue(NewsApi::shareNews(8)); }, "POST", "/api/v1/content/news/8/share",
         ""},
        {"completeNewsCTA", [] { return asValue(NewsApi::completeNewsCTA(8)); }, "POST",
         "/api/v1/content/news/8/cta", ""},

        // Dictionary, words and pronunciation.
        {"lookupDictionaryWord", [] { return asValue(ContentApi::lookupDictionaryWord("ice cream")); }, "GET",
         "/api/v1/content/dictionary/ice%20cream", ""},
        {"lookupDictionaryWord slash", [] { return asValue(ContentApi::lookupDictionaryWord("a b/c")); },
         "GET", "/api/v1/content/dictionary/a%20b%2Fc", ""},
        {"favoriteWord", [] { return asValue(ContentApi::favoriteWord(21)); }, "PUT",
         "/api/v1/content/words/21/favorite", "", "{}", true, Shape::AsIs},
        {"favoriteWord note", [] { return asValue(ContentApi::favoriteWord(21, QStringLiteral("笔记"))); },
         "PUT", "/api/v1/content/words/21/favorite", "", R"({"note":"笔记"})", true, Shape::AsIs},
        {"unfavoriteWord", [] { return asValue(ContentApi::unfavoriteWord(21)); }, "DELETE",
         "/api/v1/content/words/21/favorite", "", kNone, true, Shape::AsIs},
        {"pronunciationConfig", [] { return asValue(ContentApi::pronunciationConfig()); }, "GET",
         "/api/v1/content/pronunciation-config", ""},

        // Wordbooks and the wordbook catalogue.
        {"listWordbooks", [] { return asValue(WordbookApi::listWordbooks()); }, "GET",
         "/api/v1/study/wordbooks", "", kNone, true, Shape::List},
        {"createWordbook", [] { return asValue(WordbookApi::createWordbook(kFields)); }, "POST",
         "/api/v1/study/wordbooks", "", R"({"name":"我的词本","source_type":"manual"})"},
        {"getWordbook", [] { return asValue(WordbookApi::getWordbook(4)); }, "GET",
         "/api/v1/study/wordbooks/4", ""},
        {"updateWordbook",
         [] {
             // The body is just the member passed in: the expected bytes are
             // {"daily_new_limit":15}, with no other wordbook fields added.
             return asValue(WordbookApi::updateWordbook(4, JsonBody{{"daily_new_limit", 15}}));
         },
         "PUT", "/api/v1/study/wordbooks/4", "", R"({"daily_new_limit":15})", true, Shape::AsIs},
        {"toggleWordbookPin", [] { return asValue(WordbookApi::toggleWordbookPin(4)); }, "PUT",
         "/api/v1/study/wordbooks/4/pin", ""},
        {"upsertWordbookWord", [] { return asValue(WordbookApi::upsertWordbookWord(4, "a b/c", kSnapshot)); },
         "PUT", "/api/v1/study/wordbooks/4/words/a%20b%2Fc", "",
         R"({"language":"en","dictionary_entry_id":11,"snapshot":{"word":"a b/c","cn":"词"}})", true,
         Shape::AsIs},
        {"deleteWordbookWord", [] { return asValue(WordbookApi::deleteWordbookWord(4, "naïve")); }, "DELETE",
         "/api/v1/study/wordbooks/4/words/na%C3%AFve", "", kNone, true, Shape::AsIs},
        {"toggleWordStar", [] { return asValue(WordbookApi::toggleWordStar(4, "it's")); }, "PUT",
         "/api/v1/study/wordbooks/4/words/it's/star", ""},
        {"updateWordMastery", [] { return asValue(WordbookApi::updateWordMastery(4, "apple", "mastered")); },
         "PUT", "/api/v1/study/wordbooks/4/words/apple/mastery", "", R"({"mastery":"mastered"})", true,
         Shape::Mastery},
        {"listCatalog offset",
         [] { return asValue(WordbookApi::listCatalog(std::nullopt, std::nullopt, "", 40)); }, "GET",
         "/api/v1/study/wordbook-catalog", "offset=40&limit=20"},
        {"listCatalog all", [] { return asValue(WordbookApi::listCatalog(1, 2, "a b", 0)); }, "GET",
         "/api/v1/study/wordbook-catalog", "series_id=1&level_id=2&q=a+b&offset=0&limit=20"},
        {"listCatalog level and odd text",
         [] { return asValue(WordbookApi::listCatalog(std::nullopt, 2, "x&y=z+词", 20)); }, "GET",
         "/api/v1/study/wordbook-catalog", "level_id=2&q=x%26y%3Dz%2B%E8%AF%8D&offset=20&limit=20"},
        {"listCatalogCategories", [] { return asValue(WordbookApi::listCatalogCategories()); }, "GET",
         "/api/v1/study/wordbook-catalog/categories", "", kNone, true, Shape::List},

        // Book imports.
        {"listBookImportTasks", [] { return asValue(StudyApi::listBookImportTasks()); }, "GET",
         "/api/v1/study/book-imports/tasks", ""},
        {"submitBookImport",
         [] { return asValue(StudyApi::submitBookImport(301, "https://pan.example.com/s/1x")); }, "POST",
         "/api/v1/study/book-imports/tasks", "",
         // Not a raw string: moc takes the "//" inside one for a comment.
         "{\"share_url\":\"https://pan.example.com/s/1x\",\"content_item_id\":301,\"file_ids\":[]}"},
        {"resolveBookImport",
         [] { return asValue(StudyApi::resolveBookImport("https://pan.example.com/s/1x")); }, "POST",
         "/api/v1/study/book-imports/resolve", "", "{\"share_url\":\"https://pan.example.com/s/1x\"}"},
        {"retryBookImportTask", [] { return asValue(StudyApi::retryBookImportTask(9)); }, "POST",
         "/api/v1/study/book-imports/tasks/9/retry", "", kNone, true, Shape::AsIs},
        {"dismissBookImportTask", [] { return asValue(StudyApi::dismissBookImportTask(9)); }, "DELETE",
         "/api/v1/study/book-imports/tasks/9", "", kNone, true, Shape::AsIs},
    };
    return table;
}

} // namespace

// Qt Test finds the private slots through moc and pairs a test with the slot of the same name
// ending in _data. One object serves the whole run, so members keep their values between rows
// unless init() or the test sets them.
class TestApiEndpoints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        // Must come first, because the lines below use the server that belongs to the fixture.
        f.setUp();
        // A1 is the access token that later checks expect as "Bearer A1", and that must survive a
        // rejected login answer.
        f.signIn("A1", "R1");
        // The lambda captures this and copies m_reply at request time, so a test can still choose
        // its answer after init() has run.
        f.server->fallback([this](const RecordedRequest &) { return m_reply; });
        // The login path gets the same handler under its own route, so that the loginByEmail row
        // is answered from m_reply as well.
        f.server->on("POST", "/api/v1/auth/email/login", [this](const RecordedRequest &) { return m_reply; });
    }
    void cleanup() { f.tearDown(); }

    void sendsEveryCall_data()
    {
        // Rows carry an index into calls() because a test column needs a type known to Qt's
        // meta-type system, and Call is a plain local struct.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(calls().size()); ++i)
            QTest::newRow(calls()[i].name) << i;
    }
    // Sends a well-formed answer for the row's shape, then checks both directions: method, path,
    // query, body and authorization on the way out, and the returned value or saved tokens on the
    // way back.
    void sendsEveryCall()
    {
        QFETCH(int, index);
        const Call &call = calls()[index];
        const QJsonObject object{{"id", 1}, {"title", "晴川"}};
        // Has to precede invoke(), or the server would answer with the reply left over from the
        // previous row.
        answerAs(call.shape, object);
        const QJsonValue result = wait(call.invoke());

        // Exactly one request: a retry or an additional call would fail here. It also guards the
        // at(0) below, since QCOMPARE leaves the function on failure.
        QCOMPARE(f.server->requestCount(), 1);
        const RecordedRequest sent = f.server->requests().at(0);
        QCOMPARE(sent.method, call.method);
        QCOMPARE(sent.path, call.path);
        QCOMPARE(sent.query, call.query);
        // The bytes themselves: where a body's member order is stated, it arrives in that order.
        if (call.body.isNull())
            QVERIFY2(sent.body.isEmpty(), sent.body.constData());
        else
            QCOMPARE(sent.body, call.body);
        // Compares presence in both directions, so a token sent with a row marked session = false,
        // such as checkUpdate, fails as surely as a missing one.
        QCOMPARE(sent.hasHeader("authorization"), call.session);
        if (call.session)
            QCOMPARE(sent.header("authorization"), QStringLiteral("Bearer A1"));

        switch (call.shape) {
        case Shape::Object:
        case Shape::AsIs:
        case Shape::Mastery:
            QCOMPARE(result, QJsonValue(object));
            break;
        case Shape::List:
            // The answer was {"items":[...],"total":2}; the caller gets the bare array, and total
            // is dropped.
            QCOMPARE(result, QJsonValue(QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}}));
            break;
        case Shape::Nothing:
            // The server did send an object here. Undefined comes from the asValue() overload for
            // tasks without a value.
            QVERIFY(result.isUndefined());
            break;
        case Shape::Login:
            // These rows are judged by the stored session, not by the returned value: B1 and B2
            // must have replaced the A1 and R1 from init().
            QCOMPARE(api().accessToken(), std::optional<QString>("B1"));
            QCOMPARE(api().refreshToken(), std::optional<QString>("B2"));
            break;
        }
    }

    // Picks bad answers by shape, so one call can yield several rows: "fetchMe list", "fetchMe
    // null" and "fetchMe none", for example.
    void wrongShapes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("data"); // the answer's data member, as JSON; empty: no data member
        for (int i = 0; i < int(calls().size()); ++i) {
            const Call &call = calls()[i];
            // Wrapped in a QByteArray so that + can append the suffix; two C strings cannot be
            // added. newRow() copies the tag, so the temporary may go away afterwards.
            const QByteArray name(call.name);
            switch (call.shape) {
            case Shape::Object:
            case Shape::Login:
                QTest::newRow(name + " list") << i << QByteArray("[1]");
                QTest::newRow(name + " null") << i << QByteArray("null");
                // The empty value makes wrongShapes() answer with "{}", which has no data member
                // at all, as opposed to the null one above.
                QTest::newRow(name + " none") << i << QByteArray();
                break;
            // Neither a plain string nor an object whose items is a string holds a list, so both
            // must end in the format error.
            case Shape::List:
                QTest::newRow(name + " text") << i << QByteArray(R"("x")");
                QTest::newRow(name + " items text") << i << QByteArray(R"({"items":"x"})");
                break;
            // These are wrong types that the call must turn into an empty object instead of
            // failing.
            case Shape::Mastery:
                QTest::newRow(name + " null") << i << QByteArray("null");
                QTest::newRow(name + " list") << i << QByteArray("[1]");
                break;
            // A bare number shows that the value is not checked: AsIs hands back 5, and Nothing
            // completes regardless.
            case Shape::AsIs:
            case Shape::Nothing:
                QTest::newRow(name + " number") << i << QByteArray("5");
                break;
            }
        }
    }
    // The outcome is caught first and judged afterwards by shape, because a malformed answer is an
    // error for some calls and acceptable to others.
    void wrongShapes()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, data);
        const Call &call = calls()[index];
        m_reply = data.isEmpty() ? Reply::json("{}") : Reply::data(data);
        // Taken before the call, so that a rejected login can be shown to have left the user
        // untouched as well as the token.
        const auto before = api().user();
        // Stays empty if the call throws, while failure stays null if it does not; just one of the
        // two is set after the try block.
        std::optional<QJsonValue> result;
        std::exception_ptr failure;
        try {
            result = wait(call.invoke());
        } catch (...) {
            failure = std::current_exception();
        }
        switch (call.shape) {
        case Shape::Object:
        case Shape::Login:
            QVERIFY2(throws<TypeError>(failure), qPrintable(describe(failure)));
            QCOMPARE(api().accessToken(), std::optional<QString>("A1")); // nothing saved
            QCOMPARE(api().user(), before);
            break;
        case Shape::List:
            // The lambda also checks the message text. A failed QCOMPARE inside it returns from
            // the lambda alone, but Qt Test still marks the row as failed.
            QVERIFY2(throws<FormatError>(failure,
                                         [](const FormatError &e) {
                                             QCOMPARE(e.text(), QStringLiteral("列表接口返回格式不正确"));
                                         }),
                     qPrintable(describe(failure)));
            break;
        case Shape::Mastery:
            // Must be checked before result is read: after an exception the optional is empty, and
            // dereferencing it would be undefined behaviour.
            QVERIFY2(!failure, qPrintable(describe(failure)));
            QCOMPARE(*result, QJsonValue(QJsonObject()));
            break;
        case Shape::AsIs:
            QVERIFY2(!failure, qPrintable(describe(failure)));
            QCOMPARE(*result, QJsonValue(5));
            break;
        case Shape::Nothing:
            QVERIFY2(!failure, qPrintable(describe(failure)));
            break;
        }
    }

    // Signs out and runs the table's session rows, expecting a 401 that is raised locally: the
    // error reaches the caller although the server records no request.
    void sessionCallsNeedASession()
    {
        wait(api().logout(false));
        // Starts the count afresh after the logout, so that the zero at the end speaks for the
        // calls in the loop alone.
        f.server->clearRequests();
        for (const Call &call : calls()) {
            // These rows work without a session, so they would be sent and would spoil the count.
            if (!call.session)
                continue;
            const auto failure = failureOf(call.invoke());
            QVERIFY2(throws<ApiException>(
                         failure, [](const ApiException &e) { QCOMPARE(e.statusCode(), qint64(401)); }),
                     call.name);
        }
        QCOMPARE(f.server->requestCount(), 0);
    }

    // Gives the expected result of one text in two places. In a path segment a space becomes %20;
    // in a query value it becomes +, so the two encoders are not interchangeable.
    void encoders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << "apple"
                               << "apple"
                               << "apple";
        // The slash must be encoded in the path, or "a b/c" would split into two segments and
        // address a different resource.
        QTest::newRow("space and slash") << "a b/c"
                                         << "a%20b%2Fc"
                                         << "a+b%2Fc";
        // A segment that is just a dot has a special meaning in a URL path and is therefore
        // encoded. In a query it has none and stays as it is.
        QTest::newRow("dot") << "."
                             << "%2E"
                             << ".";
        QTest::newRow("dot dot") << ".."
                                 << "%2E%2E"
                                 << "..";
        // The rule is about the whole segment: dots within a longer word are left alone.
        QTest::newRow("dots inside") << "e.g."
                                     << "e.g."
                                     << "e.g.";
        // The path keeps all these marks, which is why "it's" appears unchanged in the table. The
        // query encoder keeps - _ . ~ and encodes ! * ' ( ).
        QTest::newRow("marks left as they are") << "a-b_c.d!e~f*g'h(i)"
                                                << "a-b_c.d!e~f*g'h(i)"
                                                << "a-b_c.d%21e~f%2Ag%27h%28i%29";
        // Left raw, these would end the path or split the query. A literal + must become %2B in a
        // query, where a bare + stands for a space, and % becomes %25 so that it is not read as
        // the start of an escape.
        QTest::newRow("delimiters") << "?#&=+%"
                                    << "%3F%23%26%3D%2B%25"
                                    << "%3F%23%26%3D%2B%25";
        // Encoding works on the UTF-8 bytes: ï gives the two bytes C3 AF and 词 the three bytes E8
        // AF 8D.
        QTest::newRow("non-ascii") << "naïve 词"
                                   << "na%C3%AFve%20%E8%AF%8D"
                                   << "na%C3%AFve+%E8%AF%8D";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void encoders()
    {
        QFETCH(QString, text);
        QFETCH(QString, segment);
        QFETCH(QString, query);
        QCOMPARE(encodePathSegment(text), segment);
        QCOMPARE(encodeQueryValue(text), query);
    }

    void dotWordsNeverReachAnotherEndpoint_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void dotWordsNeverReachAnotherEndpoint()
    {
        // The network stack would turn an encoded ".." back into a dot-segment and send the
        // request one level up, so such a call fails here without being sent.
        QFETCH(QString, word);
        // A valid answer on purpose: if a call were sent after all, it would succeed, and the
        // missing exception would show it.
        m_reply = Reply::data("{}");
        QVERIFY(throws<FormatError>(failureOf(ContentApi::lookupDictionaryWord(word))));
        QVERIFY(throws<FormatError>(failureOf(WordbookApi::deleteWordbookWord(4, word))));
        // Here the word stands in the middle of the path, before "/star", so the check must not
        // depend on the word being the last segment.
        QVERIFY(throws<FormatError>(failureOf(WordbookApi::toggleWordStar(4, word))));
        QCOMPARE(f.server->requestCount(), 0);
        // The local failure must not be treated as a lost session.
        QVERIFY(api().isSignedIn());
    }

    // The counter and its signal follow a successful report only: the first call moves both to 1,
    // and the failing second call leaves both there.
    void reportListenRaisesTheCounter()
    {
        QSignalSpy raised(&api(), &Api::listenCounterChanged);
        // A null data member is enough for success, since the call does not use the answer's
        // value.
        m_reply = Reply::data("null");
        wait(StudyApi::reportListen(kReport));
        QCOMPARE(api().listenCounter(), 1);
        QCOMPARE(raised.size(), 1);
        // The signal's argument is the new counter value.
        QCOMPARE(raised.at(0).at(0).toLongLong(), 1);

        m_reply = Reply::error(500, "busy");
        QVERIFY(throws<ApiException>(failureOf(StudyApi::reportListen(kReport))));
        QCOMPARE(api().listenCounter(), 1);
        QCOMPARE(raised.size(), 1);
    }

    // The answer has no id, so the merge is visible: the id 7 from sign-in survives while nickname
    // and avatar_url come from the server.
    void fetchMeMergesTheUser()
    {
        QSignalSpy changed(&api(), &Api::changed);
        const QJsonObject answer{{"nickname", "新名字"}, {"avatar_url", "https://cdn.example.com/a.png"}};
        m_reply = Reply::json(compact(QJsonObject{{"data", answer}}));
        const QJsonObject result = wait(api().fetchMe());
        // The caller gets the server's answer as it came, without the merged id.
        QCOMPARE(result, answer);
        const QJsonObject merged{
            {"id", 7}, {"nickname", "新名字"}, {"avatar_url", "https://cdn.example.com/a.png"}};
        QCOMPARE(api().user(), std::optional(merged));
        QCOMPARE(changed.size(), 1);
        // Polls because the stored copy may be written after the call has returned. The session is
        // kept as a JSON string, so it is parsed before the user inside it is compared.
        QTRY_COMPARE(
            QJsonDocument::fromJson(f.fakes.preferences->values.value("velmora_session").toString().toUtf8())
                .object()
                .value("user"),
            QJsonValue(merged));
    }

    // Covers an answer that arrives after the session it belongs to has ended: it must not bring
    // the user back or announce a change.
    void fetchMeAfterSignOutChangesNothing()
    {
        Reply late = Reply::data(R"({"nickname":"x"})");
        // Holds the answer back long enough for the logout below to happen while the request is
        // still open.
        late.delayBeforeHeadersMs = 200;
        m_reply = late;
        auto pending = api().fetchMe();
        // The request must have reached the server before the logout; otherwise the test might
        // cover a call made without a session instead of a late answer.
        QTRY_COMPARE(f.server->requestCount(), 1);
        wait(api().logout(false));
        // Created after the logout, so that a change signalled by signing out is not counted.
        QSignalSpy changed(&api(), &Api::changed);
        // The late call must still finish normally; an exception from it would fail the test.
        wait(std::move(pending));
        QCOMPARE(api().user(), std::nullopt);
        QCOMPARE(changed.size(), 0);
    }

    void bindEmailSavesTheLoginAndReturnsTheAnswer()
    {
        QSignalSpy changed(&api(), &Api::changed);
        // The 600 is the access token's lifetime in seconds, which the expiry check below relies
        // on.
        const QJsonObject data =
            session("B1", "B2", 600, 7200, QJsonObject{{"id", 7}, {"email", "lin@example.com"}});
        m_reply = sessionReply(data);
        const QJsonObject result = wait(api().bindEmail("lin@example.com", "123456", ""));
        // The call returns the data member whole, tokens included, in addition to saving it.
        QCOMPARE(result, data);
        QCOMPARE(api().accessToken(), std::optional<QString>("B1"));
        QCOMPARE(api().user()->value("email").toString(), QStringLiteral("lin@example.com"));
        // The expiry is the fixed test time plus the lifetime, kNow + 600 s, so the comparison can
        // be exact.
        QCOMPARE(api().accessExpiresAt(), kNow.addSecs(600));
        // Tokens, user and expiry are saved under a single notification.
        QCOMPARE(changed.size(), 1);
    }

private:
    // Sets m_reply to an answer the given shape accepts. Login and List use fixed content and
    // ignore object; sendsEveryCall() expects exactly those values, so the two must be changed
    // together.
    void answerAs(Shape shape, const QJsonObject &object)
    {
        switch (shape) {
        case Shape::Login:
            m_reply = sessionReply(session("B1", "B2"));
            break;
        case Shape::List:
            // The list is wrapped in items, with total beside it, so the call has to extract the
            // array.
            m_reply = Reply::data(R"({"items":[{"id":1},{"id":2}],"total":2})");
            break;
        // Covers Object, AsIs, Mastery and Nothing, which all accept an object as data.
        default:
            m_reply = Reply::json(compact(QJsonObject{{"data", object}}));
        }
    }

    Fixture f;
    // The answer to the next request. init() does not reset it, so a test that reaches the server
    // must set its own.
    Reply m_reply = Reply::data("{}");
};

// Provides a main() with a QCoreApplication and no GUI, which is enough for the event loop that
// networking needs. The moc output is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestApiEndpoints)
#include "test_api_endpoints.moc"
