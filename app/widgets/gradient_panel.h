#pragma once

#include <QColor>
#include <QWidget>

// A rounded panel filled with a linear gradient, for the coloured header and score cards.
class GradientPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Direction { Diagonal, Horizontal }; // from the top left, or from the left edge

    GradientPanel(const QColor &start, const QColor &end, qreal radius,
                  Direction direction = Direction::Diagonal, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_start;
    QColor m_end;
    qreal m_radius;
    Direction m_direction;
};
