#pragma once

#include "pages/poetry/poetry_tags_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTimer>
#include <QWidget>

#include <functional>

class PoetryTagGrid;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// Every tag as a grid, paged as the list scrolls (or by "加载更多"), filtered by a search field
// whose text is asked for once typing pauses for 300 ms.
class PoetryTagsView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    explicit PoetryTagsView(OpenSlug onOpenTag, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_field; }
    PoetryTagGrid *grid() const { return m_grid; }
    const PoetryTagSearch &search() const { return m_search; }
    QJsonArray tags() const { return m_tags; }
    // A search is waiting for typing to pause.
    bool isSearchPending() const { return m_debounce.isActive(); }

    // The next page for the keyword in force; `reset` is the delayed search's own request.
    QCoro::Task<> load(bool reset = false);

private:
    void searchTags(const QString &text);
    void renderCount();
    void renderFooter();

    OpenSlug m_onOpenTag;
    PoetryTagSearch m_search;
    QJsonArray m_tags;
    QTimer m_debounce;

    QScrollArea *m_scroll;
    QLineEdit *m_field;
    QAction *m_clear;
    QLabel *m_count;
    PoetryTagGrid *m_grid;
    QVBoxLayout *m_footer;
};
