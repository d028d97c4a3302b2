/*
 * Shows a person as a gradient circle with initials, covered by a child NetworkImage once its
 * picture is ready. setPerson passes the address to that child, whose status decides in paintEvent
 * whether the initials are drawn. Status changes and new colours, fonts or initials each request a
 * repaint.
 */
#include "widgets/avatar_circle.h"

#include "widgets/network_image.h"
#include "widgets/painting.h"
#include "widgets/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

AvatarCircle::AvatarCircle(int diameter, QWidget *parent)
    : QWidget(parent), m_picture(new NetworkImage(this)), m_start(theme::brandLight), m_end(theme::accent)
{
    m_picture->setFit(NetworkImage::Fit::Cover);
    // Presses reach this widget instead of the child covering it, so subclasses can handle them.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The initials must appear or vanish as the picture's status changes.
    connect(m_picture, &NetworkImage::statusChanged, this, qOverload<>(&QWidget::update));
    setDiameter(diameter);
}

void AvatarCircle::setFill(const QColor &start, const QColor &end)
{
    m_start = start;
    m_end = end;
    update();
}

void AvatarCircle::setInitialsFont(const QFont &font)
{
    m_font = font;
    update();
}

// Keeps the child in step: same square, a corner radius of half the side to make it round, and
// decoding capped at three times the side (40 gives 120 x 120).
void AvatarCircle::setDiameter(int diameter)
{
    setFixedSize(diameter, diameter);
    m_picture->setGeometry(rect());
    m_picture->setCornerRadius(diameter / 2.0);
    m_picture->setMaxDecodeSize(QSize(diameter, diameter) * 3);
}

void AvatarCircle::setPerson(const QString &initials, const QString &avatarUrl)
{
    if (initials != m_initials) {
        m_initials = initials;
        update();
    }
    m_picture->setUrl(avatarUrl);
}

bool AvatarCircle::showsInitials() const
{
    return m_picture->status() != NetworkImage::Status::Ready;
}

void AvatarCircle::paintEvent(QPaintEvent *)
{
    // Shared: on a board most rows show the same colours and initials.
    const bool initials = showsInitials();
    // Local copies, because the lambda captures by value; naming members there would capture
    // `this` instead.
    const QRectF box(rect());
    const QColor start = m_start;
    const QColor end = m_end;
    const QFont font = m_font;
    const QString shown = m_initials;
    // The key must name whatever varies in the drawing, or widgets would share a wrong image. The
    // "+" keeps initials of "-" apart from the case without initials.
    paintShared(this,
                QStringLiteral("AvatarCircle %1 %2 %3 %4")
                    .arg(start.name(QColor::HexArgb), end.name(QColor::HexArgb), font.key(),
                         initials ? QStringLiteral("+") + shown : QStringLiteral("-")),
                [=](QPainter &p) {
                    QPainterPath circle;
                    circle.addEllipse(box);
                    QLinearGradient gradient(box.topLeft(), box.bottomRight());
                    gradient.setColorAt(0, start);
                    gradient.setColorAt(1, end);
                    p.fillPath(circle, gradient);
                    if (initials) {
                        p.setFont(font);
                        p.setPen(Qt::white);
                        p.drawText(box, Qt::AlignCenter, shown);
                    }
                });
}
