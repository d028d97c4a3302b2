#pragma once

#include <QColor>
#include <QFocusFrame>

// How the app shows keyboard focus, for every control at once: the style's own focus box
// (grey, inside a control's rounded outline, and left behind by a click once Tab was ever
// pressed in the window) is never drawn; a control that the keyboard moved the focus to wears
// one ring in the accent colour just outside its outline, and the ring goes at the next press
// of the pointer or when the focus goes elsewhere.
// It also keeps every key where the user can see it: a control (a button, a link, a tab) holds
// the focus only while its ring shows. A click gives the focus to the view under the pointer
// that takes keys (a text field, a list, a quiz, a dialog) or to nothing, never to a control;
// the focus Qt hands on by itself (from a control that went away, or to the head of the chain
// when a window comes up) goes to nothing, or to the dialog it happened in. Installed once per
// application; later calls do nothing.
void installFocusRing();

// The ring around the control with keyboard focus. It follows the control as it moves and
// resizes, draws over its neighbours and lets the pointer through.
class FocusRing : public QFocusFrame
{
    Q_OBJECT
public:
    static constexpr int margin = 3; // between the control's edge and the ring's outer edge
    static constexpr qreal width = 2;

    explicit FocusRing(QWidget *parent = nullptr);
    // The ring shown now, if any (for tests).
    static FocusRing *current();
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
