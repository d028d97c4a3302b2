#pragma once

#include "pages/poetry/poetry_paged_list.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// One tag: its name and count above its poems, paged as the list scrolls.
class PoetryTagView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoetryTagView(QString slug, OpenSlug onOpenPoem, QWidget *parent = nullptr);

    QJsonObject tag() const { return m_tag; }
    QJsonArray poems() const { return m_list->entries(); }
    const PagedListLogic &pager() const { return m_list->pager(); }

    // The tag and its first page (also the retry).
    QCoro::Task<> load();
    QCoro::Task<> loadMore();

private:
    void render();

    QString m_slug;
    OpenSlug m_onOpenPoem;
    QJsonObject m_tag;
    bool m_loading = true;
    QString m_error;
    int m_loadCounter = 0;
    PoetryPagedList *m_list;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};
