#pragma once

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// The poetry section's own look: its colours, the poetry serif and the small kit of widgets
// every poetry screen is drawn from.
namespace poetry_colors {

inline constexpr theme::Argb title{0xFF22303F};          // titles
inline constexpr theme::Argb secondary{0xFF8A94A5};      // second lines
inline constexpr theme::Argb muted{0xFF7A8496};          // labels, unselected tabs
inline constexpr theme::Argb hint{0xFF9AA4B3};           // hints and state messages
inline constexpr theme::Argb hairline{0xFFE1E5EE};       // rules, chip and field borders
inline constexpr theme::Argb cardBorder{0xFFE7EBF3};     // the cards' border
inline constexpr theme::Argb pageBackground{0xFFECEEF2}; // the section's own, not the window's
inline constexpr theme::Argb focus{0xFF3F6CC9};          // a focused field's border
inline constexpr theme::Argb link{0xFF2C4D8F};           // highlights, retry, accents
inline constexpr theme::Argb white{0xFFFFFFFF};

// A text or glyph colour on its background; the pairs tell kinds and verdicts apart.
struct Pair
{
    theme::Argb foreground;
    theme::Argb background;
};
inline constexpr Pair blue{{0xFF2C4D8F}, {0xFFE7EEFB}};   // poems, the random quiz, the duel's system side
inline constexpr Pair purple{{0xFF6F5489}, {0xFFF0EAF5}}; // authors
inline constexpr Pair green{{0xFF3F7256}, {0xFFEAF5EF}};  // tags, right answers, won rounds, own side
inline constexpr Pair red{{0xFFC0574D}, {0xFFF7E9E6}};    // wrong answers, lost rounds

} // namespace poetry_colors

// The poetry serif (Noto Serif SC): title colour and semi-bold unless told otherwise; line
// height and letter spacing only when given.
struct PoetrySerifOptions
{
    std::optional<QColor> color = std::nullopt;
    std::optional<qreal> height = std::nullopt;
    std::optional<qreal> letterSpacing = std::nullopt;
    QFont::Weight weight = QFont::DemiBold;
};
theme::TextStyle poetrySerif(qreal size, const PoetrySerifOptions &options = {});

// The section's sans-serif text in one of its colours.
theme::TextStyle poetrySans(qreal size, const QColor &color, QFont::Weight weight = QFont::Normal);

// One line of text made of runs in their own styles, cut with an ellipsis when it does not fit.
// The text is always plain: runs are drawn with text formats, never parsed as markup.
class OneLineText : public QWidget
{
    Q_OBJECT
public:
    struct Run
    {
        QString text;
        theme::TextStyle style;
    };

    explicit OneLineText(QList<Run> runs, QWidget *parent = nullptr);
    OneLineText(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);

    const QList<Run> &runs() const { return m_runs; }
    QString text() const;
    void setAlignment(Qt::Alignment alignment);
    // True when the last paint had to cut the text.
    bool isElided() const { return m_elided; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Run> m_runs;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_elided = false;
};

// The white box the section draws its cards and rows in: a 1-pixel border, the child inside
// `padding`. With a tap callback the whole card is tappable.
class PoetryCard : public QWidget
{
    Q_OBJECT
public:
    PoetryCard(QWidget *child, const QMargins &padding, qreal radius,
               const QColor &fill = poetry_colors::white, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    qreal radius() const { return m_radius; }
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return bool(m_onTap); }
    // The hairline round the card (the theme's card border unless set).
    void setBorderColor(const QColor &color);
    QColor borderColor() const { return m_border; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QWidget *m_child;
    qreal m_radius;
    QColor m_fill;
    QColor m_border = poetry_colors::cardBorder.color();
    std::function<void()> m_onTap;
    bool m_pressed = false;
    bool m_hovered = false;
};

// A white pill with a grey label, tappable as a whole.
class PoetryChip : public QAbstractButton
{
    Q_OBJECT
public:
    PoetryChip(const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    // Cut with an ellipsis, the whole label in its tooltip, when its row is narrower than it.
    bool isElided() const;
    // The size a chip with `label` asks for, without making one.
    static QSize sizeFor(const QString &label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString shownLabel() const;

    QString m_label;
};

// A pill tab: white with a border and a dark label while selected, bare and grey otherwise.
class PoetryTabPill : public QAbstractButton
{
    Q_OBJECT
public:
    PoetryTabPill(const QString &label, qreal fontSize, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    qreal m_fontSize;
    bool m_selected = false;
};

// A rounded square holding the first character of `text` ("诗" for an empty text).
class PoetryGlyph : public QWidget
{
    Q_OBJECT
public:
    PoetryGlyph(const QString &text, int size, const QColor &background, const QColor &foreground,
                QWidget *parent = nullptr);

    QString glyph() const { return m_glyph; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_glyph;
    int m_size;
    QColor m_background;
    QColor m_foreground;
};

// A tappable row for a poem summary: its glyph, the title and the line of dynasty, author and
// excerpt, and an optional trailing widget. 10 pixels of space follow it.
class PoemRow : public QWidget
{
    Q_OBJECT
public:
    PoemRow(const QJsonObject &poem, std::function<void()> onTap, QWidget *trailing = nullptr,
            QWidget *parent = nullptr);

    QJsonObject poem() const { return m_poem; }
    PoetryCard *card() const { return m_card; }
    OneLineText *titleText() const { return m_title; }
    OneLineText *subtitleText() const { return m_subtitle; }

private:
    QJsonObject m_poem;
    PoetryCard *m_card;
    OneLineText *m_title;
    OneLineText *m_subtitle;
};

// A section's heading: the title and, at the right, an optional tappable action label.
class PoetrySectionHead : public QWidget
{
    Q_OBJECT
public:
    PoetrySectionHead(const QString &title, const QString &actionLabel = {},
                      std::function<void()> onAction = {}, QWidget *parent = nullptr);

    QAbstractButton *action() const { return m_action; }

private:
    QAbstractButton *m_action = nullptr;
};

// The centred message screens show while loading, when empty and after a failure; with a retry
// callback a "重新加载" button follows the message.
class PoetryState : public QWidget
{
    Q_OBJECT
public:
    explicit PoetryState(const QString &message, std::function<void()> onRetry = {},
                         QWidget *parent = nullptr);

    QString message() const;
    QAbstractButton *retryButton() const { return m_retry; }

private:
    QLabel *m_message;
    QAbstractButton *m_retry = nullptr;
};
