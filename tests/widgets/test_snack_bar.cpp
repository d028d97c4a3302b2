/*
 * Shows snack bars in a window and checks which one is current, where it sits, when it goes and
 * what becomes of its text. A bar can be asked for from the window or from a widget inside it, and
 * both lead to the same current bar. Bars are deleted behind the caller's back, so the tests that
 * outlive one hold it in a QPointer and let the event loop run until that turns null.
 */
#include "widgets/snack_bar.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/long_texts.h"
#include "widgets/text_beginning.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

class TestSnackBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void newOneReplacesTheShownOne()
    {
        QMainWindow window;
        auto *page = new QWidget;
        window.setCentralWidget(page);
        window.resize(1200, 800);
        window.show();

        QPointer<SnackBar> first = showSnackBar(page, QStringLiteral("音频加载失败，请检查网络后重试"));
        QCOMPARE(SnackBar::current(page), first.data());
        QPointer<SnackBar> second = showSnackBar(page, QStringLiteral("音频加载中，请稍候"), 1000);
        QCOMPARE(SnackBar::current(&window), second.data());
        QCOMPARE(second->text(), QStringLiteral("音频加载中，请稍候"));
        QTRY_VERIFY(!first);
        // Bottom centre of the window.
        QVERIFY(qAbs(second->geometry().center().x() - window.width() / 2) <= 1);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a window
        // 800 high and a gap of 24 the bar ends at row 775.
        QCOMPARE(second->geometry().bottom(), window.height() - 24 - 1);

        hideSnackBar(page);
        // The bar stops being current at once, while its deletion may need a turn of the event
        // loop.
        QVERIFY(!SnackBar::current(page));
        QTRY_VERIFY(!second);
    }

    void goesAfterItsDuration()
    {
        QMainWindow window;
        window.resize(800, 600);
        QPointer<SnackBar> bar = showSnackBar(&window, QStringLiteral("URL 已复制"), 50);
        QVERIFY(bar);
        QTRY_VERIFY(!bar);
        QVERIFY(!SnackBar::current(&window));
    }

    void textIsPlain()
    {
        QMainWindow window;
        window.resize(800, 600);
        SnackBar *bar = showSnackBar(&window, QStringLiteral("<b>x</b> & <img src=a>"));
        auto *label = bar->findChild<QLabel *>();
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(bar->text(), QStringLiteral("<b>x</b> & <img src=a>"));
    }

    // A failure may carry the server's message at any length: the bar lays out a few lines of
    // its beginning and stays inside the window.
    void aLongMessageIsCut_data() { longtexts::addRows(); }
    void aLongMessageIsCut()
    {
        QFETCH(QString, text);
        QMainWindow window;
        window.resize(800, 600);
        window.show();
        SnackBar *bar = showSnackBar(&window, text);
        // One more than the limit, for the ellipsis.
        QVERIFY(bar->text().size() <= kLongestBeginning + 1);
        QVERIFY(bar->text().endsWith(QStringLiteral("…")));
        // With the ellipsis taken off, the rest must be an unchanged beginning of the message; the
        // lower bound keeps a nearly empty bar from passing.
        QVERIFY(bar->text().size() > 8 && text.startsWith(bar->text().chopped(1)));
        QVERIFY(bar->geometry().top() >= 0);
    }
};

QTEST_MAIN(TestSnackBar)
#include "test_snack_bar.moc"
