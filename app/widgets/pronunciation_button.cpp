/*
 * Draws a speaker glyph and a round button that has a term spoken. A click hands the term to the
 * shared word pronouncer; the button does not mark itself active but waits for the pronouncer's
 * change signal. refresh() then compares the shared state with the button's own term and starts or
 * stops two looping animations, whose ticks request repaints. paintEvent() shows either a busy
 * ring or the glyph, with its waves pulsing while the term is active. The glyph painter is a plain
 * value built for each paint and also serves the still icon.
 */
#include "widgets/pronunciation_button.h"

#include "services/async.h"
#include "services/pronunciation.h"
#include "widgets/theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kIdleOnDarkOpacity = 0.82;
constexpr int kSpinnerCycleMs = 1400;

// The design grid is drawn shifted by (−1.8, −5) so that the strokes fill the 17.4 × 14 box.
constexpr double kShiftX = -1.8;
constexpr double kShiftY = -5.0;

// Moves a design point into the glyph's own box: (10.8, 5.6) becomes (9.0, 0.6).
QPointF grid(double x, double y)
{
    return {x + kShiftX, y + kShiftY};
}

// The cubic Bézier's coordinate at parameter s for control values a and b (ends at 0 and 1).
double bezier(double a, double b, double s)
{
    const double r = 1.0 - s;
    return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

} // namespace

QSizeF SpeakerPainter::iconBox(double width)
{
    return {width, width * gridHeight / gridWidth};
}

// The curve has control points (0.42, 0) and (0.58, 1), so 0.5 maps to 0.5, with a slow start and
// end.
double SpeakerPainter::easeInOut(double u)
{
    u = std::clamp(u, 0.0, 1.0);
    // x(s) rises monotonically; find s with x(s) = u, then read y(s).
    double low = 0.0;
    double high = 1.0;
    // Each pass halves the interval; after 40 it is about 1e-12 wide, far finer than an opacity
    // needs.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        if (bezier(0.42, 0.58, mid) < u)
            low = mid;
        else
            high = mid;
    }
    return bezier(0.0, 1.0, (low + high) / 2);
}

double SpeakerPainter::waveOpacity(std::optional<double> progress, double offset)
{
    // No progress means a still glyph with its waves fully drawn.
    if (!progress)
        return 1.0;
    // fmod keeps the sign of its input, so a negative phase is moved up into 0..1.
    double t = std::fmod(*progress + offset, 1.0);
    if (t < 0)
        t += 1.0;
    // The wave brightens over the first 42% of the cycle and fades over the other 58%, meeting at
    // 0 on both ends so the loop has no jump. At t 0.21, u is 0.5 and the opacity 0.22 + 0.39 =
    // 0.61; it never falls below 0.22.
    double u = t < 0.42 ? t / 0.42 : (1.0 - t) / 0.58;
    u = std::clamp(u, 0.0, 1.0);
    return 0.22 + 0.78 * easeInOut(u);
}

QList<SpeakerPainter::Stroke> SpeakerPainter::strokes(double boxWidth) const
{
    QPainterPath body;
    body.moveTo(grid(10.8, 5.6));
    body.lineTo(grid(6.2, 9.2));
    body.lineTo(grid(2.4, 9.2));
    body.lineTo(grid(2.4, 14.8));
    body.lineTo(grid(6.2, 14.8));
    body.lineTo(grid(10.8, 18.4));
    body.closeSubpath();

    QPainterPath inner;
    inner.moveTo(grid(14.2, 9.4));
    inner.cubicTo(grid(14.86, 10.16), grid(15.2, 11.06), grid(15.2, 12));
    inner.cubicTo(grid(15.2, 12.94), grid(14.86, 13.84), grid(14.2, 14.6));

    QPainterPath outer;
    outer.moveTo(grid(16.6, 6.8));
    outer.cubicTo(grid(17.94, 8.48), grid(18.6, 10.22), grid(18.6, 12));
    outer.cubicTo(grid(18.6, 13.78), grid(17.94, 15.52), grid(16.6, 17.2));

    const double scale = boxWidth / gridWidth;
    // The paths are scaled rather than the painter, so the pen width chosen in paint() is not
    // scaled a second time. One factor serves both axes, and the box's height is expected to
    // follow iconBox().
    const QTransform toBox = QTransform::fromScale(scale, scale);
    // The body stays at full opacity. The two waves share one curve, the outer one at an offset in
    // the cycle.
    return {{toBox.map(body), 1.0},
            {toBox.map(inner), waveOpacity(m_progress, 0.0)},
            {toBox.map(outer), waveOpacity(m_progress, outerWaveOffset)}};
}

