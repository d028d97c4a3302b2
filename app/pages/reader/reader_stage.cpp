/*
 * Draws the reader's stage: a rounded backdrop around one content widget and, for audio without
 * pages, a wave of bars over a title and a status line. A looping animation in AudioWaveStage
 * feeds WaveformBars::setPhase, which schedules a repaint of the bars alone. The bars are opaque,
 * so they look for a ReaderStageFrame among their ancestors and have it paint the piece of
 * backdrop under them. AudioWaveStage::setState swaps the status label for a self-running marquee
 * while audio loads, and starts, pauses or resumes the wave.
 */
#include "pages/reader/reader_stage.h"

#include "pages/reader/reader_screen_logic.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr qreal kFrameRadius = 20;
const QColor kPaper(0xF4, 0xF1, 0xE8);
const QColor kGradientStart(0x6F, 0x63, 0xE6);
const QColor kGradientEnd(0x4C, 0x40, 0xC4);

constexpr int kBarsHeight = 154;
constexpr int kBarWidth = 6;
constexpr int kBarGap = 2; // on each side
constexpr int kWaveMs = 1200;
constexpr int kMarqueeWidth = 220;
constexpr int kMarqueeHeight = 20;
constexpr int kMarqueeMs = 2800;
constexpr qreal kStatusOpacity = 0.68;

// Shared by the status label and the marquee, so the line keeps its look when one replaces the
// other.
QFont statusFont()
{
    QFont font = theme::sans(13);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

} // namespace

// ---- ReaderStageFrame ----

ReaderStageFrame::ReaderStageFrame(Backdrop backdrop, QWidget *parent)
    : QWidget(parent), m_backdrop(backdrop), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Passing the widget already held changes nothing; without that test it would be deleted and then
// added again. Null just removes the old content, and deleting a widget also takes it out of the
// layout.
void ReaderStageFrame::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void ReaderStageFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackdrop(painter);
}

void ReaderStageFrame::paintBackdrop(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_backdrop == Backdrop::Paper) {
        painter.setBrush(kPaper);
    } else {
        // The gradient spans the whole frame, not the area being repainted, so a child painting
        // its share gets matching colours.
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, kGradientStart);
        gradient.setColorAt(1, kGradientEnd);
        painter.setBrush(gradient);
    }
    painter.drawRoundedRect(QRectF(rect()), kFrameRadius, kFrameRadius);
}

// ---- WaveformBars ----

WaveformBars::WaveformBars(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kBarsHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer paints anything beneath this widget, so paintEvent must cover every pixel
    // before it draws a bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaveformBars::setPhase(double phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    update();
}

QSize WaveformBars::sizeHint() const
{
    // Each bar takes 6 + 2 × 2 = 10 pixels, so 31 bars ask for 310.
    return {reader::waveBarCount * (kBarWidth + 2 * kBarGap), kBarsHeight};
}

void WaveformBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ReaderStageFrame *frame = nullptr;
    for (QWidget *up = parentWidget(); up && !frame; up = up->parentWidget())
        frame = qobject_cast<ReaderStageFrame *>(up);
    if (frame) {
        painter.save();
        // Moves the origin to the frame's corner: bars lying at (32, 100) in the frame shift the
        // painter by (-32, -100), so the gradient meets the frame's without a seam.
        painter.translate(-mapTo(frame, QPoint(0, 0)));
        frame->paintBackdrop(painter);
        painter.restore();
    } else {
        painter.fillRect(rect(), palette().window());
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal pitch = kBarWidth + 2 * kBarGap;
    // Centres the row: at a width of 400 with 31 bars, (400 - 310) / 2 + 2 puts the first bar at
    // 47.
    const qreal left = (width() - pitch * reader::waveBarCount) / 2.0 + kBarGap;
    const qreal middle = height() / 2.0;
    for (int i = 0; i < reader::waveBarCount; ++i) {
        const qreal barHeight = std::min<qreal>(reader::waveBarHeight(i, m_phase), height());
        painter.setBrush(theme::white.withOpacity(reader::waveBarOpacity(i)));
        painter.drawRoundedRect(QRectF(left + i * pitch, middle - barHeight / 2, kBarWidth, barHeight),
                                kBarWidth / 2.0, kBarWidth / 2.0);
    }
}

