/*
 * Connects a scroll area's near-end signal to a list's loader, and builds the label that closes a
 * finished list.
 */
#include "pages/poetry/poetry_pager.h"

#include "pages/poetry/poetry_theme.h"
#include "widgets/scroll_watcher.h"

#include <QAbstractScrollArea>
#include <QLabel>

NearEndWatcher *watchPoetryListEnd(QAbstractScrollArea *area, std::function<void()> loadMore)
{
    auto *watcher = new NearEndWatcher(area, PoetryPager::nearEndDistance, area);
    // With `area` as the context object the connection ends when the area is destroyed, so
    // `loadMore` is not called after that.
    QObject::connect(watcher, &NearEndWatcher::nearEnd, area, [loadMore = std::move(loadMore)] {
        if (loadMore)
            loadMore();
    });
    return watcher;
}

QLabel *poetryEndLine(QWidget *parent)
{
    auto *line = new QLabel(PoetryPager::endLine(), parent);
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignCenter);
    line->setContentsMargins(0, 10, 0, 10);
    poetrySans(12.5, poetry_colors::hint).applyTo(line);
    return line;
}
