#pragma once

#include <QScrollArea>

class QPropertyAnimation;

// The scrolling column of the ebook. It tells the reader's own animated scrolls apart from the
// user's: only a wheel, a key or the scroll bar handled by the user counts as a user scroll,
// never a change of the value as such.
class EbookColumn : public QScrollArea
{
    Q_OBJECT
public:
    explicit EbookColumn(QWidget *parent = nullptr);

    // Animates to `offset` (clamped to the range) over 380 ms, easing out.
    void animateTo(int offset);
    void jumpToTop();
    bool animating() const;

Q_SIGNALS:
    void userScrolled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void userScroll();

    QPropertyAnimation *m_animation;
};