// ---- AudioStatusMarquee ----

AudioStatusMarquee::AudioStatusMarquee(QWidget *parent)
    : QWidget(parent), m_controller(new QVariantAnimation(this))
{
    setFixedSize(kMarqueeWidth, kMarqueeHeight);
    setAccessibleName(text());
    setAccessibleDescription(text());
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(kMarqueeMs);
    m_controller->setLoopCount(-1);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    m_controller->start();
}

QString AudioStatusMarquee::text()
{
    return QStringLiteral("音频加载中，请稍后");
}

QSize AudioStatusMarquee::sizeHint() const
{
    return {kMarqueeWidth, kMarqueeHeight};
}

void AudioStatusMarquee::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = statusFont();
    painter.setFont(font);
    painter.setPen(theme::white.withOpacity(kStatusOpacity));
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    // Progress 0 puts the text just past the right edge and 1 just past the left, so the loop
    // restarts unseen. A text 130 wide at progress 0.5 starts at 220 - 350 × 0.5 = 45.
    const qreal x = kMarqueeWidth - (kMarqueeWidth + textWidth) * m_progress;
    painter.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- AudioWaveStage ----

AudioWaveStage::AudioWaveStage(const QString &title, QWidget *parent)
    : QWidget(parent), m_bars(new WaveformBars(this)), m_wave(new QVariantAnimation(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 0, 32, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_bars);
    column->addSpacing(12);
    m_title = new ElidedLabel(title, theme::serif(24, QColor(theme::white)), this);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    column->addSpacing(7);
    m_statusBox = new QVBoxLayout;
    m_statusBox->setContentsMargins(0, 0, 0, 0);
    m_status = plainLabel(
        QString(), theme::TextStyle{statusFont(), theme::white.withOpacity(kStatusOpacity), std::nullopt},
        this);
    m_status->setAlignment(Qt::AlignCenter);
    m_statusBox->addWidget(m_status);
    column->addLayout(m_statusBox);
    column->addStretch(1);

    // 0 → 1 → 0 over two of the wave's strokes, round and round.
    m_wave->setDuration(2 * kWaveMs);
    // One loop lasts 2400 ms: the value is 0.5 at 600, 1 at 1200 and 0.5 again at 1800. It ends
    // where it began, so looping makes no jump.
    m_wave->setStartValue(0.0);
    m_wave->setKeyValueAt(0.5, 1.0);
    m_wave->setEndValue(0.0);
    m_wave->setLoopCount(-1);
    connect(m_wave, &QVariantAnimation::valueChanged, m_bars,
            [this](const QVariant &value) { m_bars->setPhase(value.toDouble()); });
    setState(false, false);
}

void AudioWaveStage::setTitle(const QString &title)
{
    m_title->setFullText(title);
}

QString AudioWaveStage::title() const
{
    return m_title->fullText();
}

// Repeated calls with the same values are harmless: the marquee is made or deleted only when
// audioLoading changes. The two flags are handled apart, so loading alone doesn't stop the wave.
void AudioWaveStage::setState(bool playing, bool audioLoading)
{
    if (audioLoading && !m_marquee) {
        m_marquee = new AudioStatusMarquee(this);
        m_statusBox->addWidget(m_marquee, 0, Qt::AlignHCenter);
        m_status->hide();
    } else if (!audioLoading && m_marquee) {
        delete m_marquee;
        m_marquee = nullptr;
        m_status->show();
    }
    m_status->setText(audioLoading ? QString() : reader::waveStatusText(playing));

    // A paused wave resumes from its phase, while start() would throw it back to 0, so start() is
    // kept for the first run.
    if (playing) {
        if (m_wave->state() == QAbstractAnimation::Paused)
            m_wave->resume();
        else if (m_wave->state() == QAbstractAnimation::Stopped)
            m_wave->start();
    } else if (m_wave->state() == QAbstractAnimation::Running) {
        m_wave->pause();
    }
}

QString AudioWaveStage::statusText() const
{
    return m_status->text();
}

bool AudioWaveStage::isWaving() const
{
    return m_wave->state() == QAbstractAnimation::Running;
}
