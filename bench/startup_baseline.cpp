// The yardstick of the start-up benchmark: a bare Qt window of the program's size showing one line
// of Chinese in the default font. It marks its first frame as the real program does
// (runner/first_frame_mark.cpp).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

namespace {

class FirstFramePrinter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == parent()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first-frame %lld\n",
                            static_cast<long long>(std::chrono::nanoseconds(now).count()));
                std::fflush(stdout);
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("晴川阅"));
    window.resize(1360, 860);
    auto *layout = new QVBoxLayout(&window);
    auto *line = new QLabel(QStringLiteral("读绘本，轻松学英语"), &window);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    line->installEventFilter(new FirstFramePrinter(line));
    window.show();
    return QApplication::exec();
}
