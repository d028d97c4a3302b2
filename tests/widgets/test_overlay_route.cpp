/*
 * Runs overlay routes (dialog, bottom sheet, full-window screen) inside a real, shown main window.
 * A test makes a route from a widget of the page, gives it content, starts its run() through
 * awaitRoute and then pops, dismisses or destroys it. The result lands in an Outcome of two nested
 * optionals: the outer one is filled once the wait has ended, the inner one only if the route was
 * popped with a value. So "still open", "closed without a result" and "closed with a result" can
 * be told apart. Window and page field are rebuilt before each test.
 */
#include "widgets/overlay_route.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using Outcome = std::optional<std::optional<QVariant>>;

// The callers drop the returned task: a QCoro task starts at once and runs on without being
// awaited. It writes through a raw pointer when the wait ends, so a test has to end its route and
// see the outcome filled before its local Outcome goes out of scope.
QCoro::Task<> awaitRoute(OverlayRoute *route, Outcome *outcome)
{
    *outcome = co_await route->run();
}

// A small form: two fields and a button that pops the route with the first field's text.
QWidget *makeForm()
{
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    auto *first = new QLineEdit;
    first->setObjectName("first");
    auto *second = new QLineEdit;
    second->setObjectName("second");
    auto *ok = new QPushButton(QStringLiteral("确认"));
    ok->setObjectName("ok");
    // popRoute gets a widget inside the route, not the route itself, so the form needs no
    // knowledge of what holds it. With the form as context object, the connection ends when the
    // form is destroyed.
    QObject::connect(ok, &QPushButton::clicked, form, [form, first] { popRoute(form, first->text()); });
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(ok);
    // The fixed size keeps the dialog's card small against the 1200 × 800 window, which leaves
    // barrier to click on. The pushed-screen test must lift it before the form can fill the
    // window.
    form->setFixedSize(300, 160);
    return form;
}

} // namespace

