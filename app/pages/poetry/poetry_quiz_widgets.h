#pragma once

#include "pages/poetry/poetry_theme.h"

#include <QTextDocument>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Pieces the quiz views and the verse duel share.

// Wrapped plain text with its own line height (a factor of the font size), e.g. a prompt or a
// couplet. Never read as markup.
class LeadedText : public QWidget
{
    Q_OBJECT
public:
    LeadedText(const QString &text, const theme::TextStyle &style, qreal lineHeight,
               Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    QString text() const { return m_document.toPlainText(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    mutable QTextDocument m_document;
    qreal m_shift = 0;
};

// A small pill label in a colour pair: the mode cards' badges, the question's form.
QLabel *poetryBadge(const QString &text, const poetry_colors::Pair &pair, qreal fontSize = 11,
                    QWidget *parent = nullptr);

// A tappable card: glyph, a title (with an optional badge), a grey line under it and a chevron.
PoetryCard *poetryEntryCard(const QString &glyph, const poetry_colors::Pair &pair, const QString &title,
                            const QString &line, std::function<void()> onTap, const QString &badge = {},
                            int glyphSize = 44, QWidget *parent = nullptr);

// A value in the poetry serif over a small grey label.
QWidget *poetryStat(const QString &value, const QString &label, QWidget *parent = nullptr);

// The title of a quiz screen (serif 30, bold) and the line under it.
void addPoetryScreenTitle(QVBoxLayout *column, const QString &title, const QString &line);

// A vertical scroll area on the section's background holding `content`, which is kept at a
// readable width and centred.
QScrollArea *poetryScrollColumn(QWidget *content, QWidget *parent = nullptr);
inline constexpr int poetryColumnMaxWidth = 820;

// The poetry section's filled and text buttons, in its own blue.
QPushButton *poetryFilledButton(const QString &text, QWidget *parent = nullptr);
QPushButton *poetryOutlinedButton(const QString &text, QWidget *parent = nullptr);
QPushButton *poetryTextButton(const QString &text, QWidget *parent = nullptr);

// The text of a failure as the user reads it.
QString poetryErrorText(const std::exception &error);
