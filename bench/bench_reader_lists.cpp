// Readers' lists and long texts: the longest the UI thread spends on one event while
// - the ebook book picker opens with 5,000 books and is scrolled down and back;
// - the picture book's subtitle list opens with 5,000 cues, is scrolled, and follows the
//   narration to cues far apart;
// - the list opens with a cue of 5,000 words, and with a cue whose sentence and translation are
//   100,000 characters each, and that cue becomes the one heard;
// - the ebook player's caption is given a 100,000-character sentence, drawn, expanded and
//   collapsed.
// Each scenario runs once to warm the caches up, then --runs times; the longest event of all
// the runs is reported, with what it was.
// Options: --runs N.
#include "support/bench.h"
#include "support/sign_in.h"
#include "support/timed_application.h"

#include "pages/reader/ebook_book_picker.h"
#include "pages/reader/ebook_player_caption.h"
#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_side_panel.h"
#include "services/service_registry.h"
#include "services/track_audio_cache_io.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/lazy_rows.h"
#include "widgets/overlay_route.h"
#include "widgets/theme.h"

#include <QAbstractAnimation>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Given to bench::report() as the goal of each scenario; one scenario over it makes main() return
// 1.
constexpr double stallGoalMs = 100;
constexpr int timeoutMs = 60000;
// Serves as the number of books, of cues, and of words in one cue. The scenario names in main()
// spell out 5,000, so the two have to change together.
constexpr int longCount = 5000;
constexpr int longText = 100000;

