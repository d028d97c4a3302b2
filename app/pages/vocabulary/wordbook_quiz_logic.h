#pragma once

#include "pages/vocabulary/flashcard_session_logic.h"
#include "pages/vocabulary/wordbook_model.h"
#include "services/json_body.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// The rules of the wordbook quiz that need no session: reading a word, drawing options,
// judging a typed answer and the texts of the result.
namespace quiz {

// The clock on the question screen moves on this often.
inline constexpr int tickMs = 250;
// Most options a choice question offers (the answer and up to three others).
inline constexpr int optionCount = 4;
// The question counts the settings offer.
inline const QList<int> questionCounts{4, 10, 20};

inline const QString tooFewUsableText = QStringLiteral("可用于测试的单词不足 2 个");
inline const QString needAKindText = QStringLiteral("多项选择与书面回答至少开启一种");

// "英语 → 中文" asks for the Chinese meaning of a term; "中文 → 英语" for the term of a meaning.
enum class Direction { ToChinese, ToEnglish };
enum class Kind { Choice, Written };
enum class Screen { Welcome, Question, Result };

struct Settings
{
    int questionCount = 10;
    bool showAnswer = false;
    Direction direction = Direction::ToChinese;
    bool judgeAtOnce = false;
    bool choiceOn = true;
    bool writtenOn = false;

    bool canStart() const { return choiceOn || writtenOn; }
    bool operator==(const Settings &) const = default;
};

// The count a quiz opens with for a wordbook of `wordCount` words (usable or not): 10 from ten
// words on, else 4.
int defaultQuestionCount(qsizetype wordCount);

// A word record as the quiz reads it. Only an absent or null value falls through to the next
// key: a present empty `cn` is an empty meaning even when `en` is filled.
QString termOf(const QJsonObject &word);    // snapshot term, word, else normalized_word
QString meaningOf(const QJsonObject &word); // snapshot cn, else en
QString chineseMeaningOf(const QJsonObject &word);
QString englishMeaningOf(const QJsonObject &word);
QString ipaOf(const QJsonObject &word);
// A word can be asked when it has both a term and a meaning.
bool isUsable(const QJsonObject &word);
WordList usableWords(const WordList &words);

// The kind of the question at `index` of a test drawn with `settings`: with both kinds on they
// alternate, choice first; with neither every question counts as a choice.
Kind kindAt(const Settings &settings, qsizetype index);
// What a word's question expects: its meaning for a choice in "英语 → 中文", its term otherwise.
QString answerFor(const QJsonObject &word, Kind kind, Direction direction);
// The options of `word`'s question: its choice answer and up to three other choice answers from
// `pool`, of other words and other texts, no text twice, in random order.
QStringList buildOptions(const QJsonObject &word, const WordList &pool, Direction direction,
                         QRandomGenerator &random);
// Trimmed, lower-cased, and without "；;，,。.!！". Inner spaces and other marks stay.
QString normalize(const QString &answer);
// An option as its tile shows it: meanings tidied onto one line, terms as they are.
QString optionText(const QString &option, Direction direction);

// "01:05"; minutes are not capped.
QString elapsedText(qint64 elapsedMs);
// "6.5 秒" a question, or "—" without questions or time.
QString averageText(qint64 elapsedMs, qsizetype questions);
QString resultMessage(qint64 scorePercent);
// The attempt's `mode`: by the direction alone, whatever kinds were asked.
QString attemptMode(Direction direction);

// The attempt a finished test records, members in this order: wordbook_id, mode,
// total_questions, correct_count, duration_ms, detail ({word, correct} per question).
JsonBody attemptBody(qint64 wordbookId, Direction direction, const WordList &questions,
                     const QList<bool> &results, qint64 durationMs);

// How an option tile looks.
enum class OptionLook { Plain, Picked, Right, Wrong };
enum class Tone { Neutral, Right, Wrong };

struct Feedback
{
    QString text;
    Tone tone = Tone::Neutral;
};

// The texts around the current question.
struct QuestionTexts
{
    QString modeTitle;
    QString typeLabel;
    QString promptLabel;
    // A choice question's prompt: the term, or the tidied meaning. A written one shows the
    // meaning panel instead.
    QString prompt;
    QString phoneticLine;
};

} // namespace quiz

// One wordbook quiz without its widgets: the settings, the test drawn from them, the current
// question and its judgement, the mastery reports, the clock and the attempt at the end.
//
// The settings the layer edits apply to the next test drawn: a running test keeps the ones it
// was drawn with, so its options, expected answers and reported mode always agree.
class QuizSession : public QObject
{
    Q_OBJECT
public:
    // The server's answer to a mastery report of `word` (its `normalized_word`). It is called
    // whenever the answer comes, also after the session has gone, so it must not reach into
    // the quiz.
    using MasteryListener = std::function<void(const QString &word, const QJsonObject &reply)>;

