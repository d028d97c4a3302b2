#include "widgets/box_shadow.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QMutex>
#include <QtConcurrent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPointer>
#include <QWidget>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

qreal sigmaFor(qreal blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One horizontal or vertical pass of a box blur of `radius` over an 8-bit plane. Both run along
// rows (the vertical one keeps a running sum per column) so memory is read in order; a table
// stands in for the division. The horizontal one leaves blank rows alone and copies the result
// of a row equal to the one before (the straight middle of a box).
void boxBlurPass(std::vector<quint8> &plane, int width, int height, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int window = 2 * radius + 1;
    std::vector<quint8> divided(size_t(255) * window + 1);
    for (size_t sum = 0; sum < divided.size(); ++sum)
        divided[sum] = quint8(sum / window);
    if (horizontal) {
        std::vector<quint8> line(width);
        std::vector<quint8> previous;
        for (int y = 0; y < height; ++y) {
            quint8 *row = plane.data() + size_t(y) * width;
            if (std::all_of(row, row + width, [](quint8 value) { return value == 0; })) {
                previous.clear();
                continue;
            }
            if (previous.size() == size_t(width) && std::equal(row, row + width, previous.begin())) {
                std::copy_n(row - width, width, row);
                continue;
            }
            std::copy_n(row, width, line.begin());
            previous = line;
            int sum = 0;
            for (int i = 0; i <= radius && i < width; ++i)
                sum += line[i];
            for (int x = 0; x < width; ++x) {
                row[x] = divided[sum];
                if (x - radius >= 0)
                    sum -= line[x - radius];
                if (x + radius + 1 < width)
                    sum += line[x + radius + 1];
            }
        }
        return;
    }
    const std::vector<quint8> source = plane;
    std::vector<int> sums(width, 0);
    const auto row = [&](int y) { return source.data() + size_t(y) * width; };
    for (int y = 0; y <= radius && y < height; ++y) {
        for (int x = 0; x < width; ++x)
            sums[x] += row(y)[x];
    }
    for (int y = 0; y < height; ++y) {
        quint8 *out = plane.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x)
            out[x] = divided[sums[x]];
        if (y - radius >= 0) {
            for (int x = 0; x < width; ++x)
                sums[x] -= row(y - radius)[x];
        }
        if (y + radius + 1 < height) {
            for (int x = 0; x < width; ++x)
                sums[x] += row(y + radius + 1)[x];
        }
    }
}

struct Blur
{
    int margin = 0;    // room for the blur on every side of the box
    int boxRadius = 0; // of each of the three box passes
};

Blur blurFor(qreal blurRadius)
{
    const qreal sigma = sigmaFor(blurRadius);
    return {int(std::ceil(sigma * 3)),
            std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)))};
}

} // namespace

QImage boxShadowImage(const QSize &size, qreal cornerRadius, const QColor &color, qreal blurRadius,
                      int *margin, bool topCornersOnly)
{
    const Blur blur = blurFor(blurRadius);
    const int pad = blur.margin;
    if (margin)
        *margin = pad;
    const QSize full = size + QSize(2 * pad, 2 * pad);
    if (full.isEmpty())
        return {};

    // Tiles may be made ahead on a worker thread (see ShadowPlate).
    static QMutex cacheLock;
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(color.rgba())
                            .arg(blurRadius)
                            .arg(topCornersOnly);
    {
        const QMutexLocker locked(&cacheLock);
        if (const QImage *cached = cache.object(key))
            return *cached;
    }

    // The box as an alpha mask...
    QImage mask(full, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF box(pad, pad, size.width(), size.height());
        path.addRoundedRect(topCornersOnly ? box.adjusted(0, 0, 0, cornerRadius) : box, cornerRadius,
                            cornerRadius);
        if (topCornersOnly) {
            QPainterPath clip;
            clip.addRect(box);
            path = path.intersected(clip);
        }
        p.fillPath(path, Qt::black);
    }
    // ...blurred by three box passes each way, which approximates a Gaussian of `sigma`.
    std::vector<quint8> plane(size_t(full.width()) * full.height());
    for (int y = 0; y < full.height(); ++y)
        std::copy_n(mask.constScanLine(y), full.width(), plane.begin() + ptrdiff_t(y) * full.width());
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(plane, full.width(), full.height(), blur.boxRadius, true);
        boxBlurPass(plane, full.width(), full.height(), blur.boxRadius, false);
    }
    QImage shadow(full, QImage::Format_ARGB32_Premultiplied);
    const QRgb base = color.rgba();
    for (int y = 0; y < full.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < full.width(); ++x) {
            const int a = plane[size_t(y) * full.width() + x] * qAlpha(base) / 255;
            row[x] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a));
        }
    }
    const QMutexLocker locked(&cacheLock);
    cache.insert(key, new QImage(shadow));
    return shadow;
}

