#include "support/environment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStandardPaths>

namespace testenv {

void prepare()
{
    QStandardPaths::setTestModeEnabled(true);
}

QString sourceDir()
{
    return QString::fromUtf8(QINGCHUAN_TEST_SOURCE_DIR);
}

namespace {

// Counts the layout requests delivered while it is installed on the application.
class LayoutRequestCount : public QObject
{
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++delivered;
        return false;
    }
};

} // namespace

bool settleLayouts()
{
    LayoutRequestCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    // Each round delivers what was posted before it began; one that delivers nothing leaves none
    // behind. A layout chain is as deep as the widget tree, far below the bound.
    bool settled = false;
    for (int round = 0; round < 100 && !settled; ++round) {
        count.delivered = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        settled = count.delivered == 0;
    }
    QCoreApplication::instance()->removeEventFilter(&count);
    return settled;
}

} // namespace testenv
