#pragma once

#include "pages/poetry/poetry_quiz_logic.h"

#include <QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class LeadedText;
class PoetryCard;
class QLabel;
class QVBoxLayout;
class ThinProgressBar;

// One quiz session, a question at a time. The server keeps the session and judges each pick,
// so a session shown again resumes at its first unanswered question. After the last judgement
// the session is finished with the time spent and handed to the result.
class PoetryQuizPlayView : public QWidget
{
    Q_OBJECT
public:
    using Finished = std::function<void(qint64 sessionId)>;
    using OpenPoem = std::function<void(const QString &slug)>;
    PoetryQuizPlayView(qint64 sessionId, Finished onFinished, OpenPoem onOpenPoem, QWidget *parent = nullptr);

    const poetry_quiz::QuizPlay &play() const { return m_play; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<> load();
    QCoro::Task<> pick(QString option);
    QCoro::Task<> next();

Q_SIGNALS:
    void rendered();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    void buildQuestion();
    void renderQuestion(bool keepScroll);
    PoetryCard *buildVerdict(const poetry_quiz::Judgement &judgement, QWidget *parent);
    void setBusy(bool busy);

    qint64 m_sessionId;
    Finished m_onFinished;
    OpenPoem m_onOpenPoem;
    poetry_quiz::QuizPlay m_play;
    bool m_loading = true;
    bool m_busy = false;
    QString m_error;
    // The steady clock's reading when the session last finished loading.
    qint64 m_startedAt = 0;
    // Raised by every load: an older load's answer never lands.
    int m_loadCounter = 0;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_question;
    QPointer<QWidget> m_nextButton;
    // The question's kept parts, made with the first question of a shown session.
    QPointer<QLabel> m_mode;
    QLabel *m_number = nullptr;
    QLabel *m_score = nullptr;
    ThinProgressBar *m_progress = nullptr;
    QLabel *m_chip = nullptr;
    QLabel *m_instruction = nullptr;
    QWidget *m_promptHolder = nullptr;
    QPointer<LeadedText> m_prompt;
    QWidget *m_options = nullptr;
    QWidget *m_verdictSlot = nullptr;
    QPointer<PoetryCard> m_verdict;
    QLabel *m_hint = nullptr;
};