class TestOverlayRoute : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        m_pageField = new QLineEdit;
        layout->addWidget(m_pageField);
        m_window->setCentralWidget(page);
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Gives the page a known focus owner before a route opens; popWithValue checks that the
        // focus returns here.
        m_pageField->setFocus();
    }

    // Also right after windowGoneEndsTheWait, which has already reset the pointer: a second reset
    // does nothing.
    void cleanup() { m_window.reset(); }

    void popWithValue()
    {
        // A QPointer, because the closed dialog is expected to delete itself: the test later waits
        // for this pointer to turn null.
        QPointer<OverlayRoute> dialog = new ModalDialog(m_pageField);
        dialog->setContent(makeForm());
        Outcome outcome;
        awaitRoute(dialog, &outcome);
        QVERIFY(dialog->isVisible());
        // The route is as large as the whole window, barrier included; only contentGeometry()
        // describes the card in its middle.
        QCOMPARE(dialog->geometry(), m_window->rect());
        QCOMPARE(dialog->contentGeometry().center(), m_window->rect().center());

        dialog->content()->findChild<QLineEdit *>("first")->setText("secret");
        QTest::mouseClick(dialog->content()->findChild<QPushButton *>("ok"), Qt::LeftButton);
        QTRY_VERIFY(outcome.has_value());
        // The line before waited for the outer optional, the end of the run; this one checks that
        // a value came with it.
        QVERIFY(outcome->has_value());
        QCOMPARE(outcome->value().toString(), QStringLiteral("secret"));
        QTRY_VERIFY(!dialog);
        // The focus goes back where it was.
        QTRY_VERIFY(m_pageField->hasFocus());
    }

    // "how" picks the gesture, "allowed" is the value for that gesture's own switch, and "closes"
    // is the expected effect. The click inside the card must not close the dialog although
    // dismissal is allowed.
    void dismissal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("closes");
        QTest::newRow("barrier, dismissible") << "barrier" << true << true;
        QTest::newRow("barrier, not dismissible") << "barrier" << false << false;
        QTest::newRow("escape, allowed") << "escape" << true << true;
        QTest::newRow("escape, not allowed") << "escape" << false << false;
        QTest::newRow("click inside the card") << "inside" << true << false;
    }
    void dismissal()
    {
        QFETCH(QString, how);
        QFETCH(bool, allowed);
        QFETCH(bool, closes);
        QPointer<OverlayRoute> dialog = new ModalDialog(m_pageField);
        dialog->setContent(makeForm());
        // Only the switch under test takes the row's value, the other stays on. In the row
        // "escape, not allowed" the barrier is still dismissible, so a dialog that stays open
        // shows that the Escape switch alone decided it.
        dialog->setBarrierDismissible(how == "barrier" ? allowed : true);
        dialog->setEscapeDismisses(how == "escape" ? allowed : true);
        Outcome outcome;
        awaitRoute(dialog, &outcome);

        if (how == "barrier") {
            // The form is 300 × 160 and centred in 1200 × 800, so a point ten pixels from the
            // window's corner is well outside the card.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
        } else if (how == "escape") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            const QRect card = dialog->contentGeometry();
            // Sent to the dialog itself, like the barrier click, so only the position tells the
            // two apart: two pixels in from the card's corner still counts as inside.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, card.topLeft() + QPoint(2, 2));
        }
        if (closes) {
            QTRY_VERIFY(outcome.has_value());
            QVERIFY(!outcome->has_value()); // dismissed: no result
        } else {
            // A gesture without effect gives nothing to wait for, so pending events are run once
            // before checking that the route is still open. The pop(1) below then ends the wait
            // and shows that the route still delivers a value.
            QCoreApplication::processEvents();
            QVERIFY(!outcome.has_value());
            QVERIFY(dialog && dialog->isVisible());
            dialog->pop(1);
            QTRY_VERIFY(outcome.has_value());
            QCOMPARE(outcome->value().toInt(), 1);
        }
    }

    void guardRefusesOutsidePopsOnly()
    {
        QPointer<OverlayRoute> dialog = new ModalDialog(m_pageField);
        dialog->setContent(makeForm());
        bool locked = true;
        // The guard reads the local flag by reference, so setting locked to false later changes
        // its answer without installing a new guard.
        dialog->setPopGuard([&locked] { return !locked; });
        Outcome outcome;
        awaitRoute(dialog, &outcome);

        // While the guard refuses, maybePop() reports false, and neither Escape nor a barrier
        // click ends the run. Once it agrees, maybePop() reports true and the run ends without a
        // value.
        QVERIFY(!dialog->maybePop());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::processEvents();
        QVERIFY(!outcome.has_value());

        locked = false;
        QVERIFY(dialog->maybePop());
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->has_value());
    }

    void tabStaysInside()
    {
        QPointer<OverlayRoute> dialog = new ModalDialog(m_pageField);
        dialog->setContent(makeForm());
        Outcome outcome;
        awaitRoute(dialog, &outcome);
        auto *first = dialog->content()->findChild<QLineEdit *>("first");
        QTRY_VERIFY(first->hasFocus());
        // The form has three tab stops, so six presses carry the focus past the last one, where it
        // could otherwise leave for the page's field behind the dialog.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        }
        // Return in a field does not close the dialog through a default button.
        QTest::keyClick(first, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!outcome.has_value());
        dialog->pop();
        QTRY_VERIFY(outcome.has_value());
    }

    void windowGoneEndsTheWait()
    {
        auto *dialog = new ModalDialog(m_pageField);
        dialog->setContent(makeForm());
        Outcome outcome;
        awaitRoute(dialog, &outcome);
        // Destroys the window while the route is still running. The coroutine must be resumed with
        // an empty result and not stay suspended for good; the dialog pointer is not touched after
        // this.
        m_window.reset();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->has_value());
    }

    void bottomSheetSitsAtTheBottom()
    {
        auto *sheet = new ModalBottomSheet(m_pageField);
        auto *content = new QWidget;
        content->setMinimumHeight(2000); // taller than the window: capped
        sheet->setContent(content);
        sheet->setMaximumHeightFraction(0.7);
        Outcome outcome;
        awaitRoute(sheet, &outcome);
        const QRect box = sheet->contentGeometry();
        QCOMPARE(box.bottom(), m_window->rect().bottom());
        QCOMPARE(box.width(), m_window->width());
        // 0.7 of the window's height of 800 is 560, although the content asks for at least 2000.
        QCOMPARE(box.height(), qRound(m_window->height() * 0.7));
        // The sheet's box begins at 800 − 560 = 240, so a click at y = 10 falls on the barrier
        // above it.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->has_value());
    }

    void pushedScreenCoversTheWindowAndReturnsItsResult()
    {
        auto *screen = new PushedScreen(m_pageField);
        auto *content = makeForm();
        // Undoes makeForm's fixed size in both directions; otherwise the form would stay 300 × 160
        // and could not match the window's rectangle.
        content->setMinimumSize(0, 0);
        content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        screen->setContent(content);
        Outcome outcome;
        awaitRoute(screen, &outcome);
        QCOMPARE(content->geometry(), m_window->rect());
        // Escape does not pop a screen unless asked to.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!outcome.has_value());
        // An open screen has to follow the window, not just take its size when it opens.
        m_window->resize(1300, 900);
        QTRY_COMPARE(content->geometry(), m_window->rect());
        // Called with a button deep inside the content: the route is found from a nested widget
        // too, not just from the content's root.
        popRoute(content->findChild<QPushButton *>("ok"), QStringLiteral("picked"));
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->value().toString(), QStringLiteral("picked"));
    }

private:
    std::unique_ptr<QMainWindow> m_window;
    // Owned by the window through its page, so it is valid only as long as m_window holds that
    // window.
    QLineEdit *m_pageField = nullptr;
};

QTEST_MAIN(TestOverlayRoute)
#include "test_overlay_route.moc"
