// qingchuan-fixture-server --port N --data DIR [--access-lifetime SECONDS] [--import-duration MS]
//                          [--media-rate R] [--media-stall-at F --media-stall-ms N]
//
// Serves the REST API from the JSON and media files of a data folder on 127.0.0.1, keeping
// what users change in memory. --port 0 takes a free port. Once it listens it prints
// "listening on http://127.0.0.1:PORT" on its own line.
//
// The --media options make /media a slow link, one per file shared by all its transfers:
// R bytes per second, or "1.5x" for 1.5 times the file's own playing rate (MP3s; other files
// then go at full speed). Once the fraction F of a file has gone out, its sending stops for
// N milliseconds, or for good when N is "forever" or below 0. GET /__fixture/media-log counts
// the requests and bytes per file (see media.h).

#include "fixture.h"
#include "media.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

// The slow link the --media options ask for; nothing when they make no sense.
std::optional<medialink::Shape> mediaShape(const QCommandLineParser &parser, const QCommandLineOption &rate,
                                           const QCommandLineOption &stallAt,
                                           const QCommandLineOption &stallMs)
{
    medialink::Shape shape;
    if (parser.isSet(rate)) {
        const std::optional<medialink::Rate> parsed =
            medialink::Rate::parse(parser.value(rate).toStdString());
        if (!parsed)
            return std::nullopt;
        shape.rate = *parsed;
    }
    if (parser.isSet(stallAt) != parser.isSet(stallMs))
        return std::nullopt;
    if (parser.isSet(stallAt)) {
        bool fractionOk = false;
        shape.stallAt = parser.value(stallAt).toDouble(&fractionOk);
        if (!fractionOk || !(shape.stallAt >= 0 && shape.stallAt <= 1))
            return std::nullopt;
        const QString ms = parser.value(stallMs);
        bool msOk = ms == QLatin1String("forever");
        shape.stallMs = std::chrono::milliseconds(msOk ? -1 : ms.toLongLong(&msOk));
        if (!msOk)
            return std::nullopt;
    }
    return shape;
}

void describe(const medialink::Shape &shape)
{
    if (!shape.shaped())
        return;
    std::printf("media link:");
    if (shape.rate.multiple > 0)
        std::printf(" %gx each file's playing rate,", shape.rate.multiple);
    else if (shape.rate.bytesPerSecond > 0)
        std::printf(" %.0f bytes/s per file,", shape.rate.bytesPerSecond);
    if (shape.stallAt < 0)
        std::printf(" no stop\n");
    else if (shape.stallMs.count() < 0)
        std::printf(" stops for good at %g of each file\n", shape.stallAt);
    else
        std::printf(" stops for %lld ms at %g of each file\n", (long long)shape.stallMs.count(),
                    shape.stallAt);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qingchuan-fixture-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The REST API of 晴川阅 from a folder of fixture data."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                        QStringLiteral("N"), QStringLiteral("8765"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The data folder."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption lifetimeOption(QStringLiteral("access-lifetime"),
                                            QStringLiteral("Lifetime of access tokens in seconds (900)."),
                                            QStringLiteral("SECONDS"), QStringLiteral("900"));
    const QCommandLineOption importOption(
        QStringLiteral("import-duration"),
        QStringLiteral("How long a book import runs, in milliseconds (4000)."), QStringLiteral("MS"),
        QStringLiteral("4000"));
    const QCommandLineOption mediaRateOption(
        QStringLiteral("media-rate"),
        QStringLiteral("Send each media file at R bytes per second, or at a multiple of its own playing "
                       "rate (\"1.5x\"); its transfers share that."),
        QStringLiteral("R"));
    const QCommandLineOption stallAtOption(
        QStringLiteral("media-stall-at"),
        QStringLiteral("Stop sending a media file once this fraction of it has gone out (0-1)."),
        QStringLiteral("F"));
    const QCommandLineOption stallMsOption(QStringLiteral("media-stall-ms"),
                                           QStringLiteral("How long that stop lasts, in milliseconds "
                                                          "(\"forever\" or below 0: for good)."),
                                           QStringLiteral("N"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(lifetimeOption);
    parser.addOption(importOption);
    parser.addOption(mediaRateOption);
    parser.addOption(stallAtOption);
    parser.addOption(stallMsOption);
    parser.process(application);

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    const qint64 lifetime = parser.value(lifetimeOption).toLongLong();
    bool importOk = false;
    const qint64 importMs = parser.value(importOption).toLongLong(&importOk);
    const QString dataDir = QFileInfo(parser.value(dataOption)).absoluteFilePath();
    const std::optional<medialink::Shape> shape =
        mediaShape(parser, mediaRateOption, stallAtOption, stallMsOption);
    if (!ok || port < 0 || port > 65535 || lifetime <= 0 || !importOk || importMs < 0 ||
        !QFileInfo(dataDir).isDir() || !shape) {
        std::fprintf(stderr,
                     "usage: qingchuan-fixture-server --port N --data DIR [--access-lifetime SECONDS] "
                     "[--import-duration MS] [--media-rate BYTES_PER_SECOND|MULTIPLEx] "
                     "[--media-stall-at FRACTION --media-stall-ms MS|forever]\n");
        return 2;
    }

    fixture::State state(dataDir, lifetime);
    state.setImportDurationMs(importMs);
    httplib::Server server;
    // A transfer held by a slow link keeps its worker: enough of them that the API still
    // answers at once while the player's transfers crawl or hang.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Before the API's routes, whose catch-all would take /media too.
    fixture::MediaFiles media(QDir(dataDir).filePath(QStringLiteral("media")), *shape);
    media.install(server);
    fixture::Routes routes(server, state);
    for (const auto &[name, install] : fixture::routeAreas())
        install(routes);

    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            response.set_content(fixture::errorEnvelope(response.status == 404 ? QStringLiteral("接口不存在")
                                                                               : QStringLiteral("请求失败")),
                                 "application/json");
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &response,
                                    std::exception_ptr) {
        response.status = 500;
        response.set_content(fixture::errorEnvelope(QStringLiteral("服务器内部错误")), "application/json");
    });
    server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
        std::printf("%s %s -> %d\n", request.method.c_str(), request.target.c_str(), response.status);
        std::fflush(stdout);
    });

    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "qingchuan-fixture-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    describe(*shape);
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
