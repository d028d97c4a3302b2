#pragma once

#include <QColor>
#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

// What one run() of a route waits for (internal to the route).
class RouteOutcome : public QObject
{
    Q_OBJECT
public:
    std::optional<QVariant> value;
Q_SIGNALS:
    void ready();
};

// A layer over the whole window that holds one piece of content: a centred dialog, a popover at
// the top right, a bottom sheet or a pushed screen. It lives inside the window (not as a window of its own),
// blocks the input of everything beneath it, and is awaited by a coroutine for its result:
//
//     auto *dialog = new ModalDialog(this);
//     dialog->setContent(new PasswordForm);
//     const std::optional<QVariant> result = co_await dialog->run();
//
// The content closes its route with popRoute(widget, value). A route deletes itself once
// closed. It is a QDialog, so open() and finished() work as usual too.
class OverlayRoute : public QDialog
{
    Q_OBJECT
public:
    // TopRight: a popover in the window's top right corner, inside the insets.
    enum class Placement { Center, TopRight, Bottom, Fill };

    OverlayRoute(QWidget *context, Placement placement);
    ~OverlayRoute() override;

    Placement placement() const { return m_placement; }

    // Takes ownership of the content.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // The barrier is drawn over everything beneath; transparent draws nothing but still
    // catches the input.
    void setBarrierColor(const QColor &color);
    QColor barrierColor() const { return m_barrierColor; }
    // A tap on the barrier (outside the content) dismisses the route.
    void setBarrierDismissible(bool dismissible) { m_barrierDismissible = dismissible; }
    bool isBarrierDismissible() const { return m_barrierDismissible; }
    // The Escape key dismisses the route.
    void setEscapeDismisses(bool dismisses) { m_escapeDismisses = dismisses; }
    bool escapeDismisses() const { return m_escapeDismisses; }
    // Asked before every dismissal the content did not make itself (barrier, Escape,
    // maybePop() from outside); false keeps the route open.
    void setPopGuard(std::function<bool()> guard) { m_popGuard = std::move(guard); }

    // The surface drawn behind the content: colour and corner radius (a bottom sheet rounds
    // only its top corners). Transparent draws none.
    void setSurface(const QColor &color, qreal radius);
    // Largest content width (0: a dialog takes its content's preferred width, a sheet the
    // window's width).
    void setMaximumContentWidth(int width);
    // A bottom sheet's largest height as a fraction of the window's height.
    void setMaximumHeightFraction(qreal fraction);
    // Space kept free between a dialog and the window's edges.
    void setInsets(const QMargins &insets);

    // Shows the route (open()) and completes when it closes: with the value given to pop(),
    // or with nothing when it was dismissed (barrier, Escape, a back request) or its window
    // went away. It resumes from the event loop, never inside the call that closed the route.
    QCoro::Task<std::optional<QVariant>> run();

    // Closes the route with a value: the content's own buttons call this.
    void pop(const QVariant &value = {});
    // A back request from outside the content: honours the guard. True when the route closed.
    bool maybePop();
    // The route holding `widget`, or null.
    static OverlayRoute *of(const QWidget *widget);

    // The value the route was popped with (invalid when dismissed).
    QVariant value() const { return m_value; }
    bool wasPopped() const { return m_popped; }
    // Where the content sits, in the route's coordinates.
    QRect contentGeometry() const;

Q_SIGNALS:
    // Once, when the route has closed (also when it is destroyed while open).
    void closed();

public Q_SLOTS:
    void done(int result) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void relayout();
    void finish();
    void notifyOutcomes();

    Placement m_placement;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_previousFocus;
    QWidget *m_content = nullptr;
    QColor m_barrierColor;
    QColor m_surfaceColor;
    qreal m_surfaceRadius = 0;
    bool m_barrierDismissible = true;
    bool m_escapeDismisses = true;
    bool m_pressedOnBarrier = false;
    std::function<bool()> m_popGuard;
    int m_maxContentWidth = 0;
    qreal m_maxHeightFraction = 1.0;
    QMargins m_insets;
    QVariant m_value;
    bool m_popped = false;
    bool m_closedEmitted = false;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QList<QPointer<RouteOutcome>> m_outcomes;
};

// A centred modal dialog on a white card (radius 20), over a dimming barrier that a tap and
// the Escape key dismiss unless told otherwise.
class ModalDialog : public OverlayRoute
{
    Q_OBJECT
public:
    explicit ModalDialog(QWidget *context);
};

// A modal sheet at the bottom of the window (white, top corners rounded 28, at most 9/16 of
// the window's height unless told otherwise), dismissed by a tap on the barrier and Escape.
class ModalBottomSheet : public OverlayRoute
{
    Q_OBJECT
public:
    explicit ModalBottomSheet(QWidget *context);
};

// A screen pushed over the whole window (opaque, on the screen background), popped by its own
// back button; Escape does nothing unless told otherwise.
class PushedScreen : public OverlayRoute
{
    Q_OBJECT
public:
    explicit PushedScreen(QWidget *context);
};

// Closes the route that holds `widget` with `value`. False when `widget` is in none.
bool popRoute(const QWidget *widget, const QVariant &value = {});
