#pragma once

// What the poetry list views' tests share: pages of demo records, the query of a recorded
// request, and whether the client has had its answer for a request.

#include "services/network_logger.h"
#include "support/environment.h"
#include "support/loopback_server.h"
#include "widgets/lazy_rows.h"

#include <QAbstractScrollArea>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <QUrlQuery>
#include <QWidget>

namespace poetryfixtures {

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `count` records "<prefix> <n>" with the slug "<prefix>-<n>", numbered from `from`.
inline QJsonArray records(const QString &prefix, int from, int count, const char *nameKey = "title")
{
    QJsonArray items;
    for (int i = from; i < from + count; ++i)
        items.append(QJsonObject{{"slug", QStringLiteral("%1-%2").arg(prefix).arg(i)},
                                 {QLatin1String(nameKey), QStringLiteral("%1 %2").arg(prefix).arg(i)}});
    return items;
}

inline Reply pageReply(const QJsonArray &items, qint64 total)
{
    return Reply::data(json(QJsonObject{{"items", items}, {"total", total}}));
}

// A decoded query value of a recorded request ("" when absent).
inline QString queryValue(const RecordedRequest &request, const QString &key)
{
    return QUrlQuery(request.query).queryItemValue(key, QUrl::FullyDecoded);
}
inline int offsetOf(const RecordedRequest &request)
{
    return queryValue(request, QStringLiteral("offset")).toInt();
}
inline QList<int> offsetsOf(const QList<RecordedRequest> &requests)
{
    QList<int> offsets;
    for (const RecordedRequest &request : requests)
        offsets << offsetOf(request);
    return offsets;
}

// True once at least one request to `target` (a path with the leading part of its query, as
// logged: the query may go on after "&") was sent and every such request has been answered.
// Checked in a QTRY loop, it waits for a late answer to reach the view without sleeping.
inline bool answered(const QString &target)
{
    bool any = false;
    for (const NetworkRecordPtr &record : NetworkLogger::instance().records()) {
        const QString path = record->path();
        if (path != target && !path.startsWith(target + QLatin1Char('&')))
            continue;
        any = true;
        if (record->isPending())
            return false;
    }
    return any;
}

// Scrolls the view's one list to its end; true when it could.
inline bool scrollToEnd(QWidget *view)
{
    auto *area = view->findChild<QAbstractScrollArea *>();
    if (!area)
        return false;
    // Moved even when already at the end, as a wheel turn there would.
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
    return true;
}

// Presses `target` as a user would: at its centre, through the top-level window's own
// hit-testing. False when something else lies there. Call testenv::settleLayouts() first.
inline bool clickThroughWindow(QWidget *target)
{
    QWidget *window = target->window();
    const QPoint centre = target->mapTo(window, target->rect().center());
    QWidget *hit = window->childAt(centre);
    if (!hit || (hit != target && !target->isAncestorOf(hit)))
        return false;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
    return true;
}

// Whether `widget` lies wholly within what its scroll area shows.
inline bool inSight(const QWidget *widget)
{
    const QAbstractScrollArea *area = nullptr;
    for (const QWidget *up = widget->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<const QAbstractScrollArea *>(up);
    if (!area || !widget->isVisible())
        return false;
    const QRect box(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    return area->viewport()->rect().contains(box);
}

// The rows the view shows now (by `name`; a paged list's by default): only those in sight
// have widgets. Null while none is shown.
inline LazyRows *shownRows(const QWidget *view, const QString &name = QStringLiteral("pagedListRows"))
{
    for (LazyRows *rows : view->findChildren<LazyRows *>(name))
        if (rows->isVisibleTo(view))
            return rows;
    return nullptr;
}

// How many entries the view's list holds, in sight or not.
inline int listedRows(const QWidget *view, const QString &name = QStringLiteral("pagedListRows"))
{
    const LazyRows *rows = shownRows(view, name);
    return rows ? rows->count() : 0;
}

// Scrolls the view's list to entry `index` and gives its row, laid out; null when it has none.
inline QWidget *scrolledToRow(const QWidget *view, int index,
                              const QString &name = QStringLiteral("pagedListRows"))
{
    LazyRows *rows = shownRows(view, name);
    if (!rows)
        return nullptr;
    rows->scrollTo(index);
    if (!testenv::settleLayouts())
        return nullptr;
    return rows->widgetAt(index);
}

} // namespace poetryfixtures
