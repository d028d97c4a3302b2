#pragma once

#include "pages/reader/reader_content_model.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <functional>

class QLabel;
class ReaderController;
class Spinner;

// One control of the transport: a glyph centred in a tappable area 44 high, its label as
// tooltip and accessible name. Disabled, it ignores taps and draws its glyph at 30 %.
class TransportAction : public QAbstractButton
{
    Q_OBJECT
public:
    using Glyph = std::function<void(QPainter &painter, const QRectF &area)>;

    TransportAction(const QString &label, Glyph glyph, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return accessibleName(); }
    void setGlyph(Glyph glyph);
    // A spinner drawn in place of the glyph (the play control while the audio loads).
    void setSpinning(bool spinning, int diameter = 16, const QColor &color = QColor());
    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSpinner();

    Glyph m_glyph;
    Spinner *m_spinner = nullptr;
};

// The mode glyph, stroked in the accent colour into `area` (kept square).
void paintPlaybackModeGlyph(QPainter &painter, const QRectF &area, reader::PlaybackMode mode);

// The seek bar: a slider over 0..1 drawn as a thin track with a white thumb. A press jumps the
// thumb under the pointer; a drag previews; the release commits once.
class SeekBar : public QSlider
{
    Q_OBJECT
public:
    static constexpr int steps = 10000;

    explicit SeekBar(QWidget *parent = nullptr);

    double fraction() const { return double(sliderPosition()) / steps; }
    // Moves the thumb without telling anybody (position ticks); ignored while held.
    void showFraction(double fraction);

Q_SIGNALS:
    void previewed(double fraction);
    void committed(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int valueAt(double x) const;
    bool m_showing = false;
};

// The speed menu: six entries above the speed control, drawn inside the window (a window of
// its own would lose its translucent corners without a compositor). A press outside closes it;
// a press on the control that opened it only closes it.
class SpeedMenu : public QWidget
{
    Q_OBJECT
public:
    SpeedMenu(int rateIndex, std::function<void(int)> onChoose, QWidget *anchor);
    ~SpeedMenu() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
};

// The transport card under the stage: the progress row (position, seek bar, duration, the
// playlist control) and the five controls. Each signal of the controller updates only what it
// changes: a position tick touches the position text and the seek bar, nothing else.
class ReaderTransport : public QWidget
{
    Q_OBJECT
public:
    explicit ReaderTransport(ReaderController &controller, QWidget *parent = nullptr);
    // The speed menu lives in the window: it goes with the transport.
    ~ReaderTransport() override;

    SeekBar *seekBar() const { return m_seek; }
    QLabel *positionLabel() const { return m_position; }
    QLabel *durationLabel() const { return m_duration; }
    TransportAction *modeAction() const { return m_mode; }
    TransportAction *previousAction() const { return m_previous; }
    TransportAction *playAction() const { return m_play; }
    TransportAction *nextAction() const { return m_next; }
    TransportAction *speedAction() const { return m_speed; }
    // Null for an item with fewer than two tracks.
    TransportAction *playlistAction() const { return m_playlist; }
    SpeedMenu *speedMenu() const { return m_speedMenu; }

    // Opens the playlist sheet (nothing with fewer than two tracks).
    void showPlaylist();

private:
    void showPosition(qint64 shownMs);
    void showDuration();
    void showAudioState();
    void showTrack();
    void showRate();
    void toggleSpeedMenu();
    QCoro::Task<> runPlaylist();

    ReaderController &m_controller;
    QLabel *m_position;
    SeekBar *m_seek;
    QLabel *m_duration;
    TransportAction *m_playlist = nullptr;
    TransportAction *m_mode;
    TransportAction *m_previous;
    TransportAction *m_play;
    TransportAction *m_next;
    TransportAction *m_speed;
    reader::PlaybackMode m_shownMode;
    QPointer<SpeedMenu> m_speedMenu;
    bool m_playlistOpen = false;
};
