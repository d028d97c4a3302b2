#pragma once

#include "pages/poetry/poetry_pager_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

// The "我的" tab: the user's poetry summary and three lists of poems (favorited, being
// memorized, mastered) whose rows move a poem from one list to another.
class PoetryMineView : public QWidget
{
    Q_OBJECT
public:
    using OpenPoem = std::function<void(const QString &slug)>;
    explicit PoetryMineView(OpenPoem onOpenPoem, QWidget *parent = nullptr);

    QString tab() const { return m_tab; }
    QJsonArray poems() const { return m_poems; }
    bool isLoading() const { return m_loading; }

    QCoro::Task<> load();
    QCoro::Task<> switchTab(QString key);
    QCoro::Task<> runAction(QString slug, int actionIndex);
    QCoro::Task<> loadMore();

Q_SIGNALS:
    void rendered();

private:
    QCoro::Task<> reloadList();
    void render();
    void renderList();
    void snack(const QString &text);

    OpenPoem m_onOpenPoem;
    QJsonObject m_summary;
    QJsonArray m_poems;
    QString m_tab = QStringLiteral("favorited");
    bool m_loading = true;
    QString m_error;
    PoetryPager m_pager;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_tabStrip;
    QPointer<QWidget> m_list;
};
