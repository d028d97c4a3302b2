/*
 * Drives real screens with rapid multiple presses at one fixed point and checks that the whole
 * gesture acts once, with a star button as the contrasting case that acts twice. A builder for
 * each screen sets up canned server answers, brings a page to the moment before the gesture, and
 * returns a Screen: the control to press, a wait for the first press's effect, and a final check.
 * The data-driven test picks the builder by name, hands the control and the wait to pressAt, then
 * runs the check. ExchangeWatch and the loopback server supply the request counts the checks rely
 * on. The window and server are rebuilt around every row, while the gesture rule is installed once
 * for the run.
 */
#include "widgets/one_gesture.h"

#include "pages/account/auth_fixtures.h"
#include "pages/account/email_binding_dialog.h"
#include "pages/account/login_view.h"
#include "pages/poetry/home_poetry_panel.h"
#include "pages/poetry/poetry_feihualing_view.h"
#include "pages/poetry/poetry_home_view.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "pages/vocabulary/wordbook_detail_page.h"
#include "pages/vocabulary/wordbook_list_logic.h"
#include "pages/vocabulary/wordbook_page.h"
#include "pages/vocabulary/wordbook_quiz_logic.h"
#include "pages/vocabulary/wordbook_quiz_page.h"
#include "pages/word_roots/word_root_flash_cards.h"
#include "services/async.h"
#include "services/settings.h"
#include "shell_debug_password.h"
#include "support/environment.h"
#include "support/exchange_watch.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "widgets/focus_ring.h"
#include "widgets/overlay_route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace authfixtures;

namespace {

// The ids inside these paths must agree with the JSON served below: 7 is the wordbook, the word
// root and the game session. entryState ends in a slash because the entry id is appended, as in
// entryState + "70/state".
const QString quizBook = QStringLiteral("/api/v1/study/wordbooks/7");
const QString wordbooks = QStringLiteral("/api/v1/study/wordbooks");
const QString rootPath = QStringLiteral("/api/v1/word-roots/7");
const QString entryState = QStringLiteral("/api/v1/word-roots/entries/");
const QString poetryHome = QStringLiteral("/api/v1/poetry/home");
const QString dailyPath = QStringLiteral("/api/v1/poetry/me/daily");
const QString duelStart = QStringLiteral("/api/v1/poetry/feihualing/sessions");
const QString duelSubmit = QStringLiteral("/api/v1/poetry/feihualing/sessions/7/submit");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The key serves as both the normalized word and the displayed term, and the English gloss is
// built from it: "cat" gives "cat in English". Distinct keys therefore keep the terms and glosses
// distinct too.
QJsonObject quizWord(const QString &key, const QString &cn)
{
    return {
        {"normalized_word", key},
        {"mastery", "new"},
        {"snapshot", QJsonObject{{"term", key}, {"cn", cn}, {"en", key + QStringLiteral(" in English")}}}};
}

// Hidden labels are skipped because a replaced card can still be in the widget tree under the same
// object name. With no visible match the result is an empty string, so a comparison with expected
// text fails instead of crashing.
QString labelText(const QWidget *root, const char *name)
{
    for (const QLabel *label : root->findChildren<QLabel *>(QLatin1String(name)))
        if (label->isVisible())
            return label->text();
    return {};
}

// Matches the whole text of a label, not a part of it, and ignores object names; a message wrapped
// in other words would not be found.
bool shows(const QWidget *root, const QString &text)
{
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == text)
            return true;
    return false;
}

// The same visibility filter as labelText, for any widget type. The first visible match wins, and
// callers must be ready for null.
template<typename W> W *shown(const QWidget *root, const char *name)
{
    for (W *widget : root->findChildren<W *>(QLatin1String(name)))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Runs the binding dialog to its end.
QCoro::Task<> openBindingDialog(QWidget *context)
{
    // The coroutine stays suspended here while the dialog is open. It is started with runDetached,
    // so the builder can go on to fill in the dialog while this waits.
    co_await showEmailBindingDialog(context, QString());
}

// Runs the debug password prompt over `context` to its end, keeping what it closed with.
QCoro::Task<> askDebugPassword(QWidget *context, std::shared_ptr<std::optional<QVariant>> result)
{
    // The result is held by a shared pointer because debugPassword returns long before the prompt
    // closes. The optional stays empty until run() finishes, which is how the settle step there
    // tells that the prompt has closed.
    auto *dialog = new ModalDialog(context);
    dialog->setMaximumContentWidth(420);
    dialog->setContent(new shell_detail::DebugPasswordDialog);
    *result = co_await dialog->run();
}

} // namespace

