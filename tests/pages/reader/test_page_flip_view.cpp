/*
 * Drives a shown page-flip widget with synthetic mouse input and direct calls, then checks which
 * spread it rests on and which signals it sent. The tests attach their signal spies before acting
 * and then wait in the event loop, because a turn runs over time and spreadSettled comes only at
 * its end. The 800 by 500 size set in makeView gives the mouse coordinates their meaning: the
 * middle lies at x = 400, so a page is about 400 wide.
 */
#include "pages/reader/page_flip_view.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// Four spreads, each painted in a colour of its own.
PageFlipView *makeView(int initialSpread = 0)
{
    // Hues 0, 60, 120 and 180 for spreads 0 to 3.
    auto *view = new PageFlipView(4, initialSpread, [](QPainter &painter, const QRectF &rect, int spread) {
        painter.fillRect(rect, QColor::fromHsv(spread * 60, 200, 200));
    });
    view->resize(800, 500);
    view->show();
    // The view has no parent, so the caller owns it; the tests put it in a unique_ptr at once.
    return view;
}

void drag(QWidget *view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // The distances used here divide evenly by four, for example -80 into steps of -20, so the
    // last move lands exactly on the release point.
    const QPoint step = (to - from) / 4;
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, from + step * i);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

} // namespace

// The page-turning view: commands, drags and edge clicks, and when it reports a settled spread.
class TestPageFlipView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandedTurnSettlesOnce()
    {
        std::unique_ptr<PageFlipView> view(makeView(1));
        QSignalSpy settled(view.get(), &PageFlipView::spreadSettled);
        QCOMPARE(view->currentSpread(), 1);
        view->nextSpread();
        QVERIFY(view->isTurning());
        QCOMPARE(settled.size(), 0); // only once the turn is complete
        // Dropped, not queued: otherwise the view would go on to spread 3 and settle a second
        // time.
        view->nextSpread();          // one turn at a time
        view->setContentRevision(3); // a redraw is no turn
        QTRY_VERIFY(!view->isTurning());
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first().first().toInt(), 2);
        // From spread 2 to 0 in one go, which still gives a single settled signal.
        view->goToSpread(0);
        QTRY_COMPARE(settled.size(), 2);
        QCOMPARE(view->currentSpread(), 0);
        view->previousSpread(); // before the first spread: nothing
        QVERIFY(!view->isTurning());
    }

    void shortDragSpringsBackSilently()
    {
        std::unique_ptr<PageFlipView> view(makeView());
        QSignalSpy settled(view.get(), &PageFlipView::spreadSettled);
        QSignalSpy clicked(view.get(), &PageFlipView::pageClicked);
        drag(view.get(), {600, 250}, {520, 250}); // a fifth of a page
        QTRY_VERIFY(!view->isTurning());
        QCOMPARE(view->currentSpread(), 0);
        QCOMPARE(settled.size(), 0);
        // The release at the end of a drag must not count as a click on the page either.
        QCOMPARE(clicked.size(), 0);
    }

    void longDragTurns()
    {
        std::unique_ptr<PageFlipView> view(makeView());
        QSignalSpy settled(view.get(), &PageFlipView::spreadSettled);
        drag(view.get(), {700, 250}, {500, 250}); // half a page leftwards
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(view->currentSpread(), 1);
        drag(view.get(), {200, 250}, {400, 250}); // and back
        QTRY_COMPARE(settled.size(), 2);
        QCOMPARE(view->currentSpread(), 0);
    }

    void edgeClicksTurnAndPageClicksDoNot()
    {
        std::unique_ptr<PageFlipView> view(makeView(1));
        QSignalSpy settled(view.get(), &PageFlipView::spreadSettled);
        QSignalSpy clicked(view.get(), &PageFlipView::pageClicked);
        // Five pixels from the right edge turns forward; x = 5 below does the same backward.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, {795, 250});
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(view->currentSpread(), 2);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, {5, 250});
        QTRY_COMPARE(settled.size(), 2);
        QCOMPARE(view->currentSpread(), 1);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, {300, 250});
        // The spy has listened since before the edge clicks, so a count of one also shows that
        // those two were not reported as page clicks.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().at(1).toInt(), 0);
        QVERIFY(!view->isTurning());
    }
};

QTEST_MAIN(TestPageFlipView)
#include "test_page_flip_view.moc"
