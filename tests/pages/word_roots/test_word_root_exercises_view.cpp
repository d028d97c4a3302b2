/*
 * Drives the exercises view of a word root against a loopback server, from clicks and typing
 * through the request to the redrawn question. Each test sets the server's replies, builds a view
 * on a record and finds widgets by object name. Requests finish in the event loop, so the tests
 * wait on the count label or the settled signal before checking results. Verdicts are written to
 * the shared record, while picks and drafts stay with the view. The last test puts 5,000 exercises
 * in a scroll area, where rows exist just near the visible part.
 */
#include "pages/word_roots/word_root_exercises_view.h"

#include "pages/account/auth_fixtures.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "widgets/snack_bar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace authfixtures;

namespace {

// The placeholder takes the exercise id, so each exercise has its own route and requests can be
// counted per exercise.
const QString checkPath = QStringLiteral("/api/v1/word-roots/exercises/%1/check");
// The 1 is the root number that the views below are built with. The type to reset travels in the
// query, not in the path.
const QString resetPath = QStringLiteral("/api/v1/word-roots/1/answers");

// Two recognition choices (the second answered earlier, wrongly), one written inference.
std::shared_ptr<word_roots::RootRecord> record()
{
    // Built anew on each call, so answers written into one test's record do not reach another
    // test.
    return std::make_shared<word_roots::RootRecord>(QJsonDocument::fromJson(R"({"root_no": 1, "exercises": [
        {"id": 9001, "type": "recognition", "group": "找出词根", "kind": "choice", "prompt": "哪个词含有 act？",
         "word": "react", "options": ["reach", "react", "relax"], "answer_source": "app"},
        {"id": 9002, "type": "recognition", "group": "找出词根", "kind": "choice", "word": "agile",
         "options": ["ag", "gil"], "answer_source": "book",
         "result": {"is_correct": false, "picked_index": 1, "correct_index": 0, "reference": "ag"}},
        {"id": 9003, "type": "inference", "group": "猜词义", "kind": "text", "word": "counteract",
         "hint": "相反 + 行动", "answer_source": "app"}]})")
                                                        .object());
}

QWidget *item(const WordRootExercisesView &view, int index)
{
    // The list of the type shown before may still wait for its deletion, hidden.
    QList<QWidget *> items;
    // Visibility is asked relative to the view, so hidden leftovers are skipped whether or not the
    // view itself is on screen. The index thus counts the questions of the current type.
    for (QWidget *candidate : view.findChildren<QWidget *>("exerciseItem"))
        if (candidate->isVisibleTo(&view))
            items << candidate;
    // Null past the end, which a test uses to see that a type has no questions.
    return index < items.size() ? items.at(index) : nullptr;
}

QPushButton *checkButton(const WordRootExercisesView &view, int index)
{
    // The question must exist, since the result of item() is used unchecked.
    return item(view, index)->findChild<QPushButton *>("exerciseCheck");
}

// Reads the "look" property of each chip as the number of a ChipLook, so expectations do not
// depend on colours or style sheets.
QList<int> looks(const QWidget *item)
{
    QList<int> result;
    for (const QPushButton *chip : item->findChildren<QPushButton *>("exerciseOption"))
        result << chip->property("look").toInt();
    return result;
}

QString countText(const WordRootExercisesView &view)
{
    return view.findChild<QLabel *>("exerciseCount")->text();
}

QString toast(const QWidget &view)
{
    const SnackBar *bar = SnackBar::current(&view);
    // An empty text stands for no snack bar, so a comparison fails plainly instead of reading
    // through null.
    return bar ? bar->text() : QString();
}

using L = word_roots::ChipLook;

} // namespace