// One gesture, one action: double and triple clicks on the screens where the presses after the
// first landed on what the first one brought under the pointer, sent to the window as a hand
// makes them, each press laid out and its request answered before the next comes.
class TestOneGesture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        // Kept once for the whole run so that cleanup can put the settings back after
        // debugPassword replaces them.
        m_settings = InstallationSettings::instance();
        installFocusRing(); // as the app does
        // Installed once here, not in init, so the rule covers every window the tests create and
        // is not stacked up row after row.
        installOneGestureRule();
    }

    void init()
    {
        // Each row gets its own platform, server and window, so request counts and recorded
        // requests start from nothing. The API is pointed at the new server before any page exists
        // to send a request.
        m_platform = installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 900);
        new QVBoxLayout(m_window.get());
        // Without margins the page fills the window to its edges.
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
    }

    void cleanup()
    {
        // The order matters. The window goes first, taking its pages and dialogs with it; then the
        // detached tasks are given time to end while the server still exists; only then are
        // connections dropped and the server destroyed. If the wait fails, the macro returns at
        // once and the next init replaces the server.
        m_window.reset();
        InstallationSettings::set(m_settings);
        QTRY_COMPARE(runningDetachedTasks(), 0);
        dropConnections();
        m_server.reset();
    }

    void oneGestureActsOnce_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("presses");
        // Each name is both the row's label and the key the test uses to choose a builder, so the
        // two lists must be changed together. Eleven screens with two and three presses make 22
        // rows.
        for (const char *screen :
             {"quiz 下一题", "word-root 我已掌握 ✓", "word-root 下一个 →", "poetry 完成一首",
              "home panel 完成一首", "verse duel 应令", "wordbook list 新建单词本", "wordbook list 创建",
              "debug password 确认", "reset 获取验证码", "binding 获取验证码"})
            for (int presses : {2, 3})
                QTest::addRow("%s ×%d", screen, presses) << QString::fromUtf8(screen) << presses;
    }

    void oneGestureActsOnce()
    {
        QFETCH(QString, screen);
        QFETCH(int, presses);
        // Created before the builder runs, so it sees the requests made during setup as well. It
        // is also declared before the Screen, whose callbacks may hold a reference to it, and so
        // outlives them.
        const testenv::ExchangeWatch exchanges;
        Screen s;
        // Names are compared in turn and the last branch takes whatever is left, so a misspelt or
        // newly added name would silently run the binding screen. The two word-root rows share a
        // builder and differ only in which face of the card is showing.
        if (screen == QStringLiteral("quiz 下一题"))
            s = quiz();
        else if (screen.startsWith(QStringLiteral("word-root")))
            s = rootCards(screen.contains(QStringLiteral("我已掌握")));
        else if (screen == QStringLiteral("poetry 完成一首"))
            s = poetryDaily(exchanges);
        else if (screen == QStringLiteral("home panel 完成一首"))
            s = homePanelDaily(exchanges);
        else if (screen == QStringLiteral("verse duel 应令"))
            s = verseDuel(exchanges);
        else if (screen == QStringLiteral("wordbook list 新建单词本"))
            s = openSheet();
        else if (screen == QStringLiteral("wordbook list 创建"))
            s = createSheet(exchanges);
        else if (screen == QStringLiteral("debug password 确认"))
            s = debugPassword();
        else if (screen == QStringLiteral("reset 获取验证码"))
            s = resetCode();
        else
            s = bindingCode(exchanges);
        // A failed check inside a builder or a lambda returns only from that function, so the test
        // has to ask whether a failure was recorded before going on.
        if (QTest::currentTestFailed())
            return;
        // A builder that timed out returns an empty Screen with no failure recorded. Its null
        // control is caught here, which also keeps the empty check function from being called
        // below.
        QVERIFY(s.control && s.control->isVisible());
        pressAt(s.control, presses, s.settle);
        if (QTest::currentTestFailed())
            return;
        s.check(exchanges);
    }

    // A star stays where it is and keeps its meaning: a double-click stars and unstars it.
    void aDoubleClickOnAStarActsTwice()
    {
        QVERIFY(signIn(*m_server));
        serveRoot();
        m_server->on("PUT", rootPath + "/save", Reply::data("{}"));
        m_server->on("DELETE", rootPath + "/save", Reply::data("{}"));
        // Both the saving and the unsaving request are answered with an empty object, so any
        // change of the star's state comes from the view, not from the answer's content.
        const testenv::ExchangeWatch exchanges;
        auto *view = new WordRootDetailView(7, {}, m_window.get());
        m_window->layout()->addWidget(view);
        showWindow();
        QTRY_VERIFY(view->record());
        QToolButton *star = nullptr;
        // The assignment is part of the polled condition, so the search is repeated until a
        // visible star turns up.
        QTRY_VERIFY((star = shown<QToolButton>(view, "rootStar")));
        QCOMPARE(star->accessibleName(), QStringLiteral("收藏词根"));
        // The second press must meet a star that is already saved, so the settle step holds it
        // back until the PUT has been answered. The sequence is then PUT for the first press and
        // DELETE for the second.
        pressAt(star, 2, [&] {
            return QTest::qWaitFor([&] { return exchanges.finished("PUT", rootPath + "/save") == 1; });
        });
        QTRY_COMPARE(exchanges.finished("DELETE", rootPath + "/save"), 1);
        QCOMPARE(exchanges.begun("PUT", rootPath + "/save"), 1);
        QCOMPARE(exchanges.begun("DELETE", rootPath + "/save"), 1);
        // Back to the name it had before the gesture: two opposite actions cancel out, and the
        // counts above prove that both really happened.
        QCOMPARE(star->accessibleName(), QStringLiteral("收藏词根"));
    }

