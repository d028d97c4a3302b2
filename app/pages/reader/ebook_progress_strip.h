#pragma once

#include <QColor>
#include <QWidget>

// The player bar's progress strip: a thin track filled up to the position. A tap seeks where it
// lands; a drag previews each position and seeks once, where it ends.
class EbookProgressStrip : public QWidget
{
    Q_OBJECT
public:
    explicit EbookProgressStrip(QWidget *parent = nullptr);

    void setValue(double valueMs, double maxMs);
    void setColours(const QColor &track, const QColor &fill);
    // The strip lies along the top of a card with round corners of this radius: its track is cut
    // to the card's shape.
    void setCornerRadius(int radius);
    double value() const { return m_value; }

    QSize sizeHint() const override { return {200, 10}; }

Q_SIGNALS:
    void previewed(qint64 ms);
    void seekRequested(qint64 ms);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qint64 positionAt(double x) const;

    double m_value = 0;
    double m_max = 1;
    QColor m_track;
    QColor m_fill;
    int m_cornerRadius = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    double m_pressX = 0;
};
