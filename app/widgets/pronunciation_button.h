#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

// The speaker glyph: a speaker body and two sound waves, drawn as outlines on a design grid of
// 17.4 × 14 units. With a wave progress (0..1) the waves pulse, the outer one 260 ms of the
// 1100 ms cycle ahead of the inner one; without one the glyph is still.
class SpeakerPainter
{
public:
    static constexpr double gridWidth = 17.4;
    static constexpr double gridHeight = 14.0;
    static constexpr double strokeWidth = 1.2;
    static constexpr double outerWaveOffset = 260.0 / 1100.0;

    struct Stroke
    {
        QPainterPath path; // in the glyph box's coordinates
        double opacity = 1.0;
    };

    SpeakerPainter(QColor color, std::optional<double> waveProgress)
        : m_color(color), m_progress(waveProgress)
    {}

    // The glyph's box for a width: that width, and width × 14 ÷ 17.4 high.
    static QSizeF iconBox(double width);
    // Brightens from 0.22 to 1 over the first 42 % of a wave's cycle and fades back over the rest.
    static double waveOpacity(std::optional<double> progress, double offset);
    // The standard ease-in-out cubic curve (control points (0.42, 0) and (0.58, 1)).
    static double easeInOut(double u);

    // Body, inner wave, outer wave, scaled to a box of the given width.
    QList<Stroke> strokes(double boxWidth) const;
    double penWidth(double boxWidth) const { return strokeWidth * boxWidth / gridWidth; }
    void paint(QPainter &painter, const QRectF &box) const;
    bool shouldRepaint(const SpeakerPainter &previous) const;

    QColor color() const { return m_color; }
    std::optional<double> waveProgress() const { return m_progress; }

private:
    QColor m_color;
    std::optional<double> m_progress;
};

// The still speaker glyph, for places that handle the tap themselves. It takes no input: a
// click goes to whatever holds it.
class SpeakerIcon : public QWidget
{
    Q_OBJECT
public:
    explicit SpeakerIcon(QColor color, double size, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(QColor color);
    double iconSize() const { return m_size; }
    void setIconSize(double size);
    // The glyph's box, centred in the widget.
    QRectF glyphBox() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    double m_size;
};

// The round speaker button: a tap says the term through the shared word pronouncer. While the
// pronouncer loads this term the button shows a spinner; while it sounds, the waves pulse.
// Every button of the same term shows the same state at once. It stays enabled throughout: a
// tap while its term sounds starts it again.
class PronunciationButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int waveCycleMs = 1100;

    explicit PronunciationButton(const QString &term, QWidget *parent = nullptr);
    ~PronunciationButton() override;

    QString term() const { return m_term; }
    void setTerm(const QString &term);
    QString audioUrl() const { return m_audioUrl; }
    void setAudioUrl(const QString &audioUrl);
    QString accent() const { return m_accent; }
    void setAccent(const QString &accent);
    double speed() const { return m_speed; }
    void setSpeed(double speed);
    // The diameter in logical pixels (32 unless set).
    double diameter() const { return m_diameter; }
    void setDiameter(double diameter);
    // The glyph's width; 0.58 of the diameter when none is given.
    std::optional<double> iconSize() const { return m_iconSize; }
    void setIconSize(std::optional<double> iconSize);
    bool onDark() const { return m_onDark; }
    void setOnDark(bool onDark);

    // What the button shows now.
    bool isActive() const { return m_active; }
    bool isLoading() const { return m_loading; }
    bool isPulsing() const;
    double waveProgress() const;
    QColor currentColor() const;
    // The glyph's box, centred in the button.
    QRectF glyphBox() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void refresh();
    void speakTerm();

    QString m_term;
    QString m_audioUrl;
    QString m_accent = QStringLiteral("en-US");
    double m_speed = 0.85;
    double m_diameter = 32;
    std::optional<double> m_iconSize;
    bool m_onDark = false;

    bool m_active = false;
    bool m_loading = false;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    QVariantAnimation *m_waves;
    QVariantAnimation *m_spinner;
};
