// Poem detail: two figures of the poetry section.
// - Opening a poem of 200 lines with pinyin (notes and variants among them): from the poem's
//   answer (a local server's) to the first frame that shows the poem body. The transfer itself is
//   left out: the test server compresses the answer, which costs more than everything measured.
// - One recitation tick: the player reports a new position and the lit character moves; the GUI
//   time from the report until the repaint it causes is done.
// Options: --runs N (openings, after one warm-up), --ticks N.
#include "support/bench.h"
#include "support/sign_in.h"

#include "pages/poetry/poem_body.h"
#include "pages/poetry/poem_detail_view.h"
#include "services/api.h"
#include "services/network_logger.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr double openGoalMs = 100;
constexpr double tickGoalMs = 2;
constexpr int lineCount = 200;
constexpr int frameTimeoutMs = 10000;
constexpr int wordMs = 300;
// The characters of the first lines, which the opened view shows: a tick there repaints.
constexpr int visibleWords = 40;

const QString kPoemPath = QStringLiteral("/api/v1/poetry/poems/long-poem");

struct Syllable
{
    const char16_t *h;
    const char *p;
};

// Two lines of twelve cells that the long poem repeats.
const Syllable kLines[2][12] = {
    {{u"床", "chuáng"},
     {u"前", "qián"},
     {u"明", "míng"},
     {u"月", "yuè"},
     {u"光", "guāng"},
     {u"，", ""},
     {u"疑", "yí"},
     {u"是", "shì"},
     {u"地", "dì"},
     {u"上", "shàng"},
     {u"霜", "shuāng"},
     {u"。", ""}},
    {{u"举", "jǔ"},
     {u"头", "tóu"},
     {u"望", "wàng"},
     {u"明", "míng"},
     {u"月", "yuè"},
     {u"，", ""},
     {u"低", "dī"},
     {u"头", "tóu"},
     {u"思", "sī"},
     {u"故", "gù"},
     {u"乡", "xiāng"},
     {u"。", ""}},
};

QByteArray longPoem(const QString &base)
{
    QJsonArray pinyinLines, lines, annotations, variants, words;
    int at = 0;
    for (int line = 0; line < lineCount; ++line) {
        QJsonArray cells;
        QString text;
        for (int i = 0; i < 12; ++i) {
            const Syllable &s = kLines[line % 2][i];
            const QString h = QString::fromUtf16(s.h);
            cells.append(QJsonObject{{"h", h}, {"p", QString::fromUtf8(s.p)}});
            text += h;
            if (!QString::fromUtf8(s.p).isEmpty()) {
                words.append(QJsonObject{{"start_ms", at},
                                         {"end_ms", at + wordMs},
                                         {"section", "body"},
                                         {"line", line},
                                         {"char_index", i}});
                at += wordMs;
            }
        }
        pinyinLines.append(cells);
        lines.append(text);
        if (line % 10 == 0)
            annotations.append(QJsonObject{
                {"line", line}, {"start", 2}, {"length", 3}, {"term", "明月光"}, {"text", "明亮的月光。"}});
        if (line % 25 == 0)
            variants.append(QJsonObject{{"line", line}, {"text", "明月"}, {"alternative", "山月"}});
    }
    const QJsonObject poem{{"slug", "long-poem"},
                           {"title", "长诗"},
                           {"dynasty_name", "唐"},
                           {"author_name", "李白"},
                           {"author_slug", "li-bai"},
                           {"genre", "shi"},
                           {"has_pinyin", true},
                           {"lines", lines},
                           {"pinyin_lines", pinyinLines},
                           {"annotations", annotations},
                           {"variants", variants},
                           {"tags", QJsonArray{QJsonObject{{"name", "思乡"}, {"slug", "sixiang"}}}},
                           {"translation", QJsonObject{{"text", "译文。"}, {"author", "编辑部"}}},
                           {"audio", QJsonObject{{"url", base + "/media/long-poem.mp3"}, {"words", words}}},
                           {"interaction", QJsonObject{{"favorited", false}}}};
    return QJsonDocument(poem).toJson(QJsonDocument::Compact);
}

