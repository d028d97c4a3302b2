/*
 * Builds the styled labels, inputs, message lines and buttons of a form, plus blurred shadow
 * images. The widget factories give ownership to the parent passed in. One styling helper serves
 * both the plain primary button and BusyButton, so the two look alike. In BusyButton, setBusy
 * starts or stops an endless animation, each tick of it requests a repaint, and paintEvent turns
 * its current value into the spinner's angle. For shadows, softShadow paints a rounded box with
 * room around it and hands it to blurred, which runs boxPass along rows and then columns, three
 * times.
 */
#include "widgets/auth_form.h"

#include "theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include <cmath>
#include <vector>

namespace authform {

namespace {

// Style sheet text for a colour, with alpha as an integer from 0 to 255: an opaque colour at
// opacity 0.38 gives 97.
QString css(QRgb argb, double opacity = 1.0)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(argb))
        .arg(qGreen(argb))
        .arg(qBlue(argb))
        .arg(qRound(qAlpha(argb) * opacity));
}

} // namespace

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    theme::textTheme().labelLarge.withWeight(QFont::DemiBold).withColor(QColor(0xFF4A4760)).applyTo(label);
    return label;
}

QLineEdit *field(const QString &placeholder, bool masked, int height, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    styleField(edit, placeholder, masked, height);
    return edit;
}

// Also usable on an existing edit. A false `masked` leaves the echo mode as it is, so it does not
// undo an earlier true.
void styleField(QLineEdit *edit, const QString &placeholder, bool masked, int height)
{
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(height);
    edit->setFont(theme::sans(15));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    // Border plus padding stays 15 px in both states (1 + 14, focused 2 + 13), so the text does
    // not shift sideways when focus arrives. Change the two together.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #F7F6FB; border: 1px solid #E2DFEC;"
                                       " border-radius: 12px; padding: 0 14px; color: #1A1A22;"
                                       " lineedit-password-character: 8226; }"
                                       "QLineEdit:focus { background: #FFFFFF; border: 2px solid %1;"
                                       " padding: 0 13px; }"
                                       "QLineEdit:disabled { background: #F0EFF4; color: %2; }")
                            .arg(css(accent), css(theme::onSurface.value, 0.38)));
}

QLabel *messageLine(QRgb color, int pixelSize, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText); // messages may come from the server
    line->setWordWrap(true);
    line->setFont(theme::sans(pixelSize));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    line->setPalette(palette);
    // Takes no room in a layout until showMessage has something to show.
    line->hide();
    return line;
}

// Visibility follows whether there is a value, not whether it is empty: nullopt clears and hides
// the line, while an empty string leaves a blank line showing.
void showMessage(QLabel *line, const std::optional<QString> &text)
{
    line->setText(text.value_or(QString()));
    line->setVisible(text.has_value());
}

namespace {

void makePrimary(QPushButton *button, int height)
{
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::sans(16, QFont::DemiBold));
    // The states have equal weight, so the later rule wins where several match: pressed must
    // follow hover, and disabled comes last. The focus rule sets just the border and leaves the
    // background to the others.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none;"
                                         " border-radius: 14px; }"
                                         "QPushButton:hover { background: #5247D6; }"
                                         "QPushButton:pressed { background: #4C40C4; }"
                                         "QPushButton:focus { border: 2px solid #2E2790; }"
                                         "QPushButton:disabled { background: %2; color: #FFFFFF; }")
                              .arg(css(accent), css(accent, 0.5)));
}

} // namespace

QPushButton *primaryButton(const QString &text, int height, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    makePrimary(button, height);
    return button;
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setFont(theme::sans(14, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " padding: 4px 6px; }"
                                         "QPushButton:hover, QPushButton:focus { color: #4C40C4;"
                                         " text-decoration: underline; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(css(accent), css(theme::onSurface.value, 0.38)));
    return button;
}

// The animation runs from 0 to 360 degrees in 900 ms and repeats until stopped; it is not started
// here but by setBusy.
BusyButton::BusyButton(const QString &text, int height, QWidget *parent)
    : QPushButton(text, parent), m_spin(new QVariantAnimation(this))
{
    makePrimary(this, height);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyButton::setBusy(bool busy)
{
    // Repeating the current state does nothing, so the spinner does not jump back to its start.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Blocks clicks while busy. Leaving the busy state enables the button whatever disabled it
    // before, so a caller with another reason to keep it disabled must say so again afterwards.
    setEnabled(!busy);
    if (busy)
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    if (!m_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the copy in the option is cleared: the style draws an empty button under the ring, and
    // text() still returns the label for when the work ends.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal diameter = 20;
    const QRectF ring(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2, diameter, diameter);
    QPen pen(Qt::white, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc counts in sixteenths of a degree, counterclockwise when positive. The minus makes
    // the ring turn clockwise: at 90 degrees the start is -1440. The arc itself spans 270 degrees,
    // leaving a quarter open.
    const int start = -qRound(m_spin->currentValue().toDouble() * 16);
    painter.drawArc(ring, start, 270 * 16);
}

namespace {

// One box pass along rows (horizontal) or columns, edges extended.
void boxPass(QImage &image, int radius, bool horizontal)
{
    // Pixels are accessed as QRgb, so the image must have 32 bits per pixel; blurred converts it
    // first.
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    if (length == 0 || radius <= 0)
        return;
    // A copy of the original line: results are written over the image in place, and the window
    // still needs the old values behind it.
    std::vector<QRgb> line(length);
    const int span = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = pixel(i);
        auto at = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
        int a = 0, r = 0, g = 0, b = 0;
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = at(i);
            a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
        // The sums slide with the window instead of being added up anew, so the cost does not grow
        // with the radius. With radius 1, the values 0 0 9 0 0 become 0 3 3 3 0.
        for (int i = 0; i < length; ++i) {
            // All channels are divided by the same span and rounded down, so no colour exceeds its
            // alpha, as the premultiplied format requires.
            pixel(i) = qRgba(r / span, g / span, b / span, a / span);
            const QRgb in = at(i + radius + 1);
            const QRgb out = at(i - radius);
            a += qAlpha(in) - qAlpha(out);
            r += qRed(in) - qRed(out);
            g += qGreen(in) - qGreen(out);
            b += qBlue(in) - qBlue(out);
        }
    }
}

} // namespace

// Works on its own copy and keeps the size, so whatever should fade out needs a margin in the
// image. Sigma 4 gives radius 4, a window of 9 pixels; a sigma small enough to round to radius 0
// changes nothing.
QImage blurred(const QImage &image, qreal sigma)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this width come close to a Gaussian of the given sigma.
    const int radius = qRound((std::sqrt(4 * sigma * sigma + 1) - 1) / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(result, radius, true);
        boxPass(result, radius, false);
    }
    return result;
}

// The result is larger than `size` by `room` on each side, so it must be drawn that much up and
// left of the box. A 100 x 40 box with sigma 4 has room 12 and gives 124 x 64.
QImage softShadow(const QSize &size, qreal radius, const QColor &color, qreal sigma)
{
    const int room = qCeil(3 * sigma);
    QImage image(size + QSize(2 * room, 2 * room), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which the blur would spread.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is read for blurring.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(room, room, size.width(), size.height()), radius, radius);
        painter.fillPath(path, color);
    }
    return blurred(image, sigma);
}

} // namespace authform
