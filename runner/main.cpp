/*
 * Creates the application and a main window, hands the window to appMain and runs the event loop;
 * afterwards the services are cleared before the platform, while window and application still
 * exist.
 */
#include "main.h"
#include "platform/platform.h"
#include "services/service_registry.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qingchuan"));
    QApplication::setApplicationDisplayName(QStringLiteral("晴川阅"));
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    appMain(&window);
    const int result = application.exec();
    ServiceRegistry::instance().clear();
    Platform::instance().clear();
    return result;
}
