/*
 * Checks the arithmetic that maps pages to spreads, and the PageSync object that keeps a flip view
 * in step with the narration, without a window. FakeHost offers the pages, the audio's page and
 * the held page as plain fields. FakeView only records commands, so a test plays the view's part
 * and calls onSpreadChanged itself to report a finished turn. Until that report or the guard
 * timer, a command stays pending and a further page change sends nothing. Timers and deferred
 * signals need the event loop, hence the QTRY waits.
 */
#include "pages/reader/page_sync_logic.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

QJsonObject page(const QString &url, const QString &backup = {})
{
    QJsonObject image;
    // Null and empty differ here: a null address leaves its key out, while "" writes the key with
    // an empty value, which is the case addresses() needs.
    if (!url.isNull())
        image.insert("url", url);
    if (!backup.isNull())
        image.insert("backup_url", backup);
    return QJsonObject{{"image", image}};
}

QString address(int index)
{
    return QStringLiteral("http:") + QStringLiteral("//pics.test/p%1.jpg").arg(index);
}

// Stands for the narration. PageSync writes held through setManualPage, so a test reads it to see
// whether a page is being held; an empty value means the page is free to follow the audio.
struct FakeHost : PageSyncHost
{
    QJsonArray pageList;
    int audioPage = 0;
    std::optional<int> held;
    bool ready = true;

    explicit FakeHost(int count)
    {
        for (int i = 0; i < count; ++i)
            pageList.append(page(address(i)));
    }
    const QJsonArray &pages() const override { return pageList; }
    int audioPageIndex() const override { return audioPage; }
    std::optional<int> manualPage() const override { return held; }
    void setManualPage(std::optional<int> p) override { held = p; }
    bool audioReady() const override { return ready; }
};

// Never answers a command by itself, so a flip stays unconfirmed for as long as a test wants it
// to.
struct FakeView : PageFlipTarget
{
    QStringList commands;
    void nextSpread() override { commands.append("next"); }
    void previousSpread() override { commands.append("previous"); }
    void goToSpread(int spread) override { commands.append(QStringLiteral("go %1").arg(spread)); }
};

// Writes a book's layout as text, one "left,right" pair for each spread, with a dash where the
// page index is negative, meaning that half is blank.
QString spreadsOf(int count)
{
    QStringList spreads;
    for (int s = 0; s < pages::spreadCount(count); ++s) {
        const pages::SpreadPages halves = pages::spreadPages(s, count);
        const auto half = [](int p) { return p < 0 ? QStringLiteral("-") : QString::number(p); };
        spreads.append(half(halves.left) + "," + half(halves.right));
    }
    return spreads.join(' ');
}

} // namespace

