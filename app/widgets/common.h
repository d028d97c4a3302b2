#pragma once

#include "services/format.h"
#include "widgets/theme.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class NetworkImage;
class QPropertyAnimation;
class QScrollBar;
class QTimer;
class QVBoxLayout;

// A label for any text that may come from the server or the user: always plain text, in the
// given style. It keeps a bounded beginning of the text (as many screen-wide lines as a page
// shows, a few emoji sequences), since a label lays out all it holds at every size question.
QLabel *plainLabel(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);

// Gives `label` a text of the server's: the beginning that `lines` screen-wide lines in its font
// can show, with a few emoji sequences at most.
void setShownText(QLabel *label, const QString &text, int lines = 1);

// The white card of the pages: rounded corners, one soft shadow, the child inside `padding`.
class SectionCard : public QWidget
{
    Q_OBJECT
public:
    SectionCard(QWidget *child, const QMargins &padding, qreal radius, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    qreal m_radius;
};

// The app's slim vertical scroll bar: a rounded thumb on a clear track, no arrows.
QString slimScrollBarStyleSheet();

// Runs `glide` (an animation of a scroll bar's "value") from where the bar is to `value`, kept in
// the bar's range; a glide under way gives way to it, and none starts when the bar is there.
void glideScrollBar(QPropertyAnimation &glide, int value);

// The scroll frame of the long pages: padding by window width (wider than 600: 40 at the
// sides and 34 on top, else 16 and 16; 48 below), a scroll bar that shows while scrolling and
// while the pointer is over the page,
// and, with a refresh callback, pull-to-refresh that also works by dragging with the mouse.
class PageScroll : public QScrollArea
{
    Q_OBJECT
public:
    using RefreshCallback = std::function<QCoro::Task<>()>;

    static constexpr int breakpoint = 600;
    static QMargins paddingForWidth(int windowWidth);

    explicit PageScroll(QWidget *child, RefreshCallback onRefresh = {}, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QMargins padding() const;
    bool isRefreshing() const { return m_refreshing; }
    // The overlay scroll bar: shown while the page scrolls and while the pointer is over it.
    QScrollBar *overlayScrollBar() const { return m_overlayBar; }
    // How far the content must be pulled down past its top to refresh.
    int refreshThreshold() const;
    // Runs the refresh callback as a completed pull does (no-op while one runs).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class RefreshIndicator;

    void applyPadding();
    void placeOverlayBar();
    void revealOverlayBar();
    void setPull(qreal distance);
    QCoro::Task<> runRefresh();

    QWidget *m_child;
    QWidget *m_frame;
    QVBoxLayout *m_frameLayout;
    RefreshCallback m_onRefresh;
    QPointer<QWidget> m_window;
    QScrollBar *m_overlayBar;
    QTimer *m_overlayHide;
    RefreshIndicator *m_indicator = nullptr;
    bool m_refreshing = false;
    bool m_dragging = false;
    QPointF m_dragLast;
    qreal m_pull = 0;
};

// A book's cover tile, 3 wide by 4 high: the item's gradient, the cover picture over it when
// the item has one (a skeleton while it loads, the placeholder glyph when it fails), and an
// optional badge in the top left corner.
class BookCover : public QWidget
{
    Q_OBJECT
public:
    explicit BookCover(const QJsonObject &item, qreal radius = 10, const QString &badge = {},
                       QWidget *parent = nullptr);

    QJsonObject item() const { return m_item; }
    // The picture view, or null when the item has no cover address.
    NetworkImage *picture() const { return m_picture; }
    // True while the placeholder glyph is drawn (no address, or the picture failed).
    bool showsPlaceholder() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QJsonObject m_item;
    qreal m_radius;
    QString m_badge;
    CoverColors m_colors;
    NetworkImage *m_picture = nullptr;
    QLabel *m_badgeLabel = nullptr;
};
