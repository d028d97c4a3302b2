#pragma once

#include "pages/poetry/poetry_paged_list.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The user's quiz statistics and past sessions, a page of 20 at a time; a session opens its
// result.
class PoetryQuizRecordsView : public QWidget
{
    Q_OBJECT
public:
    using OpenRecord = std::function<void(qint64 sessionId)>;
    // Further pages load when the list comes this close to its end.
    static constexpr int nearEndDistance = 200;

    explicit PoetryQuizRecordsView(OpenRecord onOpenRecord, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QJsonArray &records() const { return m_list->entries(); }
    qint64 total() const { return m_list->pager().total(); }
    // Every record is loaded: no further page is asked for.
    bool isComplete() const { return m_list->pager().isDone(); }
    bool isLoadingMore() const { return m_list->pager().isLoadingMore(); }
    QScrollArea *scrollArea() const { return m_scroll; }

    QCoro::Task<> load();
    QCoro::Task<> loadMore();

Q_SIGNALS:
    void rendered();

private:
    void render();
    QWidget *recordRow(const QJsonObject &record);

    OpenRecord m_onOpenRecord;
    QJsonObject m_stats;
    bool m_loading = true;
    QString m_error;
    PoetryPagedList *m_list;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
};
