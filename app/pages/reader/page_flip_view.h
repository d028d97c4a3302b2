#pragma once

#include "pages/reader/page_sync_logic.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// Two-page spreads that turn like a book: by command (next, previous, go to), by dragging a page
// across (at least a third of a page turns it, less springs back) or by a click near an edge. A
// turn animates over 600 ms and, once complete, reports the spread it settled on; nothing else
// reports (not the construction, a spring-back or a change of the content revision).
class PageFlipView : public QWidget, public PageFlipTarget
{
    Q_OBJECT
public:
    // Paints one spread into the given rectangle (both halves).
    using SpreadPainter = std::function<void(QPainter &painter, const QRectF &rect, int spread)>;

    PageFlipView(int spreadCount, int initialSpread, SpreadPainter painter, QWidget *parent = nullptr);

    int spreadCount() const { return m_spreadCount; }
    int currentSpread() const { return m_current; }
    bool isTurning() const;
    // A change makes the spreads paint again (a picture arrived).
    void setContentRevision(int revision);
    int contentRevision() const { return m_revision; }
    // Rounds the corners of what is painted (the stage's frame).
    void setCornerRadius(qreal radius) { m_cornerRadius = radius; }

    void nextSpread() override;
    void previousSpread() override;
    void goToSpread(int spread) override;

    static constexpr int turnMs = 600;

Q_SIGNALS:
    void spreadSettled(int spread);
    // A turn towards this spread has begun (a command, a drag or an edge click).
    void turnStarted(int target);
    // A click on a page (not on an edge) and the half it fell on: 0 left, 1 right.
    void pageClicked(int spread, int half);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void startTurn(int target, double from, bool complete);
    void finishTurn();
    double pageWidth() const { return width() / 2.0; }
    void paintSpreadHalf(QPainter &painter, int spread, bool rightHalf, const QRectF &into, double squeeze);

    int m_spreadCount;
    int m_current;
    SpreadPainter m_painter;
    int m_revision = 0;
    qreal m_cornerRadius = 0;
    QVariantAnimation *m_animation;
    // The spread a turn goes to (during an animation or a drag), and how far it has come (0..1).
    std::optional<int> m_target;
    double m_progress = 0;
    bool m_completing = false;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
};