void SpeakerPainter::paint(QPainter &painter, const QRectF &box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.topLeft());
    // Without this a brush left on the painter would fill the open wave arcs.
    painter.setBrush(Qt::NoBrush);
    for (const Stroke &stroke : strokes(box.width())) {
        QColor color = m_color;
        // Multiplying keeps the colour's own transparency: a colour at 0.82 with a wave at 0.22 is
        // drawn at about 0.18.
        color.setAlphaF(static_cast<float>(m_color.alphaF() * stroke.opacity));
        QPen pen(color, penWidth(box.width()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(stroke.path);
    }
    painter.restore();
}

bool SpeakerPainter::shouldRepaint(const SpeakerPainter &previous) const
{
    return m_color != previous.m_color || m_progress != previous.m_progress;
}

SpeakerIcon::SpeakerIcon(QColor color, double size, QWidget *parent)
    : QWidget(parent), m_color(color), m_size(size)
{
    // Mouse events pass through the icon, so one placed on a clickable widget does not swallow its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpeakerIcon::setColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void SpeakerIcon::setIconSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    // The size hint depends on this value, so the layout must be told as well; a colour change
    // needs only a repaint.
    updateGeometry();
    update();
}

QSize SpeakerIcon::sizeHint() const
{
    // The glyph takes 58% of the nominal size. Size 20 gives 11.6 x 9.33, rounded up to 12 x 10 so
    // that nothing is cut off.
    const QSizeF box = SpeakerPainter::iconBox(0.58 * m_size);
    return {int(std::ceil(box.width())), int(std::ceil(box.height()))};
}

QRectF SpeakerIcon::glyphBox() const
{
    const QSizeF box = SpeakerPainter::iconBox(0.58 * m_size);
    return {QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box};
}

void SpeakerIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SpeakerPainter(m_color, std::nullopt).paint(painter, glyphBox());
}

PronunciationButton::PronunciationButton(const QString &term, QWidget *parent)
    : QAbstractButton(parent), m_term(term), m_waves(new QVariantAnimation(this)),
      m_spinner(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);

    m_waves->setStartValue(0.0);
    m_waves->setEndValue(1.0);
    m_waves->setDuration(waveCycleMs);
    m_waves->setLoopCount(-1);
    connect(m_waves, &QVariantAnimation::valueChanged, this, [this] { update(); });

    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(1.0);
    m_spinner->setDuration(kSpinnerCycleMs);
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this] { update(); });

    connect(this, &QAbstractButton::clicked, this, &PronunciationButton::speakTerm);
    // The signal reaches all buttons, whichever term it concerns; refresh() sorts out whether this
    // one is meant.
    connect(&wordPronouncer(), &WordPronouncer::changed, this, &PronunciationButton::refresh);
    setFixedSize(sizeHint());
    // Picks up the current state, so a button created while its term is already being spoken
    // starts out active.
    refresh();
}

// The animations are children and go with the button; the sound it started goes on.
PronunciationButton::~PronunciationButton() = default;

void PronunciationButton::speakTerm()
{
    // Accent, address and speed are read at the click, which is why their setters neither repaint
    // nor affect a sound already requested.
    runDetached(wordPronouncer().speak(m_term, m_accent, m_audioUrl, m_speed), "pronunciation");
}

void PronunciationButton::setTerm(const QString &term)
{
    m_term = term;
    // Both the accessible name and the match with the pronouncer's state depend on the term.
    refresh();
}

void PronunciationButton::setAudioUrl(const QString &audioUrl)
{
    m_audioUrl = audioUrl;
}

void PronunciationButton::setAccent(const QString &accent)
{
    m_accent = accent;
}

void PronunciationButton::setSpeed(double speed)
{
    m_speed = speed;
}

void PronunciationButton::setDiameter(double diameter)
{
    m_diameter = diameter;
    setFixedSize(sizeHint());
    update();
}

void PronunciationButton::setIconSize(std::optional<double> iconSize)
{
    m_iconSize = iconSize;
    update();
}

void PronunciationButton::setOnDark(bool onDark)
{
    m_onDark = onDark;
    update();
}

QSize PronunciationButton::sizeHint() const
{
    const int side = int(std::ceil(m_diameter));
    return {side, side};
}