TimedApplication *app()
{
    // The cast is unchecked. It holds because main() constructs a TimedApplication before anything
    // here runs.
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

// Runs `step` as one event of the event loop, as a click or a reply would, and lets what it
// posted run.
void inEvent(const std::function<void()> &step)
{
    bool done = false;
    // The zero timer makes `step` run from the event loop instead of on the caller's stack, so its
    // cost falls in an event of its own.
    QTimer::singleShot(0, app(), [&] {
        step();
        done = true;
    });
    bench::waitFor(timeoutMs, [&] { return done; });
    QCoreApplication::processEvents();
}

// Scrolls the area down a wheel notch an event, to its end, and back up a while.
void scrollThrough(QAbstractScrollArea &area, int steps)
{
    QScrollBar *bar = area.verticalScrollBar();
    // Stops early when the end is reached. With 200 steps of 120 the loop covers at most 24,000,
    // so a long list is still far from its end here and the jump below takes it there.
    for (int i = 0; i < steps && bar->value() < bar->maximum(); ++i)
        inEvent([bar] { bar->setValue(bar->value() + 120); });
    inEvent([bar] { bar->setValue(bar->maximum()); });
    // A third of the way down's steps: 200 gives 66 notches, or 7,920 back up. The scroll bar
    // clamps at its minimum, so a short area needs no check.
    for (int i = 0; i < steps / 3; ++i)
        inEvent([bar] { bar->setValue(bar->value() - 120); });
    bench::waitFor(400, [] { return false; }); // the measuring left for idle moments runs
}

// Carries the worst event across the runs of one scenario, so the same object is passed to each
// measured run.
struct Longest
{
    double ms = 0;
    QString what;

    void take()
    {
        QString now;
        const double ms = app()->takeLongestMs(&now);
        // Only a strictly longer event replaces the kept one, so the time and its description stay
        // a pair: runs of 12, 9 and 15 ms end with 15 and what that event was.
        if (ms > this->ms) {
            this->ms = ms;
            what = now;
        }
    }
};

QJsonObject word(int id, const QString &text)
{
    return QJsonObject{{"id", id}, {"text", text}, {"normalized_word", text.toLower()}};
}

QJsonObject cue(int index, const QString &source, const QString &translation, const QJsonArray &words)
{
    // Cues start 2 s apart and last 1.8 s: index 3 gets id 4 and runs from 6000 to 7800, leaving
    // 200 ms before the next one.
    QJsonObject c{{"id", index + 1},
                  {"start_ms", index * 2000},
                  {"end_ms", index * 2000 + 1800},
                  {"source_text", source},
                  {"translated_text", translation}};
    // A cue without words carries no "words" key at all, rather than an empty array.
    if (!words.isEmpty())
        c.insert("words", words);
    return c;
}

QJsonArray manyCues()
{
    QJsonArray cues;
    for (int i = 0; i < longCount; ++i) {
        // The size is read before the append, so cue 12 gets word ids 120 to 125. Six words stay
        // under the step of ten, which keeps ids distinct between cues. The last word is the cue's
        // number, so no two cues read the same.
        QJsonArray words;
        for (const QString &w : {QStringLiteral("The"), QStringLiteral("hen"), QStringLiteral("sat"),
                                 QStringLiteral("by"), QStringLiteral("the"), QString::number(i)})
            words.append(word(i * 10 + int(words.size()), w));
        cues.append(cue(i, QString(), QStringLiteral("母鸡坐在第 %1 个窝边。").arg(i), words));
    }
    return cues;
}

// A few short cues around one long one, the third.
QJsonArray aroundOne(const QJsonObject &longCue)
{
    QJsonArray cues;
    for (int i = 0; i < 6; ++i) {
        if (i == 2) {
            // The long cue was built as index 0, so a copy gets the id and times of its place
            // here: id 3, from 4000 to 5800. Without that it would clash with the first short cue.
            QJsonObject c = longCue;
            c.insert("id", i + 1);
            c.insert("start_ms", i * 2000);
            c.insert("end_ms", i * 2000 + 1800);
            cues.append(c);
        } else {
            cues.append(
                cue(i, QStringLiteral("A short sentence, number %1.").arg(i), QStringLiteral("短句。"), {}));
        }
    }
    return cues;
}

QJsonArray cueOfManyWords()
{
    static const char *const vocabulary[] = {"the",  "little", "red", "hen",  "found",
                                             "some", "grains", "of",  "wheat"};
    QJsonArray words;
    // Ids run from 100000 to 104999, and the nine words repeat: the last one, 4999 % 9 = 4, is
    // "found".
    for (int i = 0; i < longCount; ++i)
        words.append(word(100000 + i, QString::fromLatin1(vocabulary[i % 9])));
    return aroundOne(cue(0, QString(), QStringLiteral("小红母鸡找到了一些麦粒。"), words));
}

QJsonArray cueOfLongText()
{
    QString sentence;
    // Whole phrases are added until the length is reached, then the excess is cut. The phrase has
    // 29 characters, so 3,449 of them make 100,021 and the last 21 go. The cue has no word list,
    // so the sentence travels only as source text.
    while (sentence.size() < longText)
        sentence += QStringLiteral("Onceuponatime the hen walked ");
    sentence.truncate(longText);
    QString translation;
    while (translation.size() < longText)
        translation += QStringLiteral("从前有一只母鸡在河边散步，");
    translation.truncate(longText);
    return aroundOne(cue(0, sentence, translation, {}));
}

// The picture-book side panel over a track of `cues`: built, scrolled, then following the
// narration to the cues `heard`, each glide left to end.
bool panelRun(LoopbackServer &server, QWidget &window, const QJsonArray &cues, const QList<int> &heard,
              Longest &longest)
{
    const QJsonObject track{{"id", 5},
                            {"title", "原声"},
                            {"duration_ms", qint64(cues.size()) * 2000},
                            {"subtitles", QJsonArray{QJsonObject{{"cues", cues}}}}};
    const QJsonObject item{{"id", 9}, {"title", "Hen"}, {"media_tracks", QJsonArray{track}}};
    Reply reply = Reply::data(QJsonDocument(item).toJson(QJsonDocument::Compact));
    // A type the test server does not compress: brotli over megabytes would take it seconds.
    reply.contentType = QStringLiteral("application/octet-stream");
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/content/items/9"), reply);
    ReaderOptions options;
    // An hour is far longer than a run, so nothing timed by this interval comes due while the
    // panel is measured.
    options.listenInterval = std::chrono::hours(1);
    auto controller = std::make_unique<ReaderController>(
        9, std::nullopt, [] {}, [](bool) {}, options);
    controller->start();
    // Loading has to be over and the number of cues has to match what was served; otherwise the
    // run fails instead of measuring a shorter list.
    if (!bench::waitFor(timeoutMs, [&] { return controller->content() && !controller->loading(); }) ||
        controller->cues().size() != cues.size()) {
        std::fprintf(stderr, "bench: the track was not loaded\n");
        return false;
    }
    // Takes and drops whatever was recorded so far, so that loading the track does not count as
    // the panel's work. It has to come before watching starts.
    app()->takeLongestMs();
    app()->watching = true;
    ReaderSidePanel *panel = nullptr;
    inEvent([&] {
        panel = new ReaderSidePanel(*controller, [](SharedRecord, int) {});
        window.layout()->addWidget(panel);
    });
    bench::waitFor(200, [] { return false; });
    scrollThrough(*panel->subtitleScroll(), 200);
    // Looked up among direct children only, so an animation deeper in the panel is not taken for
    // the panel's own. The wait below dereferences it, so the panel must hold one by now.
    auto *glide = panel->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    for (const int index : heard) {
        inEvent([&] { controller->selectCue(controller->cues()[index]); });
        // The glide being stopped is not enough, since it is also stopped before it begins. The
        // cue's row must exist and be the active one too; an index with no entry yet just keeps
        // the wait going.
        bench::waitFor(timeoutMs, [&] {
            return panel->cueEntry(index) && panel->cueEntry(index)->isActive() &&
                   glide->state() == QAbstractAnimation::Stopped;
        });
    }
    bench::waitFor(400, [] { return false; });
    // Deleted while watching is still on, so tearing the panel down counts as one of its events.
    inEvent([&] { delete panel; });
    app()->watching = false;
    longest.take();
    // The panel was built on a reference to the controller, so the controller goes only after the
    // panel is deleted.
    controller.reset();
    QCoreApplication::processEvents();
    return true;
}

QCoro::Task<> pick(QWidget *context, QList<QJsonObject> volumes)
{
    // The volumes are taken by value because the coroutine outlives the call: its frame keeps them
    // while the picker is open.
    co_await showEbookBookPicker(context, std::move(volumes), QStringLiteral("河边的朋友"));
}

bool pickerRun(QWidget &window, Longest &longest)
{
    QList<QJsonObject> volumes;
    for (int i = 0; i < longCount; ++i)
        volumes << QJsonObject{{"id", 400 + i},
                               {"title", QStringLiteral("Volume %1 of the river friends").arg(i + 1)},
                               {"translated_title", QStringLiteral("河边的朋友 第 %1 部").arg(i + 1)},
                               {"chapter_count", 12}};
    app()->takeLongestMs();
    app()->watching = true;
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle,
    // so this event covers the opening up to the first suspension.
    inEvent([&] { pick(&window, volumes); });
    OverlayRoute *route = window.findChild<OverlayRoute *>();
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("pickerScroll"));
    // A grid may be there before it has rows, so the wait is for shown widgets. The checks before
    // it fail at once if the picker did not open within its event.
    if (!route || !scroll || !bench::waitFor(timeoutMs, [&] {
            auto *grid = window.findChild<LazyRows *>(QStringLiteral("volumeGrid"));
            return grid && !grid->shownWidgets().isEmpty();
        })) {
        std::fprintf(stderr, "bench: the picker showed no tiles\n");
        return false;
    }
    bench::waitFor(200, [] { return false; });
    scrollThrough(*scroll, 200);
    // Turns null when the route is destroyed, so the wait below lasts until the picker is really
    // gone. A route left behind could be the one findChild() returns in the next run.
    QPointer<OverlayRoute> open(route);
    inEvent([&] { route->maybePop(); });
    bench::waitFor(timeoutMs, [&] { return !open; });
    app()->watching = false;
    longest.take();
    return true;
}

