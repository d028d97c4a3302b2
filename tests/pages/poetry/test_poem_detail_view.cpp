/*
 * Drives PoemDetailView with simulated clicks and pointer moves against a loopback server, and
 * checks labels, requests, callbacks and lit characters. init gives each test a signed-in server
 * fixture and a shown window; open scripts the poem and its related poems, builds the view in that
 * window and waits for loading to end. Replies have to be scripted before the request that needs
 * them, so tests that study loading itself call makeView directly. Callbacks append to one shared
 * list as "kind:slug", and recitation is played by emitting positions on the fake player, so no
 * sound or real clock is involved.
 */
#include "pages/poetry/poem_detail_view.h"

#include "pages/poetry/poem_body.h"
#include "pages/poetry/poem_detail_widgets.h"
#include "pages/poetry/poetry_page.h"
#include "pages/poetry/poetry_passage_tabs.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "pages/account/auth_fixtures.h"
#include "widgets/snack_bar.h"
#include "widgets/text_beginning.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using apitest::compact;

namespace {

const QString kPoemPath = QStringLiteral("/api/v1/poetry/poems/jing-ye-si");
// Built from kPoemPath, which has to stay declared above: objects at namespace scope in one file
// are initialised from top to bottom.
const QString kRelatedPath = kPoemPath + QStringLiteral("/related");
const QString kFavoritePath = kPoemPath + QStringLiteral("/favorite");
const QString kMemorizePath = kPoemPath + QStringLiteral("/memorize");

// Malformed JSON is not reported here; it gives an empty object. A typo in one of the raw literals
// therefore shows up later, as a poem without any fields.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Makes one cell per UTF-16 unit of the line. QStringList::value returns an empty string past the
// end, so a short pinyin list is allowed: five syllables for the twelve characters of the first
// line leave cells 5 to 11, the comma included, with an empty "p".
QJsonArray cells(const QString &characters, const QStringList &pinyin)
{
    QJsonArray out;
    for (qsizetype i = 0; i < characters.size(); ++i)
        out.append(QJsonObject{{"h", QString(characters.at(i))}, {"p", pinyin.value(i)}});
    return out;
}

// Times are in milliseconds from the start of the recording. The header sections pass -1 as the
// line, body lines count from 0, and index is the character's place in its own text.
QJsonObject word(int start, int end, const QString &section, int line, int index)
{
    return QJsonObject{
        {"start_ms", start}, {"end_ms", end}, {"section", section}, {"line", line}, {"char_index", index}};
}

// A verse poem with pinyin, a note, a variant, two passages and a recitation with timings for
// the title, the dynasty, the author and three body characters.
QJsonObject poemRecord(const QString &audioUrl)
{
    QJsonObject poem = parse(R"({
        "slug": "jing-ye-si", "title": "静夜思", "dynasty_name": "唐", "author_name": "李白",
        "author_slug": "li-bai", "genre": "shi", "has_pinyin": true,
        "lines": ["床前明月光，疑是地上霜。", "举头望明月，低头思故乡。"],
        "tags": [{"name": "思乡", "slug": "sixiang"}, {"name": "月亮", "slug": "yueliang"}],
        "translation": {"text": "明亮的月光洒在床前。\n\n好像地上泛起了一层白霜。", "author": "编辑部",
                        "ai_generated": false},
        "appreciation": {"text": "意境清幽。", "ai_generated": true},
        "annotations": [{"line": 0, "start": 2, "length": 3, "term": "明月光", "text": "明亮的月光。"}],
        "variants": [{"line": 0, "text": "明月光", "alternative": "看月光"}],
        "interaction": {"favorited": false, "memorizing": false, "mastered": true}
    })");
    poem.insert("pinyin_lines", QJsonArray{cells(QStringLiteral("床前明月光，疑是地上霜。"),
                                                 {"chuáng", "qián", "míng", "yuè", "guāng"}),
                                           cells(QStringLiteral("举头望明月，低头思故乡。"), {})});
    poem.insert(
        "audio",
        QJsonObject{{"url", audioUrl},
                    {"words", QJsonArray{word(0, 300, "title", -1, 0), word(300, 500, "dynasty", -1, 0),
                                         word(500, 700, "author", -1, 1), word(1000, 1400, "body", 0, 0),
                                         word(1400, 1800, "body", 0, 1), word(3000, 3400, "body", 1, 4)}}});
    return poem;
}

// The second record has no author_name, so a row also has to be built without one. It is the row
// that showsThePoem clicks.
QJsonArray relatedRecords()
{
    return QJsonArray{QJsonObject{{"slug", "chun-xiao"}, {"title", "春晓"}, {"author_name", "孟浩然"}},
                      QJsonObject{{"slug", "jiang-xue"}, {"title", "江雪"}}};
}

