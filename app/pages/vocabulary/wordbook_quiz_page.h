#pragma once

#include "pages/vocabulary/study_modes.h"

#include <QWidget>

#include <memory>

class AutoplayTimer;
class RoundProgressBar;
class QAbstractButton;
class QuizSession;
class QLabel;
class QLineEdit;
class QPushButton;
class QRandomGenerator;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quiz {
enum class Direction;
} // namespace quiz

namespace quizview {
class OptionTile;
class ScoreRing;
class SettingsLayer;
} // namespace quizview

// The quiz of a wordbook: a settings layer, then a test of choice and written questions drawn
// from the wordbook's words, with a clock, and its result. It takes the wordbook page's place
// while open; every judged answer is reported to the server and the page patches its record.
class WordbookQuizView : public QWidget
{
    Q_OBJECT
public:
    // Tests give a ticker and a seeded generator of their own (which must outlive the view).
    WordbookQuizView(const StudyModeContext &context, std::unique_ptr<AutoplayTimer> ticker = {},
                     QRandomGenerator *random = nullptr, QWidget *parent = nullptr);
    ~WordbookQuizView() override;

    QuizSession *session() const { return m_session; }
    // The settings layer over the view (shown while the session's layer is open).
    QWidget *settingsLayer() const;
    // The option tiles of the question on screen, in their order: each carries its option text
    // as its text and its look ("plain", "picked", "right", "wrong") as the property "look".
    QList<QAbstractButton *> optionTiles() const;
    // The written question's field, or null.
    QLineEdit *answerField() const { return m_field; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildWelcomeScreen();
    QWidget *buildQuestionScreen();
    QWidget *buildResultScreen();
    void buildCard();
    void addAnswer(QVBoxLayout *column, QWidget *inner, quiz::Direction direction);
    void render();
    void renderQuestion();
    void renderResult();
    void renderElapsed();
    void renderLayer();
    void applyCardWidth();
    void startTest();
    void closeSettings();
    void leave();

    StudyModeContext m_context;
    QuizSession *m_session;

    QStackedWidget *m_screens = nullptr;
    QWidget *m_welcomeScreen = nullptr;
    QWidget *m_questionScreen = nullptr;
    QWidget *m_resultScreen = nullptr;
    quizview::SettingsLayer *m_layer = nullptr;

    QLabel *m_modeTitle = nullptr;
    QLabel *m_headerElapsed = nullptr;
    RoundProgressBar *m_progress = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cardSlot = nullptr;
    QWidget *m_card = nullptr;
    QWidget *m_summary = nullptr;
    QLabel *m_summaryCorrect = nullptr;
    QLabel *m_summaryRemaining = nullptr;
    QLabel *m_summaryElapsed = nullptr;
    int m_cardTest = -1;
    qsizetype m_cardIndex = -1;

    // The question card's parts.
    QList<quizview::OptionTile *> m_tiles;
    QLineEdit *m_field = nullptr;
    QLabel *m_feedback = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_primary = nullptr;

    quizview::ScoreRing *m_ring = nullptr;
    QLabel *m_resultMessage = nullptr;
    QLabel *m_statTotal = nullptr;
    QLabel *m_statCorrect = nullptr;
    QLabel *m_statWrong = nullptr;
    QLabel *m_resultTime = nullptr;
};