void captionRun(QWidget &window, Longest &longest)
{
    QString sentence;
    while (sentence.size() < longText)
        sentence += QStringLiteral("The water ran quietly past the bank where the mole worked. ");
    sentence.truncate(longText);
    app()->takeLongestMs();
    app()->watching = true;
    EbookPlayerCaption *caption = nullptr;
    inEvent([&] {
        caption = new EbookPlayerCaption;
        caption->setLook(theme::sans(15), 21, 2);
        window.layout()->addWidget(caption);
        caption->setFullText(sentence);
    });
    bench::waitFor(100, [] { return false; });
    inEvent([&] { caption->setExpanded(true); });
    bench::waitFor(100, [] { return false; });
    // One character shorter, so the expanded caption gets a text that differs from the one it
    // shows.
    inEvent([&] { caption->setFullText(sentence.mid(1)); });
    bench::waitFor(100, [] { return false; });
    inEvent([&] { caption->setExpanded(false); });
    bench::waitFor(100, [] { return false; });
    inEvent([&] { delete caption; });
    app()->watching = false;
    longest.take();
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication application(argc, argv);
    const int runs = bench::intOption(QApplication::arguments(), QStringLiteral("runs"), 3);

    installFakePlatform();
    theme::installTheme(theme::buildTheme());
    QTemporaryDir cacheDir;
    trackAudioCache().setDirectory(cacheDir.path());
    LoopbackServer server;
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/study/listen"), Reply::data("null"));
    if (!bench::signIn(server, timeoutMs))
        return 1;

    QWidget window;
    window.resize(1000, 860);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    QCoreApplication::processEvents();

    // The side panel has a narrow window of its own; the picker and the caption share the wide
    // one.
    QWidget panelWindow;
    panelWindow.resize(480, 860);
    auto *panelLayout = new QVBoxLayout(&panelWindow);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelWindow.show();
    QCoreApplication::processEvents();

    // `run` returns false when the scenario could not be measured, which ends the benchmark with 1
    // rather than reporting a figure.
    struct Scenario
    {
        QString what;
        std::function<bool(Longest &)> run;
    };
    // The tracks are built once, ahead of all runs, and the scenarios capture them by reference,
    // so they have to live as long as the list below.
    const QJsonArray many = manyCues();
    const QJsonArray manyWords = cueOfManyWords();
    const QJsonArray longSentence = cueOfLongText();
    const QList<Scenario> scenarios{
        {QStringLiteral("book picker, 5,000 books"), [&](Longest &l) { return pickerRun(window, l); }},
        {QStringLiteral("subtitle list, 5,000 cues"),
         [&](Longest &l) {
             return panelRun(server, panelWindow, many, {4000, 12, 2500, 4999}, l);
         }},
        {QStringLiteral("subtitle list, a cue of 5,000 words"),
         [&](Longest &l) {
             return panelRun(server, panelWindow, manyWords, {2, 4, 2}, l);
         }},
        {QStringLiteral("subtitle list, a 100,000-character sentence"),
         [&](Longest &l) {
             return panelRun(server, panelWindow, longSentence, {2, 4, 2}, l);
         }},
        {QStringLiteral("ebook caption, a 100,000-character sentence"),
         [&](Longest &l) {
             captionRun(window, l);
             return true;
         }},
    };

    bool met = true;
    for (const Scenario &scenario : scenarios) {
        // Measured like the others, but its figure is dropped.
        Longest warmUp;
        if (!scenario.run(warmUp))
            return 1;
        Longest longest;
        for (int run = 0; run < runs; ++run)
            if (!scenario.run(longest))
                return 1;
        // `&=` does not short-circuit, so a scenario that misses its goal does not keep the later
        // ones from running and being reported.
        met &= bench::report(QStringLiteral("reader_lists"),
                             scenario.what + QStringLiteral(", longest UI-thread event"), longest.ms,
                             QStringLiteral("ms"), 1, stallGoalMs);
        std::fprintf(stderr, "bench: %s: the longest event was %s\n", qPrintable(scenario.what),
                     qPrintable(longest.what));
    }

    // Cleared by hand while the application and the server still exist, rather than left to static
    // destruction.
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
