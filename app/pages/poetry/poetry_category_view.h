#pragma once

#include "pages/poetry/poetry_paged_list.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

// The category browser: without a category the whole tree (top-level categories with their
// sub-categories as chips); with one, that category's poems, paged as the list scrolls.
class PoetryCategoryView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoetryCategoryView(std::optional<QString> category, OpenSlug onOpenPoem, OpenSlug onOpenCategory,
                       QWidget *parent = nullptr);

    bool isOverview() const { return m_category.isEmpty(); }
    QJsonArray tree() const { return m_tree; }
    QJsonArray poems() const { return m_list->entries(); }
    const PagedListLogic &pager() const { return m_list->pager(); }

    // The tree and, for a category, its first page (also the retry).
    QCoro::Task<> load();
    // The category's next page, when one is due.
    QCoro::Task<> loadMore();

private:
    void render();
    void renderOverview(QVBoxLayout *column);
    // Node `index` of the tree: its head, its subtitle and its children's chips.
    QWidget *overviewNode(int index);
    void renderList(QVBoxLayout *column);

    QString m_category;
    OpenSlug m_onOpenPoem;
    OpenSlug m_onOpenCategory;
    QJsonArray m_tree;
    std::optional<QJsonObject> m_node;
    bool m_loading = true;
    QString m_error;
    int m_loadCounter = 0;
    PoetryPagedList *m_list;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};
