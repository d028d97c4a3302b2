#pragma once

#include <QCoroTask>

class QMainWindow;

// App's entry: prepares the window, reads the version, restores the session and then
// installs the root widget into the window the host created.
QCoro::Task<> appMain(QMainWindow *window);
