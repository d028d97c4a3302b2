#include "pages/reader/ebook_reader_view.h"

#include "pages/reader/ebook_column.h"
#include "pages/reader/ebook_paragraph_view.h"
#include "pages/reader/ebook_progress_strip.h"
#include "widgets/elided_label.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

// 40 paragraphs of two cues each; cue n starts at 1000·n.
QJsonObject chapterJson()
{
    QJsonArray cues;
    for (int i = 0; i < 80; ++i) {
        const qint64 start = 1000LL * i;
        cues.append(
            QJsonObject{{"index", i},
                        {"paragraph", 1 + i / 2},
                        {"start_ms", start},
                        {"end_ms", start + 900},
                        {"source_text", "The river ran quietly past the bank where Mole was working."},
                        {"translated_text", "河水静静地流过鼹鼠干活的河岸。"},
                        {"words", QJsonArray{QJsonObject{{"text", "The"}, {"start_ms", start}},
                                             QJsonObject{{"text", "river"}, {"start_ms", start + 300}}}}});
    }
    return QJsonObject{
        {"id", 402},
        {"parent_item_id", 401},
        {"reader_mode", "ebook"},
        {"title", "The River Bank"},
        {"media_tracks",
         QJsonArray{QJsonObject{
             {"id", 4021}, {"duration_ms", 90000}, {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}}}}};
}

} // namespace

