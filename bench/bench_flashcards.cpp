// Flashcards: the time to paint one frame of a card's motion in a 1360 × 860 window, the
// sidebar's width aside.
// - The turn: 400 ms at 60 frames a second; the frame that first shows a face also draws its
//   picture.
// - The fly-out of a card dragged 90 px to the right: 250 ms at 60 frames a second; its first
//   frame draws the face's picture.
// Each frame sets the animation's time and paints what that changed into the window, as the
// event loop would. A frame is timed in the CPU time of the UI thread, so other work on the
// machine does not count; the figure is, for the slowest frame of each motion, the median over
// the runs.
// Options: --runs N.
#include "support/bench.h"

#include "pages/vocabulary/flashcard_card.h"
#include "pages/vocabulary/flashcard_session_logic.h"
#include "pages/vocabulary/flashcard_view.h"
#include "services/service_registry.h"
#include "support/fake_platform.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr double frameGoalMs = 8;
constexpr int frameMs = 1000 / 60;
constexpr int sidebarWidth = 224;

// The CPU time of this thread: the machine's other work does not count.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

WordList words(int count)
{
    WordList out;
    for (int i = 0; i < count; ++i) {
        const QString term = QStringLiteral("umbrella%1").arg(i);
        QJsonArray examples;
        for (int e = 0; e < 3; ++e)
            examples.append(
                QJsonObject{{"en", QStringLiteral("I forgot my umbrella on the bus, number %1.").arg(e)},
                            {"cn", QStringLiteral("我把伞忘在第 %1 路公交车上了。").arg(e)},
                            {"audio_us", "https://cdn.example/us.mp3"}});
        const QJsonObject snapshot{{"term", term},
                                   {"ipa", "/ʌmˈbrelə/"},
                                   {"cn", QStringLiteral("n. 伞；雨伞\\n保护伞；庇护")},
                                   {"en", "a folding frame covered in cloth that keeps the rain off you"},
                                   {"examples", examples}};
        out << std::make_shared<QJsonObject>(
            QJsonObject{{"normalized_word", term}, {"mastery", "new"}, {"snapshot", snapshot}});
    }
    return out;
}

// Moves the animation through its frames and returns the slowest frame in ms: each frame sets
// the animation's time and paints what that changed into the window, as the event loop would.
// `begin` starts the motion (it counts in the first frame).
double slowestFrame(QVariantAnimation *animation, const std::function<void()> &begin)
{
    double slowest = 0;
    const int duration = animation->duration();
    for (int t = 0; t <= duration; t += frameMs) {
        const qint64 start = threadCpuNs();
        if (t == 0)
            begin();
        else
            animation->setCurrentTime(std::min(t, duration));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double ms = (threadCpuNs() - start) / 1e6;
        if (qEnvironmentVariableIsSet("BENCH_FRAMES"))
            std::fprintf(stderr, "%d:%.1f ", t, ms);
        slowest = std::max(slowest, ms);
    }
    // The end: the motion's own finish (the turn's face, the fly-out's mark and next card).
    animation->setCurrentTime(duration);
    QApplication::processEvents();
    return slowest;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int runs = bench::intOption(QApplication::arguments(), QStringLiteral("runs"), 20);
    installFakePlatform();
    theme::installTheme(theme::buildTheme());

    QWidget window;
    window.resize(1360, 860);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(sidebarWidth, 0, 0, 0);
    StudyModeContext context;
    context.wordbookId = 7;
    context.name = QStringLiteral("单词本");
    context.round = wordbookdetail::FlashcardRound{words(runs + 2), 0};
    auto *view = new FlashcardView(context, {}, &window);
    row->addWidget(view);
    window.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    FlashcardSession *session = view->session();
    FlashcardStage *stage = view->stage();
    QList<double> turns;
    QList<double> flights;
    for (int run = 0; run <= runs; ++run) {
        const double turn = slowestFrame(stage->turnAnimation(), [session] { session->flip(); });
        const double flight = slowestFrame(stage->flyOutAnimation(), [session] {
            session->dragBy(90);
            session->endDrag();
        });
        if (!session->queue().isEmpty() && session->cardIndex() != run + 1) {
            std::fprintf(stderr, "bench: the card did not move on\n");
            return 1;
        }
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        if (run > 0) { // the first run warms the caches up
            turns << turn;
            flights << flight;
        }
    }
    bool met = true;
    met &= bench::report(QStringLiteral("flashcards"), QStringLiteral("turn, slowest frame"),
                         bench::median(turns), QStringLiteral("ms"), 2, frameGoalMs);
    met &= bench::report(QStringLiteral("flashcards"), QStringLiteral("fly-out, slowest frame"),
                         bench::median(flights), QStringLiteral("ms"), 2, frameGoalMs);

    delete view;
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return met ? 0 : 1;
}
