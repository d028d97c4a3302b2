#pragma once

#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

// One news entry: top bar, the article body in a scrolling column and, when the entry asks for
// it, the action bar with status, countdown, figures, favourite and call to action.
class NewsPage : public QWidget
{
    Q_OBJECT
public:
    using OpenPoem = std::function<void(const QString &slug)>;
    NewsPage(qint64 newsId, PageAction onBack, GoToRoute go, OpenPoem openPoem, OpenById openRelated,
             QWidget *parent = nullptr);
    ~NewsPage() override;

    qint64 newsId() const { return m_newsId; }
    bool isLoading() const { return m_loading; }
    std::optional<QJsonObject> detail() const { return m_detail; }
    bool countdownRunning() const;

    // How often the countdown ticks (a second; tests shorten it).
    static void setCountdownInterval(int ms);

    // The page's operations; the body, the top bar and the action bar call them.
    QCoro::Task<> load();
    QCoro::Task<> toggleLike();
    QCoro::Task<> toggleFavorite();
    QCoro::Task<> share();
    QCoro::Task<> handleCta();
    // False when the link led nowhere or could not be opened.
    bool openHref(const QString &href);

Q_SIGNALS:
    // After each change of what the page shows (loaded, failed, an answer replaced the entry).
    void rendered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class State;
    bool compact() const;
    void render();
    void renderEntry();
    void renderBar();
    void replaceDetail(const QJsonObject &detail);
    void startCountdown();
    void tick();
    void snack(const QString &text);
    QWidget *buildTopBar();
    QWidget *buildBody();
    QWidget *buildBar();

    qint64 m_newsId;
    PageAction m_onBack;
    GoToRoute m_go;
    OpenPoem m_openPoem;
    OpenById m_openRelated;

    std::optional<QJsonObject> m_detail;
    std::optional<QString> m_error;
    bool m_loading = true;
    QDateTime m_now;
    QTimer *m_countdownTimer = nullptr;
    QDateTime m_countdownFor;
    bool m_renderedCompact = false;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_barHolder;
    QString m_barSignature;
};

// The news route: a page stack of its own, starting with the entry's page; a poem opened from a
// link is pushed on it and a related entry replaces the page on top.
class NewsNavigation : public QWidget
{
    Q_OBJECT
public:
    NewsNavigation(qint64 newsId, PageAction onBack, GoToRoute go, QWidget *parent = nullptr);

    int depth() const { return int(m_pages.size()); }
    QWidget *top() const;
    NewsPage *newsPage() const;

    void openPoem(const QString &slug);
    void replaceWithRelated(qint64 newsId);
    void pop();

private:
    NewsPage *makePage(qint64 newsId);
    void push(QWidget *page);

    PageAction m_onBack;
    GoToRoute m_go;
    QStackedLayout *m_stack;
    QList<QPointer<QWidget>> m_pages;
};
