#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The indeterminate progress ring of the pages: an arc that turns while the widget is shown
// (the animation stops while hidden, so a spinner left in a hidden page costs nothing).
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int diameter = 32, QWidget *parent = nullptr, const QColor &color = QColor());

    QSize sizeHint() const override;
    void setColor(const QColor &color);
    void setStrokeWidth(qreal width);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_color;
    qreal m_strokeWidth = 3;
    qreal m_angle = 0;
    QVariantAnimation *m_animation;
};

// A spinner centred in a widget that fills the space it is given (a page that is loading).
QWidget *centredSpinner(QWidget *parent = nullptr, int diameter = 32);