private:
    struct Screen
    {
        // A guarded pointer, because the first press may delete the control; it then reads as null
        // instead of dangling.
        QPointer<QWidget> control;
        // Waits for what the first press brought (laid out, answered); false when it never came.
        std::function<bool()> settle = [] { return true; };
        // Runs once, after the last press. Whatever a builder wants to look at here must be
        // captured by value or owned elsewhere, since the builder's locals are gone by then.
        std::function<void(const testenv::ExchangeWatch &)> check;
    };

    void showWindow()
    {
        m_window->show();
        m_window->activateWindow();
        // Keyboard focus needs an active window, and openSheet checks the focus widget. A failure
        // returns only from this helper; callers learn of it through currentTestFailed.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // `count` presses at the control's centre within the double-click interval, the way the
    // window system sends a hand's double or triple click: press, release, press (which Qt
    // follows with a double-click), release, press, release. After each release the event loop
    // lays out, and `settle` waits for what the press set going; the times the presses carry are
    // the window system's, so waiting here makes them no further apart.
    void pressAt(QWidget *control, int count, const std::function<bool()> &settle)
    {
        // The window handle exists only once the window has been shown, so builders must call
        // showWindow before a press is sent.
        QWindow *window = m_window->windowHandle();
        // Worked out once, before the first press. Later presses go to the same point even if the
        // control has moved, closed or been deleted, which is what lets them land on whatever has
        // taken its place.
        const QPoint at = control->mapTo(m_window.get(), control->rect().center());
        const QPointF global = window->mapToGlobal(QPointF(at));
        // Moves the clock on by a full double-click interval, so the first press cannot be paired
        // with an earlier click made through QTest.
        const int start = QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        for (int press = 0; press < count; ++press) {
            // Presses are 140 ms apart and each lasts 60 ms. For three presses that gives presses
            // at 0, 140 and 280 and releases at 60, 200 and 340, counted from start.
            const int t = start + press * 140;
            qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                {}, t);
            // On release the set of held buttons is already empty, while the button that caused
            // the event is still named.
            qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                {}, t + 60);
            QVERIFY(testenv::handleQueued());
            // Only the first press is waited for: the later ones must arrive after its effect is
            // in place, and they are expected to have none of their own on the one-action screens.
            if (press == 0)
                QVERIFY2(settle(), "the first press's effect never came");
        }
        // Leaves QTest's clock beyond the last release plus the double-click interval, so that
        // later simulated clicks start a new gesture.
        QTest::lastMouseTimestamp = start + count * 140 + QTest::mouseDoubleClickInterval;
    }

    void serveRoot()
    {
        // Two entries plus one derivative make three flash cards, hence the "2 / 3" that rootCards
        // expects after one step. Entry 70 comes first and is the one the mastered button reports.
        m_server->on("GET", rootPath, Reply::data(R"({"root_no": 7, "forms": "dict", "entries": [
            {"id": 70, "word": "predict", "parts": "pre + dict", "pos": "v.", "meaning_cn": "预言",
             "derivatives": [{"id": 71, "word": "prediction"}]},
            {"id": 72, "word": "dictate", "pos": "v.", "meaning_cn": "口述"}]})"));
        m_server->on("POST", rootPath + "/visit", Reply::data("{}"));
        // Takes the requests with no handler of their own, among them the PUT that stores an
        // entry's state.
        m_server->fallback([](const RecordedRequest &) { return Reply::data("{}"); });
    }

    // The question card on screen (the one before may still wait for its deletion).
    static QWidget *questionCard(WordbookQuizView *view) { return shown<QWidget>(view, "questionCard"); }

    // 下一题 after a right answer: the next question's 跳过 or an option comes under the pointer.
    Screen quiz()
    {
        // QVERIFY expands to a bare return, which does not compile in a function that returns a
        // Screen, so it is wrapped in a lambda called on the spot. A failure does not stop the
        // builder; the test notices it afterwards.
        [&] { QVERIFY(signIn(*m_server)); }();
        m_server->on(
            "GET", quizBook,
            Reply::data(json({{"id", 7},
                              {"name", "动物"},
                              {"words", QJsonArray{quizWord("cat", "猫"), quizWord("dog", "狗"),
                                                   quizWord("hen", "母鸡"), quizWord("fox", "狐狸")}}})));
        m_server->fallback([](const RecordedRequest &) { return Reply::data(R"({"mastery":"mastered"})"); });
        // Short enough that the card stands at the top, as every question's card does, so the
        // next question's 跳过 comes where 下一题 was.
        m_window->resize(1280, 600);
        auto *page = new WordbookDetailPage(
            7, [] {}, m_window.get());
        m_window->layout()->addWidget(page);
        showWindow();
        if (!QTest::qWaitFor([page] { return !page->detail()->isLoading(); }))
            return {};
        page->openMode(StudyMode::Quiz);
        auto *view = qobject_cast<WordbookQuizView *>(page->modeView());
        if (!view || !QTest::qWaitFor([view] { return view->settingsLayer()->isVisible(); }))
            return {};
        // The quiz begins only from its settings layer, so that layer is waited for, started, and
        // waited for again until it has gone; the option tiles are used after that.
        view->settingsLayer()->findChild<QPushButton *>("startButton")->click();
        if (!QTest::qWaitFor([view] { return !view->settingsLayer()->isVisible(); }))
            return {};
        // The right tile is found by asking the session for the expected answer, so the order in
        // which the options appear does not matter.
        for (QAbstractButton *tile : view->optionTiles())
            if (tile->text() == view->session()->expectedAnswer())
                tile->click();
        QPushButton *next = questionCard(view)->findChild<QPushButton *>("primaryButton");
        // Nothing needs waiting for beyond the queued events pressAt already handles, because the
        // next question does not depend on an answer from the server.
        return {next, [] { return true; },
                [view](const testenv::ExchangeWatch &) {
                    // The index counts from zero and the label from one, so one step from the
                    // first of four questions reads as index 1 and "2 / 4". A press that leaked
                    // through to 跳过 would move further, and one on an option would mark the
                    // question answered.
                    QCOMPARE(view->session()->index(), 1);
                    QCOMPARE(labelText(questionCard(view), "questionCounter"), QStringLiteral("2 / 4"));
                    QVERIFY(!view->session()->isAnswered()); // nothing pressed on the new question
                }};
    }

    // The card's pair of buttons serves both faces: 我已掌握 ✓ becomes 下一个 →, and 下一个 →
    // stays 下一个 → over the next card.
    Screen rootCards(bool flipped)
    {
        [&] { QVERIFY(signIn(*m_server)); }();
        serveRoot();
        auto *view = new WordRootDetailView(7, {}, m_window.get());
        m_window->layout()->addWidget(view);
        showWindow();
        if (!QTest::qWaitFor([view] { return bool(view->record()); }))
            return {};
        view->setTab(1);
        auto *cards = view->findChild<RootFlashCards *>();
        // Turning the card over first makes the right-hand button 我已掌握; left on its front, the
        // same button is 下一个.
        if (flipped)
            cards->flip();
        auto *right = cards->findChild<QPushButton *>("rootCardRight");
        return {right, [] { return true; },
                [cards, flipped](const testenv::ExchangeWatch &exchanges) {
                    // One step from the first of three cards. A further action would change the
                    // position, turn the card or send another PUT, and each of these is checked.
                    QCOMPARE(labelText(cards, "rootCardPosition"), QStringLiteral("2 / 3"));
                    QVERIFY(!cards->deck().flipped());
                    QCOMPARE(exchanges.begun("PUT"), flipped ? 1 : 0);
                    if (flipped)
                        QCOMPARE(exchanges.begun("PUT", entryState + "70/state"), 1);
                }};
    }

    // 完成一首 on a quick server: the answer redraws the card with a fresh button in its place.
    Screen poetryDaily(const testenv::ExchangeWatch &exchanges)
    {
        [&] { QVERIFY(signIn(*m_server)); }();
        const QJsonObject daily{
            {"weekly_target", 5},
            {"learned_today", 1},
            {"poem", QJsonObject{{"slug", "jing-ye-si"}, {"title", QStringLiteral("静夜思")}}}};
        // The answer to the check-in is the same object with one more learned today: 1 becomes 2.
        QJsonObject after = daily;
        after.insert("learned_today", 2);
        m_server->on("GET", poetryHome, Reply::data(json({{"banners", QJsonArray{}}, {"daily", daily}})));
        // This answer is fixed, so a second check-in would still show 2. It is the count of POST
        // requests in the check, not the text, that would reveal it.
        m_server->on("POST", dailyPath, Reply::data(json(after)));
        PoetryViewContext context;
        context.route = PoetryRoute::of(poetry_route::home);
        // The navigation callbacks do nothing, so the test stays on this view.
        context.openPoem = context.openAuthor = context.openTag =
            context.openCategory = [](const QString &) {};
        context.openAuthorList = context.openTagList = [] {};
        auto *view =
            qobject_cast<PoetryHomeView *>(PoetryViewRegistry::instance().build(context, m_window.get()));
        m_window->layout()->addWidget(view);
        showWindow();
        if (!QTest::qWaitFor([view] { return view->dailyButton() && view->dailyButton()->isVisible(); }))
            return {};
        // The old button is remembered so that its replacement can be recognised. If it is deleted
        // the pointer turns null, and so still differs from the new button.
        QPointer<QPushButton> first = view->dailyButton();
        return {first.data(),
                [&exchanges, view, first] {
                    return QTest::qWaitFor([&] {
                        // All three must hold before the next press: the request is answered, the
                        // button is a different one, and the new one is visible and so can be hit.
                        return exchanges.finished("POST", dailyPath) == 1 && view->dailyButton() != first &&
                               view->dailyButton()->isVisible();
                    });
                },
                [view](const testenv::ExchangeWatch &exchanges) {
                    QCOMPARE(exchanges.begun("POST", dailyPath), 1);
                    const auto *line = shown<OneLineText>(view, "poetryDailyLine");
                    QVERIFY(line);
                    QCOMPARE(line->text(), QStringLiteral("已完成 2 次 · 坚持每日温习"));
                }};
    }

    // The home page's poetry panel: the answer redraws its recitation box, a fresh 完成一首 in
    // the same place.
    Screen homePanelDaily(const testenv::ExchangeWatch &exchanges)
    {
        [&] { QVERIFY(signIn(*m_server)); }();
        const QJsonObject poem{{"slug", "jing-ye-si"}, {"title", QStringLiteral("静夜思")}};
        // Each check-in counts one more, as the server does.
        auto learned = std::make_shared<int>(1);
        // Reads the counter each time it is called, so the GET registered now carries 1 and each
        // POST carries the count at that moment. The counter is shared because the handler
        // outlives this function.
        auto daily = [learned, poem] {
            return QJsonObject{{"weekly_target", 5}, {"learned_today", *learned}, {"poem", poem}};
        };
        m_server->on("GET", poetryHome, Reply::data(json({{"daily", daily()}})));
        m_server->on("POST", dailyPath, [learned, daily](const RecordedRequest &) {
            // One check-in brings 1 to 2, the number the check looks for; a second would show 3,
            // so here the text exposes a repeated action as well as the request count.
            ++*learned;
            return Reply::data(json(daily()));
        });
        auto *panel = new HomePoetryPanel(nullptr, m_window.get());
        m_window->layout()->addWidget(panel);
        showWindow();
        if (!QTest::qWaitFor([panel] { return panel->dailyButton() && panel->dailyButton()->isVisible(); }))
            return {};
        QPointer<QPushButton> first = panel->dailyButton();
        // Confirms that the button starts out as 完成一首 before the gesture. The lambda is there for
        // the macro's bare return.
        [&] { QCOMPARE(first->text(), QStringLiteral("完成一首")); }();
        return {first.data(),
                [&exchanges, panel, first] {
                    return QTest::qWaitFor([&] {
                        return exchanges.finished("POST", dailyPath) == 1 && panel->dailyButton() != first &&
                               panel->dailyButton() && panel->dailyButton()->isVisible();
                    });
                },
                [panel](const testenv::ExchangeWatch &exchanges) {
                    QCOMPARE(exchanges.begun("POST", dailyPath), 1);
                    const auto *line = shown<OneLineText>(panel, "homePoetryDailyLine");
                    QVERIFY(line);
                    QCOMPARE(line->text(), QStringLiteral("已完成 2 次 · 坚持每日温习"));
                }};
    }

    // 应令 with a line the server turns down at once: the line stays in its field and the
    // button is free again under the pointer.
    Screen verseDuel(const testenv::ExchangeWatch &exchanges)
    {
        [&] { QVERIFY(signIn(*m_server)); }();
        const QJsonObject game{
            {"id", 7},
            {"state", "playing"},
            {"round", 1},
            {"keyword", QStringLiteral("月")},
            {"used_count", 1},
            {"score", 0},
            {"moves", QJsonArray{QJsonObject{{"side", "system"},
                                             {"text", QStringLiteral("床前明月光，疑是地上霜")}}}}};
        m_server->on("POST", duelStart, Reply::data(json(game)));
        // The refusal sends back the same session unchanged, so the round stays in play and the
        // typed line may be sent again. That makes a second press able to submit unless something
        // holds it back.
        m_server->on(
            "POST", duelSubmit,
            Reply::data(
                json({{"accepted", false}, {"message", QStringLiteral("此句已被用过")}, {"session", game}})));
        auto *view = new PoetryFeihualingView(m_window.get());
        m_window->layout()->addWidget(view);
        showWindow();
        if (!QTest::qWaitFor([view] { return view->game() && view->lineField()->isEnabled(); }))
            return {};
        view->lineField()->setText(QStringLiteral("举头望明月，低头思故乡"));
        QPointer<QWidget> send = shown<QPushButton>(view, "duelSend");
        return {send.data(),
                [&exchanges, send] {
                    return QTest::qWaitFor([&] {
                        // Being answered is not enough: the button must be enabled again, or the
                        // following presses would be ignored for the wrong reason.
                        return exchanges.finished("POST", duelSubmit) == 1 && send && send->isEnabled();
                    });
                },
                [this, view](const testenv::ExchangeWatch &exchanges) {
                    QCOMPARE(exchanges.begun("POST", duelSubmit), 1);
                    // Counted a second time from the server's own record, so the client's tally is
                    // not the only evidence.
                    QCOMPARE(m_server->requestsTo("POST", duelSubmit).size(), 1);
                    QCOMPARE(view->hint(), QStringLiteral("此句已被用过"));
                    // The refused line must survive, so the player can edit it without typing it
                    // again.
                    QCOMPARE(view->lineField()->text(), QStringLiteral("举头望明月，低头思故乡"));
                }};
    }

    // 确认 with the right password closes the prompt at its release; a button lies beneath.
    Screen debugPassword()
    {
        // Replaces the settings for this row only; cleanup restores the saved ones. The password
        // must match the text typed into the prompt below.
        InstallationSettings::set(InstallationSettings::fromJson(QJsonObject{{"debug_password", "debug"}}));
        auto *beneath = new QPushButton(QStringLiteral("beneath"), m_window.get());
        // At 800 of the window's 900 pixels the button is tall enough to lie under the prompt's
        // confirm button, where the later presses fall.
        beneath->setMinimumHeight(800);
        auto tapped = std::make_shared<int>(0);
        connect(beneath, &QPushButton::clicked, beneath, [tapped] { ++*tapped; });
        m_window->layout()->addWidget(beneath);
        showWindow();
        auto result = std::make_shared<std::optional<QVariant>>();
        // Started without waiting, since the prompt ends only when the gesture confirms it.
        runDetached(askDebugPassword(m_window.get(), result), "debug password prompt");
        QPointer<QWidget> prompt;
        if (!QTest::qWaitFor([&] {
                return (prompt = m_window->findChild<QWidget *>("debugPasswordDialog")) &&
                       prompt->isVisible();
            }))
            return {};
        QTest::keyClicks(prompt->findChild<QLineEdit *>("passwordField"), QStringLiteral("debug"));
        QPointer<QWidget> confirm = prompt->findChild<QPushButton *>("confirmButton");
        // Taken while the prompt is still open, because the confirm button has gone by the time
        // the point is looked up again.
        const QPoint at = confirm->mapTo(m_window.get(), confirm->rect().center());
        return {confirm.data(),
                [this, result, at, beneath] {
                    // Closed, and the button beneath under the pointer.
                    return QTest::qWaitFor(
                        [&] { return result->has_value() && m_window->childAt(at) == beneath; });
                },
                [result, tapped](const testenv::ExchangeWatch &exchanges) {
                    // The first star follows the shared pointer and the second opens the optional,
                    // which settle has already seen filled.
                    QCOMPARE(**result, QVariant(true));
                    QCOMPARE(*tapped, 0);
                    QCOMPARE(exchanges.begun(), 0);
                }};
    }

    // 创建 closes the sheet at its release; the wordbook cards lie beneath.
    // The wordbook list with 40 books, counting the cards opened; null when it never loaded.
    WordbookPage *wordbookList(std::shared_ptr<int> opened)
    {
        [&] { QVERIFY(signIn(*m_server)); }();
        QJsonArray books;
        // Ids run from 1 to 40, so the created book answered below can take 41. Forty books fill
        // the list with cards that can lie behind the sheet.
        for (int id = 1; id <= 40; ++id)
            books << QJsonObject{{"id", id}, {"name", QStringLiteral("词本 %1").arg(id)}};
        m_server->on("GET", wordbooks, Reply::data(json({{"items", books}, {"total", books.size()}})));
        m_server->on("POST", wordbooks, Reply::data(R"({"id":41})"));
        // Opening a card only raises the shared counter, so a stray tap shows up as a number and
        // the page stays in place.
        auto *page = new WordbookPage([opened](qint64) { ++*opened; }, m_window.get());
        m_window->layout()->addWidget(page);
        showWindow();
        if (!QTest::qWaitFor([page] { return !page->list()->isLoading() && !page->cards().isEmpty(); }))
            return nullptr;
        return page;
    }

    // 新建单词本 opens its sheet at the release with the name field ready for typing; the
    // presses that follow land on the sheet's backdrop, which a tap dismisses.
    Screen openSheet()
    {
        auto opened = std::make_shared<int>(0);
        WordbookPage *page = wordbookList(opened);
        if (!page)
            return {};
        // Settle finds the form and check reads it later, so both lambdas share one holder. The
        // guarded pointer inside turns null if the sheet is dismissed and deleted in between.
        auto form = std::make_shared<QPointer<QWidget>>();
        return {page->findChild<QPushButton *>("createBookButton"),
                [this, form] {
                    return QTest::qWaitFor([&] {
                        *form = m_window->findChild<QWidget *>("createBookForm");
                        // Focus is part of the wait because the check types a letter and expects
                        // it to land in the name field.
                        return *form && (*form)->isVisible() &&
                               QApplication::focusWidget() == (*form)->findChild<QLineEdit *>("nameField");
                    });
                },
                [this, form, opened](const testenv::ExchangeWatch &exchanges) {
                    // A press that reached the backdrop would have dismissed the sheet, leaving it
                    // hidden or gone.
                    QVERIFY(*form && (*form)->isVisible());
                    // What is typed next goes into the name.
                    QTest::keyClick(m_window->windowHandle(), Qt::Key_A);
                    QCOMPARE((*form)->findChild<QLineEdit *>("nameField")->text(), QStringLiteral("a"));
                    QCOMPARE(*opened, 0);
                    QCOMPARE(exchanges.begun("POST", wordbooks), 0);
                }};
    }

    Screen createSheet(const testenv::ExchangeWatch &exchanges)
    {
        auto opened = std::make_shared<int>(0);
        WordbookPage *page = wordbookList(opened);
        if (!page)
            return {};
        // The sheet is opened by a direct call, so the gesture under test begins with the press on
        // 创建.
        page->openCreateDialog();
        QPointer<QWidget> form;
        if (!QTest::qWaitFor([&] {
                return (form = m_window->findChild<QWidget *>("createBookForm")) && form->isVisible();
            }))
            return {};
        form->findChild<QLineEdit *>("nameField")->setText(QStringLiteral("雅思"));
        QPointer<QWidget> create = form->findChild<QPushButton *>("createButton");
        const QPoint at = create->mapTo(m_window.get(), create->rect().center());
        return {create.data(),
                [this, &exchanges, at, page, form] {
                    // Answered, the sheet gone, and a wordbook's card under the pointer.
                    return QTest::qWaitFor([&] {
                        // The form may be hidden or already deleted; either counts as closed.
                        if (exchanges.finished("POST", wordbooks) != 1 || (form && form->isVisible()))
                            return false;
                        const QWidget *under = m_window->childAt(at);
                        // childAt returns the innermost widget, often a label within a card, so a
                        // card counts when it is that widget or contains it. An empty spot keeps
                        // the wait going.
                        for (QWidget *card : page->cards())
                            if (under && (under == card || card->isAncestorOf(under)))
                                return true;
                        return false;
                    });
                },
                [opened](const testenv::ExchangeWatch &exchanges) {
                    QCOMPARE(exchanges.begun("POST", wordbooks), 1);
                    QCOMPARE(*opened, 0); // the card beneath was not tapped
                }};
    }

    // 获取验证码 while the server takes its time: the button has no busy state.
    Screen resetCode()
    {
        // Shared with the check, which opens the gate after the gesture; until then the answer is
        // held back and every press falls while the request is pending.
        auto gate = std::make_shared<testenv::Gate>();
        m_server->on("POST", loginpaths::SendCode, gate->holding(Reply::data("null")));
        auto *view = new LoginView(m_window.get());
        // With an hour between ticks the countdown cannot move during the test, so the label can
        // be compared with exactly 60 seconds.
        view->logic().setCountdownInterval(std::chrono::hours(1));
        m_window->layout()->addWidget(view);
        showWindow();
        view->findChild<QPushButton *>("toReset")->click();
        QTest::keyClicks(view->findChild<QLineEdit *>("email"), QStringLiteral("reader@example.com"));
        return {view->findChild<QPushButton *>("sendCode"),
                [this] {
                    // Waits only for the request to arrive. Waiting for its answer would time out,
                    // as the gate is still closed.
                    return QTest::qWaitFor(
                        [&] { return m_server->requestsTo("POST", loginpaths::SendCode).size() == 1; });
                },
                [this, gate, view](const testenv::ExchangeWatch &exchanges) {
                    gate->open();
                    // Compares with the number of all exchanges begun, so a wrongly sent second
                    // request would be waited for too before the counts are checked.
                    QTRY_COMPARE(exchanges.finished("POST", loginpaths::SendCode), exchanges.begun());
                    QCOMPARE(exchanges.begun("POST", loginpaths::SendCode), 1);
                    QCOMPARE(m_server->requestsTo("POST", loginpaths::SendCode).size(), 1);
                    QCOMPARE(view->findChild<QPushButton *>("sendCode")->text(),
                             QStringLiteral("已发送(60s)"));
                }};
    }

    // 获取验证码 refused at once: the button is free again under the pointer.
    Screen bindingCode(const testenv::ExchangeWatch &exchanges)
    {
        [&] { QVERIFY(signIn(*m_server)); }();
        // An immediate refusal starts no countdown, so the button is soon enabled again and could
        // send a second request.
        m_server->on("POST", bindpaths::SendCode, Reply::error(429, QStringLiteral("请稍后再试")));
        showWindow();
        runDetached(openBindingDialog(m_window.get()), "binding dialog");
        OverlayRoute *route = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (route = m_window->findChild<OverlayRoute *>()) && route->isVisible(); }))
            return {};
        QTest::keyClicks(route->findChild<QLineEdit *>("email"), QStringLiteral("reader@example.com"));
        QPointer<QPushButton> send = route->findChild<QPushButton *>("sendCode");
        return {send.data(),
                [&exchanges, send] {
                    return QTest::qWaitFor([&] {
                        // The wait ends only when the refusal is in and the button can be pressed
                        // again, so the next press meets a live button.
                        return exchanges.finished("POST", bindpaths::SendCode) == 1 && send->isEnabled();
                    });
                },
                [route](const testenv::ExchangeWatch &exchanges) {
                    QCOMPARE(exchanges.begun("POST", bindpaths::SendCode), 1);
                    QVERIFY(shows(route, QStringLiteral("请稍后再试")));
                    // The refusal leaves the dialog open. Closing it lets the detached task
                    // finish, which cleanup waits for.
                    popRoute(route);
                }};
    }

    FakePlatform m_platform{};
    InstallationSettings m_settings;
    // Declared before the window, so that if cleanup is cut short the window is still destroyed
    // first and the server after it.
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestOneGesture)
#include "test_one_gesture.moc"
