#include <httplib.h>

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    httplib::Server server;
    server.Get("/healthz", [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
    return server.listen("127.0.0.1", 8765) ? 0 : 1;
}
