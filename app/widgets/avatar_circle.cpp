#include "widgets/avatar_circle.h"

#include "widgets/network_image.h"
#include "widgets/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

AvatarCircle::AvatarCircle(int diameter, QWidget *parent)
    : QWidget(parent), m_picture(new NetworkImage(this)), m_start(theme::brandLight), m_end(theme::accent)
{
    m_picture->setFit(NetworkImage::Fit::Cover);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    // Drawn once into a shared picture and copied from it afterwards: a gradient circle drawn
    // afresh is split across the raster engine's worker threads and waited for, on every frame of
    // a scroll down a board, where most rows show the same initials.
    const bool initials = showsInitials();
    const qreal ratio = devicePixelRatioF();
    // One arg() of several arguments: initials from the server may hold "%1".
    const QString key = QStringLiteral("AvatarCircle %1 %2 %3 %4 %5 %6 %7")
                            .arg(QString::number(width()), QString::number(height()), QString::number(ratio),
                                 m_start.name(QColor::HexArgb), m_end.name(QColor::HexArgb), m_font.key(),
                                 initials ? QStringLiteral("+") + m_initials : QStringLiteral("-"));
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = QPixmap(size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, m_start);
        gradient.setColorAt(1, m_end);
        p.fillPath(circle, gradient);
        if (initials) {
            p.setFont(m_font);
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, m_initials);
        }
        p.end();
        QPixmapCache::insert(key, drawn);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, drawn);
}
