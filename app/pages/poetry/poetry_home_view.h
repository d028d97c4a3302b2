#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class OneLineText;
class PoetryParagraph;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;

// The featured poems of the poetry home, one at a time: a swipe or a dot turns it, a tap opens
// the poem. It turns only when the user asks.
class PoetryBannerCarousel : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;

    PoetryBannerCarousel(const QJsonArray &banners, OpenSlug onOpen, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    int count() const { return int(m_banners.size()); }
    void setCurrentIndex(int index);
    const QList<QAbstractButton *> &dots() const { return m_dots; }
    OneLineText *titleText() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Sample
    {
        qint64 ms;
        double x;
    };

    void display(int index);
    double releaseVelocity() const;

    QJsonArray m_banners;
    OpenSlug m_onOpen;
    int m_index = 0;

    bool m_pressed = false;
    bool m_moved = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    double m_dragDx = 0;
    QElapsedTimer m_clock;
    QList<Sample> m_samples;

    OneLineText *m_title;
    OneLineText *m_byline;
    PoetryParagraph *m_excerpt;
    QList<QAbstractButton *> m_dots;
};

// The poetry section's "首页": the featured poems beside today's recitation, the categories,
// hot authors and tags, and the poem of the day. Loads once when created; every way on goes
// through the callbacks.
class PoetryHomeView : public QWidget
{
    Q_OBJECT
public:
    using OpenSlug = std::function<void(const QString &slug)>;
    using Action = std::function<void()>;

    struct Callbacks
    {
        OpenSlug onOpenPoem;
        OpenSlug onOpenAuthor;
        OpenSlug onOpenTag;
        // A category's slug, "" for the overview, or "bibei".
        OpenSlug onOpenCategory;
        Action onMoreAuthors;
        Action onMoreTags;
    };

    explicit PoetryHomeView(Callbacks callbacks, QWidget *parent = nullptr);

    const std::optional<QJsonObject> &data() const { return m_data; }
    bool isLoading() const { return m_loading; }
    QString error() const { return m_error; }
    PoetryBannerCarousel *carousel() const { return m_carousel; }
    // The daily card's button ("完成一首" or "去挑一首"), null before the answer.
    QPushButton *dailyButton() const { return m_dailyButton; }

    QCoro::Task<> load();

private:
    void render();
    QWidget *buildContent();
    QWidget *buildDailyCard();
    void renderDaily();
    QCoro::Task<> completeOne();
    void open(const OpenSlug &target, const QString &slug);

    Callbacks m_callbacks;
    std::optional<QJsonObject> m_data;
    bool m_loading = true;
    QString m_error;

    QVBoxLayout *m_layout;
    QPointer<PoetryBannerCarousel> m_carousel;
    QPointer<QWidget> m_dailyHolder;
    QPointer<QPushButton> m_dailyButton;
};
