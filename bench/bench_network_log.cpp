// The network log's memory: 300 answers of 4 MB each (lists of records, as a long word list comes)
// fetched through the API client from a local server, one after another, as browsing long lists
// does. The log is there whether or not the debug panel was ever opened; what counts is the bytes
// of bodies it holds at the end and at its fullest, and the process's resident memory beside them.
// Options: --answers N.
#include "support/bench.h"
#include "support/sign_in.h"

#include "base/errors.h"
#include "services/api.h"
#include "services/network_logger.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

#include <malloc.h>

namespace {

constexpr qint64 kAnswerBytes = 4LL * 1024 * 1024;
constexpr int timeoutMs = 60000;
constexpr double mb = 1024.0 * 1024.0;

// An answer of kAnswerBytes: {"data":{"items":[...]}} padded to the byte with the last record.
QByteArray answerOf4Mb()
{
    QJsonArray items;
    QByteArray body;
    for (int i = 0;; ++i) {
        items.append(QJsonObject{{"id", i},
                                 {"word", QStringLiteral("word%1").arg(i)},
                                 {"meaning", QStringLiteral("晴川阅的第 %1 个单词").arg(i)}});
        if (i % 1000 != 0)
            continue;
        body = QJsonDocument(QJsonObject{{"data", QJsonObject{{"items", items}}}})
                   .toJson(QJsonDocument::Compact);
        if (body.size() >= kAnswerBytes - 200 * 1024)
            break;
    }
    const QByteArray tail = "]}}";
    QByteArray padded = body.left(body.size() - tail.size());
    const QByteArray fill = ",{\"note\":\"";
    padded +=
        fill + QByteArray(kAnswerBytes - padded.size() - fill.size() - 2 - tail.size(), 'x') + "\"}" + tail;
    return padded;
}

// What the process holds, once the allocator has handed back what is free: otherwise the
// figure shows the answers' freed buffers the allocator keeps for later.
double residentMb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int answers = bench::intOption(QCoreApplication::arguments(), QStringLiteral("answers"), 300);

    installFakePlatform();
    LoopbackServer server;
    const QByteArray body = answerOf4Mb();
    if (body.size() != kAnswerBytes || !QJsonDocument::fromJson(body).isObject()) {
        std::fprintf(stderr, "bench: the answer is not 4 MB of JSON\n");
        return 1;
    }
    Reply answer = Reply::json(body);
    // A type the test server does not compress, as in the api_answers benchmark.
    answer.contentType = QStringLiteral("application/json; charset=utf-8");
    server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/long"), answer);
    if (!bench::signIn(server, timeoutMs))
        return 1;

    const double residentBefore = residentMb();
    qint64 fullest = 0;
    for (int i = 0; i < answers; ++i) {
        qsizetype received = -1;
        QString failure;
        const auto fetch = [&received, &failure]() -> QCoro::Task<> {
            try {
                const QJsonValue data =
                    co_await api().request(QStringLiteral("GET"), QStringLiteral("/api/v1/long"));
                received = data.toObject().value(QLatin1String("items")).toArray().size();
            } catch (const AppError &error) {
                failure = error.text();
            }
        };
        QCoro::Task<> fetching = fetch();
        if (!bench::waitFor(timeoutMs, [&] { return received >= 0 || !failure.isEmpty(); }) ||
            received <= 0) {
            std::fprintf(stderr, "bench: answer %d failed: %s\n", i, qPrintable(failure));
            return 1;
        }
        fullest = std::max(fullest, NetworkLogger::instance().heldBodyBytes());
    }
    const qint64 held = NetworkLogger::instance().heldBodyBytes();
    qint64 cut = 0;
    for (const NetworkRecordPtr &record : NetworkLogger::instance().records())
        cut += record->loggedResponseBody() && record->loggedResponseBody()->isCut() ? 1 : 0;

    const QString name = QStringLiteral("network_log");
    bench::report(name, QStringLiteral("answers of 4 MB"), answers, QString(), 0);
    bench::report(name, QStringLiteral("records in the log"),
                  double(NetworkLogger::instance().records().size()), QString(), 0);
    bench::report(name, QStringLiteral("of them with the body cut to its beginning"), double(cut), QString(),
                  0);
    bench::report(name, QStringLiteral("resident memory, growth over the answers"),
                  residentMb() - residentBefore, QStringLiteral("MB"), 1);
    bench::report(name, QStringLiteral("bodies held at the fullest"), double(fullest) / mb,
                  QStringLiteral("MB"), 2, double(NetworkLogger::maxBodyBytes) / mb);
    const bool met = bench::report(name, QStringLiteral("bodies held after the answers"), double(held) / mb,
                                   QStringLiteral("MB"), 2, double(NetworkLogger::maxBodyBytes) / mb);
    return met ? 0 : 1;
}
