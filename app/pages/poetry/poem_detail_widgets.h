#pragma once

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QLabel;

// The small widgets of the poem detail.

// A header text whose characters light up one at a time as they are recited; centred. With a
// tap callback it is a link (pointing hand, dotted underline).
class TimedHeaderText : public QWidget
{
    Q_OBJECT
public:
    TimedHeaderText(const QString &text, const theme::TextStyle &style, QWidget *parent = nullptr);

    QString text() const { return m_characters.join(QString()); }
    const QStringList &characters() const { return m_characters; }
    // The lit character's index, -1 for none.
    int litIndex() const { return m_lit; }
    void setLit(int index);
    void setOnTap(std::function<void()> onTap);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_characters;
    theme::TextStyle m_style;
    QList<qreal> m_advances;
    qreal m_width = 0;
    int m_lit = -1;
    bool m_tappable = false; // underlined with dots
};

// A fully rounded, bordered label: tinted in its own colours while on, grey while off.
class DetailPill : public QAbstractButton
{
    Q_OBJECT
public:
    struct Colors
    {
        QColor border{0xCD, 0xD8, 0xEE};
        QColor label{0x2C, 0x4D, 0x8F};
        QColor fill{0xE7, 0xEE, 0xFB};
    };

    DetailPill(const QString &label, const Colors &colors, QWidget *parent = nullptr);
    DetailPill(const QString &label, QWidget *parent = nullptr) : DetailPill(label, Colors{}, parent) {}

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    Colors m_colors;
    bool m_on = false;
};

// One of the three action buttons under the poem: a bordered box with its label centred in
// bold, white while off and tinted while on.
class DetailActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Hue
    {
        QColor border;
        QColor label;
        QColor fill;
    };

    DetailActionButton(const QString &label, const Hue &hue, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    Hue m_hue;
    bool m_on = false;
};

// Plain text with a generous line height, wrapped to the width it is given. Selectable text can
// be marked and copied; it is never read as markup.
class SpacedText : public QTextEdit
{
    Q_OBJECT
public:
    SpacedText(const QString &text, const theme::TextStyle &style, qreal lineHeight, bool selectable,
               QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyFormat();

    theme::TextStyle m_style;
    qreal m_lineHeight;
    int m_laidOutWidth = -1;
    mutable QHash<int, int> m_heights; // width -> height, a few at most
};

// The floating card of an annotation: its term above its note, scrolling when long.
class AnnotationCard : public QWidget
{
    Q_OBJECT
public:
    AnnotationCard(const QString &term, const QString &text, QWidget *parent = nullptr);

    QString term() const;
    QString note() const;
    // The card's height for its width (320), at most the largest a card may be.
    int cardHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_term;
    SpacedText *m_text;
};