class TestEbookReaderView : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<EbookReaderView> m_view;

    EbookReaderView &open()
    {
        EbookReaderOptions options;
        options.listenInterval = std::chrono::hours(1);
        options.positionPoll = std::chrono::milliseconds(0);
        QJsonObject chapter = chapterJson();
        QJsonObject track = chapter["media_tracks"].toArray().first().toObject();
        track.insert("media", QJsonObject{{"url", m_fx.server->baseUrl() + "/media/402.mp3"}});
        chapter["media_tracks"] = QJsonArray{track};
        m_view = std::make_unique<EbookReaderView>(
            chapter, [] {}, nullptr, options);
        m_view->resize(1000, 700);
        m_view->show();
        [&] { QTRY_COMPARE(m_view->paragraphViews().size(), 40); }();
        [&] { QTRY_VERIFY(!m_view->controller().player().source().isEmpty()); }();
        return *m_view;
    }

    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }

    static void wheel(QWidget *target)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        m_fx.setUp();
        m_cacheDir = std::make_unique<QTemporaryDir>();
        trackAudioCache().setDirectory(m_cacheDir->path());
        m_fx.signIn();
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
    }

    void cleanup()
    {
        m_view.reset();
        QTRY_VERIFY(listeningReports().settled().isFinished());
        QTRY_COMPARE(runningDetachedTasks(), 0);
        m_fx.tearDown();
        m_cacheDir.reset();
    }

    void wheelStopsFollowingButTheRevealDoesNot()
    {
        EbookReaderView &view = open();
        EbookReaderController &reader = view.controller();
        QScrollBar *bar = view.column()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);

        // The narration far down the chapter: the column animates there by itself.
        player().play();
        player().emitPosition(60000);
        QVERIFY(view.column()->animating());
        QTRY_VERIFY(!view.column()->animating());
        QVERIFY(bar->value() > 0);
        QVERIFY(reader.following());
        QVERIFY(!view.followButton()->isVisible());

        wheel(view.column()->viewport());
        QVERIFY(!reader.following());
        QTRY_VERIFY(view.followButton()->isVisible());

        // Narration goes on without moving the column; the button brings it back.
        const int held = bar->value();
        player().emitPosition(10000);
        QCOMPARE(bar->value(), held);
        view.followButton()->click();
        QVERIFY(reader.following());
        QVERIFY(!view.followButton()->isVisible());
        QTRY_VERIFY(!view.column()->animating());
        QVERIFY(bar->value() < held);
    }

    void cursorRepaintsOnlyTheParagraphsItTouches()
    {
        EbookReaderView &view = open();
        EbookCursorNotifier &cursor = view.controller().cursor();
        EbookParagraphView *first = view.paragraphViews().at(0);
        EbookParagraphView *second = view.paragraphViews().at(1);
        cursor.set({0, 0});
        QTRY_VERIFY(first->paintCount() > 0);
        QTest::qWait(0);
        const int firstBefore = first->paintCount();
        const int secondBefore = second->paintCount();

        // Inside the first paragraph: the second stays as it is.
        cursor.set({1, 0});
        QTRY_COMPARE(first->paintCount(), firstBefore + 1);
        QCOMPARE(second->paintCount(), secondBefore);

        // From its last cue to the next paragraph's first: both once.
        cursor.set({2, -1});
        QTRY_COMPARE(second->paintCount(), secondBefore + 1);
        QCOMPARE(first->paintCount(), firstBefore + 2);
    }

    void stripTapSeeksOnceAndDragPreviewsFirst()
    {
        EbookReaderView &view = open();
        EbookReaderController &reader = view.controller();
        EbookProgressStrip *strip = view.progress();
        QTRY_VERIFY(strip->width() > 100);
        reader.setFollowing(false);
        player().calls.clear();

        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 2, 5));
        QCOMPARE(player().calls.count("seek"), 1);
        QCOMPARE(player().position(), std::llround(double(strip->width() / 2) / strip->width() * 90000));
        QVERIFY(reader.following());

        player().calls.clear();
        QSignalSpy shown(&reader, &EbookReaderController::positionChanged);
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(10, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(strip->width() / 4.0, 5),
                         strip->mapToGlobal(QPointF(strip->width() / 4.0, 5)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        QCOMPARE(player().calls.count("seek"), 0);
        const qint64 quarter = std::llround(strip->width() / 4.0 / strip->width() * 90000);
        QCOMPARE(reader.previewMs(), std::optional<qint64>(quarter));
        QVERIFY(!shown.isEmpty());
        QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(strip->width() - 1, 5));
        QCOMPARE(player().calls.count("seek"), 1);
        QCOMPARE(reader.previewMs(), std::nullopt);
        // The drag seeks where it showed last, not where the button came up.
        QCOMPARE(player().position(), quarter);
    }

    void captionAndStatusFollowTheCursor()
    {
        EbookReaderView &view = open();
        auto *caption = view.findChild<ElidedLabel *>("ebook-player-caption");
        auto *status = view.findChild<ElidedLabel *>("ebook-time");
        QVERIFY(caption && status);
        QCOMPARE(caption->fullText(), QStringLiteral("点播放开始朗读，或点任意中文句子从那里听起"));
        QCOMPARE(status->fullText(), QStringLiteral("共 80 句 · 0:00 / 1:30"));
        player().play();
        player().emitPosition(4100);
        QCOMPARE(status->fullText(), QStringLiteral("第 3 段 · 第 5 / 80 句 · 0:04 / 1:30"));
        QCOMPARE(caption->fullText(),
                 QStringLiteral("The river ran quietly past the bank where Mole was working."));
        view.controller().setLayout(ebook::Layout::Pure);
        QCOMPARE(caption->fullText(), QStringLiteral("河水静静地流过鼹鼠干活的河岸。"));
    }

    void escClosesTheSettingsPanel()
    {
        EbookReaderView &view = open();
        view.settingsButton()->click();
        QVERIFY(view.settingsOpen());
        auto *panel = view.findChild<QWidget *>("ebook-settings");
        QVERIFY(panel && panel->isVisible());
        // A change leaves the panel open.
        view.controller().setTheme(ebook::Theme::Sepia);
        QVERIFY(panel->isVisible());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.settingsOpen());
        QVERIFY(!panel->isVisible());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.settingsOpen());
    }

    void sidePanelsTakeTheMarginBesideThePaper_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("toc");
        QTest::addColumn<int>("vocab");
        QTest::newRow("1360") << 1360 << 280 << 292;
        QTest::newRow("1120") << 1120 << 220 << 240;
    }

    void sidePanelsTakeTheMarginBesideThePaper()
    {
        QFETCH(int, width);
        QFETCH(int, toc);
        QFETCH(int, vocab);
        EbookReaderView &view = open();
        view.resize(width, 860);
        view.findChild<QPushButton *>("ebook-toc-button")->click();
        view.findChild<QPushButton *>("ebook-vocab-button")->click();
        auto *tocPanel = view.findChild<QWidget *>("ebook-toc");
        auto *vocabPanel = view.findChild<QWidget *>("ebook-vocab-panel");
        QTRY_COMPARE(tocPanel->width(), toc);
        QCOMPARE(vocabPanel->width(), vocab);
        QCOMPARE(tocPanel->x(), 0);
        QCOMPARE(vocabPanel->geometry().right(), width - 1);
        QVERIFY(tocPanel->isVisible() && vocabPanel->isVisible());
        QCOMPARE(view.findChild<QWidget *>("ebook-paper")->maximumWidth(), 760);
        view.controller().setLayout(ebook::Layout::Split);
        QCOMPARE(view.findChild<QWidget *>("ebook-paper")->maximumWidth(), 1080);
    }

    void settingsReachTheParagraphs()
    {
        EbookReaderView &view = open();
        EbookParagraphView *first = view.paragraphViews().at(0);
        const int before = first->heightForWidth(600);
        view.controller().stepFont(+2);
        QVERIFY(first->heightForWidth(600) > before);
    }
};

QTEST_MAIN(TestEbookReaderView)
#include "test_ebook_reader_view.moc"
