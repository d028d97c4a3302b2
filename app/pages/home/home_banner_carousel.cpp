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
#include "widgets/text_beginning.h"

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
// A slide's texts: the lines it has room for, of the feed's text however long.
constexpr int titleWidth = 340;
constexpr int titleLines = 3;
constexpr int subtitleWidth = 420;
constexpr int subtitleLines = 3;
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
    return shownText(o.value(QLatin1String(key)));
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
        m_imageUrl = text(banner, "image_url");
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(40, 28, 28, 24);
        column->setSpacing(10);
        column->addStretch(1);
        const QString kicker = text(banner, "kicker");
        if (!kicker.isEmpty()) {
            QLabel *capsule = label(QString(), 12, QFont::Bold, theme::white.color(), this);
            QFont spaced = capsule->font();
            spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
            capsule->setObjectName(QStringLiteral("bannerKicker"));
            capsule->setFont(spaced);
            capsule->setText(
                elideRight(affordableBeginning(textBeginning(kicker, spaced, titleWidth), kFewEmoji / 2),
                           spaced, titleWidth));
            capsule->setStyleSheet(
                QStringLiteral("QLabel { background: rgba(255,255,255,0.18); border-radius: 11px;"
                               " padding: 3px 10px; }"));
            column->addWidget(capsule, 0, Qt::AlignLeft);
        }
        QLabel *title = plainLabel(
            QString(), theme::TextStyle{theme::sans(28, QFont::Bold), theme::white.color(), 1.17}, this);
        title->setObjectName(QStringLiteral("bannerTitle"));
        title->setWordWrap(true);
        title->setMaximumWidth(titleWidth);
        title->setText(affordableBeginning(
            textBeginning(text(banner, "title"), title->font(), titleWidth, titleLines), kFewEmoji));
        column->addWidget(title);
        const QString subtitle = text(banner, "subtitle");
        if (!subtitle.isEmpty()) {
            QLabel *line = label(QString(), 14, QFont::Normal, theme::white.withOpacity(0.76), this);
            line->setObjectName(QStringLiteral("bannerSubtitle"));
            line->setWordWrap(true);
            line->setMaximumWidth(subtitleWidth);
            line->setText(affordableBeginning(
                textBeginning(subtitle, line->font(), subtitleWidth, subtitleLines), kFewEmoji));
            column->addWidget(line);
        }
        column->addStretch(1);
        const QString cta = text(banner, "cta_text");
        if (!cta.isEmpty()) {
            m_cta = new QPushButton(this);
            m_cta->setObjectName(QStringLiteral("bannerCta"));
            m_cta->setCursor(Qt::PointingHandCursor);
            m_cta->setIcon(materialIcon(QStringLiteral("chevron_right"), theme::text.color()));
            m_cta->setLayoutDirection(Qt::RightToLeft);
            m_cta->setFont(theme::sans(14, QFont::Bold));
            m_cta->setText(buttonText(
                elideRight(affordableBeginning(textBeginning(cta, m_cta->font(), titleWidth), kFewEmoji / 2),
                           m_cta->font(), titleWidth)));
            m_cta->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: none;"
                                                " border-radius: 18px; padding: 8px 14px 8px 18px; }")
                                     .arg(theme::text.css()));
            connect(m_cta, &QPushButton::clicked, this, [onTap] { onTap(); });
        }
    }

    // Fetches the picture the first time it is asked for; a slide only passing by on a long turn
    // never does.
    void loadPicture()
    {
        if (m_image || m_imageUrl.isEmpty())
            return;
        m_image = new NetworkImage(this);
        m_image->hide(); // painted here, with its focus right of the centre
        connect(m_image, &NetworkImage::statusChanged, this, [this] { update(); });
        m_image->setUrl(m_imageUrl);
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
    QString m_imageUrl;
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

// The dots under the slides: the current one 20 wide, the others 6, sliding over 220 ms. Only
// the one or two dots next to the position are wider than the rest, so where a dot stands is worked
// out from its number, and a paint or a tap touches only the dots it reaches, however many there are.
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
        setFixedSize(std::max(0, 20 + (count - 1) * (dotWidth + dotGap)), 6);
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
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRect area = event->rect();
        for (int i = firstReaching(area.left()); i < m_count; ++i) {
            const qreal x = left(i);
            if (x > area.right() + 1)
                break;
            const qreal closeness = closenessOf(i);
            p.setBrush(theme::white.withOpacity(0.42 + 0.58 * closeness));
            p.drawRoundedRect(QRectF(x, 0, dotWidth + dotGrowth * closeness, 6), 3, 3);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The first dot whose right edge, with half the gap, lies beyond the pointer.
        const qreal x = event->position().x();
        const int hit = partitionPoint([&](int i) { return x >= right(i) + dotGap / 2; });
        if (hit >= m_count)
            return;
        // Several targets in one widget, so not the kit's tap surface; still run a copy, as it
        // does, in case the callback deletes the dots.
        const auto onTap = m_onTap;
        onTap(hit);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    static constexpr int dotWidth = 6;
    static constexpr int dotGap = 6;
    static constexpr int dotGrowth = 14;

    qreal closenessOf(int i) const { return std::max<qreal>(0, 1 - std::abs(m_position - i)); }
    // Only the dots at the floor and the ceiling of the position are grown.
    qreal left(int i) const
    {
        qreal x = qreal(i) * (dotWidth + dotGap);
        const int below = int(std::floor(m_position));
        for (int j : {below, below + 1})
            if (j >= 0 && j < i)
                x += dotGrowth * closenessOf(j);
        return x;
    }
    qreal right(int i) const { return left(i) + dotWidth + dotGrowth * closenessOf(i); }
    // The first dot for which `before` is false; `before` holds for a leading run of dots.
    template<class Before> int partitionPoint(Before before) const
    {
        int low = 0;
        int high = m_count;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (before(mid))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
    int firstReaching(int x) const
    {
        return partitionPoint([&](int i) { return right(i) < x; });
    }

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
    m_target = m_index;
    if (m_banners.isEmpty()) {
        m_fallback = new FallbackBanner(this);
        m_fallback->setGeometry(rect());
        m_fallback->show();
        setCursor(Qt::ArrowCursor);
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    m_strip->setVisible(!m_banners.isEmpty());
    layoutStrip();
    updateDots();
}

QWidget *BannerCarousel::makeSlide(int index)
{
    const QJsonObject banner = m_banners.at(index).toObject();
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
    return slide;
}

void BannerCarousel::layoutStrip()
{
    const int w = width();
    const int n = count();
    // The strip stays one slide wide and moves by whole slides' widths only in the arithmetic: a
    // strip as wide as every banner would outgrow what a widget may measure.
    const int first = std::clamp(int(std::floor(m_offset)), 0, std::max(0, n - 1));
    const int shift = int(-m_offset * w) + first * w;
    m_strip->setGeometry(0, 0, std::max(1, w), height());
    // What is in view; the neighbours of the current banner, so a turn or a drag finds its slide
    // made; and those of the banner being turned to, so their pictures, asked for on the way,
    // are not dropped and asked for again on arrival.
    QList<int> wanted;
    const auto want = [&](int i) {
        if (i >= 0 && i < n && !wanted.contains(i))
            wanted << i;
    };
    want(first);
    if (m_offset > first)
        want(first + 1);
    for (int i : {m_index - 1, m_index, m_index + 1, m_target - 1, m_target, m_target + 1})
        want(i);
    for (auto it = m_slides.begin(); it != m_slides.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_slides.erase(it);
    }
    for (int i : wanted) {
        QWidget *&slide = m_slides[i];
        if (!slide)
            slide = makeSlide(i);
        slide->setGeometry(shift + (i - first) * w, 0, w, height());
        // Pictures only for the banners next to the current one or to the one being turned to:
        // a turn from the last back to the first passes every slide without fetching.
        if (std::abs(i - m_index) <= 1 || std::abs(i - m_target) <= 1)
            static_cast<BannerSlide *>(slide)->loadPicture();
    }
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
    m_target = index;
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
    m_target = index;
    const bool changed = index != m_index;
    m_index = index;
    layoutStrip();
    if (!changed)
        return;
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
