#include "widgets/scroll_watcher.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

NearEndWatcher::NearEndWatcher(QAbstractScrollArea *area, int threshold, QObject *parent)
    : NearEndWatcher(area->verticalScrollBar(), threshold, parent ? parent : area)
{}

NearEndWatcher::NearEndWatcher(QScrollBar *bar, int threshold, QObject *parent)
    : QObject(parent ? parent : bar), m_bar(bar), m_threshold(threshold)
{
    connect(bar, &QScrollBar::valueChanged, this, &NearEndWatcher::check);
    // After a layout pass: the range changes while the content is still being placed.
    connect(bar, &QScrollBar::rangeChanged, this,
            [this] { QTimer::singleShot(0, this, &NearEndWatcher::check); });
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
