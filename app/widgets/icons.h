#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

// Material icons compiled in from resources/icons/<style>/<name>.svg ("home", "auto_stories",
// ...). Add one by dropping its SVG into that folder. Icons are drawn in any colour.
enum class IconStyle { Outlined, Rounded };

// True when the icon's file is compiled in.
bool hasIcon(const QString &name, IconStyle style = IconStyle::Outlined);

// The icon as a pixmap of `size` logical pixels for a screen of `devicePixelRatio`.
// An unknown name gives a transparent pixmap (and a warning), never a crash.
QPixmap iconPixmap(const QString &name, int size, const QColor &color, IconStyle style = IconStyle::Outlined,
                   qreal devicePixelRatio = 1.0);

// A QIcon for buttons: the same glyph in `color` (disabled: at 38 % opacity).
QIcon materialIcon(const QString &name, const QColor &color, IconStyle style = IconStyle::Outlined);

// Paints the glyph into `rect` (kept square, centred).
void paintIcon(QPainter *painter, const QRectF &rect, const QString &name, const QColor &color,
               IconStyle style = IconStyle::Outlined);

// A square widget that shows one icon; name, colour and style can change.
class IconView : public QWidget
{
    Q_OBJECT
public:
    explicit IconView(const QString &name, int size, const QColor &color,
                      IconStyle style = IconStyle::Outlined, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    IconStyle style() const { return m_style; }
    void setIcon(const QString &name, IconStyle style);
    void setColor(const QColor &color);
    void setIconSize(int size);

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
    IconStyle m_style;
};
