#pragma once

#include "pages/poetry/poetry_search_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class LazyRows;
class PoetryTabPill;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The results of one search text: all kinds or one kind (poems, authors, tags) with the text
// highlighted, paged by a button, an option to put poems of exactly that title first, and under
// them the user's search history and what is searched most now.
class PoetrySearchView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;
    using Search = std::function<void(const QString &text)>;

    PoetrySearchView(QString query, OpenSlug onOpenPoem, OpenSlug onOpenAuthor, OpenSlug onOpenTag,
                     Search onSearch, QWidget *parent = nullptr);

    const poetry_search::Model &model() const { return m_model; }
    QStringList history() const { return m_history; }
    QJsonArray trending() const { return m_trending; }

    // Searches from the first page with the kind and option in force (also the retry).
    QCoro::Task<> load();
    // The next page of the kind shown.
    QCoro::Task<> loadMore();
    void switchType(const QString &kind);
    void setExactTitleFirst(bool on);
    QCoro::Task<> clearHistory();

private:
    QCoro::Task<> loadDiscovery();
    void open(const QJsonObject &result);
    void renderHead();
    void renderBody();
    // The rows of a further page go below those shown.
    void appendRows();
    QWidget *resultRow(int index);
    void renderMore();
    void renderDiscovery();

    OpenSlug m_onOpenPoem;
    OpenSlug m_onOpenAuthor;
    OpenSlug m_onOpenTag;
    Search m_onSearch;
    poetry_search::Model m_model;
    QStringList m_history;
    QJsonArray m_trending;
    // Raised by every reload of the history and trending lists and by a clear, so only the
    // latest answer is shown and a cleared history never comes back from an older one.
    int m_discoveryCounter = 0;

    QScrollArea *m_scroll;
    QList<QPair<QString, PoetryTabPill *>> m_tabs;
    QWidget *m_optionRow;
    QAbstractButton *m_option;
    QVBoxLayout *m_body;
    QVBoxLayout *m_discovery;
    QPointer<LazyRows> m_rows;
    QPointer<QLabel> m_countLine;
    QPointer<QVBoxLayout> m_more;
};
