#include "pages/home/home_banner_carousel.h"

#include "pages/home/home_logic.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/painting.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

int bannerIntervalMs = 5000;
constexpr int bannerTurnMs = 500;
constexpr int dotTurnMs = 300;
constexpr int dotAnimationMs = 220;
constexpr qreal radius = home_look::cardRadius;
constexpr theme::Argb fallbackStart{0xFF342B9D};

// The colours of a banner's tone: its base and the three stops of the gradient over the picture.
struct Tone
{
    QRgb base;
    QRgb stops[3];
};

Tone bannerTone(const QString &tone)
{
    if (tone == QLatin1String("coral"))
        return {0xFF9A3920, {0xF29A3920, 0xC2B94726, 0x265F2C85}};
    if (tone == QLatin1String("green"))
        return {0xFF206B3E, {0xF2206B3E, 0xC2389B56, 0x26285F85}};
    if (tone == QLatin1String("blue"))
        return {0xFF204B8E, {0xF2204B8E, 0xC2386CB5, 0x26285F85}};
    return {0xFF342B9D, {0xF92C208E, 0xCC30269B, 0x0D2F269E}};
}

QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

QLabel *label(const QString &content, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return plainLabel(content, theme::TextStyle{theme::sans(size, weight), color, std::nullopt}, parent);
}

// One banner: tone, picture (focus right of centre), gradient, texts and the optional button.
class BannerSlide : public QWidget
{
public:
    BannerSlide(const QJsonObject &banner, const std::function<void()> &onTap, QWidget *parent)
        : QWidget(parent),
          m_tone(bannerTone(banner.contains(QLatin1String("tone")) ? text(banner, "tone")
                                                                   : QStringLiteral("purple")))
    {
        setObjectName(QStringLiteral("bannerSlide"));
        const QString imageUrl = text(banner, "image_url");
        if (!imageUrl.isEmpty()) {
            m_image = new NetworkImage(this);
            m_image->hide(); // painted here, with its focus right of the centre
            m_image->setUrl(imageUrl);
            connect(m_image, &NetworkImage::statusChanged, this, [this] { update(); });
        }
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(40, 28, 28, 24);
        column->setSpacing(10);
        column->addStretch(1);
        const QString kicker = text(banner, "kicker");
        if (!kicker.isEmpty()) {
            QLabel *capsule = label(kicker, 12, QFont::Bold, theme::white.color(), this);
            QFont spaced = capsule->font();
            spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
            capsule->setFont(spaced);
            capsule->setStyleSheet(
                QStringLiteral("QLabel { background: rgba(255,255,255,0.18); border-radius: 11px;"
                               " padding: 3px 10px; }"));
            column->addWidget(capsule, 0, Qt::AlignLeft);
        }
        QLabel *title =
            plainLabel(text(banner, "title"),
                       theme::TextStyle{theme::sans(28, QFont::Bold), theme::white.color(), 1.17}, this);
        title->setObjectName(QStringLiteral("bannerTitle"));
        title->setWordWrap(true);
        title->setMaximumWidth(340);
        column->addWidget(title);
        const QString subtitle = text(banner, "subtitle");
        if (!subtitle.isEmpty()) {
            QLabel *line = label(subtitle, 14, QFont::Normal, theme::white.withOpacity(0.76), this);
            line->setWordWrap(true);
            line->setMaximumWidth(420);
            column->addWidget(line);
        }
        column->addStretch(1);
        const QString cta = text(banner, "cta_text");
        if (!cta.isEmpty()) {
            m_cta = new QPushButton(buttonText(cta), this);
            m_cta->setObjectName(QStringLiteral("bannerCta"));
            m_cta->setCursor(Qt::PointingHandCursor);
            m_cta->setIcon(materialIcon(QStringLiteral("chevron_right"), theme::text.color()));
            m_cta->setLayoutDirection(Qt::RightToLeft);
            m_cta->setFont(theme::sans(14, QFont::Bold));
            m_cta->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: none;"
                                                " border-radius: 18px; padding: 8px 14px 8px 18px; }")
                                     .arg(theme::text.css()));
            connect(m_cta, &QPushButton::clicked, this, [onTap] { onTap(); });
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (m_cta) {
            m_cta->adjustSize();
            m_cta->move(width() - m_cta->width() - 24, height() - m_cta->height() - 22);
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor::fromRgba(m_tone.base));
        if (m_image && m_image->status() == NetworkImage::Status::Ready) {
            const QImage image = m_image->image();
            const QSizeF scaled = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            // Horizontal alignment 0.34: the focus sits right of the centre.
            const qreal x = (width() - scaled.width()) * (1 + 0.34) / 2;
            const qreal y = (height() - scaled.height()) / 2;
            p.drawImage(QRectF(QPointF(x, y), scaled), image);
        }
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor::fromRgba(m_tone.stops[0]));
        g.setColorAt(0.44, QColor::fromRgba(m_tone.stops[1]));
        g.setColorAt(0.78, QColor::fromRgba(m_tone.stops[2]));
        p.fillRect(rect(), g);
    }