namespace {

// The shadow tile of a box at least this large: its corners and one straight line between.
QSize largestTile(qreal blurRadius, qreal cornerRadius)
{
    const int corner = int(std::ceil(cornerRadius)) + 3 * blurFor(blurRadius).boxRadius + 1;
    return QSize(2 * corner + 1, 2 * corner + 1);
}

} // namespace

void drawBoxShadow(QPainter &painter, const QPointF &boxTopLeft, const QSize &size, const QColor &color,
                   qreal blurRadius, qreal cornerRadius, bool topCornersOnly, const QRectF &covered,
                   const QRegion &exposed)
{
    // Away from the rounded corners, every row (column) of a straight edge's shadow is the same: a
    // large box is drawn from the shadow of a small one whose middle row and column are stretched,
    // which gives the same pixels without blurring (and caching) a window-sized image.
    const QSize largest = largestTile(blurRadius, cornerRadius);
    const QSize tile = size.boundedTo(largest);
    int margin = 0;
    const QImage image = boxShadowImage(tile, cornerRadius, color, blurRadius, &margin, topCornersOnly);
    if (image.isNull())
        return;
    const QPointF origin = boxTopLeft - QPointF(margin, margin);
    if (tile == size) {
        painter.drawImage(origin, image);
        return;
    }
    // Source and target spans along one axis: the start up to the middle line, the middle line
    // stretched over what the box has beyond the tile, the end.
    const auto spans = [margin](int tileLength, int length) {
        const int head = margin + std::min(tileLength, length) / 2;
        const int stretched = length - tileLength + 1;
        const int tail = tileLength + 2 * margin - head - 1;
        struct Span
        {
            int source, sourceLength, target, targetLength;
        };
        if (tileLength == length)
            return QList<Span>{{0, tileLength + 2 * margin, 0, length + 2 * margin}};
        return QList<Span>{
            {0, head, 0, head}, {head, 1, head, stretched}, {head + 1, tail, head + stretched, tail}};
    };
    for (const auto &x : spans(tile.width(), size.width())) {
        for (const auto &y : spans(tile.height(), size.height())) {
            const QRectF target(origin + QPointF(x.target, y.target), QSizeF(x.targetLength, y.targetLength));
            if (covered.contains(target))
                continue; // under an opaque box: nobody sees it
            if (!exposed.isEmpty() && !exposed.intersects(target.toAlignedRect()))
                continue; // a clipped-away part still costs a pass over its rows
            painter.drawImage(target, image, QRectF(x.source, y.source, x.sourceLength, y.sourceLength));
        }
    }
}

namespace {

bool isSurface(const QWidget *widget)
{
    return widget->autoFillBackground() || widget->testAttribute(Qt::WA_OpaquePaintEvent) ||
           widget->property("qingchuanSurface").toBool();
}

// Whether `rect` lies inside a rounded box, a pixel clear of its (antialiased) edge. The box is
// convex: a rectangle lies inside when its four corners do.
bool insideBox(const QRect &rect, const QRectF &rounded, qreal cornerRadius, bool topCornersOnly)
{
    const QRectF box = rounded.adjusted(1, 1, -1, -1);
    const qreal radius = std::max<qreal>(0, cornerRadius - 1);
    const auto inside = [&](const QPointF &point) {
        if (!box.contains(point))
            return false;
        const qreal bottom = topCornersOnly ? box.bottom() : box.bottom() - radius;
        const QPointF centre(std::clamp(point.x(), box.left() + radius, box.right() - radius),
                             std::clamp(point.y(), box.top() + radius, std::max(box.top() + radius, bottom)));
        const QPointF away = point - centre;
        return QPointF::dotProduct(away, away) <= radius * radius;
    };
    const QRectF area(rect);
    return inside(area.topLeft()) && inside(area.topRight()) && inside(area.bottomLeft()) &&
           inside(area.bottomRight());
}

constexpr qreal wideBlur = 32;
constexpr const char *plateProperty = "qingchuanShadowPlate";

class ShadowPlate : public QWidget
{
public:
    ShadowPlate(QWidget *target, const BoxShadow &shadow) : m_target(target)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        target->setProperty(plateProperty, QVariant::fromValue<QObject *>(this));
        QObject::connect(target, &QObject::destroyed, this, &QObject::deleteLater);
        setShadow(shadow);
    }

    static ShadowPlate *of(const QWidget *target)
    {
        return static_cast<ShadowPlate *>(target->property(plateProperty).value<QObject *>());
    }

