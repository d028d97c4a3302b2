// API answers of any size: the longest the UI thread goes without handling its events while a
// long answer (a list of 200,000 records, some 20 MB, from a local server) is received, decoded
// and parsed, against the time that decoding and parsing take when done in place, as the client
// once did. A timer ticks every 5 ms on the UI thread; the longest gap between ticks is the stall.
// The worst stall of the runs counts. Options: --runs N.
#include "support/bench.h"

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = bench::intOption(QCoreApplication::arguments(), QStringLiteral("runs"), 5);

    installFakePlatform();
    LoopbackServer server;
    const QByteArray body = longAnswer();
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/long"), Reply::json(body));
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/email/login"),
              Reply::data(R"({"user":{"id":1},"tokens":{"access_token":"a","refresh_token":"r",)"
                          R"("expires_in":3600,"refresh_expires_in":86400}})"));
    api().setServerUrl(server.baseUrl());
    bool signedIn = false;
    const auto signIn = [&signedIn]() -> QCoro::Task<> {
        co_await api().loginByEmail(QStringLiteral("bench@example.com"), QStringLiteral("bench-123456"));
        signedIn = true;
    };
    QCoro::Task<> signingIn = signIn();
    if (!bench::waitFor(timeoutMs, [&signedIn] { return signedIn; })) {
        std::fprintf(stderr, "bench: could not sign in to the local server\n");
        return 1;
    }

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
    for (int run = 0; run < runs; ++run) {
        qint64 last = bench::monotonicNs();
        double longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = bench::monotonicNs();
            longest = std::max(longest, double(now - last) / 1e6);
            last = now;
        });
        ticker.start(5);
        qsizetype received = -1;
        const auto fetch = [&received]() -> QCoro::Task<> {
            const QJsonValue data =
                co_await api().request(QStringLiteral("GET"), QStringLiteral("/api/v1/long"));
            received = data.toObject().value(QLatin1String("items")).toArray().size();
        };
        QCoro::Task<> fetching = fetch();
        if (!bench::waitFor(timeoutMs, [&received] { return received >= 0; })) {
            std::fprintf(stderr, "bench: the long answer did not arrive\n");
            return 1;
        }
        ticker.stop();
        if (received != recordCount)
            return 1;
        stalls.append(longest);
    }

    const QString name = QStringLiteral("api_answers");
    bench::report(name, QStringLiteral("answer size"), double(body.size()) / (1024 * 1024),
                  QStringLiteral("MB"), 1);
    bench::report(name, QStringLiteral("decode and parse in place (median)"), bench::median(inPlace),
                  QStringLiteral("ms"), 1);
    const bool met =
        bench::report(name, QStringLiteral("longest UI-thread stall during the call (worst run)"),
                      *std::max_element(stalls.begin(), stalls.end()), QStringLiteral("ms"), 1, stallGoalMs);
    return met ? 0 : 1;
}