// The body the server sends back after a favourite or recitation-list change. mastered defaults to
// false, the opposite of poemRecord, so an answer made without it also hides the mastered note.
QJsonObject marks(bool favorited, bool memorizing, bool mastered = false)
{
    return QJsonObject{{"favorited", favorited}, {"memorizing", memorizing}, {"mastered", mastered}};
}

} // namespace

// The poem detail against a server on loopback, with a fake player: what it shows, the
// favourite and recitation-list round trips, copy, pinyin, annotations, and the recitation's
// lit character.
class TestPoemDetailView : public QObject
{
    Q_OBJECT

    apitest::Fixture f;
    // Parent of the views and pages the tests create, and so their owner: resetting it in cleanup
    // deletes whatever a test has not deleted itself.
    std::unique_ptr<QWidget> m_window;
    QStringList m_opened;

    // The base address belongs to the fixture's server, so this can be called only after init has
    // set the fixture up.
    QString audioUrl() const { return f.server->baseUrl() + QStringLiteral("/media/jing-ye-si.mp3"); }

    // A later reply for the same method and path takes the place of an earlier one. The failure
    // test relies on this twice: it overrides one of these two with an error, then calls script
    // again to bring both back.
    void script(const QJsonObject &poem, const QJsonArray &related = relatedRecords())
    {
        f.server->on("GET", kPoemPath, Reply::data(compact(poem)));
        f.server->on(
            "GET", kRelatedPath,
            Reply::data(QJsonDocument(QJsonObject{{"items", related}}).toJson(QJsonDocument::Compact)));
    }

    PoemDetailView *makeView(const QString &slug = QStringLiteral("jing-ye-si"))
    {
        // The returned callback outlives this call, so it captures by value. It keeps what as a
        // bare pointer, which is sound for string literals, as they last for the whole program; do
        // not pass a temporary buffer.
        const auto log = [this](const char *what) {
            return [this, what](const QString &slug) { m_opened << QString::fromLatin1(what) + ':' + slug; };
        };
        auto *view = new PoemDetailView(slug, log("poem"), log("author"), log("tag"), m_window.get());
        m_window->layout()->addWidget(view);
        view->show();
        return view;
    }

    // Opens the poem as scripted and waits for it to show.
    PoemDetailView *open(const QJsonObject &poem, const QJsonArray &related = relatedRecords())
    {
        // The replies go in first because the view is already loading when makeView returns.
        script(poem, related);
        PoemDetailView *view = makeView();
        // QTRY_VERIFY contains a bare return on failure, which does not compile in a function that
        // returns a pointer, hence the void lambda. A timeout therefore leaves just the lambda:
        // the failure is recorded, but the caller still gets the view and carries on.
        [&] { QTRY_VERIFY(!view->isLoading()); }();
        return view;
    }

    FakeAudioPlayer *player(PoemDetailView *view) const
    {
        // The cast is unchecked, so it holds only while the view's player really is a
        // FakeAudioPlayer. Setting up another player would make each use of the result undefined.
        return static_cast<FakeAudioPlayer *>(view->player());
    }

