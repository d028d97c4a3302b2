#include "widgets/scroll_watcher.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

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

// Runs the layout requests already posted and those they post in turn (the content, then the
// area above it, one turn each), so the scroll range read next is the one they end in. Bounded:
// a chain is as deep as the widget tree.
void runPendingLayouts()
{
    LayoutRequestCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    for (int round = 0; round < 32; ++round) {
        count.delivered = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (count.delivered == 0)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(&count);
}

} // namespace

NearEndWatcher::NearEndWatcher(QAbstractScrollArea *area, int threshold, QObject *parent)
    : NearEndWatcher(area->verticalScrollBar(), threshold, parent ? parent : area)
{}

NearEndWatcher::NearEndWatcher(QScrollBar *bar, int threshold, QObject *parent)
    : QObject(parent ? parent : bar), m_bar(bar), m_threshold(threshold)
{
    connect(bar, &QScrollBar::valueChanged, this, &NearEndWatcher::check);
    // After the layouts: the range changes while the content is still being placed, and a range
    // read halfway (a page appended, the area not yet grown) would ask for a page nobody scrolled
    // to. The timer may come after a page has arrived and before its layouts have run.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        QTimer::singleShot(0, this, [self = QPointer(this)] {
            runPendingLayouts();
            if (self)
                self->check();
        });
    });
}

bool NearEndWatcher::isNearEnd() const
{
    return m_bar && m_bar->maximum() - m_bar->value() <= m_threshold;
}

void NearEndWatcher::check()
{
    if (isNearEnd())
        Q_EMIT nearEnd();
}
