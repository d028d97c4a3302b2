#pragma once

#include "widgets/theme.h"

#include <QHash>
#include <QLabel>

// `text` wrapped to lines at most `width` pixels wide in `font`, at most `maxLines` of them,
// joined by line breaks; when text remains, the last line is cut with an ellipsis.
QString clampLines(const QString &text, const QFont &font, int width, int maxLines);

// Plain text wrapped to the width it gets, at most `maxLines` lines, the last one cut with an
// ellipsis; as tall as the lines it shows.
class LineClampLabel : public QLabel
{
    Q_OBJECT
public:
    LineClampLabel(const QString &text, int maxLines, const theme::TextStyle &style,
                   QWidget *parent = nullptr);

    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    int maxLines() const { return m_maxLines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void clamp();
    // The text clamped to `width`: laid out once for each width and font, since layouts ask
    // again and again.
    QString clampedTo(int width) const;

    QString m_full;
    int m_maxLines;
    mutable QString m_clampedFont;
    mutable QHash<int, QString> m_clamped; // by width, a few
};
