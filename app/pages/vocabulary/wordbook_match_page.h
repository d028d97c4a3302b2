#pragma once

#include "pages/vocabulary/study_modes.h"
#include "pages/vocabulary/wordbook_match_logic.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

class PillSwitch;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class PronunciationButton;

namespace wordmatchview {

// A card of a column: drawn by its state, tapped as a whole. An English card may carry a
// speaker button, whose tap is its own.
class CardButton : public QAbstractButton
{
public:
    CardButton(const wordmatch::MatchCard &card, bool showSpeaker, QWidget *parent);

    const wordmatch::MatchCard &card() const { return m_card; }
    PronunciationButton *speaker() const { return m_speaker; }
    MatchSession::CardState state() const { return m_state; }
    void setState(MatchSession::CardState state);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();
    void fade();

    wordmatch::MatchCard m_card;
    MatchSession::CardState m_state = MatchSession::CardState::Plain;
    QLabel *m_main = nullptr;
    QLabel *m_ipa = nullptr;
    PronunciationButton *m_speaker = nullptr;
};

class Layer;
class ProgressLine;
} // namespace wordmatchview

// The matching game of a wordbook: English words on the left, their meanings in another order
// on the right, paired by two taps, batch after batch against a clock; then the round's result.
// It takes the wordbook page's place while open and changes no word's schedule.
class WordbookMatchView : public QWidget
{
    Q_OBJECT
public:
    // The setup's wordbook, words, count and clocks come from the context unless given; tests
    // give their own pauses, ticker and random source.
    explicit WordbookMatchView(const StudyModeContext &context, MatchSession::Setup setup = {},
                               QWidget *parent = nullptr);
    ~WordbookMatchView() override;

    MatchSession *session() const { return m_session; }
    QList<wordmatchview::CardButton *> englishCards() const;
    QList<wordmatchview::CardButton *> chineseCards() const;
    bool showsSettings() const;
    bool showsResult() const;

    void openSettings();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildToolbar();
    QWidget *buildBoardHead();
    QWidget *buildBoard();
    QWidget *buildEmptyState();
    QWidget *buildHint();
    void buildSettingsLayer();
    void buildResultLayer();

    void renderBoard();
    void syncColumn(QVBoxLayout *column, QList<wordmatchview::CardButton *> &cards,
                    const QList<wordmatch::MatchCard> &wanted);
    void render();
    void renderClock();
    void renderSettings();
    void placeToast();
    void closeSettings();
    void saveSettings();
    void leave();

    StudyModeContext m_context;
    MatchSession *m_session = nullptr;

    wordmatchview::ProgressLine *m_progress = nullptr;
    QComboBox *m_scope = nullptr;
    QLabel *m_matchedStat = nullptr;
    QLabel *m_clockStat = nullptr;
    QLabel *m_missStat = nullptr;
    QLabel *m_batchCounter = nullptr;
    QStackedWidget *m_boardStack = nullptr;
    QScrollArea *m_boardScroll = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_emptyLine = nullptr;
    QVBoxLayout *m_leftColumn = nullptr;
    QVBoxLayout *m_rightColumn = nullptr;
    QList<wordmatchview::CardButton *> m_leftCards;
    QList<wordmatchview::CardButton *> m_rightCards;
    std::pair<quint64, qsizetype> m_boardLayout{0, -1};

    wordmatchview::Layer *m_settingsLayer = nullptr;
    QList<QPushButton *> m_countOptions;
    PillSwitch *m_speakerSwitch = nullptr;
    int m_pendingPairCount = wordmatch::defaultPairCount;
    bool m_pendingShowSpeaker = true;

    wordmatchview::Layer *m_resultLayer = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_resultTime = nullptr;
    QLabel *m_resultPairs = nullptr;
    QLabel *m_resultMisses = nullptr;

    QLabel *m_toast = nullptr;
};
