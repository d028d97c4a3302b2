#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

class LazyRows;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

// The catalogue books that carry a cloud-drive share link (up to 200, in one request), searched
// locally, two cards to a row. A card copies its link or picks it: through `onPick` when the
// shell shows the page, else by closing the screen it was pushed as with the link.
class ResourceListPage : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        PageAction onBack;
        PickShareLink onPick;
    };

    explicit ResourceListPage(Callbacks callbacks = {}, QWidget *parent = nullptr);

    const QList<QJsonObject> &items() const { return m_items; }
    // Positions in items() of the cards shown, in order.
    const QList<int> &listedItems() const { return m_listed; }
    QLineEdit *searchField() const { return m_search; }
    // The card of an item, or null while it is not listed or out of sight.
    QWidget *cardOf(int itemIndex) const;
    // The grid of cards: two to a row, made only for the rows in sight.
    LazyRows *grid() const { return m_grid; }

    QCoro::Task<> load();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildCard(const QJsonObject &item);
    void relist();
    void selectUrl(const QString &link);
    void copyLink(const QString &link);

    Callbacks m_callbacks;
    QList<QJsonObject> m_items;
    QString m_query;
    bool m_loading = true;
    bool m_failed = false;
    int m_loads = 0;
    QList<int> m_listed;

    QToolButton *m_back = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_count = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QWidget *m_emptyView = nullptr;
    QWidget *m_listView = nullptr;
    LazyRows *m_grid = nullptr;
};
