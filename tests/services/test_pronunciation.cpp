/*
 * Follows a word through WordPronouncer: a recording is found by the given address or the
 * dictionary, downloaded into a cache folder and played, and the synthetic voice speaks when that
 * fails. One loopback server plays the API, the dictionary and the recordings host, and fakes note
 * what the audio player and speech engine were asked to do. init() logs in, points the
 * configuration at the server and then clears the request list, so the tests count requests from
 * zero. Changes of state are gathered in m_published. A task that speaks may wait for the voice to
 * end, which speakAndFinish() takes care of.
 */
#include "services/pronunciation.h"

#include "services/api.h"
#include "services/pronunciation_cache_io.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/sound_bytes.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Lets the phase be a column of test data, whose values pass through Qt's meta-type system.
Q_DECLARE_METATYPE(PronunciationPhase)

namespace {

// Half a second of silence.
const QByteArray kMp3 = soundbytes::silentMp3(21);

// The content type stays audio/mpeg whatever the body is, so a test that passes in a web page
// shows that the bytes are judged and not just the header.
Reply audio(const QByteArray &body = kMp3, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = QStringLiteral("audio/mpeg");
    return reply;
}

// A dictionary reply with one entry holding the given recordings.
Reply dictionary(const QStringList &recordings)
{
    // Each address gets its own member in the given order, so a test can put the wrong accent
    // first.
    QJsonArray phonetics;
    for (const QString &r : recordings)
        phonetics.append(QJsonObject{{"text", "/x/"}, {"audio", r}});
    const QJsonArray reply{QJsonObject{{"word", "x"}, {"phonetics", phonetics}}};
    return Reply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// JSON written with single quotes, so it reads in a test row.
QByteArray jsonText(const char *singleQuoted)
{
    // Every single quote is replaced, so the text itself can't contain an apostrophe.
    return QByteArray(singleQuoted).replace('\'', '"');
}

using Published = QList<QPair<QString, PronunciationPhase>>;

} // namespace

class TestPronunciation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // One server serves the whole class. init() clears its requests and sets the login and
        // configuration replies again for each test.
        m_server = std::make_unique<LoopbackServer>();
    }

    void init()
    {
        m_fakes = installFakePlatform();
        // Cleared before the new Api goes in, so no service or login of an earlier test is carried
        // over.
        ServiceRegistry::instance().clear();
        ServiceRegistry::instance().install(std::make_unique<Api>());
        api().setServerUrl(m_server->baseUrl());
        m_server->on(
            "POST", "/api/v1/auth/email/login",
            Reply::data(jsonText("{'tokens':{'access_token':'secret-access','refresh_token':'secret-refresh',"
                                 "'expires_in':900,'refresh_expires_in':2592000},'user':{'id':1}}")));
        // Logged in so that there is a token that could be sent along:
        // dictionaryRequestsArePlain() checks that it is not.
        testenv::waitTask(api().loginByEmail("a@example.com", "pw"));
        setDictionaryBase(m_server->baseUrl() + "/dict/");
        // Without this the login would count in the tests that expect exactly one request in all.
        m_server->clearRequests();

        // A new folder for each test; a recording cached by an earlier one would hide a missing
        // download.
        m_cache = std::make_unique<QTemporaryDir>();
        m_pronouncer = std::make_unique<WordPronouncer>();
        m_pronouncer->setCacheDirectory(cacheDir());
        m_published.clear();
        // The state is read inside the signal, so the list keeps each phase as it was when
        // announced, even if the next follows at once.
        connect(m_pronouncer.get(), &WordPronouncer::changed, this, [this] {
            m_published.append({m_pronouncer->state().term(), m_pronouncer->state().phase()});
        });
    }

    void cleanup()
    {
        // Goes first, while the Api is still registered.
        m_pronouncer.reset();
        ServiceRegistry::instance().clear();
    }

    // Pure helpers.

    void ttsRate_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("rate");
        // The speed is held between 0.5 and 1.25 and then halved: 2.0 becomes 1.25 and gives
        // 0.625, 0.1 becomes 0.5 and gives 0.25.
        QTest::newRow("above the range") << 2.0 << 0.625;
        QTest::newRow("below the range") << 0.1 << 0.25;
        QTest::newRow("normal") << 1.0 << 0.5;
        QTest::newRow("default") << 0.85 << 0.425;
    }
    void ttsRate()
    {
        QFETCH(double, speed);
        QFETCH(double, rate);
        QCOMPARE(ttsRateForSpeed(speed), rate);
    }

    void cacheKey_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        // The part before the underscore is the term in Base64, the part after it follows the
        // address. A new address for the same word therefore gets a new cache file.
        QTest::newRow("empty address") << "abc"
                                       << ""
                                       << "YWJj_811c9dc5";
        // The backslash keeps the compiler from reading a trigraph; the term is two question marks
        // and a greater-than sign. Plain Base64 gives "Pz8+", and the plus becomes a minus so that
        // the key can be part of a file name.
        QTest::newRow("url-safe alphabet, no padding") << "?\?>"
                                                       << "a"
                                                       << "Pz8-_e40c292c";
        // The term is encoded as UTF-8: the two bytes C3 A9 give "w6k=", and the padding is
        // dropped.
        QTest::newRow("non-ascii term") << "é"
                                        << ""
                                        << "w6k_811c9dc5";
    }
    void cacheKey()
    {
        QFETCH(QString, term);
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(pronunciationCacheKey(term, address), key);
    }

    void matches_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<PronunciationPhase>("phase");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("matching");
        QTest::newRow("idle matches nothing") << "" << PronunciationPhase::Idle << "" << false;
        // Idle matches nothing, not even its own term.
        QTest::newRow("idle with a term") << "apple" << PronunciationPhase::Idle << "apple" << false;
        // The asked word is trimmed and put in lower case before the comparison, so "Apple " finds
        // "apple".
        QTest::newRow("case and space") << "apple" << PronunciationPhase::Loading << "Apple " << true;
        QTest::newRow("playing") << "apple" << PronunciationPhase::Playing << "apple" << true;
        QTest::newRow("another term") << "apple" << PronunciationPhase::Playing << "apples" << false;
    }
    void matches()
    {
        QFETCH(QString, term);
        QFETCH(PronunciationPhase, phase);
        QFETCH(QString, asked);
        QFETCH(bool, matching);
        QCOMPARE(PronunciationState(term, phase).matches(asked), matching);
    }

    void extractAccent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("fallBack");
        QTest::addColumn<QString>("picked"); // "-" for nothing
        // Two entries: the first has an empty address and an American recording, the second a
        // British one with spaces around it and no scheme. Finding the British one takes a search
        // beyond the first entry.
        const QByteArray both =
            QJsonDocument(
                QJsonArray{
                    QJsonObject{{"phonetics", QJsonArray{QJsonObject{{"audio", ""}},
                                                         QJsonObject{{"audio", "https://x/a-us.mp3"}}}}},
                    QJsonObject{{"phonetics", QJsonArray{QJsonObject{{"audio", " //x/a-uk.mp3 "}}}}}})
                .toJson();
        const QByteArray plain = jsonText("[{'phonetics':[{'audio':'https://x/a.mp3'}]}]");
        QTest::newRow("american marker") << both << "en-US" << true << "https://x/a-us.mp3";
        // The address is trimmed and "https:" put in front, since one starting with two slashes
        // can't be fetched by itself.
        QTest::newRow("british marker, protocol-relative")
            << both << "en-GB" << false << "https://x/a-uk.mp3";
        // The accent can also be marked by a folder, and in capitals.
        QTest::newRow("gb folder") << QByteArray(jsonText("[{'phonetics':[{'audio':'https://x/GB/a.mp3'}]}]"))
                                   << "en-GB" << false << "https://x/GB/a.mp3";
        QTest::newRow("unmarked, fall back") << plain << "en-US" << true << "https://x/a.mp3";
        // The same reply as in the row above: without leave to fall back, an unmarked recording is
        // not passed off as British.
        QTest::newRow("unmarked, no fall back") << plain << "en-GB" << false << "-";
        QTest::newRow("not a list") << QByteArray(jsonText("{'phonetics':[]}")) << "en-US" << true << "-";
        QTest::newRow("empty list") << QByteArray("[]") << "en-US" << true << "-";
        // A number among the entries, an object where the list of phonetics should be, and a
        // number and an empty object inside such a list: each is passed over without spoiling the
        // search.
        QTest::newRow("odd members") << QByteArray(
                                            jsonText("[1,{'phonetics':{'audio':'x'}},{'phonetics':[2,{}]}]"))
                                     << "en-US" << true << "-";
    }
    void extractAccent()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, language);
        QFETCH(bool, fallBack);
        QFETCH(QString, picked);
        const QJsonDocument document = QJsonDocument::fromJson(reply);
        // The function takes any JSON value, so a reply that is not a list is handed on as an
        // object and has to be turned down there.
        const QJsonValue value =
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        QCOMPARE(extractAccentAudioUrl(value, language, fallBack).value_or("-"), picked);
    }

    // The pronouncer against the loopback server as dictionary service and recordings host.

    void whiteSpaceDoesNothing()
    {
        testenv::waitTask(m_pronouncer->speak("  \t "));
        QVERIFY(m_published.isEmpty());
        // Blank input returns before anything is silenced, so a sound that is playing would go on.
        QCOMPARE(m_fakes.speech->stops, 0);
        // No player is made before a recording plays: the sound system starts then.
        QVERIFY(m_fakes.audio->players.isEmpty());
    }

    void backToBackPublishesOnlyTheSecond()
    {
        m_server->on("GET", "/media/first.mp3", audio());
        m_server->on("GET", "/media/second.mp3", audio());
        auto first = m_pronouncer->speak("First", "en-US", m_server->baseUrl() + "/media/first.mp3");
        // Called before the event loop runs again, so the first request is overtaken before it has
        // published or fetched anything. Its task must still come to an end, which the first wait
        // below checks.
        auto second = m_pronouncer->speak("Second", "en-US", m_server->baseUrl() + "/media/second.mp3");
        testenv::waitTask(std::move(first));
        testenv::waitTask(std::move(second));

        QCOMPARE(m_published, (Published{{"second", PronunciationPhase::Loading},
                                         {"second", PronunciationPhase::Playing}}));
        QCOMPARE(m_server->requestsTo("GET", "/media/first.mp3").size(), 0);
        QCOMPARE(m_server->requestsTo("GET", "/media/second.mp3").size(), 1);
        QVERIFY(m_fakes.speech->spoken.isEmpty());
        // The player gets the cached file, not the web address. The file is named after the word
        // in lower case although "Second" was asked for.
        QCOMPARE(player()->source(),
                 QUrl::fromLocalFile(cacheFile("second", m_server->baseUrl() + "/media/second.mp3")));
        QCOMPARE(player()->state(), AudioPlayer::State::Playing);
        // The player takes the speed as given; the halved scale of ttsRateForSpeed() is for the
        // synthetic voice.
        QCOMPARE(player()->rate(), 0.85);

        player()->finish();
        QCOMPARE(m_pronouncer->state(), PronunciationState::idle());
    }

    void newerRequestIsNotEndedByTheOlderSoundStopping()
    {
        setDictionaryBase(""); // no recordings: everything is spoken
        auto first = m_pronouncer->speak("alpha");
        // Waits until the voice is really speaking, so that the second request interrupts a sound
        // and not just a lookup.
        QTRY_COMPARE(m_fakes.speech->spoken, QStringList{"alpha"});
        m_server->on("GET", "/media/beta.mp3", audio());
        auto second = m_pronouncer->speak("beta", "en-US", m_server->baseUrl() + "/media/beta.mp3");
        testenv::waitTask(std::move(second));
        // The overtaken task ends although the test has not finished the speech. No idle phase
        // appears in the list below, since the state belongs to "beta" by then.
        testenv::waitTask(std::move(first));
        QCOMPARE(m_published, (Published{{"alpha", PronunciationPhase::Loading},
                                         {"alpha", PronunciationPhase::Playing},
                                         {"beta", PronunciationPhase::Loading},
                                         {"beta", PronunciationPhase::Playing}}));
        // A late end of the overtaken speech does not touch the recording's state either.
        m_fakes.speech->finishSpeaking();
        QCOMPARE(m_pronouncer->state(), PronunciationState("beta", PronunciationPhase::Playing));
    }

    void britishIgnoresTheGivenAddress()
    {
        // The American recording comes first, so the British one has to be chosen by its marker
        // and not by its place.
        m_server->on("GET", "/dict/colour",
                     dictionary({"https://example.invalid/colour-us.mp3",
                                 m_server->baseUrl() + "/media/colour-uk.mp3"}));
        m_server->on("GET", "/media/colour-uk.mp3", audio());
        m_server->on("GET", "/media/given.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("colour", "en-GB", m_server->baseUrl() + "/media/given.mp3"));
        QCOMPARE(m_server->requestsTo("GET", "/dict/colour").size(), 1);
        // An address given by the caller is not used for British: the dictionary is asked instead.
        QCOMPARE(m_server->requestsTo("GET", "/media/given.mp3").size(), 0);
        QCOMPARE(m_server->requestsTo("GET", "/media/colour-uk.mp3").size(), 1);
        QCOMPARE(m_pronouncer->state(), PronunciationState("colour", PronunciationPhase::Playing));
    }

    void dictionaryRequestsArePlain()
    {
        // The word is put in lower case and its space percent-encoded: "Ice Cream" is looked up as
        // "ice%20cream".
        m_server->on("GET", "/dict/ice%20cream", dictionary({m_server->baseUrl() + "/media/ice-us.mp3"}));
        m_server->on("GET", "/media/ice-us.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("Ice Cream"));
        const auto lookups = m_server->requestsTo("GET", "/dict/ice%20cream");
        QCOMPARE(lookups.size(), 1);
        const auto downloads = m_server->requestsTo("GET", "/media/ice-us.mp3");
        QCOMPARE(downloads.size(), 1);
        // The dictionary and the recordings may lie on other hosts than the API, so neither the
        // login token nor the headers that name the app may go there.
        for (const RecordedRequest &r : lookups + downloads) {
            QVERIFY(!r.hasHeader("Authorization"));
            QVERIFY(!r.hasHeader("X-App-Version"));
            QVERIFY(!r.hasHeader("X-App-Platform"));
            QVERIFY(!r.hasHeader("Cookie"));
        }
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/content/pronunciation-config").size(), 1);
        QCOMPARE(m_pronouncer->state().phase(), PronunciationPhase::Playing);
    }

    void notFoundIsNotRemembered()
    {
        m_server->on("GET", "/dict/zzyzx", Reply::error(404, "No Definitions Found"));
        speakAndFinish("zzyzx", "en-US");
        speakAndFinish("zzyzx", "en-US");
        // A 404 is asked again the next time, unlike an answer that merely lacks the accent, which
        // is kept for the session.
        QCOMPARE(m_server->requestsTo("GET", "/dict/zzyzx").size(), 2);
        QCOMPARE(m_fakes.speech->spoken, (QStringList{"zzyzx", "zzyzx"}));
    }

    void unmarkedRecordingServesOnlyTheAmericanAccent()
    {
        m_server->on("GET", "/dict/tomato", dictionary({m_server->baseUrl() + "/media/tomato.mp3"}));
        m_server->on("GET", "/media/tomato.mp3", audio());

        // The dictionary answers, but with an unmarked recording, which does not count as British,
        // so the voice speaks with the British language set.
        speakAndFinish("tomato", "en-GB");
        QCOMPARE(m_fakes.speech->spoken, QStringList{"tomato"});
        QCOMPARE(m_fakes.speech->language, QStringLiteral("en-GB"));
        // Remembered: the service is not asked again for the British accent.
        speakAndFinish("tomato", "en-GB");
        QCOMPARE(m_fakes.speech->spoken, (QStringList{"tomato", "tomato"}));
        QCOMPARE(m_server->requestsTo("GET", "/dict/tomato").size(), 1);

        testenv::waitTask(m_pronouncer->speak("tomato", "en-US"));
        // What is remembered belongs to a word and an accent: the missing British recording says
        // nothing about the American one, so a second lookup is made and the unmarked recording is
        // used.
        QCOMPARE(m_server->requestsTo("GET", "/dict/tomato").size(), 2);
        QCOMPARE(m_server->requestsTo("GET", "/media/tomato.mp3").size(), 1);
        QCOMPARE(m_pronouncer->state(), PronunciationState("tomato", PronunciationPhase::Playing));
    }

    void cachedWordDownloadsNothing()
    {
        const QString address = m_server->baseUrl() + "/media/apple.mp3";
        m_server->on("GET", "/media/apple.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("apple", "en-US", address));
        player()->finish();
        QCOMPARE(m_pronouncer->state(), PronunciationState::idle());

        // A new pronouncer (a restart) finds the file as well.
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                // The new object has nothing in memory, so what it finds comes from the folder. It
                // is not connected to m_published, and this test looks at its state directly.
                m_pronouncer = std::make_unique<WordPronouncer>();
                m_pronouncer->setCacheDirectory(cacheDir());
            }
            testenv::waitTask(m_pronouncer->speak("Apple", "en-US", address));
            QCOMPARE(m_pronouncer->state(), PronunciationState("apple", PronunciationPhase::Playing));
            QCOMPARE(player()->source(), QUrl::fromLocalFile(cacheFile("apple", address)));
            player()->finish();
        }
        // Three requests to speak in two spellings led to one download.
        QCOMPARE(m_server->requestsTo("GET", "/media/apple.mp3").size(), 1);
    }

    void cacheFileIsPrivateAndWhole()
    {
        const QString address = m_server->baseUrl() + "/media/pear.mp3";
        m_server->on("GET", "/media/pear.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("pear", "en-US", address));
        const QString path = cacheFile("pear", address);
        QCOMPARE(QFileInfo(path).fileName(),
                 "velmora_pronunciation_" + pronunciationCacheKey("pear", address) + ".mp3");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kMp3);
        // Qt's permission flags give each class of users one hex digit: 0x0070 is the group and
        // 0x0007 the others, so the mask 0x0077 below covers both. The owner needs the execute bit
        // to enter the folder.
        const QFileDevice::Permissions folder = QFileInfo(cacheDir()).permissions();
        QVERIFY(folder.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(!(folder & 0x0077)); // nothing for the group or others
        // Nothing but the finished file is left behind.
        QCOMPARE(QDir(cacheDir()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    }

    void failuresFallBackToSpeech_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QByteArray>("body");
        const QByteArray some(100, 'x');
        QTest::newRow("server error") << "/media/w.mp3" << 500 << 0 << some;
        QTest::newRow("empty body") << "/media/w.mp3" << 200 << 0 << QByteArray();
        // The headers come after 1500 ms, well past the 300 ms set in the test, so a good
        // recording still counts as a failure.
        QTest::newRow("too slow") << "/media/w.mp3" << 200 << 1500 << kMp3;
        // Sound data again, but meant to exceed the limit of 16 × 1024 bytes that the test sets.
        QTest::newRow("too large") << "/media/w.mp3" << 200 << 0 << soundbytes::silentMp3(700);
        // Must be turned down by its scheme, before any fetch.
        QTest::newRow("not a web address") << "file:///etc/hostname" << 200 << 0 << kMp3;
        // Status and content type both claim a recording here; the body alone gives it away.
        QTest::newRow("a web page with 200")
            << "/media/w.mp3" << 200 << 0 << QByteArray("<!DOCTYPE html><html><body>Not here</body></html>");
        QTest::newRow("a JSON error with 200")
            << "/media/w.mp3" << 200 << 0 << QByteArray(R"({"error":"gone"})");
        // The last 40 bytes are missing, so the beginning is sound and the fault shows at the end
        // alone. Checking the first bytes would not be enough.
        QTest::newRow("a recording cut inside a frame") << "/media/w.mp3" << 200 << 0 << kMp3.chopped(40);
    }
    void failuresFallBackToSpeech()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QFETCH(QByteArray, body);
        m_pronouncer->setTimeouts(300ms, 300ms);
        m_pronouncer->setDownloadLimit(16 * 1024);
        Reply reply = audio(body, status);
        reply.delayBeforeHeadersMs = delayMs;
        m_server->on("GET", "/media/w.mp3", reply);
        // Rows that hold a path are completed with the server's address; a full address is passed
        // on as it stands.
        const QString full = address.startsWith('/') ? m_server->baseUrl() + address : address;
        speakAndFinish("word", "en-US", full);
        QCOMPARE(m_fakes.speech->spoken, QStringList{"word"});
        // The empty list is tested first because player() takes the last player and needs one to
        // exist. A player may have been made, but it must not have been told to play.
        QVERIFY(m_fakes.audio->players.isEmpty() || !player()->calls.contains("play"));
        // Neither a refused body nor a partial download stays in the folder, where it would later
        // be taken for a recording.
        QVERIFY(QDir(cacheDir()).entryList(QDir::Files).isEmpty());
        // A failed recording is not a phase of its own: listeners see loading, then playing by the
        // voice, then idle with an empty term.
        QCOMPARE(m_published, (Published{{"word", PronunciationPhase::Loading},
                                         {"word", PronunciationPhase::Playing},
                                         {"", PronunciationPhase::Idle}}));
    }

    // A page answered with 200 in place of a recording is not kept: once the recording is back it
    // is fetched, kept and played.
    void aPageIsNotKeptForLater()
    {
        const QString address = m_server->baseUrl() + "/media/plum.mp3";
        Reply page = audio("<!DOCTYPE html><html><body>Sign in to continue</body></html>");
        page.contentType = QStringLiteral("text/html");
        m_server->on("GET", "/media/plum.mp3", page);
        speakAndFinish("plum", "en-US", address);
        QCOMPARE(m_fakes.speech->spoken, QStringList{"plum"});

        // From here on the same address answers with a real recording.
        m_server->on("GET", "/media/plum.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("plum", "en-US", address));
        QCOMPARE(m_pronouncer->state(), PronunciationState("plum", PronunciationPhase::Playing));
        QCOMPARE(player()->source(), QUrl::fromLocalFile(cacheFile("plum", address)));
        // The second request shows that the page was not cached, and the unchanged list of spoken
        // words that the voice was not needed again.
        QCOMPARE(m_server->requestsTo("GET", "/media/plum.mp3").size(), 2);
        QCOMPARE(m_fakes.speech->spoken, QStringList{"plum"});
    }

    void slowDictionaryFallsBackAndIsAskedAgain()
    {
        m_pronouncer->setTimeouts(300ms, 300ms);
        Reply slow = dictionary({m_server->baseUrl() + "/media/slow-us.mp3"});
        // Five times the 300 ms allowed, so the lookup is given up while the reply is still
        // pending.
        slow.delayBeforeHeadersMs = 1500;
        m_server->on("GET", "/dict/slow", slow);
        speakAndFinish("slow", "en-US");
        QCOMPARE(m_fakes.speech->spoken, QStringList{"slow"});
        speakAndFinish("slow", "en-US");
        // Giving up is not remembered as having no recording; the next request asks the dictionary
        // again.
        QCOMPARE(m_server->requestsTo("GET", "/dict/slow").size(), 2);
    }

    void unsafeDictionaryBaseIsNotAsked()
    {
        setDictionaryBase("file:///etc");
        speakAndFinish("word", "en-US");
        QCOMPARE(m_fakes.speech->spoken, QStringList{"word"});
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/content/pronunciation-config").size(), 1);
        // The one request is for the configuration. The base it names is not a web address, so no
        // lookup follows.
        QCOMPARE(m_server->requestCount(), 1);
    }

    void configurationIsAskedOnceWhileItSucceeds()
    {
        setDictionaryBase("");
        speakAndFinish("one", "en-US");
        speakAndFinish("two", "en-GB");
        // One request for two words and two accents: the configuration is kept once it has been
        // read, even when it names no dictionary.
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/content/pronunciation-config").size(), 1);
        QCOMPARE(m_server->requestCount(), 1);

        // A new object is needed because the old one already holds its configuration and would not
        // ask again.
        m_pronouncer = std::make_unique<WordPronouncer>();
        m_server->on("GET", "/api/v1/content/pronunciation-config", Reply::error(500, "boom"));
        speakAndFinish("three", "en-US");
        speakAndFinish("four", "en-US");
        // One request from before and one for each of the two failures: a failed configuration is
        // not kept. The words are spoken all the same.
        QCOMPARE(m_server->requestsTo("GET", "/api/v1/content/pronunciation-config").size(), 3);
        QCOMPARE(m_fakes.speech->spoken, (QStringList{"one", "two", "three", "four"}));
    }

    void speechSettings()
    {
        setDictionaryBase("");
        // A speed of 2.0 is above the range and is held at 1.25.
        speakAndFinish("hello", "en-GB", {}, 2.0);
        QCOMPARE(m_fakes.speech->volume, 1.0);
        QCOMPARE(m_fakes.speech->pitch, 0.0);
        QCOMPARE(m_fakes.speech->language, QStringLiteral("en-GB"));
        // 1.25 × 0.5 on a scale where 0.5 is the normal pace: a quarter faster on the engine's.
        QCOMPARE(m_fakes.speech->rate, 0.25);
        // French is not among the accents used, so the voice falls back to American English. At
        // speed 1.0 the rate of 0.5 becomes 0, the normal pace of the engine.
        speakAndFinish("hello", "fr-FR", {}, 1.0);
        QCOMPARE(m_fakes.speech->language, QStringLiteral("en-US"));
        QCOMPARE(m_fakes.speech->rate, 0.0);
    }

    void stopSilencesAndReturnsToIdle()
    {
        m_server->on("GET", "/media/stop.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("stop", "en-US", m_server->baseUrl() + "/media/stop.mp3"));
        QCOMPARE(m_pronouncer->state().phase(), PronunciationPhase::Playing);
        // Both have to hold when the task ends: the state is idle and the player is really silent.
        testenv::waitTask(m_pronouncer->stop());
        QCOMPARE(m_pronouncer->state(), PronunciationState::idle());
        QCOMPARE(player()->state(), AudioPlayer::State::Stopped);
    }

    void playerFailureFallsBackToSpeech()
    {
        m_server->on("GET", "/media/bad.mp3", audio());
        testenv::waitTask(m_pronouncer->speak("bad", "en-US", m_server->baseUrl() + "/media/bad.mp3"));
        // The speak() task is already over when the player fails, so the voice has to be started
        // from the player's signal. That takes a turn of the event loop, hence the polling below.
        Q_EMIT player()->errorOccurred("cannot decode");
        QTRY_COMPARE(m_fakes.speech->spoken, QStringList{"bad"});
        // The word counts as playing again, now by the voice, and the end of the speech brings
        // idle.
        QCOMPARE(m_pronouncer->state(), PronunciationState("bad", PronunciationPhase::Playing));
        m_fakes.speech->finishSpeaking();
        QCOMPARE(m_pronouncer->state(), PronunciationState::idle());
    }

private:
    // The player made last, so after a restart within a test it is that of the new pronouncer.
    // Call it once a recording has been played: before that the list is empty.
    FakeAudioPlayer *player() const { return m_fakes.audio->players.last(); }
    // A folder below the temporary one that the tests do not create, so making it with the right
    // permissions is left to the pronouncer.
    QString cacheDir() const { return m_cache->path() + "/pronunciations"; }
    // Pass the term in lower case, the way the pronouncer files it; another spelling gives another
    // key.
    QString cacheFile(const QString &term, const QString &address) const
    {
        return pronunciationCacheFile(cacheDir(), pronunciationCacheKey(term, address));
    }
    // Has an effect only before the pronouncer has read its configuration, since it keeps what it
    // got.
    void setDictionaryBase(const QString &base)
    {
        m_server->on("GET", "/api/v1/content/pronunciation-config",
                     Reply::data(QJsonDocument(QJsonObject{{"dictionary_api_base_url", base}}).toJson()));
    }
    // Speaks and, when the synthetic voice was used, lets it finish.
    void speakAndFinish(const QString &term, const QString &accent, const QString &address = {},
                        double speed = 0.85)
    {
        // Taken before speak() starts, so that words spoken earlier in the test are not mistaken
        // for this one.
        const int spokenBefore = m_fakes.speech->spoken.size();
        auto task = m_pronouncer->speak(term, accent, address, speed);
        // Ends in one of two ways: the voice has begun, or the task is done without it because a
        // recording plays.
        QTRY_VERIFY(m_fakes.speech->spoken.size() > spokenBefore || task.isReady());
        // A task still open at this point is waiting for the voice, and nothing else would end the
        // fake speech.
        if (!task.isReady())
            m_fakes.speech->finishSpeaking();
        testenv::waitTask(std::move(task));
    }

    std::unique_ptr<LoopbackServer> m_server;
    // Pointers to the fakes of the current test, renewed by init().
    FakePlatform m_fakes{};
    std::unique_ptr<QTemporaryDir> m_cache;
    std::unique_ptr<WordPronouncer> m_pronouncer;
    // Term and phase of each announced change, in order. A pronouncer that a test makes itself
    // adds nothing here.
    Published m_published;
};

// Runs without a GUI but with an event loop, which the loopback server and the awaited tasks need.
QTEST_GUILESS_MAIN(TestPronunciation)
#include "test_pronunciation.moc"
