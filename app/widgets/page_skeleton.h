#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// The placeholder shown while a picture loads: a shimmer sweeping diagonally behind a picture
// glyph and, when the loaded fraction is known, a small progress bar.
class PageSkeleton : public QWidget
{
    Q_OBJECT
public:
    // What is drawn for a box of a given size; a side of QWIDGETSIZE_MAX or more counts as
    // unbounded and is taken as 320.
    struct Layout
    {
        QSizeF box;
        qreal glyphSize = 0; // 0: no glyph
        qreal barWidth = 0;  // 0: no bar
        QRectF glyphRect;
        QRectF barRect;
    };
    static Layout layoutFor(const QSizeF &available, bool hasProgress);

    // The glyph, drawn once per size and screen.
    struct GlyphCache
    {
        QPixmap pixmap;
        qreal size = 0;
        qreal devicePixelRatio = 0;
    };
    // The same look painted into a box of another widget, at the shimmer phase `shimmer` (0..1).
    static void paint(QPainter &painter, const QRectF &box, std::optional<double> progress, qreal shimmer,
                      GlyphCache &glyph);
    static constexpr int shimmerMs = 1500;

    explicit PageSkeleton(QWidget *parent = nullptr);

    std::optional<double> progress() const { return m_progress; }
    void setProgress(std::optional<double> progress);
    // The shimmer's phase, 0..1 (for tests and screenshots).
    qreal shimmerValue() const;
    bool isShimmering() const;
    // Clips the drawing to rounded corners (inside a rounded tile).
    void setCornerRadius(qreal radius);

    QSize sizeHint() const override { return {320, 320}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<double> m_progress;
    QVariantAnimation *m_shimmer = nullptr; // made on first use
    GlyphCache m_glyph;
    qreal m_cornerRadius = 0;
};
