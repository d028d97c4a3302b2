// API answers of any size: the longest the UI thread goes without handling its events while a
// long answer (a list of 200,000 records, some 20 MB, from a local server) is received, decoded
// and parsed, against the time that decoding and parsing take when done in place, as the client
// once did. A timer ticks every 5 ms on the UI thread; the longest gap between ticks is the stall.
// The worst stall of the runs counts, in the UI thread's own processor time (the wall time
// beside it also holds what the rest of the machine took). Options: --runs N.
#include "support/bench.h"
#include "support/sign_in.h"

#include "base/errors.h"
#include "services/api.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int recordCount = 200000;
constexpr int timeoutMs = 60000;
constexpr double stallGoalMs = 100;

QByteArray longAnswer()
{
    QJsonArray items;
    for (int i = 0; i < recordCount; ++i)
        items.append(QJsonObject{{"id", i},
                                 {"word", QStringLiteral("word%1").arg(i)},
                                 {"meaning", QStringLiteral("晴川阅的第 %1 个单词").arg(i)},
                                 {"to_review", i % 7}});
    return QJsonDocument(QJsonObject{{"data", QJsonObject{{"items", items}}}}).toJson(QJsonDocument::Compact);
}

// The UI thread's own processor time: on a shared machine a gap between ticks also holds the
// time other programs had the processor.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = bench::intOption(QCoreApplication::arguments(), QStringLiteral("runs"), 5);

    installFakePlatform();
    LoopbackServer server;
    const QByteArray body = longAnswer();
    Reply answer = Reply::json(body);
    // A type the test server does not compress: its brotli at the highest quality spends over a
    // minute on 20 MB, which no real server does.
    answer.contentType = QStringLiteral("application/json; charset=utf-8");
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/long"), answer);
    if (!bench::signIn(server, timeoutMs))
        return 1;

    // What decoding and parsing cost on the UI thread, the way it was done before.
    QList<double> inPlace;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(body);
        const QJsonDocument document = QJsonDocument::fromJson(body);
        inPlace.append(double(clock.nsecsElapsed()) / 1e6);
        if (text.isEmpty() || !document.isObject())
            return 1;
    }

    QList<double> stalls;
    QList<double> cpuStalls;
    QList<double> lettingGo;
    for (int run = 0; run < runs; ++run) {
        qint64 last = bench::monotonicNs();
        double lastCpu = threadCpuMs();
        double longest = 0;
        double longestCpu = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = bench::monotonicNs();
            const double cpu = threadCpuMs();
            longest = std::max(longest, double(now - last) / 1e6);
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        ticker.start(5);
        qsizetype received = -1;
        QString failure;
        // Kept until the ticks end, as a page keeps what it shows: letting 200,000 records go is
        // a cost of its own, not one of the call.
        QJsonValue data;
        const auto fetch = [&received, &failure, &data]() -> QCoro::Task<> {
            try {
                data = co_await api().request(QStringLiteral("GET"), QStringLiteral("/api/v1/long"));
                received = data.toObject().value(QLatin1String("items")).toArray().size();
            } catch (const AppError &error) {
                failure = error.text();
            }
        };
        QCoro::Task<> fetching = fetch();
        if (!bench::waitFor(timeoutMs, [&] { return received >= 0 || !failure.isEmpty(); })) {
            std::fprintf(stderr, "bench: the long answer did not arrive\n");
            return 1;
        }
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "bench: the long answer failed: %s\n", qPrintable(failure));
            return 1;
        }
        ticker.stop();
        if (received != recordCount)
            return 1;
        stalls.append(longest);
        cpuStalls.append(longestCpu);
        const qint64 letGo = bench::monotonicNs();
        data = QJsonValue();
        lettingGo.append(double(bench::monotonicNs() - letGo) / 1e6);
    }

    const QString name = QStringLiteral("api_answers");
    bench::report(name, QStringLiteral("answer size"), double(body.size()) / (1024 * 1024),
                  QStringLiteral("MB"), 1);
    bench::report(name, QStringLiteral("decode and parse in place (median)"), bench::median(inPlace),
                  QStringLiteral("ms"), 1);
    bench::report(name, QStringLiteral("letting the answer go on the UI thread (median)"),
                  bench::median(lettingGo), QStringLiteral("ms"), 1);
    bench::report(name, QStringLiteral("longest UI-thread stall during the call, wall (worst run)"),
                  *std::max_element(stalls.begin(), stalls.end()), QStringLiteral("ms"), 1);
    // The goal holds for the UI thread's own work, as in the other list benchmarks.
    const bool met = bench::report(
        name, QStringLiteral("longest UI-thread stall during the call, UI thread (worst run)"),
        *std::max_element(cpuStalls.begin(), cpuStalls.end()), QStringLiteral("ms"), 1, stallGoalMs);
    return met ? 0 : 1;
}
