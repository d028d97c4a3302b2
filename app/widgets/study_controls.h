#pragma once

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;

// A settings switch: a pill, accent with its knob on the right when on, grey with the knob on the
// left when off. The knob slides when asked to animate.
class PillSwitch : public QAbstractButton
{
public:
    PillSwitch(const QString &accessibleName, QWidget *parent);

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_slide;
    bool m_on = false;
    double m_knob = 0;
};

// How far through a study round: an accent bar over a pale accent track, round at both ends.
class RoundProgressBar : public QWidget
{
public:
    explicit RoundProgressBar(QWidget *parent);

    double fraction() const { return m_fraction; }
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};
