/*
 * Runs the flash card tab of a word root's detail view against a loopback HTTP server, from
 * loading the root to the PUT requests that marking a card sends. Each test needs the server, the
 * signed-in user and the registered answers from init before it builds its own WordRootDetailView,
 * because the view loads its root from there. It then waits for the record, goes to tab 1 and
 * works with the RootFlashCards found under the view. Results are read from labels and buttons by
 * object name, from the deck's own state and from the requests the server recorded, so the
 * fixture's words and counts decide the expected texts.
 */
#include "pages/word_roots/word_root_flash_cards.h"

#include "pages/account/auth_fixtures.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/focus_ring.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

using namespace authfixtures;

namespace {

const QString rootsPath = QStringLiteral("/api/v1/word-roots");

// Two main entries, the first with one derivative: a deck of 3, or 2 main entries.
QByteArray root()
{
    // The deck runs predict, prediction, dictate: a derivative comes right after its main entry.
    // Only predict starts as mastered, which is where the first "1 / 3" of the mastered counter
    // comes from.
    return R"({"root_no": 7, "forms": "dict", "entries": [
        {"id": 70, "word": "predict", "parts": "pre + dict", "pos": "v.", "meaning_cn": "预言",
         "study_state": "mastered", "derivatives": [{"id": 71, "word": "prediction", "parts": null}]},
        {"id": 72, "word": "dictate", "pos": "v.", "meaning_cn": "口述"}]})";
}

// A label that is not there gives an empty string, so the comparison in the test fails and prints
// the expected text instead of dereferencing null.
QString labelText(const QWidget &view, const char *name)
{
    const auto *label = view.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

} // namespace

class TestWordRootFlashCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
        // keysTurnTheCardOnlyWithTheRing reads FocusRing::current(), so the ring has to be
        // installed before its view is shown.
        installFocusRing(); // as the app does
    }

    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_server->on("GET", rootsPath + "/7", Reply::data(root()));
        m_server->on("POST", rootsPath + "/7/visit", Reply::data("{}"));
        m_server->on("PUT", rootsPath + "/entries/71/state", Reply::data("{}"));
        m_server->on("PUT", rootsPath + "/entries/72/state", Reply::data("{}"));
        // Entry 70 is the one whose marking fails, while 71 and 72 succeed, so one walk through
        // the deck meets both outcomes.
        m_server->on("PUT", rootsPath + "/entries/70/state", Reply::error(500, QStringLiteral("服务器忙")));
    }

    void cleanup()
    {
        // The connections are dropped while the server still exists. The next init builds a new
        // one, so the requests counted in a test are its own.
        dropConnections();
        m_server.reset();
    }

    void turningAndMarking()
    {
        WordRootDetailView view(7, {});
        view.resize(1000, 900);
        view.show();
        // The record comes with the server's answer, so the event loop has to run before the tab
        // has anything to make cards from.
        QTRY_VERIFY(view.record());
        view.setTab(1);
        auto *cards = view.findChild<RootFlashCards *>();
        QVERIFY(cards);
        RootTurnCard *card = cards->card();
        auto *left = cards->findChild<QPushButton *>("rootCardLeft");
        auto *right = cards->findChild<QPushButton *>("rootCardRight");
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("1 / 3"));
        QCOMPARE(labelText(*cards, "rootCardMastered"), QStringLiteral("1 / 3"));
        QCOMPARE(labelText(*card->front(), "rootCardWord"), QStringLiteral("predict"));

        // A tap turns the card; the buttons follow at once, the faces once the turn is over.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        QCOMPARE(left->text(), QStringLiteral("还需复习"));
        QCOMPARE(right->text(), QStringLiteral("我已掌握 ✓"));
        QVERIFY(card->isTurning());
        QVERIFY(!card->front()->isVisible());
        // Setting the time to the full duration ends the turn at once, so the test does not wait
        // for the animation to play.
        card->animation()->setCurrentTime(card->animation()->duration());
        QVERIFY(!card->isTurning());
        QVERIFY(card->back()->isVisible());
        QCOMPARE(labelText(*card->back(), "rootCardMeaning"), QStringLiteral("v. 预言"));

        // "还需复习" on a mastered word lowers the count at once; the call fails and the word is
        // written back, with the detail view's message. The deck has moved on regardless.
        left->click();
        // The checks up to the next QTRY run before the event loop can deliver the error. They see
        // the state written ahead of the answer: predict no longer counts, so 1 of 3 becomes 0 of
        // 3.
        QCOMPARE(labelText(*cards, "rootCardMastered"), QStringLiteral("0 / 3"));
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("2 / 3"));
        QCOMPARE(labelText(*card->front(), "rootCardWord"), QStringLiteral("prediction"));
        QVERIFY(card->front()->isVisible());
        QCOMPARE(left->text(), QStringLiteral("← 上一个"));
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("操作失败：服务器忙"));
        QCOMPARE(labelText(*cards, "rootCardMastered"), QStringLiteral("1 / 3"));

        // The derivative marked mastered counts; marking the last card comes round to the first.
        cards->flip();
        right->click();
        QTRY_COMPARE(m_server->requestsTo("PUT", rootsPath + "/entries/71/state").size(), 1);
        QCOMPARE(body(m_server->requestsTo("PUT", rootsPath + "/entries/71/state").at(0)),
                 (QJsonObject{{"state", "mastered"}}));
        QCOMPARE(labelText(*cards, "rootCardMastered"), QStringLiteral("2 / 3"));
        cards->flip();
        right->click();
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("1 / 3"));
        // All three count now: predict because its failed change was written back, prediction and
        // dictate because they were marked.
        QCOMPARE(labelText(*cards, "rootCardMastered"), QStringLiteral("3 / 3"));
        QTRY_COMPARE(m_server->requestsTo("PUT", rootsPath + "/entries/72/state").size(), 1);
    }

    void scopeAndStepping()
    {
        WordRootDetailView view(7, {});
        view.resize(1000, 900);
        view.show();
        QTRY_VERIFY(view.record());
        view.setTab(1);
        auto *cards = view.findChild<RootFlashCards *>();
        auto *left = cards->findChild<QPushButton *>("rootCardLeft");
        left->click(); // back from the first card: the last
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("3 / 3"));
        QCOMPARE(labelText(*cards->card()->front(), "rootCardWord"), QStringLiteral("dictate"));

        // A change of scope starts the deck again. Position 3 of 3 becomes 1 of 2 because
        // prediction, a derivative, is left out; one step back from there wraps round to dictate.
        cards->findChild<QPushButton *>("rootScopeMain")->click();
        QCOMPARE(cards->findChild<QPushButton *>("rootScopeMain")->text(), QStringLiteral("只练 2 个主词条"));
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("1 / 2"));
        left->click();
        QCOMPARE(labelText(*cards->card()->front(), "rootCardWord"), QStringLiteral("dictate"));
        // The counters count every word whatever the scope.
        QCOMPARE(labelText(*cards, "rootCardMastered"), QStringLiteral("1 / 3"));

        // Pressing the tab already shown keeps the deck where it is.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::sendPostedEvents();
        QWidget *tab = nullptr;
        for (QWidget *candidate : view.findChildren<QWidget *>("rootTab1"))
            if (candidate->isVisible())
                tab = candidate; // the one shown, not one waiting for its deletion
        QVERIFY(tab);
        QVERIFY(testenv::settleLayouts());
        const QPoint centre = tab->mapTo(&view, tab->rect().center());
        // This makes sure the press below lands on the tab itself and not on a widget lying over
        // it.
        QCOMPARE(view.childAt(centre), tab);
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deferred deletions have been carried out by now, so finding the same pointer means the
        // deck was kept and not built again.
        QCOMPARE(view.findChild<RootFlashCards *>(), cards);
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("2 / 2"));
        QVERIFY(cards->deck().mainOnly());

        // Leaving the tab and coming back starts again with all words at the first card.
        view.setTab(0);
        view.setTab(1);
        // The earlier cards can live on until their deferred deletion. Waiting until one is left
        // makes sure the pointer fetched next is the new deck, as the old one must not be used any
        // more.
        QTRY_COMPARE(view.findChildren<RootFlashCards *>().size(), 1);
        cards = view.findChild<RootFlashCards *>();
        QCOMPARE(labelText(*cards, "rootCardPosition"), QStringLiteral("1 / 3"));
        QVERIFY(!cards->deck().mainOnly());
    }

    // The card takes Return only where the ring shows it: a click leaves it no keyboard focus,
    // Tab brings it with the ring.
    void keysTurnTheCardOnlyWithTheRing()
    {
        WordRootDetailView view(7, {});
        view.resize(1000, 900);
        view.show();
        view.activateWindow();
        // Keyboard focus needs an active window; without it hasFocus() would be false for the card
        // whatever the keys did.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTRY_VERIFY(view.record());
        view.setTab(1);
        auto *cards = view.findChild<RootFlashCards *>();
        RootTurnCard *card = cards->card();
        QTRY_VERIFY(card->isVisible());
        const QPoint centre = card->mapTo(&view, card->rect().center());
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
        QVERIFY(cards->deck().flipped());
        QVERIFY(!card->hasFocus());
        QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(cards->deck().flipped());

        // Tab goes to the widget that has the focus, or to the view while none has it. The limit
        // of 40 presses ends the loop if the card is never reached, and the check after it then
        // fails.
        for (int i = 0; i < 40 && !card->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
        QVERIFY(card->hasFocus());
        QVERIFY(FocusRing::current());
        QCOMPARE(FocusRing::current()->widget(), card);
        QTest::keyClick(card, Qt::Key_Return);
        // The click had turned the card to its back, so Return on the focused card brings the
        // front again.
        QVERIFY(!cards->deck().flipped());
    }

    void emptyRootShowsNoCards()
    {
        // This answer takes the place of the one from init. With no entries the tab still holds a
        // RootFlashCards, but its card() is null, so a caller has to check it before use.
        m_server->on("GET", rootsPath + "/7", Reply::data(R"({"root_no": 7, "entries": []})"));
        WordRootDetailView view(7, {});
        view.show();
        QTRY_VERIFY(view.record());
        view.setTab(1);
        auto *cards = view.findChild<RootFlashCards *>();
        QVERIFY(cards);
        QVERIFY(!cards->card());
        QVERIFY(cards->findChildren<QPushButton *>().isEmpty());
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
};

// Widgets need a QApplication, which this macro creates. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestWordRootFlashCards)
#include "test_word_root_flash_cards.moc"
