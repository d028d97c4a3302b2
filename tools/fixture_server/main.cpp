// qingchuan-fixture-server --port N --data DIR [--access-lifetime SECONDS] [--import-duration MS]
//
// Serves the REST API from the JSON and media files of a data folder on 127.0.0.1, keeping
// what users change in memory. --port 0 takes a free port. Once it listens it prints
// "listening on http://127.0.0.1:PORT" on its own line.

#include "fixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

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
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(lifetimeOption);
    parser.addOption(importOption);
    parser.process(application);

    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    const qint64 lifetime = parser.value(lifetimeOption).toLongLong();
    bool importOk = false;
    const qint64 importMs = parser.value(importOption).toLongLong(&importOk);
    const QString dataDir = QFileInfo(parser.value(dataOption)).absoluteFilePath();
    if (!ok || port < 0 || port > 65535 || lifetime <= 0 || !importOk || importMs < 0 ||
        !QFileInfo(dataDir).isDir()) {
        std::fprintf(stderr,
                     "usage: qingchuan-fixture-server --port N --data DIR [--access-lifetime SECONDS] "
                     "[--import-duration MS]\n");
        return 2;
    }

    fixture::State state(dataDir, lifetime);
    state.setImportDurationMs(importMs);
    httplib::Server server;
    fixture::Routes routes(server, state);
    for (const auto &[name, install] : fixture::routeAreas())
        install(routes);

    const QString media = QDir(dataDir).filePath(QStringLiteral("media"));
    if (QFileInfo(media).isDir())
        server.set_mount_point("/media", media.toStdString());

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
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
