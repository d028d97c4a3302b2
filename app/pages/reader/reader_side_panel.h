#pragma once

#include "pages/reader/reader_content_model.h"

#include <QFrame>
#include <QHash>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class LazyRows;
class LineClampLabel;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QuizBoardLoader;
class ReaderController;
struct ReaderCue;

namespace readerpanel {
struct SentencePiece;
}

// A cue's sentence drawn from text formats: only its word pieces take a tap (and show the
// hand); a press anywhere else is left to the row under it. A sentence of any length is laid
// out only as far as a few of the widest lines reach, cut with an ellipsis.
class SentenceView : public QWidget
{
    Q_OBJECT
public:
    explicit SentenceView(QWidget *parent = nullptr);

    void setSentence(const QList<readerpanel::SentencePiece> &pieces, bool active);
    QString text() const { return m_document.toPlainText(); }
    // The word under a point of the view, if any.
    SharedRecord wordAt(const QPoint &pos) const;
    // Where a word piece is drawn (for tests and accessibility); empty when absent.
    QRect wordRect(int wordIndex) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void wordClicked(SharedRecord word);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fitText();

    // Where a word piece stands in the document.
    struct WordSpan
    {
        int start = 0;
        int end = 0;
    };

    QTextDocument m_document;
    QList<SharedRecord> m_words;   // in the sentence's order
    std::vector<WordSpan> m_spans; // one per word, in the same order
    SharedRecord m_pressed;
};

// One cue in the subtitle list: the plain row, or the card of the active cue with its loop and
// read-aloud buttons.
class CueEntry : public QFrame
{
    Q_OBJECT
public:
    CueEntry(ReaderController &controller, int cueIndex, bool wordsTappable, QWidget *parent = nullptr);

    int cueIndex() const { return m_cueIndex; }
    // Shows another cue (the panel measures every cue with one entry kept out of sight).
    void setCue(int cueIndex, bool active);
    bool isActive() const { return m_active; }
    SentenceView *sentence() const { return m_sentence; }
    QToolButton *loopButton() const { return m_loop; }
    QToolButton *speakButton() const { return m_speak; }
    void setActive(bool active);
    // The words' saved marks or the loop changed.
    void restyle();

Q_SIGNALS:
    void wordClicked(SharedRecord word, int cueIndex);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const ReaderCue *cue() const;

    ReaderController &m_controller;
    int m_cueIndex;
    const bool m_wordsTappable;
    bool m_active = false;
    SentenceView *m_sentence;
    LineClampLabel *m_translation;
    QWidget *m_actions;
    QToolButton *m_loop;
    QToolButton *m_speak;
};

// The right-hand column of the picture-book reader: the subtitles following the narration, the
// track's saved words and the book's quiz board under three tabs. Built when another track
// opens (not when the same one starts again) or the saved words change; a new active cue
// restyles only the old and the new entry. The subtitle list makes entries only for the cues in
// sight.
class ReaderSidePanel : public QWidget
{
    Q_OBJECT
public:
    // Opens the word sheet for a word record of a cue of the current track.
    using WordOpener = std::function<void(SharedRecord word, int cueIndex)>;

    ReaderSidePanel(ReaderController &controller, WordOpener openWord, QWidget *parent = nullptr);

    QString tab() const { return m_tab; }
    void selectTab(const QString &key);
    // Call after the saved marks of the track's words changed.
    void refreshWords();
    // Redraws the saved words' cards; call after the item's dictionary gained an entry.
    void buildVocab();

    // The subtitle entries there are (those in sight), in cue order.
    QList<CueEntry *> cueEntries() const;
    // Cue `index`'s entry, or null while it is out of sight.
    CueEntry *cueEntry(int index) const;
    // The subtitle list's rows; null for a track without cues.
    LazyRows *cueRows() const { return m_cueRows; }
    QScrollArea *subtitleScroll() const { return m_subScroll; }
    QStackedWidget *content() const { return m_stack; }
    QLabel *vocabBadge() const { return m_badge; }
    QWidget *vocabList() const { return m_vocabBody; }
    QWidget *rankList() const { return m_rankBody; }
    QuizBoardLoader &quizBoard() const { return *m_quizBoard; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTabs();
    void buildSubtitles();
    void buildRank();
    void showTabs();
    void followActiveCue();
    int activeCueIndex() const;
    CueEntry *makeEntry(int index);
    int entryHeight(int index, int width);
    void fitTrophy();
    void scrollToEntry(int index);
    void openWord(const SharedRecord &word, int cueIndex);

    ReaderController &m_controller;
    WordOpener m_openWord;
    QString m_tab;
    QuizBoardLoader *m_quizBoard;
    QList<QWidget *> m_tabs;
    QLabel *m_badge = nullptr;
    QStackedWidget *m_stack;
    QScrollArea *m_subScroll;
    QPropertyAnimation *m_follow;
    QScrollArea *m_vocabScroll;
    QScrollArea *m_rankScroll;
    QWidget *m_vocabBody = nullptr;
    QWidget *m_rankBody = nullptr;
    QLabel *m_trophy = nullptr; // in m_rankBody while the board is empty
    LazyRows *m_cueRows = nullptr;
    // Measures the cues' heights, never shown.
    CueEntry *m_probe = nullptr;
    int m_activeEntry = -1;
    // Glides still allowed to bring the heard cue to its place.
    int m_followAgain = 0;
    // The track the lists were built for.
    std::weak_ptr<const ReaderContent> m_builtContent;
    int m_builtTrack = -1;
};
