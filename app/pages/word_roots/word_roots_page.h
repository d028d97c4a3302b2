#pragma once

#include "pages/word_roots/word_roots_logic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class LazyRows;
class QVBoxLayout;

// The root list: the head card with its start or continue button, how the section works, the
// filter chips and the grid of roots.
class WordRootsHome : public QWidget
{
    Q_OBJECT
public:
    using OpenRoot = std::function<void(qint64 rootNo)>;
    explicit WordRootsHome(OpenRoot onOpen, QWidget *parent = nullptr);

    std::optional<QJsonObject> data() const { return m_data; }
    word_roots::RootFilter filter() const { return m_filter; }
    void setFilter(word_roots::RootFilter filter);
    QCoro::Task<> load();

    static constexpr int wideFrom = 860;

Q_SIGNALS:
    void rendered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void renderGrid();
    QWidget *buildHead(const QJsonObject &data, QWidget *parent);
    QWidget *buildFilters(QWidget *parent);

    OpenRoot m_onOpen;
    std::optional<QJsonObject> m_data;
    QString m_error;
    word_roots::RootFilter m_filter = word_roots::RootFilter::All;
    bool m_renderedWide = false;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_chips;
    // The roots the filter lets through, whose tiles are made as they come near the view.
    QPointer<LazyRows> m_grid;
    QList<QJsonObject> m_shownRoots;
    QPointer<QWidget> m_none;
};

// The `word-roots` route: the root list, or one root's detail view, switched inside the page.
// Coming back from a root makes a new list that loads again (its counts may have changed).
class WordRootsPage : public QWidget
{
    Q_OBJECT
public:
    explicit WordRootsPage(QWidget *parent = nullptr);

    std::optional<qint64> openRoot() const { return m_rootNo; }
    QWidget *current() const { return m_current; }
    void showRoot(qint64 rootNo);
    void showList();

private:
    void rebuild();

    std::optional<qint64> m_rootNo;
    int m_listGeneration = 0;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_current;
};