class TestWordRootExercisesView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Done once, before any server or view exists; the server and the sign-in are renewed for
        // each test in init().
        testenv::prepare();
        installFakePlatform();
    }

    void init()
    {
        // A fresh server per test keeps the request lists separate, so at(0) and size() speak of
        // the current test alone. The API is pointed at it before signing in, which already needs
        // a server to answer.
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        // Resets succeed by default; the test of failures sets its own reply for the same route.
        m_server->on("DELETE", resetPath, Reply::data("{}"));
    }

    void cleanup()
    {
        // Connections go first, while the server they lead to still exists.
        dropConnections();
        m_server.reset();
    }

    void choiceIsCheckedByTheServer()
    {
        // Pick 2 with correct index 1: the chips must end as Plain, Right, Wrong.
        m_server->on("POST", checkPath.arg(9001),
                     Reply::data(R"({"is_correct": false, "picked_index": 2, "correct_index": 1,
                         "reference": "react = re + act", "note": null})"));
        WordRootExercisesView view(1, record());
        view.show();
        // A new view shows the recognition type. One of its two exercises was answered earlier,
        // and the inference exercise is not counted.
        QCOMPARE(countText(view), QStringLiteral("已核对 1 / 2"));
        QCOMPARE(view.findChildren<QLabel *>("exerciseGroup").size(), 1);
        // Answered earlier: the wrong pick in brick beside the right option, the answer shown.
        QCOMPARE(looks(item(view, 1)), (QList<int>{int(L::Right), int(L::Wrong)}));
        QVERIFY(!checkButton(view, 1)->isVisibleTo(&view));
        QCOMPARE(item(view, 1)->findChild<QLabel *>("exerciseSource")->text(), QStringLiteral("书中答案"));

        // No pick, no check.
        QVERIFY(!checkButton(view, 0)->isEnabled());
        QPushButton *third = item(view, 0)->findChildren<QPushButton *>("exerciseOption").at(2);
        third->click();
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Plain), int(L::Plain), int(L::Picked)}));
        QVERIFY(checkButton(view, 0)->isEnabled());
        checkButton(view, 0)->click();
        // The click returns before the event loop has run again, so the reply cannot have been
        // handled yet and the button must be off.
        QVERIFY(!checkButton(view, 0)->isEnabled()); // under way
        QTRY_COMPARE(countText(view), QStringLiteral("已核对 2 / 2"));
        // The body holds the picked index and nothing else; the whole object is compared, so an
        // extra field would fail.
        QCOMPARE(body(m_server->requestsTo("POST", checkPath.arg(9001)).at(0)),
                 (QJsonObject{{"picked_index", 2}}));
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Plain), int(L::Right), int(L::Wrong)}));
        QCOMPARE(item(view, 0)->findChild<QLabel *>("exerciseVerdict")->text(), QStringLiteral("答错了"));
        // The reply's note is null, so no label is made for it.
        QVERIFY(!item(view, 0)->findChild<QLabel *>("exerciseNote"));
        // Once answered the chips do not react.
        item(view, 0)->findChildren<QPushButton *>("exerciseOption").at(0)->click();
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Plain), int(L::Right), int(L::Wrong)}));
    }

    void writtenAnswerMayGoEmpty()
    {
        // A null verdict is a valid reply for a written answer: it counts as checked but is
        // neither right nor wrong.
        m_server->on(
            "POST", checkPath.arg(9003),
            Reply::data(
                R"({"is_correct": null, "answer_text": "", "reference": "抵消", "note": "相反 + 行动"})"));
        // Kept by the test as well, to see that the view writes the verdict into the record it was
        // given.
        const auto shared = record();
        WordRootExercisesView view(1, shared);
        view.show();
        view.setType(QStringLiteral("inference"));
        QCOMPARE(countText(view), QStringLiteral("已核对 0 / 1"));
        // Nothing of this type is answered yet, so there is nothing to reset.
        QVERIFY(!view.findChild<QPushButton *>("exerciseReset")->isVisibleTo(&view));
        auto *input = item(view, 0)->findChild<QPlainTextEdit *>("exerciseInput");
        QVERIFY(checkButton(view, 0)->isEnabled());
        QTest::keyClicks(input, QStringLiteral("  "));
        checkButton(view, 0)->click();
        QTRY_COMPARE(countText(view), QStringLiteral("已核对 1 / 1"));
        // The two typed blanks are trimmed, so the answer goes out as an empty string and the
        // field is still present.
        QCOMPARE(body(m_server->requestsTo("POST", checkPath.arg(9003)).at(0)),
                 (QJsonObject{{"answer_text", ""}}));
        // No verdict line, but the reference, the note and the source.
        QVERIFY(!item(view, 0)->findChild<QLabel *>("exerciseVerdict"));
        QCOMPARE(item(view, 0)->findChild<QLabel *>("exerciseReference")->text(), QStringLiteral("抵消"));
        QCOMPARE(item(view, 0)->findChild<QLabel *>("exerciseSource")->text(),
                 QStringLiteral("本页编写的说明，供对照自查"));
        // The pointer was taken before the check and is used again after the reset, so the
        // question must update its input in place and not replace it.
        QVERIFY(input->isReadOnly());
        // The verdict is the root record's: a later view of the tab shows it.
        QVERIFY(shared->exercises().at(2).toObject().value("result").isObject());
        QVERIFY(view.findChild<QPushButton *>("exerciseReset")->isVisibleTo(&view));

        // Reset: open again, with an empty input that takes typing.
        view.findChild<QPushButton *>("exerciseReset")->click();
        QTRY_COMPARE(countText(view), QStringLiteral("已核对 0 / 1"));
        // The query limits the reset to the type on show.
        QCOMPARE(m_server->requestsTo("DELETE", resetPath).at(0).query, QStringLiteral("type=inference"));
        QVERIFY(!input->isReadOnly());
        QCOMPARE(input->toPlainText(), QString());
        QVERIFY(checkButton(view, 0)->isVisibleTo(&view));
    }

    void failuresLeaveThingsAsTheyWere()
    {
        m_server->on("POST", checkPath.arg(9001), Reply::error(500, QStringLiteral("服务器忙")));
        m_server->on("DELETE", resetPath, Reply::error(503, QStringLiteral("稍后再试")));
        WordRootExercisesView view(1, record());
        view.show();
        item(view, 0)->findChildren<QPushButton *>("exerciseOption").at(1)->click();
        // The signal comes once per finished request, failed ones included, so the count goes to 1
        // for the check and 2 for the reset. The spy must exist before the click.
        QSignalSpy settled(&view, &WordRootExercisesView::settled);
        checkButton(view, 0)->click();
        QTRY_COMPARE(settled.size(), 1);
        // The snack bar joins a prefix for the action with the server's own message.
        QCOMPARE(toast(view), QStringLiteral("核对失败：服务器忙"));
        QVERIFY(checkButton(view, 0)->isEnabled()); // open, the pick in place, and can go again
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Plain), int(L::Picked), int(L::Plain)}));

        view.findChild<QPushButton *>("exerciseReset")->click();
        QTRY_COMPARE(settled.size(), 2);
        QCOMPARE(toast(view), QStringLiteral("操作失败：稍后再试"));
        // The failed reset leaves the earlier answer in the record, so it still counts.
        QCOMPARE(countText(view), QStringLiteral("已核对 1 / 2"));
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Plain), int(L::Picked), int(L::Plain)}));
    }

    void checkOvertakenByAResetLeavesTheExerciseCleared()
    {
        Gate slow;
        // The gate holds the reply back until open() is called, which lets the reset finish first.
        m_server->on(
            "POST", checkPath.arg(9001),
            slow.holding(Reply::data(R"({"is_correct": true, "picked_index": 1, "correct_index": 1})")));
        const auto shared = record();
        WordRootExercisesView view(1, shared);
        view.show();
        QSignalSpy settled(&view, &WordRootExercisesView::settled);
        item(view, 0)->findChildren<QPushButton *>("exerciseOption").at(1)->click();
        checkButton(view, 0)->click();
        // Waits until the server has received the check, so that the reset surely follows it.
        QTRY_COMPARE(m_server->requestsTo("POST", checkPath.arg(9001)).size(), 1);
        view.findChild<QPushButton *>("exerciseReset")->click();
        // This first signal belongs to the reset, as the check's reply is still held.
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(countText(view), QStringLiteral("已核对 0 / 2"));
        slow.open();
        // The second signal shows that the late reply was handled. Without this wait the checks
        // below could pass before it arrived.
        QTRY_COMPARE(settled.size(), 2);
        QCOMPARE(countText(view), QStringLiteral("已核对 0 / 2"));
        // The reply said "correct", yet nothing of it may reach the record, or a later view would
        // show an answer the server has deleted.
        QVERIFY(!shared->exercises().at(0).toObject().contains("result"));
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Plain), int(L::Plain), int(L::Plain)}));
        QVERIFY(!checkButton(view, 0)->isEnabled()); // the pick went with the reset
    }

    void switchingTypesKeepsPicks()
    {
        WordRootExercisesView view(1, record());
        view.show();
        item(view, 0)->findChildren<QPushButton *>("exerciseOption").at(0)->click();
        view.setType(QStringLiteral("inference"));
        item(view, 0)->findChild<QPlainTextEdit *>("exerciseInput")->insertPlainText(QStringLiteral("抵消"));
        // The record has no exercise of this type, so the list is empty, the count reads 0 / 0 and
        // the reset button is hidden.
        view.setType(QStringLiteral("matching"));
        QCOMPARE(countText(view), QStringLiteral("已核对 0 / 0"));
        QVERIFY(!item(view, 0));
        QVERIFY(!view.findChild<QPushButton *>("exerciseReset")->isVisibleTo(&view));
        view.setType(QStringLiteral("recognition"));
        // The pick was never sent, so it can come back from the view's own state alone; the same
        // goes for the draft below.
        QCOMPARE(looks(item(view, 0)), (QList<int>{int(L::Picked), int(L::Plain), int(L::Plain)}));
        view.setType(QStringLiteral("inference"));
        QCOMPARE(item(view, 0)->findChild<QPlainTextEdit *>("exerciseInput")->toPlainText(),
                 QStringLiteral("抵消"));
    }

    // 5,000 exercises under their group headings: only the questions near the view are made,
    // scrolling to the end shows the last one, and its option and check button, pressed through
    // the window, pick and send its answer.
    void manyExercisesMakeOnlyTheRowsInSight()
    {
        constexpr int count = 5'000;
        QJsonArray exercises;
        // Ten groups of 500, with hints of 1 to 30 repeats so that row heights differ and cannot
        // be foretold from a single row.
        for (int i = 0; i < count; ++i)
            exercises.append(QJsonObject{{"id", 20'000 + i},
                                         {"type", "recognition"},
                                         {"group", QStringLiteral("第%1组").arg(i / 500)},
                                         {"kind", "choice"},
                                         {"word", QStringLiteral("word%1").arg(i)},
                                         {"hint", QStringLiteral("提示 ").repeated(1 + i % 30)},
                                         {"options", QJsonArray{"a", "b", "c"}},
                                         {"answer_source", "app"}});
        // Ids run from 20000, so the last one is 24999.
        const int lastId = 20'000 + count - 1;
        m_server->on("POST", checkPath.arg(lastId),
                     Reply::data(R"({"is_correct": true, "picked_index": 1, "correct_index": 1,
                         "reference": "b"})"));
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto *view = new WordRootExercisesView(1, std::make_shared<word_roots::RootRecord>(
                                                      QJsonObject{{"root_no", 1}, {"exercises", exercises}}));
        // The scroll area takes ownership of the view, which is why the view is created with plain
        // new and not deleted here.
        scroll.setWidget(view);
        scroll.resize(900, 700);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // Rows that have left the list may still await deletion. Their deferred deletes are
        // carried out first, or they would be counted as live rows.
        const auto items = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view->findChildren<QWidget *>("exerciseItem");
        };
        QTRY_VERIFY(!items().isEmpty());
        // Forty is a loose ceiling for a window 700 pixels high; making a row per exercise would
        // give 5,000. On failure the actual number is printed.
        QVERIFY2(items().size() <= 40, qPrintable(QString::number(items().size())));
        QCOMPARE(countText(*view), QStringLiteral("已核对 0 / 5000"));
        // The whole widget must lie inside the viewport, so a row cut off at an edge does not
        // count as in sight.
        const auto inSight = [&](QWidget *widget) {
            return widget->isVisible() &&
                   scroll.viewport()->rect().contains(
                       QRect(widget->mapTo(scroll.viewport(), QPoint(0, 0)), widget->size()));
        };
        // Heights measured as rows come may move the end: the bar goes there until it stays.
        const auto last = [&]() -> QWidget * {
            // The maximum is read afresh on each call, and the waiting macros call this
            // repeatedly, so the bar follows an end that shifts.
            QScrollBar *bar = scroll.verticalScrollBar();
            bar->setValue(bar->maximum());
            for (QWidget *shown : items())
                if (QLabel *word = shown->findChild<QLabel *>("exerciseWord");
                    word && word->text() == QStringLiteral("word%1").arg(count - 1) && inSight(shown))
                    return shown;
            return nullptr;
        };
        QTRY_VERIFY(last());
        QVERIFY(items().size() <= 40);
        // Presses through the window, so Qt's own hit testing picks the receiver; childAt first
        // proves that nothing covers the target's centre. Layouts are settled beforehand, since a
        // later move would make the point wrong. The lambda returns nothing because the check
        // macros return without a value on failure.
        const auto click = [&](QWidget *target) {
            QVERIFY(testenv::settleLayouts());
            const QPoint centre = target->mapTo(&scroll, target->rect().center());
            QCOMPARE(scroll.childAt(centre), target);
            QTest::mouseClick(scroll.windowHandle(), Qt::LeftButton, {}, centre);
        };
        // The row is looked up anew for each step, as scrolling and height changes may move or
        // remake it.
        click(last()->findChildren<QPushButton *>("exerciseOption").at(1));
        QCOMPARE(looks(last()), (QList<int>{int(L::Plain), int(L::Picked), int(L::Plain)}));
        QSignalSpy settled(view, &WordRootExercisesView::settled);
        click(last()->findChild<QPushButton *>("exerciseCheck"));
        QTRY_COMPARE(settled.size(), 1);
        // One press sends one request, and the count of the full list rises although few of its
        // rows exist.
        QCOMPARE(m_server->requestsTo("POST", checkPath.arg(lastId)).size(), 1);
        QCOMPARE(countText(*view), QStringLiteral("已核对 1 / 5000"));
        // The answer shows under the question, which grew to hold it.
        QTRY_VERIFY(last() && last()->findChild<QLabel *>("exerciseVerdict"));
        // The last() call scrolls to the new end, so the lowest part of the taller row must be
        // within the viewport.
        QVERIFY(inSight(last()->findChild<QLabel *>("exerciseSource")));
    }

private:
    // Made in init() and destroyed in cleanup(), so it lives for one test function.
    std::unique_ptr<LoopbackServer> m_server;
};

// Widgets need a full QApplication, unlike the logic tests, which run without a GUI.
QTEST_MAIN(TestWordRootExercisesView)
#include "test_word_root_exercises_view.moc"
