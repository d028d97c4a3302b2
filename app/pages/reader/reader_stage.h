#pragma once

#include <QWidget>

class ElidedLabel;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

// The stage's frame: a box with corners of 20 around the stage's content, on the paper colour
// for a book with pages, on the violet gradient for audio alone. The content fills it.
class ReaderStageFrame : public QWidget
{
    Q_OBJECT
public:
    enum class Backdrop { Paper, Gradient };

    explicit ReaderStageFrame(Backdrop backdrop, QWidget *parent = nullptr);

    Backdrop backdrop() const { return m_backdrop; }
    // Takes the content, replacing (and deleting) any earlier one.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // Paints the frame's background (painter in the frame's coordinates): an opaque child paints
    // its own share of it, so its repaints stop at itself.
    void paintBackdrop(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Backdrop m_backdrop;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};

// The row of 31 rounded white bars of the audio stage, swaying with the wave animation. It
// paints the frame's gradient under itself, so a frame of the wave repaints the bars alone.
class WaveformBars : public QWidget
{
    Q_OBJECT
public:
    explicit WaveformBars(QWidget *parent = nullptr);

    double phase() const { return m_phase; }
    void setPhase(double phase);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_phase = 0;
};

// "音频加载中，请稍后" running from the right edge to the left every 2.8 seconds.
class AudioStatusMarquee : public QWidget
{
    Q_OBJECT
public:
    explicit AudioStatusMarquee(QWidget *parent = nullptr);

    static QString text();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_controller;
    double m_progress = 0;
};

// The stage of an item without pages: the bars, the title and the play state. The wave runs
// from 0 to 1 and back while playing and stands where it is while paused.
class AudioWaveStage : public QWidget
{
    Q_OBJECT
public:
    explicit AudioWaveStage(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // The play state; the marquee takes the status line's place while the audio loads.
    void setState(bool playing, bool audioLoading);
    // The status line's text (empty while the marquee runs).
    QString statusText() const;
    AudioStatusMarquee *marquee() const { return m_marquee; }
    WaveformBars *bars() const { return m_bars; }
    bool isWaving() const;

private:
    WaveformBars *m_bars;
    ElidedLabel *m_title;
    QLabel *m_status;
    AudioStatusMarquee *m_marquee = nullptr;
    QVBoxLayout *m_statusBox;
    QVariantAnimation *m_wave;
};
