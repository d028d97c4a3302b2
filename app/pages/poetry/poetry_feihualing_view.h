#pragma once

#include "pages/poetry/poetry_duel_logic.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The verse duel ("单字飞花令"): the server picks a character, the system and the user take
// turns quoting a couplet that holds it, and each turn has a deadline the server sets. All
// judging is the server's; the view sends the user's lines, counts the turn down and asks the
// server to finish the game when the user's time runs out.
class PoetryFeihualingView : public QWidget
{
    Q_OBJECT
public:
    explicit PoetryFeihualingView(QWidget *parent = nullptr);
    ~PoetryFeihualingView() override;

    const std::optional<QJsonObject> &game() const { return m_game; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    QString startError() const { return m_startError; }
    QString hint() const { return m_hint; }
    bool isHintError() const { return m_hintError; }
    int remainingSeconds() const { return m_remaining; }
    bool isClockRunning() const;
    QLineEdit *lineField() const { return m_line; }

    QCoro::Task<> start(std::optional<QString> keyword = std::nullopt);
    QCoro::Task<> submit();
    // One beat of the clock: reads the steady clock, shows the seconds left, and ends the turn
    // when they are gone.
    void tick();
    void showRules();

Q_SIGNALS:
    void rendered();

private:
    QCoro::Task<> timeout();
    void syncClock();
    void scrollToBottom();
    void render();
    void renderGame();
    void renderHint();
    void renderCountdown();
    void setBusy(bool busy);

    std::optional<QJsonObject> m_game;
    QString m_hint = poetry_duel::startHint;
    bool m_hintError = false;
    bool m_loading = true;
    bool m_busy = false;
    QString m_startError;
    int m_remaining = poetry_duel::turnSeconds;
    poetry_duel::DuelCountdown m_countdown;
    QTimer *m_clock;
    // Raised by every start: an answer about an earlier game is dropped.
    int m_gameCounter = 0;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_state;
    QWidget *m_screen;
    QLabel *m_round;
    QLabel *m_keyword;
    QWidget *m_countdownBox;
    QScrollArea *m_moveScroll;
    QWidget *m_moves;
    QWidget *m_composer;
    QLabel *m_hintLabel;
    QLineEdit *m_line;
    QPushButton *m_send;
};
