#pragma once

#include <QJsonArray>
#include <QPointF>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;
class QVariantAnimation;

// A round 52 px arrow button of the zoom viewer: faded and deaf to clicks while disabled.
class ZoomNavigationButton : public QToolButton
{
    Q_OBJECT
public:
    ZoomNavigationButton(const QString &icon, const QString &label, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

// One page picture at a time over the whole window, at full resolution, zoomable from 1 to 5
// times and pannable; a horizontal pager with arrow buttons, arrow keys and swipes; Escape or
// the close button closes it. It only shows pictures: the reader below goes on playing.
class PageZoomViewer : public QWidget
{
    Q_OBJECT
public:
    PageZoomViewer(QJsonArray pages, int initialIndex, QWidget *parent = nullptr);
    ~PageZoomViewer() override;

    int index() const { return m_index; }
    int pageCount() const { return int(m_pages.size()); }
    QString counterText() const;
    bool canGoPrevious() const { return m_index > 0; }
    bool canGoNext() const { return m_index < pageCount() - 1; }
    void goToPage(int index);
    void goPrevious();
    void goNext();
    // The zoom of the shown page.
    double scale() const { return m_scale; }
    void zoomBy(double factor);
    bool isSliding() const;
    // Where the shown page's picture is drawn, in the viewer's coordinates (the whole page view
    // while there is no picture).
    QRectF pictureRect() const;

    ZoomNavigationButton *previousButton() const { return m_previous; }
    ZoomNavigationButton *nextButton() const { return m_next; }
    QToolButton *closeButton() const { return m_close; }

    static constexpr double maxScale = 5;
    static constexpr int slideMs = 240;

    // The address shown for a page: `image.url`, else `image.backup_url` (no second try here).
    static QString urlFor(const QJsonObject &page);

Q_SIGNALS:
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setOffset(double offset);
    // Keeps the zoomed picture over the window: along an axis where it is larger than the
    // window, its edges never come inside; where it is smaller, it stays centred.
    void clampPan();
    void setIndex(int index);
    void layoutPages();
    void showControls();
    QWidget *pageView(int index);

    const QJsonArray m_pages;
    int m_index;
    // The pager's position in pages (index 2.5: halfway between the third and the fourth).
    double m_offset;
    double m_scale = 1;
    QPointF m_pan;
    std::map<int, QWidget *> m_views;
    QVariantAnimation *m_slide;
    ZoomNavigationButton *m_previous;
    ZoomNavigationButton *m_next;
    QToolButton *m_close;
    QLabel *m_counter;
    std::optional<QPointF> m_pressAt;
    double m_pressOffset = 0;
    QPointF m_pressPan;
};
