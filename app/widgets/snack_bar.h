#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// A short message at the bottom of the window. One at a time per window: showing a new one
// replaces the one on screen. The text is shown as plain text.
class SnackBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 4000;

    QString text() const;
    int durationMs() const { return m_durationMs; }

    // The snack bar now shown in `context`'s window, or null.
    static SnackBar *current(const QWidget *context);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend SnackBar *showSnackBar(QWidget *, const QString &, int);
    SnackBar(QWidget *window, const QString &text, int durationMs);
    void place();

    QLabel *m_label;
    QTimer *m_timer;
    int m_durationMs;
};

// Shows `text` for `durationMs` in `context`'s window; returns the new snack bar.
SnackBar *showSnackBar(QWidget *context, const QString &text, int durationMs = SnackBar::defaultDurationMs);
// Hides the snack bar now shown in `context`'s window, if any.
void hideSnackBar(QWidget *context);