    // `words` are the host's own records. `clock` and `random` must outlive the session.
    QuizSession(qint64 wordbookId, WordList words, MasteryListener onMastery,
                std::unique_ptr<AutoplayTimer> ticker, const Clock &clock, QRandomGenerator &random,
                QObject *parent = nullptr);
    ~QuizSession() override;

    qint64 wordbookId() const { return m_wordbookId; }
    quiz::Screen screen() const { return m_screen; }
    bool isSettingsOpen() const { return m_settingsOpen; }
    // What the settings layer shows and the next test will use.
    const quiz::Settings &settings() const { return m_settings; }
    // What the running (or last) test was drawn with.
    const quiz::Settings &testSettings() const { return m_test; }
    // Rises with every test drawn.
    int testNumber() const { return m_testNumber; }

    const WordList &questions() const { return m_questions; }
    const QList<QStringList> &options() const { return m_options; }
    const QList<bool> &results() const { return m_results; }
    qsizetype index() const { return m_index; }
    QString picked() const { return m_picked; }
    bool isAnswered() const { return m_answered; }
    QString input() const { return m_input; }
    bool isTicking() const;

    // The current question; null when there is none.
    WordRecord currentWord() const;
    quiz::Kind currentKind() const;
    bool isChoice() const { return currentKind() == quiz::Kind::Choice; }
    QStringList currentOptions() const;
    // The current question's expected answer, as stored (untidied).
    QString expectedAnswer() const;
    quiz::QuestionTexts texts() const;
    // (question number) / (questions), 0 without questions.
    double progress() const;
    // Questions not reached yet, the current one included.
    qsizetype remaining() const { return m_questions.size() - m_index; }

    bool canSubmit() const;
    quiz::OptionLook optionLook(const QString &option) const;
    quiz::Feedback feedback() const;
    // The primary button's label: "确认答案", then "下一题" or, on the last question, "查看结果".
    QString primaryLabel() const;
    // A choice question shows the primary button only once it is judged.
    bool showsPrimary() const { return !isChoice() || m_answered; }

    int correctCount() const;
    qint64 scorePercent() const;
    qint64 elapsedMs() const { return m_elapsedMs; }
    QString elapsedText() const { return quiz::elapsedText(m_elapsedMs); }
    QString averageText() const { return quiz::averageText(m_elapsedMs, m_questions.size()); }

    // Settings chosen in the layer: kept for the next test.
    void setSettings(const quiz::Settings &settings);
    void openSettings();
    // Closes the layer; on the welcome screen that leaves the quiz: then it returns true and
    // the view closes.
    bool closeSettings();
    // Draws a test from the settings. Returns the message to show when there are fewer than two
    // usable words (nothing else changes then).
    std::optional<QString> beginTest();

    void setInput(const QString &text);
    // Picks an option of an unjudged choice question and judges it.
    void answerChoice(const QString &option);
    // Judges the current answer, or goes on once it is judged.
    void evaluate();
    void skip();
    void goNext();
    // Back to the welcome screen under the settings layer; the settings stay.
    void restart();
    // The clock's step: the elapsed time now.
    void tick();
    // The view has gone: the clock stops and ticks change nothing.
    void close();

Q_SIGNALS:
    // The screen, the question, its judgement or the input changed.
    void changed();
    // The layer opened or closed, or its settings changed.
    void settingsChanged();
    // The clock moved on (only the elapsed texts change).
    void elapsedChanged();

private:
    void showResults();
    void startTicker();
    void stopTicker();
    qint64 now() const;

    qint64 m_wordbookId;
    WordList m_words;
    MasteryListener m_onMastery;
    std::unique_ptr<AutoplayTimer> m_ticker;
    const Clock *m_clock;
    QRandomGenerator *m_random;

    quiz::Settings m_settings;
    quiz::Settings m_test;
    quiz::Screen m_screen = quiz::Screen::Welcome;
    bool m_settingsOpen = true;
    int m_testNumber = 0;
    WordList m_questions;
    QList<QStringList> m_options;
    QList<bool> m_results;
    qsizetype m_index = 0;
    QString m_picked;
    bool m_answered = false;
    QString m_input;
    qint64 m_startedAtMs = 0;
    qint64 m_elapsedMs = 0;
    bool m_closed = false;
};