bool PronunciationButton::isPulsing() const
{
    return m_waves->state() == QAbstractAnimation::Running;
}

double PronunciationButton::waveProgress() const
{
    return m_waves->currentValue().toDouble();
}

QColor PronunciationButton::currentColor() const
{
    if (m_onDark)
        return m_active ? theme::white.color() : theme::white.withOpacity(kIdleOnDarkOpacity);
    return m_active ? theme::accent.color() : theme::idleIcon.color();
}

QRectF PronunciationButton::glyphBox() const
{
    // An explicit icon size is the glyph's width itself, unlike SpeakerIcon's size, of which the
    // glyph takes 58%.
    const QSizeF box = SpeakerPainter::iconBox(m_iconSize.value_or(0.58 * m_diameter));
    const QPointF centre(width() / 2.0, height() / 2.0);
    return {centre - QPointF(box.width() / 2, box.height() / 2), box};
}

void PronunciationButton::refresh()
{
    const PronunciationState state = wordPronouncer().state();
    const bool active = state.matches(m_term);
    // Loading counts only for the matching term, so the busy ring never shows on an inactive
    // button.
    const bool loading = active && state.phase() == PronunciationPhase::Loading;
    // Set on each refresh, even when the flags below stay the same, because the term may have
    // changed.
    setAccessibleName((active ? QStringLiteral("正在播放 ") : QStringLiteral("播放 ")) + m_term +
                      QStringLiteral(" 发音"));

    // The running check leaves a pulse in progress alone when further changes arrive for the same
    // term. The waves also run during loading, hidden behind the busy ring.
    if (active && m_waves->state() != QAbstractAnimation::Running) {
        m_waves->start();
    } else if (!active && m_waves->state() == QAbstractAnimation::Running) {
        m_waves->stop();
        // Rewinds the phase, so waveProgress() reads 0 while idle.
        m_waves->setCurrentTime(0);
    }
    if (loading && m_spinner->state() != QAbstractAnimation::Running)
        m_spinner->start();
    else if (!loading && m_spinner->state() == QAbstractAnimation::Running)
        m_spinner->stop();

    // Repaints only on a real change; while an animation runs, its own ticks do the repainting.
    if (active != m_active || loading != m_loading) {
        m_active = active;
        m_loading = loading;
        update();
    }
}

void PronunciationButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor color = currentColor();
    const QRectF square(QPointF((width() - m_diameter) / 2, (height() - m_diameter) / 2),
                        QSizeF(m_diameter, m_diameter));

    // The ink: a faint disc under the pointer, a deeper one while pressed.
    if (isDown() || m_hovered || m_keyboardFocus) {
        QColor ink = color;
        // This replaces the colour's alpha instead of multiplying it, so the disc is equally faint
        // for the translucent idle colour on dark.
        ink.setAlphaF(isDown() ? 0.16f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(square);
    }

    if (m_loading) {
        const double side = 0.38 * m_diameter;
        const QRectF ring(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        const double t = m_spinner->currentValue().toDouble();
        // A turning arc that grows and shrinks, like the platform's busy ring.
        const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
        const double start = -360.0 * t * 1.5;
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, with negative values running clockwise.
        // The inset of 1 is half the pen width and keeps the stroke inside the ring's square.
        painter.drawArc(ring.adjusted(1, 1, -1, -1), int(start * 16), int(-sweep * 16));
        return;
    }
    // An idle button passes no progress rather than 0, which would dim the inner wave to 0.22.
    const std::optional<double> progress = m_active ? std::optional(waveProgress()) : std::nullopt;
    SpeakerPainter(color, progress).paint(painter, glyphBox());
}

void PronunciationButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

// Only focus reached from the keyboard is drawn; a window's first focus is not.
void PronunciationButton::focusInEvent(QFocusEvent *event)
{
    // Focus gained by a mouse click has another reason, so it leaves the disc undrawn.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void PronunciationButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void PronunciationButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool PronunciationButton::hitButton(const QPoint &pos) const
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF d = QPointF(pos) - centre;
    // Only the disc reacts, not the square's corners; squared distances avoid a root. With
    // diameter 40, the point (2, 2) lies 18 from the centre on each axis, and 648 exceeds 400, so
    // it misses.
    return d.x() * d.x() + d.y() * d.y() <= (m_diameter / 2) * (m_diameter / 2);
}
