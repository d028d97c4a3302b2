#pragma once

#include "widgets/theme.h"

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QPainter;
// Small pieces the vocabulary pages share: the drawn and the pictured cover, a label that ends
// in an ellipsis, filter chips and the round buttons of the cards.

// Plain text over at most `maxLines` lines; the last line shown ends in "…" when the text is
// longer.
class ClampedLabel : public QWidget
{
    Q_OBJECT
public:
    ClampedLabel(const QString &text, const theme::TextStyle &style, int maxLines = 1,
                 QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The lines as drawn at the current width.
    QStringList shownLines() const;
    // How many lines (at least one) `text` takes at `width`, as the label would draw it: what a
    // list measures its rows by without making them.
    static int lineCount(const QString &text, const QFont &font, int maxLines, int width);
    // The height of `lines` lines in `font`, as the label asks for it.
    static int heightOfLines(const QFont &font, int lines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesFor(int width) const;

    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maxLines;
    // The lines at the width last asked for: a relayout or a repaint at the same width lays the
    // text out no more.
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
};

// A drawn wordbook cover: a gradient, a darker spine at the left, a small label at the top and
// a serif title at the bottom, both in white.
class DrawnCover : public QWidget
{
    Q_OBJECT
public:
    DrawnCover(const QColor &start, const QColor &end, const QString &label, const QString &title,
               QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString title() const { return m_title; }
    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }
    void setCover(const QColor &start, const QColor &end, const QString &label, const QString &title);

    // The plate's texts as drawn at the cover's present size: the label on the top line, the
    // title from the foot up in the lines left below it, its last line cut with "…".
    struct Plate
    {
        QString label;
        QRectF labelBox;
        QStringList titleLines;
        QRectF titleBox;
    };
    Plate plate() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &painter) const;

    QColor m_start;
    QColor m_end;
    QString m_label;
    QString m_title;
    QPixmap m_drawn; // the cover as last drawn, at its size and pixel ratio
};

// A cover picture from the server (http and https only), cropped to fill; a pale box while it
// loads and when it fails.
QWidget *makePictureCover(const QString &url, const QSize &size, QWidget *parent = nullptr);

// A filter chip; a selected chip is filled with the accent colour.
QPushButton *makeChip(const QString &label, bool selected, bool small, QWidget *parent = nullptr);
void setChipSelected(QPushButton *chip, bool selected, bool small);

// A round button that draws a glyph of its own (the pin, the "+").
class RoundGlyphButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Glyph { Pin, Plus };
    RoundGlyphButton(Glyph glyph, int diameter, QWidget *parent = nullptr);

    // Filled with the accent colour when on, outlined when off.
    void setOn(bool on);
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    bool m_on = false;
};
