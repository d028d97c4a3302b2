#pragma once

#include <QColor>
#include <QWidget>

// How a thin bar looks: its track, its fill, its height and the radius of both.
struct ThinBarLook
{
    QColor track;
    QColor fill;
    int height = 4;
    qreal radius = 2;
};

// A thin rounded bar: the track across its width, the fill from the left for the share done.
// The share is also its "value" property.
class ThinProgressBar : public QWidget
{
public:
    explicit ThinProgressBar(const ThinBarLook &look, QWidget *parent = nullptr);

    double share() const { return m_share; }
    // Clamped to 0..1.
    void setShare(double share);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThinBarLook m_look;
    double m_share = 0;
};
