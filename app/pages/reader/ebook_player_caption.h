#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

// The narrated sentence in the player bar: plain text on up to `lines` lines (cut with an ellipsis),
// or on every line it needs while expanded (a dozen at most). While collapsed it always takes the height of
// its lines, whatever the text, so a new sentence never changes the bar's height.
class EbookPlayerCaption : public QWidget
{
    Q_OBJECT
public:
    explicit EbookPlayerCaption(QWidget *parent = nullptr);

    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    // lineHeight: pixels from one line to the next; 0 uses the font's own spacing.
    void setLook(const QFont &font, int lineHeight, int lines);
    int lines() const { return m_lines; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Whether a click asks to expand or collapse (tapped() is emitted).
    void setTappable(bool tappable);

    // The lines as painted, the last one cut when the text needs more.
    QStringList shownLines() const;
    // The height while collapsed.
    int collapsedHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList wrappedLines(const QString &text, int width) const;
    QStringList linesFor(int width) const;
    int pitch() const;

    QString m_full;
    QFont m_font;
    int m_lineHeight = 0;
    int m_lines = 1;
    bool m_expanded = false;
    bool m_tappable = false;
    bool m_pressed = false;
};