    // Searches the whole tree below view by object name and type, and gives null when nothing
    // matches. Tests use that null to assert that a part was not built at all, as opposed to built
    // and hidden.
    template<class T> static T *child(QWidget *view, const char *name)
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }

    // With no bar on show this is an empty string, so it can be polled with QTRY_COMPARE before
    // the first message appears.
    static QString snack(QWidget *view)
    {
        SnackBar *bar = SnackBar::current(view);
        return bar ? bar->text() : QString();
    }

    // The lit characters: the header texts' indices and the body cell, as "title:0", "body:0:1".
    static QStringList lit(PoemDetailView *view)
    {
        // Collects every lit character, not just the first, so comparing with a one-element list
        // also proves that nothing else is lit.
        QStringList out;
        // mid(4) drops the "poem" prefix, so poemTitle becomes "title". A negative litIndex means
        // that no character of that text is lit, and a header text that was not built is skipped.
        for (const char *name : {"poemTitle", "poemDynasty", "poemAuthor"})
            if (auto *text = child<TimedHeaderText>(view, name); text && text->litIndex() >= 0)
                out << QString::fromLatin1(name).mid(4).toLower() + ':' + QString::number(text->litIndex());
        for (PoemRubyRun *run : view->body()->runs())
            for (int i = 0; i < run->run().cells.size(); ++i)
                if (run->isLit(i))
                    out << QStringLiteral("body:%1:%2")
                               .arg(run->run().cells.at(i).line)
                               .arg(run->run().cells.at(i).index);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // A static setting, so it holds for every view built in this process. Five milliseconds
        // keeps litCharacterFollowsThePlayerBetweenReports short, since that test waits for a
        // tick.
        PoemDetailView::setRecitationTickMs(5);
    }

    void init()
    {
        f.setUp();
        f.signIn();
        m_opened.clear();
        m_window = std::make_unique<QWidget>();
        // A layout constructed with a widget installs itself on it. makeView and the route test
        // add to m_window->layout(), which would be null without this.
        new QVBoxLayout(m_window.get());
        m_window->resize(1200, 800);
        // isVisible is true only when all ancestors are shown too, so the checks on the mastered
        // note and the annotation card need the window on screen.
        m_window->show();
    }

    void cleanup()
    {
        // The window goes first, so the views are gone before the fixture they talk to is torn
        // down.
        m_window.reset();
        f.tearDown();
    }

    // Follows one full record through the page: the two requests in order, the header and buttons,
    // the passages behind their tabs, and last the taps that leave through the callbacks.
    void showsThePoem()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        QCOMPARE(view->error(), QString());
        // The poem, then its related poems, one after the other.
        const QList<RecordedRequest> requests = f.server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, kPoemPath);
        // path leaves the query out, while target includes it, so this is where the limit of six
        // is checked.
        QCOMPARE(requests.at(1).target, kRelatedPath + QStringLiteral("?limit=6"));

        QCOMPARE(child<TimedHeaderText>(view, "poemTitle")->text(), QStringLiteral("静夜思"));
        QCOMPARE(child<TimedHeaderText>(view, "poemDynasty")->text(), QStringLiteral("唐"));
        // The record has no rhythmic field, so the tune label is not built.
        QVERIFY(!child<QLabel>(view, "poemTune"));
        QCOMPARE(child<DetailPill>(view, "poemRecitePill")->label(), QStringLiteral("▶ 朗读"));
        QVERIFY(child<DetailPill>(view, "poemPinyinPill")->isOn());
        QCOMPARE(child<DetailActionButton>(view, "poemFavoriteButton")->label(), QStringLiteral("♡ 收藏"));
        QCOMPARE(child<DetailActionButton>(view, "poemMemorizeButton")->label(), QStringLiteral("加入背诵"));
        QVERIFY(child<QLabel>(view, "poemMasteredNote")->isVisible());

        // The first passage, indented, with its author.
        auto *tabs = child<PoetryPassageTabs>(view, "poetryPassageTabs");
        QCOMPARE(tabs->keys(), (QStringList{"translation", "appreciation"}));
        QCOMPARE(tabs->currentKey(), QStringLiteral("translation"));
        // Each paragraph gets two ideographic spaces (U+3000) in front, and the blank line between
        // the paragraphs stays as it was sent.
        QCOMPARE(child<SpacedText>(view, "poemPassageText")->text(),
                 QStringLiteral("\u3000\u3000明亮的月光洒在床前。\n\n\u3000\u3000好像地上泛起了一层白霜。"));
        QCOMPARE(child<QLabel>(view, "poemPassageNote")->text(), QStringLiteral("——编辑部"));
        // The tabs are areas inside one widget, not child buttons, so the click is aimed at the
        // centre of the second tab's rectangle.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(view->passage(), QStringLiteral("appreciation"));
        QCOMPARE(child<SpacedText>(view, "poemPassageText")->text(),
                 QStringLiteral("\u3000\u3000意境清幽。"));
        // The appreciation is marked ai_generated, so the note under the text is the AI notice and
        // not an author's name.
        QCOMPARE(child<QLabel>(view, "poemPassageNote")->text(), QStringLiteral("本段由 AI 生成，仅供参考"));

        // Taps go out through the callbacks.
        QTest::mouseClick(child<TimedHeaderText>(view, "poemAuthor"), Qt::LeftButton);
        const QList<PoetryChip *> chips = view->findChildren<PoetryChip *>("poemTagChip");
        QCOMPARE(chips.size(), 2);
        QTest::mouseClick(chips.at(1), Qt::LeftButton);
        const QList<PoemRow *> rows = view->findChildren<PoemRow *>("poemRelatedRow");
        QCOMPARE(rows.size(), 2);
        QTest::mouseClick(rows.at(1)->card(), Qt::LeftButton);
        // The list holds slugs, not the names on display, in the order of the clicks. Chip 1 is 月亮
        // with slug yueliang, and row 1 is 江雪 with slug jiang-xue.
        QCOMPARE(m_opened, (QStringList{"author:li-bai", "tag:yueliang", "poem:jiang-xue"}));
    }

    // Six related poems are asked for; a server that sends thousands gets six rows.
    void relatedShowsAsManyAsAskedFor()
    {
        QJsonArray many;
        for (int i = 0; i < 5'000; ++i)
            many.append(
                QJsonObject{{"slug", QStringLiteral("poem-") + QString::number(i)}, {"title", "春晓"}});
        PoemDetailView *view = open(poemRecord(audioUrl()), many);
        const QList<PoemRow *> rows = view->findChildren<PoemRow *>("poemRelatedRow");
        QCOMPARE(rows.size(), 6);
        // The last row leads to poem-5, so the six rows are the first six of the answer, in the
        // order sent.
        QTest::mouseClick(rows.at(5)->card(), Qt::LeftButton);
        QCOMPARE(m_opened, QStringList{"poem:poem-5"});
    }

    void barePoem()
    {
        // No audio address, no passages, no interaction, no related poems, a tune name.
        QJsonObject poem = parse(R"({"title": "如梦令", "genre": "ci", "rhythmic": "如梦令",
            "lines": ["常记溪亭日暮，沉醉不知归路。"], "audio": {"url": "", "words": []}})");
        PoemDetailView *view = open(poem, {});
        QVERIFY(!child<DetailPill>(view, "poemRecitePill"));
        QVERIFY(child<DetailPill>(view, "poemPinyinPill"));
        QVERIFY(!child<QWidget>(view, "poemPassageCard"));
        // The note is built for this poem as well, just hidden, so it can be dereferenced here.
        // The recite pill and the passage card above are left out altogether, which is why those
        // checks look for null.
        QVERIFY(!child<QLabel>(view, "poemMasteredNote")->isVisible());
        QVERIFY(!child<DetailActionButton>(view, "poemFavoriteButton")->isOn());
        QVERIFY(!child<DetailActionButton>(view, "poemMemorizeButton")->isOn());
        QVERIFY(view->findChildren<PoemRow *>().isEmpty());
        QVERIFY(view->findChildren<PoetrySectionHead *>().isEmpty());
        QCOMPARE(child<QLabel>(view, "poemTune")->text(), QStringLiteral("词牌 · 如梦令"));
        // The layout follows the genre, "ci", and the single line of text makes a single row.
        QCOMPARE(view->body()->model().layout, QStringLiteral("ci"));
        QCOMPARE(view->body()->model().rows.size(), 1);
    }

    // A title, a byline, a tune, a passage and its author of any length: each shows a beginning
    // of the text, with a few emoji sequences at most, since each is laid out whole at every
    // size question (a translator's name of 100,000 emoji held the window for 9 s).
    void longTextsShowTheirBeginning_data()
    {
        // "most" is the largest length allowed for a shown text, in UTF-16 units and with its
        // ellipsis and any prefix counted.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("most");
        // One flag is two regional indicators of two UTF-16 units each, so the pair takes 8 units
        // and the whole text 100,000. A limit of 80 units leaves room for fewer than twenty flags
        // and the ellipsis, far below the limit for plain letters.
        QTest::newRow("flags") << QStringLiteral("🇨🇳🇬🇧").repeated(12'500) << 80;
        // The 8 on top leave room for what the page adds around the cut text. The tune needs the
        // most: its five-character prefix 词牌 · and the ellipsis make 6.
        QTest::newRow("letters") << QStringLiteral("moonlight ").repeated(10'000)
                                 << int(kLongestBeginning) + 8;
    }

    void longTextsShowTheirBeginning()
    {
        QFETCH(QString, text);
        QFETCH(int, most);
        QJsonObject poem = poemRecord(audioUrl());
        // Adding rhythmic is enough to bring out the tune label, although the genre is still
        // "shi".
        for (const char *key : {"title", "dynasty_name", "author_name", "rhythmic"})
            poem.insert(QLatin1StringView(key), text);
        poem.insert("translation", QJsonObject{{"text", text}, {"author", text}});
        PoemDetailView *view = open(poem);
        QCOMPARE(view->error(), QString());

        QStringList shown;
        for (const char *name : {"poemTitle", "poemDynasty", "poemAuthor"})
            shown << child<TimedHeaderText>(view, name)->text();
        shown << child<QLabel>(view, "poemTune")->text() << child<SpacedText>(view, "poemPassageText")->text()
              << child<QLabel>(view, "poemPassageNote")->text();
        for (const QString &one : std::as_const(shown)) {
            QVERIFY2(one.size() <= most, qPrintable(QString::number(one.size())));
            // The lower bound rules out a text cut down to little more than its prefix and
            // ellipsis, which the two other checks would accept.
            QVERIFY(one.size() > 8);
            QVERIFY(one.endsWith(QStringLiteral("…")));
        }
        // Done for the title alone, which has no prefix. Without its ellipsis it must match the
        // start of the source exactly, so the cut may not change or reorder anything before it.
        QVERIFY(text.startsWith(shown.constFirst().chopped(1)));
    }

    // With no translation in the record the view opens on the appreciation, and the tabs hold that
    // one key instead of an empty first tab.
    void onlyAppreciationOpensOnIt()
    {
        PoemDetailView *view = open(parse(R"({"title": "甲", "appreciation": {"text": "赏"}})"));
        QCOMPARE(view->passage(), QStringLiteral("appreciation"));
        QCOMPARE(child<PoetryPassageTabs>(view, "poetryPassageTabs")->keys(), QStringList{"appreciation"});
    }

    void failuresShowThePanelAndRetry_data()
    {
        QTest::addColumn<bool>("relatedFails");
        QTest::newRow("poem fails") << false;
        QTest::newRow("related poems fail") << true;
    }

    // The poem and its related poems load as one unit: when either request fails, the same panel
    // appears and no body is built, even if the poem itself arrived.
    void failuresShowThePanelAndRetry()
    {
        QFETCH(bool, relatedFails);
        script(poemRecord(audioUrl()));
        // Replaces just one of the two replies set by script, so the other request still succeeds.
        f.server->on("GET", relatedFails ? kRelatedPath : kPoemPath,
                     Reply::error(500, QStringLiteral("服务器开小差了")));
        PoemDetailView *view = makeView();
        // The event loop has not run since makeView, so no answer can have been handled yet and
        // the panel has to show its loading text.
        QVERIFY(view->findChild<PoetryState *>());
        QCOMPARE(view->findChild<PoetryState *>()->message(), QStringLiteral("正在展卷…"));
        QTRY_VERIFY(!view->isLoading());
        // Looked up again after the wait, so the test holds whether the view reuses the loading
        // panel or builds a new one.
        auto *state = view->findChild<PoetryState *>();
        QCOMPARE(state->message(), QStringLiteral("这首诗暂时读不到：服务器开小差了"));
        QVERIFY(!view->body());

        // The good replies must be in place before the click, or the retry would meet the same
        // error again.
        script(poemRecord(audioUrl()));
        QTest::mouseClick(state->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(view->body());
        QCOMPARE(view->error(), QString());
    }

    void recitationLightsOneCharacterAtATime()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        FakeAudioPlayer *audio = player(view);
        auto *pill = child<DetailPill>(view, "poemRecitePill");
        // Drops the calls made while the view was built, so the exact comparison below covers just
        // what the tap causes.
        audio->calls.clear();
        QTest::mouseClick(pill, Qt::LeftButton);
        QCOMPARE(audio->source(), QUrl(audioUrl()));
        QCOMPARE(audio->calls, (QStringList{"source", "play"}));
        QVERIFY(view->isReciting());
        QCOMPARE(pill->label(), QStringLiteral("⏸ 停止朗读"));
        QVERIFY(pill->isOn());

        // The position is emitted and the light read in the same call, with no event loop between
        // them. The view therefore has to update directly in its slot; a light moved by a timer
        // would fail here.
        const auto at = [&](qint64 ms) {
            audio->emitPosition(ms);
            return lit(view);
        };
        QCOMPARE(at(100), QStringList{"title:0"});
        QCOMPARE(at(350), QStringList{"dynasty:0"});
        QCOMPARE(at(600), QStringList{"author:1"});
        QCOMPARE(at(800), QStringList{}); // a gap
        // 1000 is the first millisecond of its span and 1799 in the next line is the last before
        // the end at 1800, so a span includes its start.
        QCOMPARE(at(1000), QStringList{"body:0:0"});
        QCOMPARE(at(1799), QStringList{"body:0:1"});
        QCOMPARE(at(3000), QStringList{"body:1:4"});
        QVERIFY(view->activeWord());

        // The end clears it and turns the pill back.
        audio->finish();
        QCOMPARE(lit(view), QStringList{});
        QVERIFY(!view->isReciting());
        QCOMPARE(pill->label(), QStringLiteral("▶ 朗读"));
        // Positions after the end light nothing.
        QCOMPARE(at(1000), QStringList{});

        // Again from the start; a tap while reciting stops and clears.
        audio->calls.clear();
        QTest::mouseClick(pill, Qt::LeftButton);
        QCOMPARE(audio->calls, (QStringList{"source", "play"}));
        QCOMPARE(at(1500), QStringList{"body:0:1"});
        QTest::mouseClick(pill, Qt::LeftButton);
        // Only the last call is checked, as the calls recorded before the stop do not matter here.
        QVERIFY(audio->calls.endsWith("stop"));
        QCOMPARE(lit(view), QStringList{});
        QVERIFY(!view->isReciting());
        QVERIFY(!pill->isOn());
    }

    void litCharacterFollowsThePlayerBetweenReports()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        FakeAudioPlayer *audio = player(view);
        QTest::mouseClick(child<DetailPill>(view, "poemRecitePill"), Qt::LeftButton);
        audio->emitPosition(1450);
        QCOMPARE(lit(view), QStringList{"body:0:1"});
        // The player's reports stop reaching the view (as between its coarse reports): it reads
        // the position itself.
        QObject::disconnect(audio, &AudioPlayer::positionChanged, view, nullptr);
        audio->seek(3100);
        QTRY_COMPARE(lit(view), QStringList{"body:1:4"});
    }

    void pauseAndStopClearTheLight()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        FakeAudioPlayer *audio = player(view);
        QTest::mouseClick(child<DetailPill>(view, "poemRecitePill"), Qt::LeftButton);
        audio->emitPosition(1000);
        QCOMPARE(lit(view), QStringList{"body:0:0"});
        // Pauses the player directly instead of tapping the pill, so the view has to notice the
        // change of state by itself. The light and isReciting must follow within the call.
        audio->pause();
        QCOMPARE(lit(view), QStringList{});
        QVERIFY(!view->isReciting());
    }

    void recordingThatFailsToStart()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        FakeAudioPlayer *audio = player(view);
        QTest::mouseClick(child<DetailPill>(view, "poemRecitePill"), Qt::LeftButton);
        // The player stops before it reports the error, so recitation is already over when the
        // message arrives. The view must still show it, and cannot make that depend on isReciting.
        audio->stop();
        Q_EMIT audio->errorOccurred(QStringLiteral("Connection refused"));
        // The snack has its own fixed text; the player's English message does not reach the
        // reader.
        QCOMPARE(snack(view), QStringLiteral("朗读加载失败，请检查网络后重试"));
        QVERIFY(!view->isReciting());
        QCOMPARE(child<DetailPill>(view, "poemRecitePill")->label(), QStringLiteral("▶ 朗读"));
    }

    // A file: address counts as no recording: the pill is not built, just as with the empty
    // address in barePoem.
    void unsafeRecordingAddressIsNotOffered()
    {
        QJsonObject poem = poemRecord(QStringLiteral("file:///etc/passwd"));
        PoemDetailView *view = open(poem);
        QVERIFY(!child<DetailPill>(view, "poemRecitePill"));
    }

    // Adds and removes both marks in turn. Each step scripts the answer first, then clicks, and
    // the button takes its new label from that answer.
    void favouriteAndRecitationList()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        auto *favorite = child<DetailActionButton>(view, "poemFavoriteButton");
        auto *memorize = child<DetailActionButton>(view, "poemMemorizeButton");

        f.server->on("PUT", kFavoritePath, Reply::data(compact(marks(true, false))));
        QTest::mouseClick(favorite, Qt::LeftButton);
        QTRY_COMPARE(favorite->label(), QStringLiteral("♥ 已收藏"));
        QVERIFY(favorite->isOn());
        QCOMPARE(snack(view), QStringLiteral("已收藏"));
        // The answer replaces the whole record: the mastered note goes with it.
        QVERIFY(!child<QLabel>(view, "poemMasteredNote")->isVisible());

        f.server->on("DELETE", kFavoritePath, Reply::data(compact(marks(false, false))));
        // The label can change while the view is still busy, and a click made then is ignored, as
        // oneActionAtATime shows. Without this wait the next click could be lost and the test
        // would time out.
        QTRY_VERIFY(!view->isBusy());
        QTest::mouseClick(favorite, Qt::LeftButton);
        QTRY_COMPARE(snack(view), QStringLiteral("已取消收藏"));
        QCOMPARE(favorite->label(), QStringLiteral("♡ 收藏"));

        f.server->on("PUT", kMemorizePath, Reply::data(compact(marks(false, true))));
        QTRY_VERIFY(!view->isBusy());
        QTest::mouseClick(memorize, Qt::LeftButton);
        QTRY_COMPARE(snack(view), QStringLiteral("已加入背诵"));
        QCOMPARE(memorize->label(), QStringLiteral("已加入背诵"));
        QVERIFY(memorize->isOn());

        f.server->on("DELETE", kMemorizePath, Reply::data(compact(marks(false, false))));
        QTRY_VERIFY(!view->isBusy());
        QTest::mouseClick(memorize, Qt::LeftButton);
        QTRY_COMPARE(snack(view), QStringLiteral("已移出背诵"));
        QCOMPARE(memorize->label(), QStringLiteral("加入背诵"));

        // Exactly one request for each method and path: no click was sent twice and none went to
        // the other list.
        QCOMPARE(f.server->requestsTo("PUT", kFavoritePath).size(), 1);
        QCOMPARE(f.server->requestsTo("DELETE", kFavoritePath).size(), 1);
        QCOMPARE(f.server->requestsTo("PUT", kMemorizePath).size(), 1);
        QCOMPARE(f.server->requestsTo("DELETE", kMemorizePath).size(), 1);
    }

    void failedActionKeepsTheState()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        auto *favorite = child<DetailActionButton>(view, "poemFavoriteButton");
        f.server->on("PUT", kFavoritePath, Reply::error(409, QStringLiteral("收藏太多了")));
        QTest::mouseClick(favorite, Qt::LeftButton);
        // The server's message is shown after the view's own prefix, unlike the fixed text for a
        // failed recitation.
        QTRY_COMPARE(snack(view), QStringLiteral("操作失败：收藏太多了"));
        QVERIFY(!favorite->isOn());
        QTRY_VERIFY(!view->isBusy());
        // The refused request leaves the whole record alone, the mastered note included, where a
        // successful answer would have replaced it.
        QVERIFY(child<QLabel>(view, "poemMasteredNote")->isVisible());
    }

    void oneActionAtATime()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        authfixtures::Gate gate;
        // The gate holds the answer back until it is opened, which keeps the view busy for as long
        // as the clicks below need.
        f.server->on("PUT", kFavoritePath, gate.holding(Reply::data(compact(marks(true, false)))));
        // The clipboard is shared by the whole process and may hold text from another test, so it
        // gets a known value to compare with at the end.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(child<DetailActionButton>(view, "poemFavoriteButton"), Qt::LeftButton);
        // Waits until the request has reached the server, so the clicks that follow surely fall
        // between the request and its answer.
        QTRY_COMPARE(f.server->requestsTo("PUT", kFavoritePath).size(), 1);
        QVERIFY(view->isBusy());

        QTest::mouseClick(child<DetailActionButton>(view, "poemMemorizeButton"), Qt::LeftButton);
        // Copying needs no server, yet it is blocked too while another action is under way.
        QTest::mouseClick(child<DetailActionButton>(view, "poemCopyButton"), Qt::LeftButton);
        QTest::mouseClick(child<DetailActionButton>(view, "poemFavoriteButton"), Qt::LeftButton);
        gate.open();
        QTRY_VERIFY(!view->isBusy());
        QCOMPARE(f.server->requestsTo("PUT", kFavoritePath).size(), 1);
        QCOMPARE(f.server->requestsTo("PUT", kMemorizePath).size(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // Deletes the view while its first request is held at the server, then lets the answer
    // through. The view loads in two steps, so a callback that outlived it would show itself by
    // sending the second request.
    void answerAfterTheViewWentIsDropped()
    {
        authfixtures::Gate gate;
        f.server->on("GET", kPoemPath, gate.holding(Reply::data(compact(poemRecord(audioUrl())))));
        QPointer<PoemDetailView> view = makeView();
        QTRY_COMPARE(f.server->requestsTo("GET", kPoemPath).size(), 1);
        delete view.data();
        gate.open();
        // Once the poem's answer is in, nothing asks for the related poems of a view that is gone.
        const auto logged = [](const QString &path) {
            QList<NetworkRecordPtr> out;
            for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
                if (record->path() == path || record->path().startsWith(path + QLatin1Char('?')))
                    out << record;
            return out;
        };
        // The log is kept by the client, so an entry that is no longer pending means the answer
        // has arrived on this side. isEmpty is tested first because constFirst needs an element.
        QTRY_VERIFY(!logged(kPoemPath).isEmpty() && !logged(kPoemPath).constFirst()->isPending());
        // Gives callbacks already queued a turn to run; without it, finding no related request
        // would prove little.
        QCoreApplication::processEvents();
        QVERIFY(logged(kRelatedPath).isEmpty());
    }

    void copyPutsTheExactText()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        QTest::mouseClick(child<DetailActionButton>(view, "poemCopyButton"), Qt::LeftButton);
        // The heading joins title, dynasty and author, and each line of the poem follows on its
        // own line. Pinyin, notes and variants are not copied.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("静夜思 · 唐 李白\n床前明月光，疑是地上霜。\n举头望明月，低头思故乡。"));
        QCOMPARE(snack(view), QStringLiteral("已复制全诗"));
    }

    void pinyinToggleKeepsTheRows()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        PoemBody *body = view->body();
        // The pointer is kept so that it can be compared after the toggle: the same run must still
        // be there.
        PoemRubyRun *first = body->runAt(0, 0);
        QCOMPARE(first->shownPinyin(0), QStringLiteral("chuáng"));
        const int height = body->height();
        auto *pill = child<DetailPill>(view, "poemPinyinPill");
        QTest::mouseClick(pill, Qt::LeftButton);
        QVERIFY(!pill->isOn());
        QVERIFY(!view->showsPinyin());
        QCOMPARE(first->shownPinyin(0), QString());
        // Lets posted layout work run before the height is measured. The height must not change,
        // so the rows keep the room for their pinyin while it is hidden.
        QTest::qWait(0);
        QCOMPARE(body->height(), height);
        QCOMPARE(body->runAt(0, 0), first); // nothing was built again
        QTest::mouseClick(pill, Qt::LeftButton);
        QCOMPARE(first->shownPinyin(0), QStringLiteral("chuáng"));
    }

    void annotationCardOnHoverAndPress()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        m_window->activateWindow();
        // (0, 2) is the line and character where the annotation starts. From here on cellRect
        // counts within the run, so 0 to 2 are 明月光 and 3 is the comma.
        PoemRubyRun *run = view->body()->runAt(0, 2);
        // This is an index into the poem's annotations, so 0 means the first note and not the lack
        // of one.
        QCOMPARE(run->run().annotation, 0);
        // Each cell is 34 pixels wide, so the underline is 102 pixels long.
        QCOMPARE(run->underlinedRect().width(), 3 * 34); // 明月光 without its comma

        // The comma after the stretch opens nothing.
        QTest::mouseMove(run, run->cellRect(3).center());
        QVERIFY(!view->annotationCard());
        QTest::mouseMove(run, run->cellRect(1).center());
        QTRY_VERIFY(view->annotationCard());
        QCOMPARE(view->annotationCard()->term(), QStringLiteral("明月光"));
        QCOMPARE(view->annotationCard()->note(), QStringLiteral("明亮的月光。"));
        QCOMPARE(view->annotationCard()->parentWidget(), view);
        // In the upper part of the window the card opens below the pointer.
        const QPoint pointer = run->mapTo(view, run->cellRect(1).center());
        QVERIFY(view->annotationCard()->y() > pointer.y());
        QVERIFY(view->annotationCard()->isVisible());

        QTest::mouseMove(view->body()->runAt(1, 0), QPoint(5, 5));
        // Leaving the annotated stretch closes the card, though it may take a moment, hence the
        // polling. The press below is checked at once.
        QTRY_VERIFY(!view->annotationCard());

        // A press opens it; a press anywhere else closes it and still does its own work.
        QTest::mousePress(run, Qt::LeftButton, {}, run->cellRect(0).center());
        QVERIFY(view->annotationCard());
        QTest::mouseRelease(run, Qt::LeftButton, {}, run->cellRect(0).center());
        QTest::mouseClick(child<DetailActionButton>(view, "poemCopyButton"), Qt::LeftButton);
        // A single click has two effects here: the card closes and the copy button still acts, so
        // closing must not swallow the press.
        QVERIFY(!view->annotationCard());
        QCOMPARE(snack(view), QStringLiteral("已复制全诗"));
    }

    // The marker joins the text and its alternative with 一作; the snack shows the same string
    // behind a 校记 prefix.
    void variantMarkerShowsItsText()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        const QList<PoemVariantMarker *> markers = view->body()->markers();
        QCOMPARE(markers.size(), 1);
        QCOMPARE(markers.at(0)->variantText(), QStringLiteral("明月光 一作 看月光"));
        QTest::mouseClick(markers.at(0), Qt::LeftButton);
        QCOMPARE(snack(view), QStringLiteral("校记 · 明月光 一作 看月光"));
    }

    void theDetailRouteShowsThisView()
    {
        script(poemRecord(audioUrl()));
        // The registry is one shared instance, so it is reset before the page asks it for a view.
        PoetryViewRegistry::instance().reset();
        auto *page = new PoetryPage(QStringLiteral("jing-ye-si"), std::nullopt, {}, m_window.get());
        m_window->layout()->addWidget(page);
        // Gives null if the route leads to another kind of view, which the next check turns into a
        // clear failure.
        auto *view = qobject_cast<PoemDetailView *>(page->currentView());
        QVERIFY(view);
        QCOMPARE(view->slug(), QStringLiteral("jing-ye-si"));
        QTRY_VERIFY(view->body());
    }

    void leavingStopsTheRecitation()
    {
        PoemDetailView *view = open(poemRecord(audioUrl()));
        // QPointer turns null when the player is destroyed, which is what the last check reads. A
        // plain pointer would be left dangling after the delete.
        QPointer<FakeAudioPlayer> audio = player(view);
        QTest::mouseClick(child<DetailPill>(view, "poemRecitePill"), Qt::LeftButton);
        QVERIFY(audio->state() == AudioPlayer::State::Playing);
        delete view;
        QVERIFY(!audio); // released with the view
    }
};

// The test class is declared in this .cpp, so the .moc include that follows is needed for its
// slots to be found and linked.
QTEST_MAIN(TestPoemDetailView)
#include "test_poem_detail_view.moc"
