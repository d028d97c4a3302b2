/*
 * Runs a ReaderPage against a recording HTTP server, a fake audio player and a clock that tests
 * move by hand, and checks what the screen shows, what the player was told and what the server
 * received. A test first registers the server's replies, then opens the page for item 9, then
 * waits for playback or another settled state before touching a control. From there it works in
 * two directions: presses on widgets that must reach the controller and the player, and positions,
 * errors or track ends from the player that must reach the widgets. Gates hold back chosen replies
 * so that the state in between can be checked. The fixture is set up and torn down around each
 * test, while the audio cache directory is shared by them.
 */
#include "pages/reader/reader_page.h"

#include "main.h"
#include "pages/reader/page_flip_view.h"
#include "pages/reader/page_zoom_viewer.h"
#include "pages/reader/picture_stage.h"
#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_panel_logic.h"
#include "pages/reader/reader_side_panel.h"
#include "pages/reader/reader_stage.h"
#include "pages/reader/word_sheet.h"
#include "pages/reader/reader_transport.h"
#include "platform/growing_file.h"
#include "services/api_test_support.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"
#include "support/gate.h"
#include "widgets/elided_label.h"
#include "widgets/overlay_route.h"

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The reader's screen over the controller: header, transport, speed menu, playlist, wave stage.
class TestReaderPage : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    // Lives as long as the test object, so init() points the audio cache at the same directory
    // before each test; it is removed when the object goes.
    QTemporaryDir m_cache;

    // The player created last. The list must not be empty, so call this after a page has made its
    // player, and take a QPointer to the result if the page may be destroyed meanwhile.
    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }

    // An absolute address on the test server, so a reply registered for "/media/a.mp3" answers
    // media("a.mp3").
    QString media(const QString &name) const { return m_fx.server->baseUrl() + "/media/" + name; }

    // Leaves out what is not given: a duration of 0 omits "duration_ms" and an empty url omits the
    // whole "media" object. The reader then meets missing fields, not zeros or empty strings.
    static QJsonObject track(int id, const QString &title, qint64 durationMs, const QString &url)
    {
        QJsonObject track{{"id", id}, {"title", title}};
        if (durationMs > 0)
            track.insert("duration_ms", durationMs);
        if (!url.isEmpty())
            track.insert("media", QJsonObject{{"url", url}});
        return track;
    }

    // The path carries id 9, the id both open() and openInMainWindow() give the page. Call this
    // before either of them, so that the reply is there when the page asks.
    void serve(QJsonObject item)
    {
        m_fx.server->on("GET", "/api/v1/content/items/9", Reply::data(apitest::compact(item)));
    }

    // The title holds a tag so that oneTrackBook() can check that it is shown literally. With
    // `pages` the item gets one picture page, which is enough for the page to choose the picture
    // stage over the wave stage.
    QJsonObject book(QJsonArray tracks, bool pages = true)
    {
        QJsonObject item{{"title", "Hen <i>"}, {"subtitle", "小红母鸡"}, {"media_tracks", tracks}};
        if (pages)
            item.insert("book_pages",
                        QJsonArray{QJsonObject{{"image", QJsonObject{{"url", media("p.png")}}}}});
        return item;
    }

    // The book's pages become `count` pictures, p0.png onwards.
    QJsonObject withPages(QJsonObject item, int count)
    {
        QJsonArray pages;
        for (int i = 0; i < count; ++i)
            pages.append(
                QJsonObject{{"image", QJsonObject{{"url", media(QStringLiteral("p%1.png").arg(i))}}}});
        // Replaces the single page that book() put under the same key.
        item.insert("book_pages", pages);
        return item;
    }

    // The page, shown and loaded, playing its first track.
    std::unique_ptr<ReaderPage> open(int *exits = nullptr)
    {
        // The callback keeps the pointer, so the counter must outlive the page. With a null
        // pointer, leaving the page is simply not counted.
        auto page = std::make_unique<ReaderPage>(
            9, std::nullopt,
            [exits] {
                if (exits)
                    ++*exits;
            },
            std::function<void(bool)>());
        page->resize(1300, 800);
        page->show();
        // Nothing here waits for the load: the page comes back right after show(). Callers can
        // therefore connect to the controller's signals before the first reply is handled, and
        // must call waitPlaying() or wait in some other way before using the transport.
        return page;
    }

    // Presses a control where a user would: at its centre (or at `at` inside it), through the
    // window's own hit-testing, so a widget lying over the control takes the press and the test
    // fails.
    static void press(QWidget *control, QPoint at = {})
    {
        // QVERIFY returns from this helper only. After a failed press the failure is recorded, but
        // the calling test carries on with its next line. A null control also ends here, so
        // callers may pass the result of a search unchecked.
        QVERIFY(control && control->isVisible());
        QWidget *window = control->window();
        // The position is worked out from widget geometry, so pending layouts have to be done
        // first; otherwise the press could aim at a place the control is about to leave.
        QVERIFY(testenv::settleLayouts());
        // A QPoint of (0, 0) is null and stands for the centre, so the exact top left corner
        // cannot be asked for.
        const QPoint inWindow = control->mapTo(window, at.isNull() ? control->rect().center() : at);
        QWidget *hit = window->childAt(inWindow);
        // A child of the control counts as a hit too, such as a label inside a button. Where there
        // is no child widget at the point, `hit` is null, isAncestorOf() gives false and the
        // message says "nothing".
        QVERIFY2(hit == control || control->isAncestorOf(hit),
                 qPrintable(QStringLiteral("the press on %1 lands on %2")
                                .arg(control->accessibleName(),
                                     hit ? QString::fromUtf8(hit->metaObject()->className()) : "nothing")));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    }

    // The reported times in the order the server received them. A request counts as soon as it has
    // arrived, even while a gate still holds its answer, which the two closing tests rely on.
    QList<qint64> listenedDeltas() const
    {
        QList<qint64> deltas;
        for (const RecordedRequest &request : m_fx.server->requestsTo("POST", "/api/v1/study/listen"))
            deltas << QJsonDocument::fromJson(request.body).object().value("delta_ms").toInteger();
        return deltas;
    }

    // The reader alone in a main window that ends the program as the host's does; `quits`
    // counts the ends.
    QPointer<ReaderPage> openInMainWindow(QMainWindow &window, int &quits,
                                          std::chrono::milliseconds reportLimit)
    {
        // With the clock put at a known value, the time heard is just what the test adds: adding
        // 12000 leads to one report of 12000.
        m_fx.fakes.clock->monotonic = 0;
        const std::function<void()> quit = [&quits] { ++quits; };
        // Set up before the window is shown. `reportLimit` bounds how long the end waits for
        // reports that the server has not answered.
        quitWhenClosed(window, quit, reportLimit);
        // setCentralWidget() passes ownership to the window. The QPointer returned to the test
        // turns null when the page is destroyed, which is how the tests see that it has gone.
        auto *page = new ReaderPage(9, std::nullopt, {}, {});
        window.setCentralWidget(page);
        window.resize(1300, 800);
        window.show();
        return page;
    }

    // Picture paths in order of arrival, with repeats kept, so comparing with an exact list also
    // shows that no picture was asked for twice.
    QStringList pictureRequests() const
    {
        QStringList paths;
        for (const RecordedRequest &request : m_fx.server->requests())
            if (request.path.endsWith(".png"))
                paths << request.path;
        return paths;
    }

    // Waits for two things in turn: the controller playing with its audio loaded, then a transport
    // with real geometry. A timeout leaves this helper only, so the caller still runs on after the
    // recorded failure.
    static void waitPlaying(ReaderPage &page)
    {
        QTRY_VERIFY(page.controller().playing() && !page.controller().audioLoading());
        // The screen is laid out on a later turn of the event loop; a click before lands nowhere.
        QTRY_VERIFY(page.transport() && page.transport()->seekBar()->width() > 100 &&
                    !page.transport()->speedAction()->rect().isEmpty());
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    // Runs before each test function and each data row. The server has to exist before replies are
    // registered on it, and the cache directory is set before a page can load audio. The listening
    // reply is a default that a test may replace, for example with a gated one.
    void init()
    {
        m_fx.setUp();
        trackAudioCache().setDirectory(m_cache.path());
        m_fx.signIn();
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
    }
    // A page destroyed at the end of a test can leave a listening report under way. It is waited
    // for here, because tearDown() takes down the fixture that the report still talks to.
    void cleanup()
    {
        QTRY_VERIFY(listeningReports().settled().isFinished());
        m_fx.tearDown();
    }

    // One track from load to leaving: the loading state, the labels, the controls that a single
    // track disables, the play mode, pausing and the way back.
    void oneTrackBook()
    {
        serve(book({track(5, "Hen <i> · 原声", 2000, media("a.mp3"))}));
        int exits = 0;
        auto page = open(&exits);
        // While the audio loads the play control spins and the bar cannot be dragged.
        QList<std::pair<bool, bool>> whileLoading;
        // Two connections, one inside the other, because the transport does not exist yet when
        // open() returns; the handler that reads it is attached on a change of load state. Further
        // changes would attach it again, which does not matter since only the first recorded pair
        // is compared.
        connect(&page->controller(), &ReaderController::loadStateChanged, this, [&] {
            connect(&page->controller(), &ReaderController::audioStateChanged, this, [&] {
                if (page->controller().audioLoading())
                    whileLoading.append({page->transport()->playAction()->isSpinning(),
                                         page->transport()->seekBar()->isEnabled()});
            });
        });
        waitPlaying(*page);
        QVERIFY(!whileLoading.isEmpty());
        QCOMPARE(whileLoading.first(), std::make_pair(true, false));

        QCOMPARE(page->titleLabel()->fullText(), "Hen <i>");
        QCOMPARE(page->titleLabel()->textFormat(), Qt::PlainText);
        // The subtitle joins the item's subtitle and the track's title with " · ". The track's
        // title contains that separator itself, hence three parts.
        QCOMPARE(page->subtitleLabel()->fullText(), "小红母鸡 · Hen <i> · 原声");
        // The item has a picture page, so there is no wave stage and the frame uses the paper
        // backdrop; waveStageForAudioAlone() covers the opposite case.
        QVERIFY(!page->waveStage());
        QCOMPARE(page->stageFrame()->backdrop(), ReaderStageFrame::Backdrop::Paper);

        ReaderTransport *transport = page->transport();
        QVERIFY(!transport->playAction()->isSpinning());
        QVERIFY(transport->seekBar()->isEnabled());
        QVERIFY(!transport->playlistAction());
        QVERIFY(!transport->previousAction()->isEnabled());
        QVERIFY(!transport->nextAction()->isEnabled());
        // A disabled button ignores the click, so the index stays at 0 rather than wrapping round
        // to the same track.
        QTest::mouseClick(transport->nextAction(), Qt::LeftButton);
        QCOMPARE(page->controller().trackIndex(), 0);
        QCOMPARE(transport->durationLabel()->text(), "0:02");

        QCOMPARE(transport->modeAction()->accessibleName(), "列表循环");
        QTest::mouseClick(transport->modeAction(), Qt::LeftButton);
        QCOMPARE(transport->modeAction()->accessibleName(), "单曲循环");
        QCOMPARE(page->controller().playbackMode(), reader::PlaybackMode::TrackLoop);

        QCOMPARE(transport->playAction()->accessibleName(), "暂停");
        QTest::mouseClick(transport->playAction(), Qt::LeftButton);
        QCOMPARE(player().state(), AudioPlayer::State::Paused);
        QCOMPARE(transport->playAction()->accessibleName(), "播放");

        player().emitPosition(1500);
        // Seconds are cut off, not rounded: 1500 ms shows as 0:01. The label follows the player's
        // position while paused too.
        QCOMPARE(transport->positionLabel()->text(), "0:01");

        QToolButton *back = nullptr;
        for (QToolButton *button : page->findChildren<QToolButton *>())
            if (button->accessibleName() == "返回")
                back = button;
        QVERIFY(back);
        back->click();
        QTRY_COMPARE(exits, 1);
    }

    // Stepping back from index 0 goes to the last track, index 1, and stepping forward from there
    // returns to 0.
    void stepsWrapRoundTwoTracks()
    {
        serve(book({track(5, "One", 2000, media("a.mp3")), track(6, "", 3000, media("b.mp3"))}));
        auto page = open();
        waitPlaying(*page);
        ReaderTransport *transport = page->transport();
        QVERIFY(transport->playlistAction());
        QVERIFY(transport->previousAction()->isEnabled());
        QTest::mouseClick(transport->previousAction(), Qt::LeftButton);
        QTRY_COMPARE(page->controller().trackIndex(), 1);
        // The second track has an empty title, so the subtitle is the item's alone, with no
        // separator left hanging.
        QCOMPARE(page->subtitleLabel()->fullText(), "小红母鸡");
        waitPlaying(*page);
        QCOMPARE(transport->durationLabel()->text(), "0:03");
        QTest::mouseClick(transport->nextAction(), Qt::LeftButton);
        QTRY_COMPARE(page->controller().trackIndex(), 0);
        QTRY_COMPARE(page->subtitleLabel()->fullText(), "小红母鸡 · One");
    }

    // A title of spaces counts as missing: the second track is listed as "音频 2", named by its
    // place counted from 1. Its 61500 ms show as 1:01, again with the fraction cut off.
    void playlistSwitchesTracks()
    {
        serve(book({track(5, "One", 2000, media("a.mp3")), track(6, "  ", 61500, media("b.mp3"))}));
        auto page = open();
        waitPlaying(*page);
        QTest::mouseClick(page->transport()->playlistAction(), Qt::LeftButton);
        OverlayRoute *sheet = nullptr;
        // The sheet is looked for in the page's window, not among the page's own children, and
        // polled for because it need not be there when the click returns.
        QTRY_VERIFY((sheet = page->window()->findChild<ModalBottomSheet *>()) && sheet->isVisible());
        QStringList texts;
        for (QLabel *label : sheet->findChildren<QLabel *>())
            texts << label->text();
        // Checks that each text is present somewhere in the sheet, without regard to order or row.
        for (const char *text : {"播放列表", "Hen <i> · 2 个音频", "▶", "2", "One", "音频 2", "0:02", "1:01"})
            QVERIFY2(texts.contains(text), qPrintable(text));
        QAbstractButton *second = nullptr;
        for (QAbstractButton *row : sheet->findChildren<QAbstractButton *>())
            if (row->accessibleName() == "音频 2")
                second = row;
        QVERIFY(second);
        // The spy is in place before the click, so a close that happens during the click is
        // counted as well.
        QSignalSpy closed(sheet, &OverlayRoute::closed);
        second->click();
        QTRY_COMPARE(closed.size(), 1);
        QTRY_COMPARE(page->controller().trackIndex(), 1);
        // Compares the address behind the player's source, not the source itself, which need not
        // be the remote address.
        QTRY_COMPARE(GrowingFile::originOf(player().source()), QUrl(media("b.mp3")));
    }

    // Dragging changes the bar and the label only; the player gets a single seek, on release.
    void seekBarPreviewsUntilRelease()
    {
        serve(book({track(5, "One", 100000, media("a.mp3"))}));
        auto page = open();
        waitPlaying(*page);
        SeekBar *bar = page->transport()->seekBar();
        QLabel *position = page->transport()->positionLabel();
        player().emitPosition(10000);
        QCOMPARE(position->text(), "0:10");
        const int y = bar->height() / 2;
        // Seeks made while loading may already be in the list, so the test compares against this
        // count rather than against zero.
        const int seeksBefore = int(player().calls.count("seek"));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, y));
        QTest::mouseMove(bar, QPoint(bar->width() * 3 / 4, y));
        // Three quarters of 100000 ms is about 75 seconds, so the label reads 1:15 or close to it.
        // The exact second depends on how the bar maps pixels to time, so the test fixes the
        // minute here and allows 70000 to 80000 ms for the final position.
        QVERIFY(position->text().startsWith("1:"));
        const QString dragged = position->text();
        // The narration goes on under the held bar: the thumb stays where the hand put it.
        const int held = bar->sliderPosition();
        player().emitPosition(11000);
        QCOMPARE(bar->sliderPosition(), held);
        QCOMPARE(position->text(), dragged);
        QCOMPARE(int(player().calls.count("seek")), seeksBefore);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, y));
        QCOMPARE(int(player().calls.count("seek")), seeksBefore + 1);
        QVERIFY(player().position() > 70000 && player().position() < 80000);
        // The label does not jump back to the narration's 0:11 on release; it stays at the place
        // that was let go.
        QCOMPARE(position->text(), dragged);
    }

    // Two ways to have nothing to seek in: a track without media or duration, and one whose
    // duration is known but whose audio does not load. The second shows that a duration alone does
    // not enable the bar.
    void seekBarNeedsADuration_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("no media, no duration") << QString();
        // Given without the server's base address, unlike the addresses that media() builds.
        QTest::newRow("failed audio") << QString("media/a.mp3");
    }
    void seekBarNeedsADuration()
    {
        QFETCH(QString, url);
        serve(book({track(5, "One", url.isEmpty() ? 0 : 5000, url)}));
        auto page = open();
        // waitPlaying() would not do here, since the first row has no media to play.
        // audioSettled() becomes true without playback as well.
        QTRY_VERIFY(page->transport() && page->controller().audioSettled());
        ReaderTransport *transport = page->transport();
        QVERIFY(!transport->seekBar()->isEnabled());
        QCOMPARE(transport->seekBar()->sliderPosition(), 0);
        if (url.isEmpty())
            QCOMPARE(transport->durationLabel()->text(), "0:00");
        QTest::mousePress(transport->seekBar(), Qt::LeftButton, {}, transport->seekBar()->rect().center());
        QCOMPARE(transport->seekBar()->sliderPosition(), 0);
        // The press on the disabled bar started no preview, so the controller holds no preview
        // position.
        QVERIFY(!page->controller().previewMs());
    }

    // Choosing a speed must reach the controller, the player, the control's name and its tooltip,
    // and the menu must mark that choice when it opens again.
    void speedMenuChoosesAndMarks()
    {
        serve(book({track(5, "One", 2000, media("a.mp3"))}));
        auto page = open();
        waitPlaying(*page);
        TransportAction *speed = page->transport()->speedAction();
        QCOMPARE(speed->accessibleName(), "切换倍速，当前 1.0 倍");
        QTest::mouseClick(speed, Qt::LeftButton);
        QTRY_VERIFY(page->transport()->speedMenu() && page->transport()->speedMenu()->isVisible());
        QStringList entries;
        QPushButton *choice = nullptr;
        for (QPushButton *entry : page->transport()->speedMenu()->findChildren<QPushButton *>()) {
            entries << entry->text();
            if (entry->text() == "1.25×")
                choice = entry;
        }
        // Fastest first. The controller's rate index follows the same order from 0, so 1.25× is
        // index 2.
        QCOMPARE(entries, QStringList({"2.0×", "1.5×", "1.25×", "1.0×", "0.75×", "0.5×"}));
        choice->click();
        QTRY_VERIFY(!page->transport()->speedMenu());
        QCOMPARE(page->controller().rateIndex(), 2);
        QCOMPARE(player().rate(), 1.25);
        QCOMPARE(speed->accessibleName(), "切换倍速，当前 1.25 倍");
        QVERIFY(speed->toolTip().contains("切换倍速，当前 1.25 倍"));

        QTest::mouseClick(speed, Qt::LeftButton);
        // The first menu has gone, and its buttons with it, so the entries are looked up afresh in
        // the new one.
        QTRY_VERIFY(page->transport()->speedMenu());
        QStringList marked;
        for (QPushButton *entry : page->transport()->speedMenu()->findChildren<QPushButton *>())
            if (entry->isChecked())
                marked << entry->text();
        QCOMPARE(marked, QStringList{"1.25×"});
        // A second tap on the control closes the menu and does not open it again.
        QTest::mouseClick(speed, Qt::LeftButton);
        QTRY_VERIFY(!page->transport()->speedMenu());
        // One more turn of the event loop, so that a reopening queued by the same click would show
        // up in the check below.
        QCoreApplication::processEvents();
        QVERIFY(!page->transport()->speedMenu());
    }

    // An item without "book_pages" gets the wave stage. Its title is the item's, else the track's,
    // else the fixed "音频课程".
    void waveStageForAudioAlone_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("title");
        QTest::newRow("item title") << QJsonObject{{"title", "Songs"}} << "Songs";
        QTest::newRow("track title") << QJsonObject{} << "One";
        // "untitled" is a mark for the test itself: it makes the test remove the track's title
        // too, leaving neither source for a name.
        QTest::newRow("neither") << QJsonObject{{"untitled", true}} << "音频课程";
    }
    void waveStageForAudioAlone()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, title);
        QJsonObject first = track(5, "One", 2000, media("a.mp3"));
        if (item.contains("untitled"))
            first.remove("title");
        item.insert("media_tracks", QJsonArray{first});
        serve(item);
        auto page = open();
        QStringList loadingStatus;
        // Nested for the same reason as in oneTrackBook(): the stage exists only after the load
        // has moved on, and the brief loading state has to be caught from the signal.
        connect(&page->controller(), &ReaderController::loadStateChanged, this, [&] {
            connect(&page->controller(), &ReaderController::audioStateChanged, this, [&] {
                if (page->controller().audioLoading() && page->waveStage())
                    loadingStatus << (page->waveStage()->marquee() ? "marquee"
                                                                   : page->waveStage()->statusText());
            });
        });
        waitPlaying(*page);
        // value(0) gives an empty string if nothing was recorded, so a missed loading state fails
        // the comparison instead of reading past the end of the list.
        QCOMPARE(loadingStatus.value(0), "marquee");
        AudioWaveStage *stage = page->waveStage();
        QVERIFY(stage);
        QCOMPARE(page->stageFrame()->backdrop(), ReaderStageFrame::Backdrop::Gradient);
        QCOMPARE(stage->title(), title);
        QVERIFY(!stage->marquee());
        QCOMPARE(stage->statusText(), "播放中 · 音频波形");
        QVERIFY(stage->isWaving());
        QTest::mouseClick(page->transport()->playAction(), Qt::LeftButton);
        QCOMPARE(stage->statusText(), "已暂停 · 音频波形");
        QVERIFY(!stage->isWaving());
    }

    // The spreads follow the narration until the reader turns a page; the zoom viewer leaves the
    // narration alone.
    void pictureStageFollowsTheNarration()
    {
        serve(withPages(book({track(5, "Hen", 8000, media("a.mp3"))}), 5));
        auto page = open();
        waitPlaying(*page);
        PictureStage *stage = page->pictureStage();
        QVERIFY(stage);
        // The button names what a press would do, not the present state: "停止自动翻页" means that
        // automatic turning is on.
        QCOMPARE(stage->autoTurnButton()->text(), "停止自动翻页");
        player().emitPosition(2000); // page 1 of 5
        // An even share of 8000 ms over five pages is 1600 ms each, so 2000 ms falls on page 1,
        // counted from 0. Page 0 stands alone on spread 0, pages 1 and 2 share spread 1, and pages
        // 3 and 4 share spread 2.
        QTRY_COMPARE(stage->flipView()->currentSpread(), 1);
        QVERIFY(stage->sync().autoTurn());

        stage->nextButton()->click();
        QTRY_COMPARE(stage->flipView()->currentSpread(), 2);
        QCOMPARE(stage->autoTurnButton()->text(), "自动翻页");
        // Turning by hand to spread 2 records that spread's first page, 3, and switches automatic
        // turning off, as the label above shows.
        QCOMPARE(page->controller().manualPage().value_or(-1), 3);
        player().emitPosition(7000); // the narration no longer turns the pages
        QVERIFY(!stage->flipView()->isTurning());

        // A copy of the calls so far. Opening and closing the zoom viewer must add none, neither a
        // pause nor a seek.
        const QStringList calls = player().calls;
        stage->openPageZoom(3);
        QTRY_VERIFY(stage->zoomRoute());
        auto *viewer = stage->zoomRoute()->findChild<PageZoomViewer *>();
        QVERIFY(viewer);
        // openPageZoom() counts from 0 and the counter shown counts from 1, so page 3 reads "4 /
        // 5".
        QCOMPARE(viewer->counterText(), "4 / 5");
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!stage->zoomRoute());
        QCOMPARE(player().calls, calls);
        QVERIFY(page->controller().playing());
        // Five pages have the indices 0 to 4, so 5 is the first one refused, and no route opens.
        stage->openPageZoom(5); // outside the book
        QVERIFY(!stage->zoomRoute());
    }

    // Each finished preparation, not only the first, fetches the page after the current one ahead.
    void trackSwitchPrefetchesTheNextPage()
    {
        serve(withPages(book({track(5, "One", 8000, media("a.mp3")), track(6, "Two", 8000, media("b.mp3"))}),
                        5));
        auto page = open();
        waitPlaying(*page);
        PageSync &sync = page->pictureStage()->sync();
        player().emitPosition(2000); // page 1 of 5: page 2 is fetched ahead
        QTRY_VERIFY(sync.prefetchScheduled());
        // Waits for the first prefetch to be over. Otherwise the flag seen after the switch could
        // be left from the first track.
        QTRY_VERIFY(!sync.prefetchScheduled());

        testenv::waitTask(page->controller().switchTrack(1));
        QTRY_VERIFY(page->controller().audioReady());
        // The new track starts at page 0, so what is now scheduled is the fetch for the page after
        // it.
        QCOMPARE(page->controller().currentPageIndex(), 0);
        QVERIFY(sync.prefetchScheduled());
    }

    // Every control of the transport and the stage answers a press of the pointer.
    void everyControlAnswersThePointer()
    {
        serve(withPages(
            book({track(5, "One", 100000, media("a.mp3")), track(6, "Two", 3000, media("b.mp3"))}), 5));
        auto page = open();
        waitPlaying(*page);
        ReaderController &reader = page->controller();
        ReaderTransport *transport = page->transport();

        // One press goes from list loop to track loop, and the mode stays so for the rest of the
        // test. The next and previous controls still change tracks in that mode.
        press(transport->modeAction());
        QCOMPARE(reader.playbackMode(), reader::PlaybackMode::TrackLoop);
        press(transport->playAction());
        QCOMPARE(player().state(), AudioPlayer::State::Paused);
        QCOMPARE(transport->playAction()->accessibleName(), "播放");
        press(transport->playAction());
        QTRY_COMPARE(player().state(), AudioPlayer::State::Playing);
        QCOMPARE(transport->playAction()->accessibleName(), "暂停");

        SeekBar *bar = transport->seekBar();
        // A plain click, with no drag, moves the position to the place pressed: three quarters of
        // 100000 ms, within the tolerance checked below.
        press(bar, QPoint(bar->width() * 3 / 4, bar->height() / 2));
        QVERIFY(player().position() > 70000 && player().position() < 80000);

        press(transport->nextAction());
        QTRY_COMPARE(reader.trackIndex(), 1);
        waitPlaying(*page);
        press(transport->previousAction());
        QTRY_COMPARE(reader.trackIndex(), 0);
        waitPlaying(*page);

        press(transport->speedAction());
        QTRY_VERIFY(transport->speedMenu() && transport->speedMenu()->isVisible());
        QPushButton *choice = nullptr;
        for (QPushButton *entry : transport->speedMenu()->findChildren<QPushButton *>())
            if (entry->text() == "1.5×")
                choice = entry;
        press(choice);
        QTRY_VERIFY(!transport->speedMenu());
        QCOMPARE(player().rate(), 1.5);

        press(transport->playlistAction());
        OverlayRoute *sheet = nullptr;
        QTRY_VERIFY((sheet = page->window()->findChild<ModalBottomSheet *>()) && sheet->isVisible());
        QAbstractButton *second = nullptr;
        for (QAbstractButton *row : sheet->findChildren<QAbstractButton *>())
            if (row->accessibleName() == "Two")
                second = row;
        // The row must have been laid out before the press, which needs a real centre to aim at.
        QTRY_VERIFY(second && !second->rect().isEmpty());
        press(second);
        QTRY_COMPARE(reader.trackIndex(), 1);
        waitPlaying(*page);

        // The new track starts on the first page: the stage went back with it.
        PictureStage *stage = page->pictureStage();
        // Waits for the turn back to finish as well, so that the next press starts from a stage at
        // rest.
        QTRY_VERIFY(stage->flipView()->currentSpread() == 0 && !stage->flipView()->isTurning());
        press(stage->nextButton());
        QTRY_COMPARE(stage->flipView()->currentSpread(), 1);
        // Turning a page by hand switched automatic turning off, so the button now offers to start
        // it; pressing it below brings it back.
        QCOMPARE(stage->autoTurnButton()->text(), "自动翻页");
        press(stage->previousButton());
        QTRY_COMPARE(stage->flipView()->currentSpread(), 0);
        press(stage->autoTurnButton());
        QCOMPARE(stage->autoTurnButton()->text(), "停止自动翻页");
        QVERIFY(stage->sync().autoTurn());
    }

    // The active cue's loop and read-aloud buttons answer the pointer; the loop holds the
    // narration on its cue through each restart.
    void cueButtonsAnswerThePointer()
    {
        // Two cues with a gap between them. Position 1200 lies inside the second (1000 to 1900),
        // which has index 1 in the panel and id 2.
        const QJsonArray cues{QJsonObject{{"id", 1}, {"start_ms", 0}, {"end_ms", 900}},
                              QJsonObject{{"id", 2}, {"start_ms", 1000}, {"end_ms", 1900}}};
        QJsonObject t = track(5, "原声", 4000, media("a.mp3"));
        t.insert("subtitles", QJsonArray{QJsonObject{{"cues", cues}}});
        serve(book({t}));
        auto page = open();
        waitPlaying(*page);
        player().emitPosition(1200);
        CueEntry *active = page->sidePanel()->cueEntries().at(1);
        QTRY_VERIFY(active->loopButton()->isVisible() && !active->loopButton()->rect().isEmpty());
        press(active->loopButton());
        QTRY_COMPARE(page->controller().sentenceLoopCueId(), std::optional<qint64>(2));
        // Starting the loop also moves the narration from 1200 back to the cue's start at 1000.
        QCOMPARE(page->controller().positionMs(), 1000);
        player().emitPosition(1950); // past the cue's end: back to its start
        QTRY_COMPARE(player().position(), 1000);
        QVERIFY(page->controller().playing());

        // Moves off the start again, so that the jump back to 1000 below can only come from the
        // read-aloud button.
        player().emitPosition(1300);
        QTRY_VERIFY(active->speakButton()->isVisible());
        press(active->speakButton()); // reads the cue from its start, without the loop
        QTRY_VERIFY(!page->controller().sentenceLoopCueId());
        QCOMPARE(player().position(), 1000);
    }

    // A track whose audio fails: the control keeps "播放" with the retry glyph, nothing is
    // reported as listened, and the first press tries the track again.
    void failedAudioOffersToPlay()
    {
        serve(book({track(5, "One", 9000, media("a.mp3"))}));
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
        auto page = open();
        waitPlaying(*page);
        *m_fx.fakes.clock->monotonic += 120;
        // The pipeline reports the failure and still says that it plays.
        Q_EMIT player().errorOccurred("Not Found");
        TransportAction *play = page->transport()->playAction();
        QCOMPARE(play->accessibleName(), "播放");
        *m_fx.fakes.clock->monotonic += 30000;
        // The 120 ms before the failure and the 30000 ms after it must both stay unreported, so
        // the flush finds nothing to send.
        testenv::waitTask(page->controller().flushListen());
        QCOMPARE(m_fx.server->requestsTo("POST", "/api/v1/study/listen").size(), 0);

        // Forgets the calls made while opening, so the list compared below is the retry alone:
        // stop, set the source anew, play.
        player().calls.clear();
        press(play);
        QTRY_COMPARE(player().calls, (QStringList{"stop", "source", "play"}));
        waitPlaying(*page);
        QCOMPARE(play->accessibleName(), "暂停");
    }

    // The window closed during narration: the narration stops at once, the time heard since the
    // last report still reaches the server, and the program ends once the server has answered.
    void closingTheWindowSendsTheLastReport()
    {
        testenv::Gate answer;
        m_fx.server->on("POST", "/api/v1/study/listen", answer.holding(Reply::data("null")));
        serve(book({track(5, "One", 60000, media("a.mp3"))}));
        QMainWindow window;
        int quits = 0;
        // Far beyond the test's waits: the end comes with the answer, not with the limit.
        const QPointer<ReaderPage> page = openInMainWindow(window, quits, std::chrono::hours(1));
        waitPlaying(*page);
        // Held as a QPointer because the player goes with the page. Calling player() after the
        // close could hand out a destroyed object.
        const QPointer<FakeAudioPlayer> narration = &player();
        *m_fx.fakes.clock->monotonic += 12000;
        // The counter rises when a report has been answered, not when it is sent, so the value is
        // taken before the close and compared after the gate opens.
        const qint64 counted = api().listenCounter();

        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        // Page and player are gone while the answer is still held back: the report does not depend
        // on either to finish.
        QTRY_VERIFY(!page && !narration);
        QTRY_COMPARE(listenedDeltas(), QList<qint64>{12000});
        const QJsonObject report =
            QJsonDocument::fromJson(m_fx.server->requestsTo("POST", "/api/v1/study/listen").first().body)
                .object();
        QCOMPARE(report.value("content_item_id").toInteger(), 9);
        QCOMPARE(report.value("media_track_id").toInteger(), 5);
        // The server has the report but has not answered it, so the program must not have ended
        // yet.
        QCOMPARE(quits, 0);

        answer.open();
        QTRY_COMPARE(quits, 1);
        QCOMPARE(api().listenCounter(), counted + 1);
        // Still the one report: neither the page's destruction nor the late answer caused a
        // second.
        QCOMPARE(listenedDeltas(), QList<qint64>{12000});
    }

    // A server that never answers holds the end only up to the limit. What had not been answered
    // then is dropped: a report still waiting for its turn never goes out, even once the server
    // answers the one before it.
    void unansweredReportsEndAtTheLimit()
    {
        testenv::Gate answer;
        m_fx.server->on("POST", "/api/v1/study/listen", answer.holding(Reply::data("null")));
        serve(book({track(5, "One", 60000, media("a.mp3")), track(6, "Two", 60000, media("b.mp3"))}));
        QMainWindow window;
        int quits = 0;
        // A limit short enough to run out while the gate stays shut, so the end has to come from
        // the limit.
        const QPointer<ReaderPage> page = openInMainWindow(window, quits, std::chrono::milliseconds(100));
        waitPlaying(*page);
        *m_fx.fakes.clock->monotonic += 7000;
        // The next track waits for the report of what was heard of this one.
        press(page->transport()->nextAction());
        // The 7000 ms of the first track are with the server, unanswered. The 5000 ms added next
        // belong to a later report that has to queue behind it.
        QTRY_COMPARE(listenedDeltas(), QList<qint64>{7000});
        *m_fx.fakes.clock->monotonic += 5000;
        const qint64 counted = api().listenCounter();

        QVERIFY(window.close());
        QTRY_COMPARE(quits, 1);
        QVERIFY(!page);
        // Ending at the limit does not count the held report as answered.
        QCOMPARE(api().listenCounter(), counted);

        answer.open();
        QTRY_VERIFY(listeningReports().settled().isFinished());
        // Opening the gate completes the first report only: the counter rises by one, and the 5000
        // ms never appear among the requests.
        QCOMPARE(api().listenCounter(), counted + 1);
        QCOMPARE(listenedDeltas(), QList<qint64>{7000});
        QCOMPARE(quits, 1);
    }

    // A track that starts again takes the pages back with the narration; what follows a finished
    // track leaves automatic turning as the reader set it.
    void restartedTrackTakesThePagesBack()
    {
        serve(withPages(book({track(5, "Hen", 8000, media("a.mp3"))}), 5));
        auto page = open();
        waitPlaying(*page);
        PictureStage *stage = page->pictureStage();
        player().emitPosition(7000); // page 4 of 5: the last spread
        QTRY_COMPARE(stage->flipView()->currentSpread(), 2);
        QTRY_VERIFY(!stage->flipView()->isTurning());

        player().finish(); // one track in list loop: it plays again from its start
        // "source" is counted to tell a restart from plain playing on: once for the opening, a
        // second time for the repeat.
        QTRY_COMPARE(player().calls.count("source"), 2);
        QTRY_COMPARE(stage->flipView()->currentSpread(), 0);
        QVERIFY(stage->sync().autoTurn());
        waitPlaying(*page);

        press(stage->autoTurnButton());
        // With automatic turning switched off by hand, the second restart below must reload the
        // audio without switching it on again.
        QVERIFY(!stage->sync().autoTurn());
        player().emitPosition(7000);
        player().finish();
        QTRY_COMPARE(player().calls.count("source"), 3);
        waitPlaying(*page);
        QVERIFY(!stage->sync().autoTurn());
        QCOMPARE(stage->autoTurnButton()->text(), "自动翻页");
    }

    // The narration goes first: no page picture is asked for before the track's audio has
    // answered; then the pictures of the spread shown, and one page ahead a little later.
    void picturesWaitForTheNarration()
    {
        // Holds back the audio's reply, which stretches the moment between asking for the
        // narration and getting it long enough to look at the picture requests.
        testenv::Gate gate;
        Reply mp3;
        // Filler bytes are enough, since the player is a fake and does not decode them.
        mp3.body = QByteArray(4000, 'm');
        mp3.contentType = "audio/mpeg";
        m_fx.server->on("GET", "/media/a.mp3", gate.holding(mp3));
        serve(withPages(book({track(5, "Hen", 8000, media("a.mp3"))}), 5));
        auto page = open();
        QTRY_COMPARE(m_fx.server->requestsTo("GET", "/media/a.mp3").size(), 1);
        // Ready and settled are different states: the controller is ready and the stage exists
        // while the audio's answer is still outstanding.
        QTRY_VERIFY(page->controller().audioReady() && page->pictureStage());
        // A turn of the event loop gives a wrongly early picture request the chance to go out
        // before the list is checked.
        QCoreApplication::processEvents();
        QVERIFY(!page->controller().audioSettled());
        QCOMPARE(pictureRequests(), QStringList());

        gate.open();
        QTRY_VERIFY(page->controller().audioSettled());
        // The first spread shows page 0 alone, so a single picture is due at first; p1.png follows
        // as the page fetched ahead.
        QTRY_COMPARE(pictureRequests(), QStringList{"/media/p0.png"});
        // The page after the one shown, fetched ahead once the page has settled for a while.
        QTRY_COMPARE(pictureRequests(), (QStringList{"/media/p0.png", "/media/p1.png"}));
    }

    void failedLoadOffersTheWayBack()
    {
        m_fx.server->on("GET", "/api/v1/content/items/9", Reply::error(404, "内容不存在"));
        int exits = 0;
        auto page = open(&exits);
        QLabel *message = nullptr;
        // The search is a lambda called on the spot, so that each poll looks through the page's
        // labels again; the message appears only after the server's error has been handled.
        QTRY_VERIFY((message = [&]() -> QLabel * {
            for (QLabel *label : page->findChildren<QLabel *>())
                if (label->text() == "内容不存在" && label->isVisible())
                    return label;
            return nullptr;
        }()));
        // A failed load leaves the page without a transport, which is why waitPlaying() tests the
        // pointer before using it.
        QVERIFY(!page->transport());
        for (QPushButton *button : page->findChildren<QPushButton *>())
            if (button->text() == "返回首页")
                button->click();
        QTRY_COMPARE(exits, 1);
    }

    // A tapped word opens its sheet; saving it marks it in every cue and lists it under 生词;
    // its note comes back when the sheet opens again.
    void wordSavedFromTheSheet()
    {
        const QJsonObject hen{{"id", 7}, {"text", "hen"}, {"normalized_word", "hen"}};
        const QJsonArray cues{
            QJsonObject{{"id", 1}, {"start_ms", 0}, {"end_ms", 900}, {"words", QJsonArray{hen}}},
            QJsonObject{{"id", 2}, {"start_ms", 1000}, {"end_ms", 1900}, {"words", QJsonArray{hen}}}};
        QJsonObject t = track(5, "原声", 2000, media("a.mp3"));
        t.insert("subtitles", QJsonArray{QJsonObject{{"cues", cues}}});
        QJsonObject item = book({t});
        // The item carries the entry for "hen" itself, unlike
        // savedWordCardShowsALookedUpMeaning(), where the dictionary is empty and the meaning
        // comes from its own request.
        item.insert("dictionary", QJsonObject{{"hen", QJsonObject{{"id", 40}, {"word", "hen"}}}});
        serve(item);
        // The wordbook belongs to this book through content item 9. Its id, 31, appears again in
        // the path that takes the saved word, while the favourite is set under the word's own id,
        // 7.
        m_fx.server->on("GET", "/api/v1/study/wordbooks",
                        Reply::data(R"([{"id":31,"source_type":"book","source_content_item_id":9}])"));
        m_fx.server->on("PUT", "/api/v1/content/words/7/favorite", Reply::data("null"));
        m_fx.server->on("PUT", "/api/v1/study/wordbooks/31/words/hen", Reply::data("{}"));
        auto page = open();
        waitPlaying(*page);
        ReaderSidePanel *panel = page->sidePanel();
        // The word is tapped in the second cue, so finding the mark in the first cue later shows
        // that saving reaches beyond the cue that was tapped.
        SentenceView *sentence = panel->cueEntries()[1]->sentence();
        // The word has no area to click until the sentence has been laid out.
        QTRY_VERIFY(sentence->wordRect(0).width() > 0);
        QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->wordRect(0).center());
        QTRY_VERIFY(page->wordSheet());
        auto *sheet = qobject_cast<WordSheet *>(page->wordSheet()->content());
        QCOMPARE(sheet->favoriteButton()->text(), QString("加入生词"));
        QTest::mouseClick(sheet->favoriteButton(), Qt::LeftButton);
        // The word occurs in two cues but counts once.
        QTRY_COMPARE(panel->vocabBadge()->text(), QString("1"));
        QVERIFY(!sheet->isBusy());
        QCOMPARE(sheet->favoriteButton()->text(), QString("已收藏"));
        for (const ReaderCue &cue : page->controller().cues())
            QCOMPARE(cue.words[0]->value("is_favorite"), QJsonValue(true));

        // No save button is pressed for the note: closing the sheet is what passes it on to the
        // cue's word.
        sheet->noteField()->setPlainText("会下蛋");
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->wordSheet());
        QTRY_COMPARE(page->controller().cues()[0].words[0]->value("note").toString(), QString("会下蛋"));
        QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->wordRect(0).center());
        QTRY_VERIFY(page->wordSheet());
        // The first sheet was closed, so its pointer must not be used again; the new sheet is
        // fetched from the page.
        sheet = qobject_cast<WordSheet *>(page->wordSheet()->content());
        QCOMPARE(sheet->noteField()->toPlainText(), QString("会下蛋"));
        page->wordSheet()->pop();
    }

    // A meaning looked up for a saved word shows on its card under 生词 at once.
    void savedWordCardShowsALookedUpMeaning()
    {
        // Marked as a favourite from the start, so the word is listed under 生词 without being saved
        // first.
        const QJsonObject hen{{"id", 7}, {"text", "hen"}, {"normalized_word", "hen"}, {"is_favorite", true}};
        const QJsonArray cues{
            QJsonObject{{"id", 1}, {"start_ms", 0}, {"end_ms", 900}, {"words", QJsonArray{hen}}}};
        QJsonObject t = track(5, "原声", 2000, media("a.mp3"));
        t.insert("subtitles", QJsonArray{QJsonObject{{"cues", cues}}});
        QJsonObject item = book({t});
        item.insert("dictionary", QJsonObject());
        serve(item);
        m_fx.server->on("GET", "/api/v1/content/dictionary/hen",
                        Reply::data(R"({"id":40,"word":"hen","translations":["母鸡"]})"));
        auto page = open();
        waitPlaying(*page);
        ReaderSidePanel *panel = page->sidePanel();
        // The list is brought up before the lookup, so the test sees a card already on show
        // change.
        panel->selectTab(readerpanel::vocTab);
        // Collects the labels afresh on each call, so it still works if the list replaces its
        // cards when the meaning arrives.
        const auto texts = [panel] {
            QStringList out;
            for (auto *label : panel->vocabList()->findChildren<QLabel *>())
                out << label->text();
            return out;
        };
        // The meaning is absent at first: the item's dictionary is empty, and opening the word's
        // sheet is what brings it in.
        QVERIFY(!texts().contains("母鸡"));
        SentenceView *sentence = panel->cueEntries()[0]->sentence();
        QTRY_VERIFY(sentence->wordRect(0).width() > 0);
        QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->wordRect(0).center());
        QTRY_VERIFY(page->wordSheet());
        QTRY_VERIFY(texts().contains("母鸡"));
        page->wordSheet()->pop();
    }
};

// Supplies main(), which creates the application object and runs the slots declared above. As the
// class with Q_OBJECT is declared in this source file, its generated moc code has to be included
// after it.
QTEST_MAIN(TestReaderPage)
#include "test_reader_page.moc"
