#include "widgets/lazy_rows.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr int itemCount = 5000;

// A window scrolling a column: a tall header, then the rows.
struct Window
{
    QScrollArea area;
    QWidget *column = new QWidget;
    LazyRows *rows = nullptr;
    QList<int> made;

    explicit Window(int headerHeight = 0)
    {
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (headerHeight > 0) {
            auto *header = new QLabel(QStringLiteral("header"));
            header->setFixedHeight(headerHeight);
            layout->addWidget(header);
        }
        rows = new LazyRows([this](int index) {
            made << index;
            auto *row = new QLabel(QString::number(index));
            row->setObjectName(QStringLiteral("row"));
            return row;
        });
        layout->addWidget(rows);
        layout->addStretch(1);
        area.setWidgetResizable(true);
        area.setWidget(column);
        area.resize(400, 300);
    }

    void show()
    {
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
    }

    // The indices of the rows that have widgets, read from what they show.
    QList<int> shownIndices() const
    {
        QList<int> indices;
        for (const QLabel *label : rows->findChildren<QLabel *>(QStringLiteral("row")))
            if (!label->isHidden())
                indices << label->text().toInt();
        std::sort(indices.begin(), indices.end());
        return indices;
    }

    // The rows a user sees in the viewport.
    QList<int> seenIndices() const
    {
        QList<int> indices;
        const QRect view = area.viewport()->rect();
        for (int i = 0; i < rows->count(); ++i) {
            const QRect item(rows->mapTo(area.viewport(), rows->itemRect(i).topLeft()),
                             rows->itemRect(i).size());
            if (item.intersects(view))
                indices << i;
        }
        return indices;
    }
};

bool covers(const QList<int> &shown, const QList<int> &seen)
{
    for (int index : seen)
        if (!shown.contains(index))
            return false;
    return !seen.isEmpty();
}

} // namespace

class TestLazyRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    // Rows of one height, with a header above them or without: of 5,000 rows only those in
    // sight and a margin have widgets, wherever the view stands, and each shows its own item.
    void makesOnlyTheRowsInSight_data()
    {
        QTest::addColumn<int>("headerHeight");
        QTest::newRow("rows alone") << 0;
        QTest::newRow("below a header taller than the view") << 500;
    }

    void makesOnlyTheRowsInSight()
    {
        QFETCH(int, headerHeight);
        Window window(headerHeight);
        window.rows->setRowHeight(30);
        window.rows->setSpacing(0, 10);
        window.rows->setCount(itemCount);
        window.show();
        QCOMPARE(window.rows->height(), itemCount * 40 - 10);

        // 300 pixels of view and 300 of margin either side: 900 pixels at 40 a row.
        const int bound = 900 / 40 + 2;
        QVERIFY(window.shownIndices().size() <= bound);
        if (headerHeight == 0)
            QVERIFY(covers(window.shownIndices(), window.seenIndices()));
        else
            QVERIFY(window.seenIndices().isEmpty());

        QScrollBar *bar = window.area.verticalScrollBar();
        for (const int target : {2500, 4999, 10}) {
            bar->setValue(window.rows->mapTo(window.column, window.rows->itemRect(target).topLeft()).y());
            QVERIFY(window.seenIndices().contains(target));
            QVERIFY2(covers(window.shownIndices(), window.seenIndices()),
                     qPrintable(QString::number(target)));
            QVERIFY(window.shownIndices().size() <= bound);
            QVERIFY(window.rows->widgetAt(target));
            QCOMPARE(static_cast<QLabel *>(window.rows->widgetAt(target))->text(), QString::number(target));
        }
        // Made only as rows came into sight: no row was made twice in one stay.
        QVERIFY(window.made.size() < 4 * bound);
    }

    // A grid of two columns whose items are measured: rows are as tall as their tallest cell,
    // each item is measured once at a width however often the view lays out, and scrolling to
    // an item makes it.
    void gridWithMeasuredHeights()
    {
        Window window;
        int measured = 0;
        window.rows->setColumns(2);
        window.rows->setSpacing(8, 8);
        window.rows->setMeasure([&measured](int index, int) {
            ++measured;
            return index % 3 == 0 ? 80 : 40;
        });
        window.rows->setCount(itemCount);
        window.show();

        // Rows 0 (items 0, 1), 1 (2, 3), 2 (4, 5), 3 (6, 7): 80, 80, 40, 80 tall.
        QCOMPARE(window.rows->itemRect(1).top(), 0);
        QCOMPARE(window.rows->itemRect(1).height(), 80);
        QCOMPARE(window.rows->itemRect(2).top(), 88);
        QCOMPARE(window.rows->itemRect(4).top(), 176);
        QCOMPARE(window.rows->itemRect(6).top(), 224);
        QCOMPARE(window.rows->itemRect(3).left(), window.rows->itemRect(1).left());
        QVERIFY(window.rows->itemRect(1).left() > window.rows->itemRect(0).right());

        QVERIFY(measured >= itemCount);
        // A width seen before measures nothing again.
        const int narrow = window.rows->width();
        const auto wider = [&window, narrow] {
            window.area.resize(460, 300);
            QTRY_COMPARE(window.rows->width(), narrow + 60);
            window.area.resize(400, 300);
            QTRY_COMPARE(window.rows->width(), narrow);
        };
        wider();
        const int measuredOnce = measured;
        wider();
        QCOMPARE(measured, measuredOnce);

        window.rows->scrollTo(3001);
        QVERIFY(window.seenIndices().contains(3001));
        QVERIFY(covers(window.shownIndices(), window.seenIndices()));
        QVERIFY(window.shownIndices().size() < 60);
    }

    // The widths kept are those used last, whatever their size: the narrowest, used again just
    // now, is not the one forgotten.
    void keepsTheWidthsUsedLast()
    {
        Window window;
        QList<int> measuredAt;
        window.rows->setMeasure([&measuredAt](int index, int cellWidth) {
            measuredAt << cellWidth;
            return 30 + index % 2;
        });
        window.rows->setCount(itemCount);
        window.show();
        const auto widthOf = [&window](int areaWidth) {
            window.area.resize(areaWidth, 300);
            QTRY_COMPARE(window.rows->width(), window.area.viewport()->width());
        };
        // Five widths, the narrowest first and again before the fifth: the second goes.
        widthOf(300);
        const int narrowest = window.rows->width();
        widthOf(320);
        const int second = window.rows->width();
        for (const int width : {340, 360, 300, 380})
            widthOf(width);
        const qsizetype narrowestBefore = measuredAt.count(narrowest);
        const qsizetype secondBefore = measuredAt.count(second);
        widthOf(300);
        QCOMPARE(measuredAt.count(narrowest), narrowestBefore);
        widthOf(320);
        QVERIFY(measuredAt.count(second) > secondBefore);
    }

    // At a width not seen before only the items in sight are measured at once, the rest in the
    // pauses between events, and the view ends as tall as all its items measured at that width.
    void newWidthMeasuresWhatIsInSightFirst()
    {
        Window window;
        QList<int> measuredAt;
        // Every third item takes two lines below 250 pixels.
        window.rows->setMeasure([&measuredAt](int index, int cellWidth) {
            measuredAt << cellWidth;
            return index % 3 == 0 && cellWidth < 250 ? 60 : 30;
        });
        window.rows->setCount(itemCount);
        window.show();
        QScrollBar *bar = window.area.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCOMPARE(window.rows->height(), itemCount * 30);

        measuredAt.clear();
        window.area.resize(200, 300);
        QTRY_COMPARE(window.rows->width(), window.area.viewport()->width());
        const int narrow = window.rows->width();
        QVERIFY(narrow < 250);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // What the view shows is measured at its width and stands where those heights put it.
        QVERIFY(!window.seenIndices().isEmpty());
        for (const int index : window.seenIndices()) {
            QVERIFY(window.rows->widgetAt(index));
            QCOMPARE(window.rows->itemRect(index).height(), index % 3 == 0 ? 60 : 30);
        }
        QVERIFY2(measuredAt.size() < itemCount / 10, qPrintable(QString::number(measuredAt.size())));
        QTRY_COMPARE(window.rows->height(), (itemCount / 3 + 1) * 60 + (itemCount - itemCount / 3 - 1) * 30);
        QCOMPARE(measuredAt.count(narrow), itemCount);
        QVERIFY(covers(window.shownIndices(), window.seenIndices()));
    }

    // Items whose measuring is slow (long texts wrapped) are not all measured before the first
    // show: what is in sight is, the rest stand at a guess until the view stands still.
    void slowMeasuresAreNotAllTakenAtTheFirstShow()
    {
        Window window;
        QList<int> measured;
        window.rows->setMeasure([&measured](int index, int) {
            measured << index;
            QElapsedTimer spent;
            spent.start();
            while (spent.nsecsElapsed() < 20'000) {
            }
            return index < 1000 ? 20 : 60;
        });
        const int count = 2000;
        window.rows->setCount(count);
        window.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY2(measured.size() < count / 4, qPrintable(QString::number(measured.size())));
        QVERIFY(!window.seenIndices().isEmpty());
        for (const int index : window.seenIndices())
            QCOMPARE(window.rows->itemRect(index).height(), 20);
        QTRY_COMPARE_WITH_TIMEOUT(window.rows->height(), 1000 * 20 + 1000 * 60, 30000);
        QCOMPARE(QSet<int>(measured.begin(), measured.end()).size(), count);
    }

    // A press at the centre of a row on the window reaches that row's item, after scrolling too.
    void clickAtARowsCentreReachesItsItem()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        QList<int> clicked;
        auto *rows = new LazyRows([&clicked](int index) {
            auto *button = new QPushButton(QString::number(index));
            QObject::connect(button, &QPushButton::clicked, [&clicked, index] { clicked << index; });
            return button;
        });
        rows->setColumns(3);
        rows->setCount(itemCount);
        area.setWidget(rows);
        area.resize(420, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        for (const int target : {4, 3700}) {
            rows->scrollTo(target);
            QWidget *row = rows->widgetAt(target);
            QVERIFY(row);
            QVERIFY(testenv::settleLayouts());
            const QPoint centre = row->mapTo(&area, row->rect().center());
            QTest::mouseClick(area.windowHandle(), Qt::LeftButton, {}, centre);
            QTRY_COMPARE(clicked.size(), target == 4 ? 1 : 2);
            QCOMPARE(clicked.last(), target);
            // The row clicked took the focus; scrolled away, it does not pull the view back.
            QVERIFY(rows->shownWidgets().size() < 150);
        }
    }

    // New items below keep the widgets of those shown, and a changed item gets a new one; a new
    // count makes them all anew.
    void keptItemsKeepTheirWidgets()
    {
        Window window;
        window.rows->setRowHeight(30);
        window.rows->setCount(3);
        window.show();
        QWidget *first = window.rows->widgetAt(0);
        QWidget *second = window.rows->widgetAt(1);
        QVERIFY(first && second);
        QSignalSpy shown(window.rows, &LazyRows::shownChanged);
        window.rows->setCountKeeping(5);
        QTRY_COMPARE(window.shownIndices(), (QList<int>{0, 1, 2, 3, 4}));
        QVERIFY(!shown.isEmpty());
        QCOMPARE(window.rows->widgetAt(0), first);
        window.rows->remake(1, 1);
        QCOMPARE(window.rows->widgetAt(0), first);
        QVERIFY(window.rows->widgetAt(1) != second);
        QCOMPARE(window.shownIndices(), (QList<int>{0, 1, 2, 3, 4}));
        window.rows->setCount(1);
        QCOMPARE(window.shownIndices(), (QList<int>{0}));
        QVERIFY(window.rows->widgetAt(0) != first);
    }

    // An item that grew is measured again at once, in sight or far below it: its widget stays,
    // the rows below it move, and the others are not measured again.
    void remeasuredItemKeepsItsWidget()
    {
        Window window;
        int tall = -1;
        QList<int> measured;
        window.rows->setSpacing(0, 10);
        window.rows->setMeasure([&](int index, int) {
            measured << index;
            return index == tall ? 90 : 30;
        });
        window.rows->setCount(itemCount);
        window.show();
        QTRY_VERIFY(window.rows->widgetAt(1));
        QWidget *second = window.rows->widgetAt(1);
        const int thirdTop = window.rows->itemRect(2).top();
        const int farTop = window.rows->itemRect(4000).top();
        measured.clear();
        tall = 1;
        window.rows->remeasure(1, 1);
        QCOMPARE(measured, (QList<int>{1}));
        QCOMPARE(window.rows->widgetAt(1), second);
        QCOMPARE(window.rows->itemRect(1).height(), 90);
        QCOMPARE(second->height(), 90);
        QCOMPARE(window.rows->itemRect(2).top(), thirdTop + 60);

        // Out of sight: its place is known right away, for a scroll to it.
        measured.clear();
        tall = 3000;
        window.rows->remeasure(3000, 3000);
        QCOMPARE(measured, (QList<int>{3000}));
        QCOMPARE(window.rows->itemRect(3000).height(), 90);
        QCOMPARE(window.rows->itemRect(4000).top(), farTop + 120);
    }
};

QTEST_MAIN(TestLazyRows)
#include "test_lazy_rows.moc"
