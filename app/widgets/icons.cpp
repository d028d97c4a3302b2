/*
 * Turns named SVG resources into glyphs of one colour, for icons, pixmaps, painters and a small
 * widget. All of these end in renderGlyph(), which takes its parsed SVG from a shared cache but
 * rasterises and tints the glyph anew on each call. A name without a file logs a warning and draws
 * nothing.
 */
#include "widgets/icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

QString resourcePath(const QString &name, IconStyle style)
{
    return QStringLiteral(":/icons/%1/%2.svg")
        .arg(style == IconStyle::Rounded ? QStringLiteral("rounded") : QStringLiteral("outlined"), name);
}

// One parsed renderer per file; the glyphs are tiny and few.
QSvgRenderer *renderer(const QString &name, IconStyle style)
{
    // Keyed by the full path, so the rounded and outlined forms of one name have separate entries.
    // Entries stay until the program ends, so the returned raw pointer remains valid.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString path = resourcePath(name, style);
    auto it = renderers.find(path);
    if (it == renderers.end()) {
        std::shared_ptr<QSvgRenderer> r;
        if (QFile::exists(path))
            r = std::make_shared<QSvgRenderer>(path);
        else
            qWarning("icon %s is not compiled in", qPrintable(path));
        // A missing file is stored as null, so its warning appears once and not at every repaint.
        it = renderers.insert(path, r);
    }
    return it->get();
}

// The glyph as an alpha mask coloured in one step: draw it, then fill with the colour over
// the drawn pixels only.
QImage renderGlyph(const QString &name, IconStyle style, QSize pixelSize, const QColor &color)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and this image is returned as it is when there is no
    // glyph to draw.
    image.fill(Qt::transparent);
    if (QSvgRenderer *r = renderer(name, style); r && r->isValid() && !pixelSize.isEmpty()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
        // SourceIn replaces the drawn colours but multiplies the alphas: a half-covered edge pixel
        // filled with a colour of alpha 0.38 ends at 0.19.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    return image;
}

class MaterialIconEngine : public QIconEngine
{
public:
    MaterialIconEngine(QString name, QColor color, IconStyle style)
        : m_name(std::move(name)), m_color(std::move(color)), m_style(style)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_color;
        // Scales the colour's own alpha, so a translucent icon fades too: 0.5 becomes 0.19.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38f);
        paintIcon(painter, rect, m_name, c, m_style);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QColor c = m_color;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38f);
        // The shorter side decides, so 48 by 32 at scale 1 gives a 32 by 32 pixmap.
        return iconPixmap(m_name, std::min(size.width(), size.height()), c, m_style, scale);
    }

    QIconEngine *clone() const override { return new MaterialIconEngine(m_name, m_color, m_style); }

private:
    QString m_name;
    QColor m_color;
    IconStyle m_style;
};

} // namespace

bool hasIcon(const QString &name, IconStyle style)
{
    return QFile::exists(resourcePath(name, style));
}

QPixmap iconPixmap(const QString &name, int size, const QColor &color, IconStyle style,
                   qreal devicePixelRatio)
{
    // Size 24 at ratio 1.5 gives 36 pixels, which the ratio set below shows as 24 again. At least
    // one pixel keeps the pixmap from being null.
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QPixmap pixmap = QPixmap::fromImage(renderGlyph(name, style, QSize(pixels, pixels), color));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon materialIcon(const QString &name, const QColor &color, IconStyle style)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new MaterialIconEngine(name, color, style));
}

void paintIcon(QPainter *painter, const QRectF &rect, const QString &name, const QColor &color,
               IconStyle style)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    // The glyph stays square and centred: in a rectangle 40 wide and 24 high it is 24 wide,
    // starting 8 from the left.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels(qRound(side * dpr), qRound(side * dpr));
    const QImage glyph = renderGlyph(name, style, pixels, color);
    painter->save();
    // Rounding can make the image differ slightly from its target, such as 21 pixels drawn into
    // 20.5, so it is smoothed. The save and restore keep this hint from the caller's later
    // drawing.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(square, glyph);
    painter->restore();
}

IconView::IconView(const QString &name, int size, const QColor &color, IconStyle style, QWidget *parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(color), m_style(style)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconView::setIcon(const QString &name, IconStyle style)
{
    if (name == m_name && style == m_style)
        return;
    m_name = name;
    m_style = style;
    update();
}

void IconView::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void IconView::setIconSize(int size)
{
    m_size = size;
    setFixedSize(size, size);
    update();
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The glyph fills the widget's rectangle; m_size acts only through setFixedSize().
    paintIcon(&p, rect(), m_name, m_color, m_style);
}