private:
    Tone m_tone;
    NetworkImage *m_image = nullptr;
    QPushButton *m_cta = nullptr;
};

class FallbackBanner : public QWidget
{
public:
    explicit FallbackBanner(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("fallbackBanner"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(40, 24, 24, 24);
        column->setSpacing(10);
        column->addStretch(1);
        QLabel *brand = label(QStringLiteral("晴川阅"), 12, QFont::Bold, theme::white.color(), this);
        brand->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(255,255,255,0.18); border-radius: 11px;"
                           " padding: 3px 10px; }"));
        column->addWidget(brand, 0, Qt::AlignLeft);
        column->addWidget(
            label(QStringLiteral("开始你的英语阅读之旅"), 28, QFont::Bold, theme::white.color(), this));
        column->addWidget(label(QStringLiteral("精选绘本 · 原声伴读"), 14, QFont::Normal,
                                theme::white.withOpacity(0.76), this));
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, fallbackStart.color());
        g.setColorAt(1, theme::accent.color());
        p.fillRect(rect(), g);
    }
};

// The dots under the slides: the current one 20 wide, the others 6, sliding over 220 ms.
class Dots : public QWidget
{
public:
    Dots(std::function<void(int)> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap)), m_animation(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("bannerDots"));
        setCursor(Qt::PointingHandCursor);
        m_animation->setDuration(dotAnimationMs);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_position = v.toReal();
            update();
        });
    }
    void setState(int count, int index)
    {
        const bool countChanged = count != m_count;
        m_count = count;
        setFixedSize(std::max(0, 20 + (count - 1) * (6 + 6)), 6);
        if (countChanged) {
            m_position = index;
            update();
            return;
        }
        m_animation->stop();
        m_animation->setStartValue(m_position);
        m_animation->setEndValue(qreal(index));
        m_animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < m_count; ++i) {
            const qreal closeness = std::max<qreal>(0, 1 - std::abs(m_position - i));
            const qreal w = 6 + 14 * closeness;
            p.setBrush(theme::white.withOpacity(0.42 + 0.58 * closeness));
            p.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
            x += w + 6;
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        qreal x = 0;
        for (int i = 0; i < m_count; ++i) {
            const qreal w = 6 + 14 * std::max<qreal>(0, 1 - std::abs(m_position - i));
            if (event->position().x() < x + w + 3) {
                // Several targets in one widget, so not the kit's tap surface; still run a copy,
                // as it does, in case the callback deletes the dots.
                const auto onTap = m_onTap;
                onTap(i);
                return;
            }
            x += w + 6;
        }
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<void(int)> m_onTap;
    int m_count = 0;
    qreal m_position = 0;
    QVariantAnimation *m_animation;
};

} // namespace

// ---- Banner carousel ---------------------------------------------------------------------

void BannerCarousel::setInterval(int ms)
{
    bannerIntervalMs = ms;
}

BannerCarousel::BannerCarousel(int height, FeedTap onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_strip(new QWidget(this)),
      m_dots(new Dots([this](int index) { goTo(index); }, this)), m_timer(new QTimer(this)),
      m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("bannerCarousel"));
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The timer starts again once the turn has changed the page.
        m_timer->stop();
        if (count() >= 2)
            animateTo((m_index + 1) % count(), bannerTurnMs, true);
    });
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toReal();
        layoutStrip();
    });
    connect(m_slide, &QVariantAnimation::finished, this, [this] { setIndex(int(std::lround(m_offset))); });
    rebuild();
}

bool BannerCarousel::timerRunning() const
{
    return m_timer->isActive();
}

void BannerCarousel::setBanners(const QJsonArray &banners)
{
    const bool countChanged = banners.size() != m_banners.size();
    m_banners = banners;
    if (m_index >= count())
        m_index = 0;
    m_offset = m_index;
    rebuild();
    if (countChanged)
        startTimer();
}

