#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class NetworkImage;

// A person's round picture: the picture at an http or https address covering the circle, and
// the initials on the circle's fill while there is none, while it loads and when it fails.
class AvatarCircle : public QWidget
{
    Q_OBJECT
public:
    explicit AvatarCircle(int diameter, QWidget *parent = nullptr);

    // A gradient from the top left to the bottom right; the same colour twice fills plainly.
    void setFill(const QColor &start, const QColor &end);
    void setInitialsFont(const QFont &font);
    void setDiameter(int diameter);
    void setPerson(const QString &initials, const QString &avatarUrl);

    QString initials() const { return m_initials; }
    // True while the initials are what shows (no picture, loading, failed).
    bool showsInitials() const;
    NetworkImage *picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NetworkImage *m_picture;
    QString m_initials;
    QColor m_start;
    QColor m_end;
    QFont m_font;
};
