#pragma once

#include <QColor>
#include <QWidget>

// The week's recitation progress: a fully rounded bar 7 pixels high, filled to `value` (0..1).
class PoetryDailyBar : public QWidget
{
    Q_OBJECT
public:
    explicit PoetryDailyBar(double value, QWidget *parent = nullptr);

    double value() const { return m_value; }
    QSize sizeHint() const override { return {120, 7}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value;
};