void BannerCarousel::rebuild()
{
    qDeleteAll(m_slides);
    m_slides.clear();
    delete m_fallback;
    m_fallback = nullptr;
    if (m_banners.isEmpty()) {
        m_fallback = new FallbackBanner(this);
        m_fallback->setGeometry(rect());
        m_fallback->show();
        setCursor(Qt::ArrowCursor);
    } else {
        setCursor(Qt::PointingHandCursor);
        for (const QJsonValue &value : m_banners) {
            const QJsonObject banner = value.toObject();
            auto *slide = new BannerSlide(
                banner,
                [self = QPointer(this), banner] {
                    if (!self)
                        return;
                    const FeedTap onTap = self->m_onTap; // it may delete the carousel
                    onTap(banner);
                },
                m_strip);
            slide->show();
            m_slides << slide;
        }
    }
    m_strip->setVisible(!m_banners.isEmpty());
    layoutStrip();
    updateDots();
}

void BannerCarousel::layoutStrip()
{
    const int w = width();
    m_strip->setGeometry(int(-m_offset * w), 0, std::max(1, w * int(m_slides.size())), height());
    for (int i = 0; i < m_slides.size(); ++i)
        m_slides[i]->setGeometry(i * w, 0, w, height());
    if (m_fallback)
        m_fallback->setGeometry(rect());
    m_dots->move((width() - m_dots->width()) / 2, height() - 18);
    m_dots->raise();
}

void BannerCarousel::updateDots()
{
    m_dots->setVisible(count() >= 2);
    static_cast<Dots *>(m_dots)->setState(count(), m_index);
    layoutStrip();
}

void BannerCarousel::animateTo(int index, int durationMs, bool easeOutCubic)
{
    if (count() == 0)
        return;
    m_slide->stop();
    m_slide->setDuration(durationMs);
    m_slide->setEasingCurve(easeOutCubic ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(qreal(index));
    m_slide->start();
}

void BannerCarousel::goTo(int index)
{
    if (index < 0 || index >= count())
        return;
    animateTo(index, dotTurnMs, false);
    startTimer();
}

void BannerCarousel::setIndex(int index)
{
    index = std::clamp(index, 0, std::max(0, count() - 1));
    m_offset = index;
    layoutStrip();
    if (index == m_index)
        return;
    m_index = index;
    static_cast<Dots *>(m_dots)->setState(count(), m_index);
    // The next automatic turn comes a full interval after the last change.
    startTimer();
}

void BannerCarousel::startTimer()
{
    m_timer->stop();
    if (count() >= 2)
        m_timer->start(bannerIntervalMs);
}

void BannerCarousel::resizeEvent(QResizeEvent *)
{
    // Rounded corners: the slides are clipped by the mask.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    layoutStrip();
}

void BannerCarousel::paintEvent(QPaintEvent *)
{}

void BannerCarousel::mousePressEvent(QMouseEvent *event)
{
    if (m_banners.isEmpty() || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPos = event->position().toPoint();
    m_dragging = false;
    // A press while the banners turn holds the strip where it is: the tap belongs to the slide
    // under the pointer, and a drag carries on from there.
    m_slide->stop();
    m_timer->stop();
    m_pressOffset = m_offset;
    const qreal across = width() > 0 ? m_offset + qreal(m_pressPos.x()) / width() : m_offset;
    m_pressSlide = std::clamp(int(std::floor(across)), 0, count() - 1);
}

void BannerCarousel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_banners.isEmpty() || !(event->buttons() & Qt::LeftButton))
        return;
    const int dx = event->position().toPoint().x() - m_pressPos.x();
    if (std::abs(dx) > 6)
        m_dragging = true;
    if (m_dragging && width() > 0) {
        m_offset = std::clamp(m_pressOffset - qreal(dx) / width(), 0.0, qreal(count() - 1));
        layoutStrip();
    }
}

void BannerCarousel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_banners.isEmpty() || event->button() != Qt::LeftButton)
        return;
    if (!m_dragging) {
        const int tapped = std::clamp(m_pressSlide, 0, count() - 1);
        const QJsonObject banner = m_banners.at(tapped).toObject();
        setIndex(tapped);
        startTimer();
        // The carousel keeps its own press handling (a press also starts a drag); like the kit's
        // tap surface it runs a copy, as opening a banner may delete the carousel.
        const FeedTap onTap = m_onTap;
        onTap(banner);
        return;
    }
    m_dragging = false;
    const int dx = event->position().toPoint().x() - m_pressPos.x();
    const int from = std::clamp(int(std::lround(m_pressOffset)), 0, count() - 1);
    int target = from;
    if (dx < -width() / 6)
        target = std::min(count() - 1, from + 1);
    else if (dx > width() / 6)
        target = std::max(0, from - 1);
    animateTo(target, dotTurnMs, true);
    startTimer();
}
