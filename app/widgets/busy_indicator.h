/*
 * A fixed-size widget that keeps no spinning flag or angle of its own: both are read from its
 * animation.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A turning ring for "loading"; it turns only while shown.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 28, const QColor &color = QColor(0xFF5B50E0),
                           QWidget *parent = nullptr);

    bool isSpinning() const;
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_color;
    // Created as a child of this widget, so Qt deletes it along with the ring.
    QVariantAnimation *m_turn;
};
