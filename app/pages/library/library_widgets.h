#pragma once

#include "widgets/theme.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

class NetworkImage;
class QLineEdit;

// The section's search field: a white pill with a grey search glyph before the text.
QLineEdit *librarySearchField(const QString &placeholder, QWidget *parent);

// Plain text that wraps to at most `maxLines` lines and ends the last one with "…" when more
// would follow. Server text is never read as markup here.
class ClampedText : public QWidget
{
    Q_OBJECT
public:
    ClampedText(const QString &text, const theme::TextStyle &style, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setTextStyle(const theme::TextStyle &style);
    void setMaxLines(int lines);
    void setHorizontalAlignment(Qt::Alignment alignment);
    // The lines as drawn at the present width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The lines of `text` in `font` within `width`, at most `maxLines`, the last one elided.
    static QStringList clampLines(const QString &text, const QFont &font, qreal width, int maxLines);
    // The height of a line of `text` as laid out in `font`.
    static qreal naturalLineHeight(const QString &text, const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QStringList &linesFor(int width) const;
    qreal lineHeight() const;
    void changed();

    QString m_text;
    theme::TextStyle m_style;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    mutable qreal m_lineHeight = -1;
    mutable int m_cachedWidth = -1;
    mutable QStringList m_cachedLines;
    mutable QList<QStaticText> m_staticLines;
};

// A cover picture from the server, cropped to fill the box, with rounded corners, over a
// fallback that the subclass paints. The picture is asked for only when the cover is first
// painted, so a long grid loads what is seen; it is decoded and scaled to the box off the UI
// thread, so scrolling only copies a ready image.
class CoverPicture : public QWidget
{
    Q_OBJECT
public:
    CoverPicture(const QString &url, qreal radius, QWidget *parent = nullptr);

    QString url() const { return m_url; }
    // True once the picture is on screen; false while it loads, when it failed, and without one.
    bool showsPicture() const;
    // True once a load was started (the cover has been painted) or there is nothing to load.
    bool isRequested() const { return m_requested; }
    // Starts loading now (tests and prefetching); painting does it otherwise.
    void request();

Q_SIGNALS:
    void pictureShown();
    void pictureFailed();

protected:
    // Drawn under the picture, and alone while there is none.
    virtual void paintFallback(QPainter &painter, const QRectF &box);
    // Drawn over everything (badges).
    virtual void paintOverlay(QPainter &painter, const QRectF &box);
    void paintEvent(QPaintEvent *event) override;
    qreal radius() const { return m_radius; }

private:
    void onStatus();
    // Scales the picture to the box off the UI thread, then paints it.
    QCoro::Task<> scaleTo(QSize device, qreal ratio);

    QString m_url;
    qreal m_radius;
    bool m_requested = false;
    QPointer<NetworkImage> m_loader;
    QImage m_scaled; // the picture at the box's device size, corners rounded
    QSize m_scaledSize;
    QSize m_pendingSize;
    int m_scaleGeneration = 0;
};

// A rounded button that paints its own fill, outline and text (cheap enough for a grid of 200
// cards). Its text is shown literally: "&" is doubled when it is set.
class PillButton : public QPushButton
{
    Q_OBJECT
public:
    struct Look
    {
        QColor fill = Qt::transparent;
        QColor text;
        QColor border = Qt::transparent;
        QColor hoverFill; // invalid: the fill, a shade darker
        QFont font;
        int radius = -1; // -1: fully rounded ends
        int horizontalPadding = 14;
    };

    PillButton(const QString &text, const Look &look, int height, QWidget *parent = nullptr);

    // The text as the user reads it.
    QString label() const { return m_label; }
    void setLabel(const QString &text);
    const Look &look() const { return m_look; }
    void setLook(const Look &look);
    void setIconName(const QString &name, int size = 18);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_label;
    Look m_look;
    int m_height;
    QString m_iconName;
    int m_iconSize = 18;
    bool m_hovered = false;
    QStaticText m_shown; // the label as last drawn
    QFont m_shownFont;
};
