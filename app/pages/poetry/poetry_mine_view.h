#pragma once

#include "pages/poetry/poetry_paged_list.h"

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
    QJsonArray poems() const { return m_list->entries(); }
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
    void renderStrip();
    void renderList();
    QWidget *poemRow(const QJsonObject &poem);
    void snack(const QString &text);

    OpenPoem m_onOpenPoem;
    QJsonObject m_summary;
    QString m_tab = QStringLiteral("favorited");
    bool m_loading = true;
    QString m_error;
    PoetryPagedList *m_list;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_tabStrip;
};