    // Before it goes, the target forgets its plate.
    void detach()
    {
        if (m_target)
            m_target->setProperty(plateProperty, QVariant());
        for (const QPointer<QWidget> &watched : std::as_const(m_watched)) {
            if (watched)
                watched->removeEventFilter(this);
        }
        m_target = nullptr;
        hide();
        deleteLater();
    }

    void setShadow(const BoxShadow &shadow)
    {
        m_shadow = shadow;
        const qreal sigma = sigmaFor(shadow.blurRadius);
        m_reach =
            int(std::ceil(sigma * 3 + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()))));
        follow();
        // A wide blur takes milliseconds: the tile of a large box is made now, off the UI thread,
        // while the window is still being built. (A first paint before it is ready makes it too.)
        if (shadow.blurRadius >= wideBlur) {
            const QSize tile = largestTile(shadow.blurRadius, shadow.cornerRadius);
            (void)QtConcurrent::run([tile, shadow] {
                boxShadowImage(tile, shadow.cornerRadius, shadow.color, shadow.blurRadius, nullptr,
                               shadow.topCornersOnly);
            });
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            if (!m_following)
                follow();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *event) override
    {
        if (!m_target)
            return;
        const bool surface = isSurface(m_target);
        const QRectF box(QPointF(m_reach, m_reach), QSizeF(m_target->size()));
        const QRegion exposed = event->region();
        // A repaint that lies wholly under an opaque box (a moving bar on a card) shows none of
        // the shadow: the box paints over all of it.
        if (surface && std::all_of(exposed.begin(), exposed.end(), [&](const QRect &rect) {
                return insideBox(rect, box, m_shadow.cornerRadius, m_shadow.topCornersOnly);
            }))
            return;
        QPainter p(this);
        // A target that paints its whole box hides the middle of its shadow; its rounded corners
        // stay out of that.
        const qreal corner = std::ceil(m_shadow.cornerRadius);
        const QRectF covered = surface ? box.adjusted(corner, corner, -corner, -corner) : QRectF();
        drawBoxShadow(p, QPointF(m_reach, m_reach) + m_shadow.offset, m_target->size(), m_shadow.color,
                      m_shadow.blurRadius, m_shadow.cornerRadius, m_shadow.topCornersOnly, covered, exposed);
    }

private:
    // Children cannot paint outside their parent, so the plate lives in the nearest ancestor
    // with room for the whole shadow (containers between are transparent), never beyond one
    // that paints a surface (it would cover the shadow), a scroll area's viewport or the
    // window, right beneath the branch that holds the target.
    void follow()
    {
        if (!m_target)
            return;
        m_following = true;
        QList<QWidget *> chain{m_target};
        QWidget *host = m_target->parentWidget();
        QWidget *branch = m_target;
        QRect box = m_target->geometry().adjusted(-m_reach, -m_reach, m_reach, m_reach);
        bool visible = !m_target->isHidden();
        while (host && !host->rect().contains(box) && !isSurface(host) && !host->isWindow() &&
               host->parentWidget() && !qobject_cast<QAbstractScrollArea *>(host->parentWidget())) {
            chain << host;
            visible = visible && !host->isHidden();
            box.translate(host->pos());
            branch = host;
            host = host->parentWidget();
        }
        if (host)
            chain << host;
        for (const QPointer<QWidget> &old : std::as_const(m_watched)) {
            if (old && !chain.contains(old.data()))
                old->removeEventFilter(this);
        }
        m_watched.clear();
        for (QWidget *w : chain) {
            w->installEventFilter(this);
            m_watched << w;
        }
        if (!host) {
            hide(); // never a window of its own
            m_following = false;
            return;
        }
        if (parentWidget() != host)
            setParent(host);
        setGeometry(box);
        stackUnder(branch);
        setVisible(visible);
        update();
        m_following = false;
    }

    QPointer<QWidget> m_target;
    BoxShadow m_shadow;
    int m_reach = 0;
    bool m_following = false;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace

void markAsSurface(QWidget *widget)
{
    widget->setProperty("qingchuanSurface", true);
}

void attachBoxShadow(QWidget *target, const BoxShadow &shadow)
{
    if (ShadowPlate *plate = ShadowPlate::of(target)) {
        plate->setShadow(shadow);
        return;
    }
    // Until the target has a parent the plate waits, hidden and parentless; it goes with the
    // target either way.
    new ShadowPlate(target, shadow);
}

void removeBoxShadow(QWidget *target)
{
    if (ShadowPlate *plate = ShadowPlate::of(target))
        plate->detach();
}
