#pragma once

#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The poetry quiz without widgets: the modes, the question forms, a session being played, and
// the texts of a result and of the records.
namespace poetry_quiz {

inline const QString randomMode = QStringLiteral("random");
inline const QString reciteMode = QStringLiteral("recite");

// How a mode is named and marked. "recite" is the recitation test; anything else, a missing
// mode included, is the random test.
struct ModeLook
{
    QString title;
    QString glyph;
    QRgb foreground;
    QRgb background;
};
ModeLook modeLook(const QString &mode);
QString modeName(const QString &mode);
// The mode a new session of the same kind is started with: a missing mode is the random test,
// as it is named.
QString modeToRepeat(const QJsonValue &mode);

// The quiz tab's line of question forms: the server's names joined with " · ", or the built-in
// line while there are none.
QString typeNamesLine(const QJsonArray &types);
// Form key -> the server's display name; a later entry with the same key wins.
QHash<QString, QString> typeLabels(const QJsonArray &types);
// The instruction the client holds for a form; empty for a form it does not know.
QString builtInInstruction(const QString &type);

// "A" … "Z", then "AA", "AB", …: a question with more options than letters keeps lettering.
QString optionLetter(int index);

// The judgement of one question: the server's reply to an answer, or rebuilt from an answered
// question of a session that is shown again.
struct Judgement
{
    bool correct = false;
    QString answer; // the right option; may be unknown (empty)
    QString poemSlug;
};
Judgement judgementOf(const QJsonObject &reply);
// Nothing while the question is unanswered (`correct` missing or null).
std::optional<Judgement> judgedFrom(const QJsonObject &question);
// "正确答案：" and the right option, "—" when the server did not say it.
QString rightAnswerText(const Judgement &judgement);

enum class OptionLook {
    Plain, // tappable (no judgement yet)
    Right, // the right answer
    Wrong, // the user's wrong pick
    Faded, // every other option once judged
};
OptionLook optionLook(const QString &option, const QJsonObject &question,
                      const std::optional<Judgement> &judgement);

// A session being played. The server keeps the session and judges every answer; this keeps
// which question is shown and writes the judged answers into the session.
class QuizPlay
{
public:
    // Takes a freshly loaded session: shows the first unanswered question, or the last one with
    // its judgement when every question is answered.
    void load(const QJsonObject &session, const QJsonArray &types);

    bool isEmpty() const { return m_questions.isEmpty(); }
    const QJsonArray &questions() const { return m_questions; }
    int index() const { return m_index; }
    QJsonObject question() const;
    const std::optional<Judgement> &judgement() const { return m_judgement; }
    bool isLast() const { return m_index >= m_questions.size() - 1; }

    QString modeTitle() const;
    // "第 3 / 10 题"
    QString progressText() const;
    // Ten per right answer so far: "30 分".
    QString scoreText() const;
    int score() const;
    // 0..1: the questions done, counting the shown one once judged.
    double progress() const;
    // The chip: the server's name of the form, else the built-in instruction, else nothing.
    QString chipText() const;
    // Beside the chip: the built-in instruction, else a general one.
    QString instructionText() const;
    QString nextLabel() const;

    // The shown question's pick was judged: it is written into the session.
    void applyAnswer(const QString &picked, const QJsonObject &reply);

    enum class Next { Nothing, Advanced, Finish };
    // "下一题" or "查看成绩": nothing without a judgement; the next question; or the last was
    // judged and the session is to be finished.
    Next next();

private:
    QJsonObject m_session;
    QJsonArray m_questions;
    QHash<QString, QString> m_typeLabels;
    int m_index = 0;
    std::optional<Judgement> m_judgement;
};

// ---- Result ----

// By the whole part of the accuracy.
QString appraisal(const QJsonObject &result);
// Whole seconds, rounded: "59秒", "1分5秒".
QString elapsedText(const QJsonValue &elapsedMs);
QString shareText(const QJsonObject &result);
// "3 道待巩固", or "全部答对".
QString reviewNote(const QJsonArray &wrong);
// The poem row of a wrong answer: its title, author and the right answer.
QJsonObject reviewRow(const QJsonObject &wrong);
// A number in its text form, 0 when missing or null.
QString numberText(const QJsonValue &value);

struct Stat
{
    QString value;
    QString label;
};
// The score card's three: right answers, accuracy, time spent.
QList<Stat> resultStats(const QJsonObject &result);

// ---- Records ----

// The date as the server wrote it: "2024-05-06T23:10:00+08:00" reads "2024/05/06".
QString dayText(const QJsonValue &startedAt);
// "2024/05/06 · 答对 8/10 · 正确率 80%"
QString recordLine(const QJsonObject &record);

// The five statistics of the records' first page, 0 for each that is missing.
QList<Stat> recordStats(const QJsonObject &stats);

} // namespace poetry_quiz
