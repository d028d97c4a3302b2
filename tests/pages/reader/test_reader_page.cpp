#include "pages/reader/reader_page.h"

#include "pages/reader/reader_logic.h"
#include "services/api_test_support.h"
#include "services/listening_reports.h"
#include "services/track_audio_cache_io.h"
#include "support/environment.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The reader route's plain screen over the controller.
class TestReaderPage : public QObject
{
    Q_OBJECT

    apitest::Fixture m_fx;
    QTemporaryDir m_cache;

    FakeAudioPlayer &player() { return *m_fx.fakes.audio->players.last(); }

    QJsonObject item(const QString &title)
    {
        const QJsonArray cues{
            QJsonObject{{"id", 1},
                        {"start_ms", 0},
                        {"end_ms", 1000},
                        {"source_text", "<b>Hi</b> & bye"},
                        {"translated_text", "你好"}},
            QJsonObject{{"id", 2}, {"start_ms", 1000}, {"end_ms", 2000}, {"source_text", "Two"}}};
        const QJsonObject track{{"id", 5},
                                {"title", title},
                                {"duration_ms", 2000},
                                {"media", QJsonObject{{"url", m_fx.server->baseUrl() + "/media/a.mp3"}}},
                                {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}};
        return QJsonObject{{"title", title}, {"media_tracks", QJsonArray{track}}};
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }
    void init()
    {
        m_fx.setUp();
        trackAudioCache().setDirectory(m_cache.path());
        m_fx.signIn();
        m_fx.server->on("POST", "/api/v1/study/listen", Reply::data("null"));
    }
    void cleanup()
    {
        QTRY_VERIFY(listeningReports().settled().isFinished());
        m_fx.tearDown();
    }

    void showsTheBookAndFollowsTheNarration()
    {
        m_fx.server->on("GET", "/api/v1/content/items/9", Reply::data(apitest::compact(item("Hen <i>"))));
        int exits = 0;
        ReaderPage page(9, std::nullopt, [&exits] { ++exits; }, {});
        page.resize(1100, 700);
        page.show();
        auto *cues = page.findChild<QListWidget *>();
        QTRY_VERIFY(page.controller().playing() && !page.controller().audioLoading());
        QCOMPARE(cues->count(), 2);
        const QList<QLabel *> labels = page.findChildren<QLabel *>();
        const auto title = std::find_if(labels.begin(), labels.end(),
                                        [](QLabel *label) { return label->text() == "Hen <i>"; });
        QVERIFY(title != labels.end());
        QCOMPARE((*title)->textFormat(), Qt::PlainText);
        QCOMPARE(cues->item(0)->text(), "<b>Hi</b> & bye\n你好");

        player().emitPosition(1500);
        QCOMPARE(cues->currentRow(), 1);
        // A click on a sentence seeks to it.
        cues->itemClicked(cues->item(0));
        QCOMPARE(player().position(), 0);
        QCOMPARE(cues->currentRow(), 0);

        QPushButton *play = nullptr;
        for (QPushButton *button : page.findChildren<QPushButton *>())
            if (button->text() == "暂停")
                play = button;
        QVERIFY(play);
        play->click();
        QCOMPARE(player().state(), AudioPlayer::State::Paused);
        QCOMPARE(play->text(), "播放");

        page.findChild<QToolButton *>()->click();
        QTRY_COMPARE(exits, 1);
    }

    void failedLoadOffersTheWayBack()
    {
        m_fx.server->on("GET", "/api/v1/content/items/9", Reply::error(404, "内容不存在"));
        int exits = 0;
        ReaderPage page(9, std::nullopt, [&exits] { ++exits; }, {});
        page.show();
        QLabel *message = nullptr;
        QTRY_VERIFY((message = [&]() -> QLabel * {
            for (QLabel *label : page.findChildren<QLabel *>())
                if (label->text() == "内容不存在" && label->isVisible())
                    return label;
            return nullptr;
        }()));
        for (QPushButton *button : page.findChildren<QPushButton *>())
            if (button->text() == "返回首页")
                button->click();
        QTRY_COMPARE(exits, 1);
    }
};

QTEST_MAIN(TestReaderPage)
#include "test_reader_page.moc"
