/*
 * Builds the labels, fields, message lines and buttons of the account forms as ready-styled Qt
 * widgets. field() hands its new line edit to styleField(), which a caller can also use on a line
 * edit it made itself. primaryButton() and BusyButton take their look from one helper, so they
 * match at rest. While busy, BusyButton stops using the normal button painting and draws a ring
 * whose angle comes from an endlessly looping animation.
 */
#include "pages/account/auth_form.h"

#include "widgets/buttons.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVariantAnimation>

namespace {

// The fields' own colours beside the theme.
constexpr theme::Argb fieldFill{0xFFF7F6FB};
constexpr theme::Argb fieldBorder{0xFFE2DFEC};
constexpr theme::Argb disabledFieldFill{0xFFF0EFF4};

} // namespace

namespace authform {

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    theme::textTheme().labelLarge.withWeight(QFont::DemiBold).withColor(theme::labelText).applyTo(label);
    return label;
}

QLineEdit *field(const QString &placeholder, bool masked, int height, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    styleField(edit, placeholder, masked, height);
    return edit;
}

void styleField(QLineEdit *edit, const QString &placeholder, bool masked, int height)
{
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(height);
    edit->setFont(theme::sans(15));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    // Border and side padding add up to 15 pixels in both states (1 + 14 at rest, 2 + 13 with
    // focus), so the text does not shift when the thicker focus border appears. Changing one of
    // the four numbers means changing its partner.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                                       " border-radius: 12px; padding: 0 14px; color: %3;"
                                       " lineedit-password-character: 8226; }"
                                       "QLineEdit:focus { background: %4; border: 2px solid %5;"
                                       " padding: 0 13px; }"
                                       "QLineEdit:disabled { background: %6; color: %7; }")
                            .arg(fieldFill.css(), fieldBorder.css(), theme::text.css(), theme::white.css(),
                                 theme::accent.css(), disabledFieldFill.css(), theme::onSurface.css(0.38)));
}

QLabel *messageLine(const QColor &color, int pixelSize, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText); // messages may come from the server
    line->setWordWrap(true);
    line->setFont(theme::sans(pixelSize));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    // Takes no room in a layout until showMessage() or the caller makes it visible.
    line->hide();
    return line;
}

void showMessage(QLabel *line, const std::optional<QString> &text)
{
    // Only a missing text hides the line; an empty string that is present still shows it, as a
    // blank line.
    line->setText(text.value_or(QString()));
    line->setVisible(text.has_value());
}

namespace {

ButtonLook primaryLook(int height)
{
    ButtonLook look;
    look.kind = ButtonKind::Filled;
    look.height = height;
    look.radius = 14;
    look.fontSize = 16;
    return look;
}

} // namespace

QPushButton *primaryButton(const QString &text, int height, QWidget *parent)
{
    return makeButton(primaryLook(height), text, parent);
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    ButtonLook look;
    look.kind = ButtonKind::Text;
    look.height = 28;
    look.radius = 8;
    look.horizontalPadding = 8;
    return makeButton(look, text, parent);
}

BusyButton::BusyButton(const QString &text, int height, QWidget *parent)
    : QPushButton(buttonText(text), parent), m_spin(new QVariantAnimation(this))
{
    styleButton(this, primaryLook(height));
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    // Loops until stop() is called, one turn in 900 ms; every new value asks for a repaint.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::accent.withOpacity(0.82));
    // The radius repeats the 14 of primaryLook(), so the corners keep their shape when the button
    // turns busy.
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    constexpr qreal diameter = 20;
    const QRectF ring(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2, diameter, diameter);
    QPen pen(Qt::white, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The minus
    // sign makes the ring turn clockwise: a value of 90 gives -1440, a start at six o'clock. The
    // span of 270 degrees leaves a quarter open, which makes the turning visible.
    const int start = -qRound(m_spin->currentValue().toDouble() * 16);
    painter.drawArc(ring, start, 270 * 16);
}

} // namespace authform
