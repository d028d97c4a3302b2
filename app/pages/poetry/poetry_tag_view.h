#pragma once

#include "pages/poetry/poetry_pager_logic.h"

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
    QJsonArray poems() const { return m_poems; }
    const PoetryPager &pager() const { return m_pager; }

    // The tag and its first page (also the retry).
    QCoro::Task<> load();
    QCoro::Task<> loadMore();

private:
    void render();
    void appendRows(int from);
    void renderFooter();

    QString m_slug;
    OpenSlug m_onOpenPoem;
    QJsonObject m_tag;
    QJsonArray m_poems;
    bool m_loading = true;
    QString m_error;
    int m_loadCounter = 0;
    PoetryPager m_pager;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QVBoxLayout> m_rows;
    QPointer<QVBoxLayout> m_footer;
};
