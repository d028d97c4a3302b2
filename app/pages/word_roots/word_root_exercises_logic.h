#pragma once

#include "pages/word_roots/word_roots_logic.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The 练习 tab's rules. Exercises are keyed by their position in the root record: an id that is
// missing or repeated must not let two exercises share a pick or a check.
namespace word_roots {

struct ExerciseType
{
    QString key;
    QString label;
};
// In chip order.
const QList<ExerciseType> &exerciseTypes();

bool isWrittenExercise(const QJsonObject &exercise);
bool isAnswered(const QJsonObject &exercise);

// The positions of the exercises of `type`, in order.
QList<int> exercisesOfType(const QJsonArray &exercises, const QString &type);
int answeredCount(const QJsonArray &exercises, const QList<int> &positions);
// "已核对 2 / 5".
QString checkedCount(int answered, int total);

struct ExerciseGroup
{
    QString title;
    QList<int> positions;
};
// Groups in the order they first occur, exercises in list order within each.
QList<ExerciseGroup> groupExercises(const QJsonArray &exercises, const QList<int> &positions);

enum class ChipLook {
    Plain,  // paper, ink label
    Picked, // filled green, white label
    Wrong,  // filled brick, white label: a wrong pick once answered
    Right,  // pale green, ink label: the right option beside a wrong pick
};
// The option shown as picked: the result's pick once answered, else the pick not yet sent.
std::optional<int> shownPick(const QJsonObject &exercise, std::optional<int> picked);
ChipLook optionLook(const QJsonObject &exercise, int option, std::optional<int> picked);

// Nothing under way, not answered, and written or picked. A written answer may go empty.
bool canCheck(const QJsonObject &exercise, bool checking, std::optional<int> picked);

// What the answer block shows of a result.
struct AnswerBlock
{
    std::optional<bool> correct; // no verdict line without one
    std::optional<QString> reference;
    std::optional<QString> note;
    QString source;
};
AnswerBlock answerBlock(const QJsonObject &exercise);
QString verdictText(bool correct);

// The tab's own state: picks and written answers not yet sent, the checks under way, and a reset
// count per type so that a check a reset overtook does not mark its exercise again.
class ExerciseBoard
{
public:
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }

    std::optional<int> picked(int position) const;
    // Ignored once the exercise is answered.
    void pick(const QJsonObject &exercise, int position, int option);
    // The written answer in its input: first the one sent earlier, if any.
    QString typed(const QJsonObject &exercise, int position);
    void setTyped(int position, const QString &text);
    bool checking(int position) const { return m_checking.contains(position); }

    struct Check
    {
        int position = -1;
        qint64 exerciseId = 0;
        std::optional<QString> answerText;
        std::optional<qint64> pickedIndex;
        QString type;
        quint64 generation = 0;
    };
    // The check to send for the exercise, marked as under way; none when it cannot be sent.
    std::optional<Check> startCheck(const QJsonObject &exercise, int position);
    // The check's answer came (or failed): no longer under way. True when its result may still be
    // stored: no reset of its type has completed since it was sent.
    bool finishCheck(const Check &check);

    // A reset of `type` succeeded: every exercise of it is open again, with no pick and an empty
    // input, and the checks of it still under way are overtaken.
    void applyReset(RootRecord &record, const QString &type);

private:
    QString m_type = QStringLiteral("recognition");
    QHash<int, int> m_picked;
    QHash<int, QString> m_typed;
    QSet<int> m_checking;
    QHash<QString, quint64> m_resets;
};

} // namespace word_roots
