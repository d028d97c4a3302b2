#pragma once

#include "pages/reader/reader_content_model.h"
#include "pages/reader/word_sheet_logic.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AudioPlayer;
class OverlayRoute;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The word sheet over the reader: the word's entry, an example, where it comes from, the
// user's note and the button that saves or removes the word. The reader saves through the two
// callbacks; the sheet shows no failure of its own but the pronunciation's.
class WordSheet : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        SharedRecord word;
        QJsonObject entry;
        wordsheet::Source source;
        // Saves or removes the word; throws when the server refused (the reader has said why).
        std::function<QCoro::Task<>()> onToggleFavorite;
        std::function<QCoro::Task<>(QString note)> onSaveNote;
    };

    // Opens the sheet over `context`'s window; it closes and deletes itself.
    static OverlayRoute *open(QWidget *context, Args args);

    bool isFavorite() const { return m_favorite; }
    bool isBusy() const { return m_busy; }
    QPushButton *favoriteButton() const { return m_favoriteButton; }
    QToolButton *speakButton() const { return m_speakButton; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPlainTextEdit *noteField() const { return m_note; }

    void toggleFavorite();
    void speak();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WordSheet(Args args, QWidget *parent);
    QCoro::Task<> runToggle();
    void showFavorite();

    Args m_args;
    bool m_favorite = false;
    bool m_busy = false;
    std::unique_ptr<AudioPlayer> m_player;
    QPushButton *m_favoriteButton = nullptr;
    QToolButton *m_speakButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPlainTextEdit *m_note = nullptr;
    // The note as typed and what this sheet last sent: it outlives the sheet, so the note goes
    // out however the sheet closed, and a close right after leaving the field sends it once.
    struct Note
    {
        QString text;
        std::optional<QString> sent;
        bool favorite = false;
        std::function<QCoro::Task<>(QString)> save;
        void send();
    };
    std::shared_ptr<Note> m_noteState;
};
