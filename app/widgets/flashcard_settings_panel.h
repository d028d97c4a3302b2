#pragma once

#include "services/flashcard_settings.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace flashcardsettings {
class OptionTile;
class PreviewFace;
} // namespace flashcardsettings

// The flashcards' settings as a sheet of choices: accent, speech speed and the autoplay
// interval, the restore button and a preview of the current card. It holds no settings of its
// own: every choice goes to `onChanged`, and its owner shows the result with setSettings().
// In the popover it has no drag handle; in the bottom sheet, dragging the handle down closes it.
class FlashcardSettingsPanel : public QWidget
{
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const FlashcardSettings &)>;

    FlashcardSettingsPanel(const FlashcardSettings &settings, const QString &currentTerm,
                           ChangeCallback onChanged, std::function<void()> onPreview, bool popover,
                           QWidget *parent = nullptr);

    void setSettings(const FlashcardSettings &settings);
    void setCurrentTerm(const QString &term);
    FlashcardSettings settings() const { return m_settings; }
    bool isPopover() const { return m_popover; }
    // The preview button's text ("试听  " and the term, or "当前单词" without one).
    QString previewText() const;

    // The option tiles' names: "flashcard-accent-en-GB", "flashcard-speed-0.75",
    // "flashcard-interval-6".
    static QString speedKey(double speed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    FlashcardSettings m_settings;
    QString m_currentTerm;
    ChangeCallback m_onChanged;
    std::function<void()> m_onPreview;
    bool m_popover;

    QScrollArea *m_scroll;
    QWidget *m_content;
    QLabel *m_accentValue;
    QLabel *m_speedValue;
    QLabel *m_intervalValue;
    QList<flashcardsettings::OptionTile *> m_accentTiles;
    QList<flashcardsettings::OptionTile *> m_speedTiles;
    QList<flashcardsettings::OptionTile *> m_intervalTiles;
    flashcardsettings::PreviewFace *m_previewFace;
};

namespace flashcardsettings {

// One choice: its label over its caption; the chosen one in the accent colour on a pale ground.
class OptionTile : public QAbstractButton
{
    Q_OBJECT
public:
    OptionTile(const QString &label, const QString &caption, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString caption() const { return m_caption; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_label;
    QString m_caption;
    bool m_selected = false;
    bool m_hovered = false;
};

// The preview button's face: the speaker glyph and the text, centred, the text cut with an
// ellipsis when the button is too narrow.
class PreviewFace : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewFace(QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn: cut with "…" to the room beside the speaker glyph.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace flashcardsettings