// Notes the first paint of a ruby run, that is of the poem body.
class FirstBodyFrame : public QObject
{
public:
    std::optional<qint64> at;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!at && event->type() == QEvent::Paint && qobject_cast<PoemRubyRun *>(watched))
            at = bench::monotonicNs();
        return QObject::eventFilter(watched, event);
    }
};

struct Opened
{
    std::unique_ptr<QWidget> window;
    PoemDetailView *view = nullptr;
    double ms = 0;
};

std::optional<Opened> openPoem()
{
    Opened opened;
    opened.window = std::make_unique<QWidget>();
    opened.window->resize(1360 - 224, 860);
    auto *layout = new QVBoxLayout(opened.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    opened.window->show();
    QApplication::processEvents();

    FirstBodyFrame frame;
    qApp->installEventFilter(&frame);
    std::optional<qint64> answered;
    const QMetaObject::Connection logged =
        QObject::connect(&NetworkLogger::instance(), &NetworkLogger::changed, [&answered] {
            const QList<NetworkRecordPtr> records = NetworkLogger::instance().records();
            if (!answered && !records.isEmpty() && records.constFirst()->path() == kPoemPath &&
                !records.constFirst()->isPending())
                answered = bench::monotonicNs();
        });
    opened.view = new PoemDetailView(QStringLiteral("long-poem"), {}, {}, {}, opened.window.get());
    layout->addWidget(opened.view);
    const QDeadlineTimer deadline(frameTimeoutMs);
    while (!frame.at && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    qApp->removeEventFilter(&frame);
    QObject::disconnect(logged);
    if (!frame.at || !answered)
        return std::nullopt;
    opened.ms = (*frame.at - *answered) / 1e6;
    return opened;
}

// The GUI time of one position report: the lit character moves and the repaint it asks for is
// done.
double tickMs(FakeAudioPlayer *player, qint64 positionMs)
{
    const qint64 start = bench::monotonicNs();
    player->emitPosition(positionMs);
    QApplication::processEvents();
    return (bench::monotonicNs() - start) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int runs = bench::intOption(arguments, QStringLiteral("runs"), 15);
    const int ticks = bench::intOption(arguments, QStringLiteral("ticks"), 400);
    bool met = true;

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    LoopbackServer server;
    server.on(QStringLiteral("GET"), kPoemPath, Reply::data(longPoem(server.baseUrl())));
    server.on(QStringLiteral("GET"), kPoemPath + QStringLiteral("/related"), Reply::data(R"({"items":[]})"));
    if (!bench::signIn(server, frameTimeoutMs))
        return 1;

    QList<double> opening;
    std::optional<Opened> last;
    for (int i = 0; i <= runs; ++i) {
        last.reset();
        last = openPoem();
        if (!last) {
            std::fprintf(stderr, "bench: the poem never showed its body\n");
            return 1;
        }
        if (i > 0) // the first opening warms the caches up
            opening << last->ms;
    }
    met &=
        bench::report(QStringLiteral("poem_detail"), QStringLiteral("200-line poem, answer to first frame"),
                      bench::median(opening), QStringLiteral("ms"), 1, openGoalMs);

    // Recite the last poem opened: every report lights the next character.
    PoemDetailView *view = last->view;
    auto *player = static_cast<FakeAudioPlayer *>(view->player());
    view->findChild<QAbstractButton *>(QStringLiteral("poemRecitePill"))->click();
    if (!view->isReciting()) {
        std::fprintf(stderr, "bench: the recitation did not start\n");
        return 1;
    }
    QApplication::processEvents();
    QList<double> tick;
    for (int i = 0; i < ticks; ++i)
        tick << tickMs(player, qint64(i % visibleWords) * wordMs + wordMs / 2);
    if (!view->activeWord()) {
        std::fprintf(stderr, "bench: nothing is lit\n");
        return 1;
    }
    met &= bench::report(QStringLiteral("poem_detail"), QStringLiteral("recitation tick"),
                         bench::median(tick), QStringLiteral("ms"), 3, tickGoalMs);

    last.reset();
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
