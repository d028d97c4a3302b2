#include "widgets/box_shadow.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <QEvent>

#include <cmath>
#include <vector>

namespace {

qreal sigmaFor(qreal blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One horizontal or vertical pass of a box blur of `radius` over an 8-bit plane.
void boxBlurPass(std::vector<quint8> &plane, int width, int height, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    std::vector<quint8> line(length);
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> quint8 & {
            return horizontal ? plane[size_t(l) * width + i] : plane[size_t(i) * width + l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = quint8(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= line[out];
            if (in < length)
                sum += line[in];
        }
    }
}

} // namespace

QImage boxShadowImage(const QSize &size, qreal cornerRadius, const QColor &color, qreal blurRadius,
                      int *margin, bool topCornersOnly)
{
    const qreal sigma = sigmaFor(blurRadius);
    const int pad = int(std::ceil(sigma * 3));
    if (margin)
        *margin = pad;
    const QSize full = size + QSize(2 * pad, 2 * pad);
    if (full.isEmpty())
        return {};

    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(color.rgba())
                            .arg(blurRadius)
                            .arg(topCornersOnly);
    if (const QImage *cached = cache.object(key))
        return *cached;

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
    const int boxRadius = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(plane, full.width(), full.height(), boxRadius, true);
        boxBlurPass(plane, full.width(), full.height(), boxRadius, false);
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
    cache.insert(key, new QImage(shadow));
    return shadow;
}

namespace {

bool isSurface(const QWidget *widget)
{
    return widget->autoFillBackground() || widget->testAttribute(Qt::WA_OpaquePaintEvent) ||
           widget->property("qingchuanSurface").toBool();
}

class ShadowPlate : public QWidget
{
public:
    ShadowPlate(QWidget *target, const BoxShadow &shadow) : m_target(target), m_shadow(shadow)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        const qreal sigma = shadow.blurRadius > 0 ? shadow.blurRadius * 0.57735 + 0.5 : 0;
        m_reach =
            int(std::ceil(sigma * 3 + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()))));
        QObject::connect(target, &QObject::destroyed, this, &QObject::deleteLater);
        follow();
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

    void paintEvent(QPaintEvent *) override
    {
        if (!m_target)
            return;
        int margin = 0;
        const QImage image = boxShadowImage(m_target->size(), m_shadow.cornerRadius, m_shadow.color,
                                            m_shadow.blurRadius, &margin, m_shadow.topCornersOnly);
        if (image.isNull())
            return;
        QPainter p(this);
        p.drawImage(QPointF(m_reach, m_reach) + m_shadow.offset - QPointF(margin, margin), image);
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
    // Until the target has a parent the plate waits, hidden and parentless; it goes with the
    // target either way.
    new ShadowPlate(target, shadow);
}