// Spreads, flip commands and the reader's turns against the narration's, with a fake view.
class TestPageSyncLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Page 0 stands alone on the right of spread 0 and the rest follow in pairs, so an even count
    // leaves the last right half blank. The last spread is the count divided by two, rounded down:
    // five pages give 2, six give 3.
    void spreads_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("spreads");
        QTest::addColumn<int>("lastSpread");
        // No pages means no spreads at all, yet the last spread is 0 and not -1, so it can still
        // serve as an index to clamp to.
        QTest::newRow("none") << 0 << "" << 0;
        QTest::newRow("one") << 1 << "-,0" << 0;
        QTest::newRow("two") << 2 << "-,0 1,-" << 1;
        QTest::newRow("four") << 4 << "-,0 1,2 3,-" << 2;
        QTest::newRow("five") << 5 << "-,0 1,2 3,4" << 2;
        QTest::newRow("six") << 6 << "-,0 1,2 3,4 5,-" << 3;
    }
    void spreads()
    {
        QFETCH(int, count);
        QFETCH(QString, spreads);
        QFETCH(int, lastSpread);
        QCOMPARE(spreadsOf(count), spreads);
        QCOMPARE(pages::lastSpread(count), lastSpread);
        // Every page lies on the spread it is said to be on, and a spread's first page is its own.
        for (int p = 0; p < count; ++p) {
            const pages::SpreadPages halves = pages::spreadPages(pages::spreadOfPage(p), count);
            QVERIFY(halves.left == p || halves.right == p);
            // For page 4 of five: spread 2, whose first page is 3, which lies on spread 2 again.
            QCOMPARE(pages::spreadOfPage(pages::firstPageOfSpread(pages::spreadOfPage(p), count)),
                     pages::spreadOfPage(p));
        }
    }

    void firstPageClamped()
    {
        // Spread 2 of four pages holds page 3 on the left and nothing on the right.
        QCOMPARE(pages::firstPageOfSpread(2, 4), 3);
        QCOMPARE(pages::firstPageOfSpread(9, 4), 0); // beyond the book: the first page
        QCOMPARE(pages::firstPageOfSpread(0, 0), 0);
    }

    // Only the difference between target and shown counts: 0 sends nothing, 1 or -1 turns a single
    // leaf, and anything further jumps, in either direction.
    void flipCommand_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("shown");
        QTest::addColumn<pages::PageFlipCommand>("command");
        QTest::newRow("same") << 2 << 2 << pages::PageFlipCommand::None;
        QTest::newRow("forward one") << 3 << 2 << pages::PageFlipCommand::Next;
        QTest::newRow("back one") << 1 << 2 << pages::PageFlipCommand::Previous;
        QTest::newRow("forward two") << 4 << 2 << pages::PageFlipCommand::Jump;
        QTest::newRow("back to the cover") << 0 << 3 << pages::PageFlipCommand::Jump;
    }
    void flipCommand()
    {
        QFETCH(int, target);
        QFETCH(int, shown);
        QFETCH(pages::PageFlipCommand, command);
        QCOMPARE(pages::flipCommand(target, shown), command);
    }

    void decodeSize_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("size");
        QTest::newRow("ratio 1") << qreal(1) << QSize(1000, 800);
        QTest::newRow("ratio 2") << qreal(2) << QSize(2000, 1600);
        // The width would be 3000 and is cut to 2400, while the height stays at 3 times 800 =
        // 2400. The result is therefore a bounding size and does not keep the proportions of the
        // input.
        QTest::newRow("ratio 3, width capped") << qreal(3) << QSize(2400, 2400);
    }
    void decodeSize()
    {
        QFETCH(qreal, ratio);
        QFETCH(QSize, size);
        QCOMPARE(pages::pageDecodeSize(QSizeF(1000, 800), ratio), size);
    }

    void addresses()
    {
        const QString a = address(1);
        const QString b = address(2);
        QCOMPARE(pages::pageImageUrl(page(a, b)), a);
        QCOMPARE(pages::pageBackupUrl(page(a, b)), b);
        QCOMPARE(pages::pageImageUrl(page("", b)), b); // the backup loads directly
        // The backup has already taken the primary's place, so there is nothing left to fall back
        // on.
        QCOMPARE(pages::pageBackupUrl(page("", b)), QString());
        QCOMPARE(pages::pageBackupUrl(page(a, a)), QString()); // the same address is not tried twice
        QCOMPARE(pages::pageImageUrl(QJsonObject()), QString());
    }

    void automaticFlipKeepsAutoTurn()
    {
        FakeHost host(8);
        FakeView view;
        PageSync sync(host);
        sync.setView(&view);
        host.audioPage = 1;
        sync.onPageChanged(1);
        QCOMPARE(view.commands, QStringList{"next"});
        // Page 5 lies on spread 3. From spread 1, where the pending turn ends, that is two spreads
        // away, so the later catch-up is a jump and not a "next".
        host.audioPage = 5;
        sync.onPageChanged(5); // still pending: dropped, not queued
        QCOMPARE(view.commands, QStringList{"next"});
        // Matches the pending target, so it counts as the answer to the command and not as a turn
        // by the reader.
        sync.onSpreadChanged(1);
        QVERIFY(sync.autoTurn());
        QVERIFY(!host.held.has_value());
        // The narration moved on meanwhile and may not change page again for a while (a track
        // that went back to its start): the view catches up as soon as the turn settles.
        QCOMPARE(view.commands, (QStringList{"next", "go 3"}));
        QCOMPARE(sync.pendingFlip(), std::optional<int>(3));
        sync.onSpreadChanged(3);
        QVERIFY(!sync.pendingFlip().has_value());
        QCOMPARE(view.commands, (QStringList{"next", "go 3"}));
    }

    void otherSpreadWhilePendingHoldsThePage()
    {
        FakeHost host(8);
        FakeView view;
        PageSync sync(host);
        sync.setView(&view);
        QSignalSpy autoTurn(&sync, &PageSync::autoTurnChanged);
        host.audioPage = 1;
        sync.onPageChanged(1);
        // Spread 1 was asked for and 2 arrives, so the turn is taken as the reader's. The first
        // page of spread 2, page 3, becomes the held one.
        sync.onSpreadChanged(2); // the reader dragged past it
        QVERIFY(!sync.autoTurn());
        QCOMPARE(autoTurn.size(), 1);
        QCOMPARE(host.held.value_or(-1), 3);
        QCOMPARE(sync.currentSpread(), 2);
        // Page 6 lies on spread 3, one past the spread shown, so a view still following the audio
        // would get another "next" here.
        host.audioPage = 6;
        sync.syncFlipbook(); // the narration no longer turns the pages
        QCOMPARE(view.commands, QStringList{"next"});
    }

    void guardClearsAnUnansweredFlip()
    {
        FakeHost host(8);
        FakeView view;
        // A 5 ms guard keeps the test short. No onSpreadChanged follows, so only this timer can
        // clear the pending flip.
        PageSync sync(host, PageSyncOptions{.flipGuardMs = 5, .prefetchDelayMs = 1200, .prefetch = {}});
        sync.setView(&view);
        sync.stepPage(1);
        QCOMPARE(sync.pendingFlip().value_or(-1), 1);
        QTRY_VERIFY(!sync.pendingFlip().has_value());
        sync.stepPage(1);
        // The unanswered flip did not move the current spread from 0, so the second step aims at
        // spread 1 again.
        QCOMPARE(view.commands, (QStringList{"next", "next"}));
    }

    void stepsAndToggle()
    {
        FakeHost host(4);
        FakeView view;
        PageSync sync(host);
        sync.setView(&view);
        sync.stepPage(-1); // on the first spread: nothing
        QVERIFY(view.commands.isEmpty());
        sync.stepPage(1);
        // The spread is the one asked for, as in an automatic flip, but the request came from
        // stepPage, so automatic turning ends and page 1 is held.
        sync.onSpreadChanged(1);
        QVERIFY(!sync.autoTurn());
        QCOMPARE(host.held.value_or(-1), 1);
        // Back on: the page follows the narration and the view catches up with it at once.
        host.audioPage = 3;
        // Page 3 lies on spread 2, one ahead of the spread shown, so catching up takes a "next".
        sync.toggleAutoTurn();
        QVERIFY(sync.autoTurn());
        QVERIFY(!host.held.has_value());
        QCOMPARE(view.commands, (QStringList{"next", "next"}));
        sync.onSpreadChanged(2);
        QVERIFY(sync.autoTurn());
        // Off holds the page shown.
        sync.toggleAutoTurn();
        QCOMPARE(host.held.value_or(-1), 3);
        // A new track drops the hold and gives the turning back to the narration.
        sync.onTrackSwitched();
        QVERIFY(sync.autoTurn());
        QVERIFY(!host.held.has_value());
    }

    void prefetchOnlyTheLastNextPage()
    {
        FakeHost host(8);
        QStringList fetched;
        bool succeed = true;
        PageSyncOptions options;
        options.prefetchDelayMs = 5;
        // The captures refer to locals declared before sync, so they are destroyed after it. The
        // address comes by value, so the coroutine has its own copy.
        options.prefetch = [&](QString url) -> QCoro::Task<bool> {
            fetched.append(url);
            co_return succeed;
        };
        PageSync sync(host, options);
        host.ready = false;
        sync.schedulePagePrefetch(0);
        QVERIFY(!sync.prefetchScheduled()); // the audio goes first
        host.ready = true;
        // The three calls fall within one delay and each replaces the one before, so only the page
        // after 3 is fetched, not pages 2 and 3.
        sync.schedulePagePrefetch(1);
        sync.schedulePagePrefetch(2);
        sync.schedulePagePrefetch(3);
        QTRY_COMPARE(fetched, QStringList{address(4)});
        QCOMPARE(sync.prefetchedPage().value_or(-1), 4);
        sync.schedulePagePrefetch(3); // already fetched
        // Eight pages end at index 7.
        sync.schedulePagePrefetch(7); // no page after the last
        QVERIFY(!sync.prefetchScheduled());
        // A failed fetch lets a later page change try again.
        succeed = false;
        // Asks for page 5. Its failure must also clear the remembered page 4, or prefetchedPage
        // would still hold a value.
        sync.schedulePagePrefetch(4);
        QTRY_COMPARE(fetched.size(), 2);
        QVERIFY(!sync.prefetchedPage().has_value());
    }

    void pictureRaisesTheRevisionOncePerAddress()
    {
        FakeHost host(2);
        PageSync sync(host);
        QSignalSpy revisions(&sync, &PageSync::contentRevisionChanged);
        // Three calls, but only the first counts: the second repeats the address and the third has
        // none.
        sync.notePageImageLoaded(address(0));
        sync.notePageImageLoaded(address(0));
        sync.notePageImageLoaded(QString());
        QCOMPARE(sync.contentRevision(), 0); // after the current frame, not inside it
        QTRY_COMPARE(revisions.size(), 1);
        // A new address raises the count again, from 1 to 2.
        sync.notePageImageLoaded(address(1));
        QTRY_COMPARE(sync.contentRevision(), 2);
    }
};

// No widgets are used, so a core application is enough; it still provides the event loop that the
// timers need.
QTEST_GUILESS_MAIN(TestPageSyncLogic)
#include "test_page_sync_logic.moc"
