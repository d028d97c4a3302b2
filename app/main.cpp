#include "main.h"

#include "platform/platform.h"

#include <QLabel>
#include <QMainWindow>

QCoro::Task<> appMain(QMainWindow *window)
{
    auto *placeholder = new QLabel(QStringLiteral("晴川阅"), window);
    placeholder->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(placeholder);
    window->resize(1360, 860);
    window->setMinimumSize(1120, 720);
    window->setWindowTitle(QStringLiteral("晴川阅"));
    window->show();
    co_return;
}
