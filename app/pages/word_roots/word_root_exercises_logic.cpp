/*
 * Holds the rules and the unsent state of the exercises, with no widgets involved. The free
 * functions read one exercise's JSON, or pick and group positions out of the whole array, and from
 * that decide how options, button and answer look. ExerciseBoard keeps picks, typed text and
 * running checks by position. A check that startCheck hands out must come back through
 * finishCheck, or its exercise stays under way and canCheck keeps refusing it.
 */
#include "pages/word_roots/word_root_exercises_logic.h"

#include "services/format.h"
#include "services/json.h"

namespace word_roots {

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

// Keeps a missing or null value apart from a present one, so that answerBlock can leave a part out
// instead of showing it blank.
std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue value = o.value(QLatin1String(key));
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return jsonText(value);
}

} // namespace

const QList<ExerciseType> &exerciseTypes()
{
    static const QList<ExerciseType> types{
        {QStringLiteral("recognition"), QStringLiteral("词根辨识")},
        {QStringLiteral("analogy"), QStringLiteral("举一反三")},
        {QStringLiteral("inference"), QStringLiteral("望文生义")},
        {QStringLiteral("matching"), QStringLiteral("同义相连")},
        {QStringLiteral("etymology"), QStringLiteral("寻根问底")},
    };
    return types;
}

bool isWrittenExercise(const QJsonObject &exercise)
{
    return exercise.value(QLatin1String("kind")).toString() == QLatin1String("text");
}

// Only an object counts as a result, so the null that applyReset stores makes the exercise open
// again.
bool isAnswered(const QJsonObject &exercise)
{
    return exercise.value(QLatin1String("result")).isObject();
}

// The positions index the full array, not the filtered list: for the types recognition, analogy,
// recognition, asking for recognition gives 0 and 2.
QList<int> exercisesOfType(const QJsonArray &exercises, const QString &type)
{
    QList<int> positions;
    for (int i = 0; i < exercises.size(); ++i)
        if (exercises.at(i).toObject().value(QLatin1String("type")).toString() == type)
            positions << i;
    return positions;
}

int answeredCount(const QJsonArray &exercises, const QList<int> &positions)
{
    int count = 0;
    for (int position : positions)
        count += isAnswered(exercises.at(position).toObject());
    return count;
}

QString checkedCount(int answered, int total)
{
    return QStringLiteral("已核对 %1 / %2").arg(answered).arg(total);
}

QList<ExerciseGroup> groupExercises(const QJsonArray &exercises, const QList<int> &positions)
{
    QList<ExerciseGroup> groups;
    // Maps a title to its index in groups. An index stays right when append moves the list's
    // elements, which a pointer to a group would not.
    QHash<QString, qsizetype> byTitle;
    for (int position : positions) {
        const QString title = text(exercises.at(position).toObject(), "group");
        auto found = byTitle.constFind(title);
        if (found == byTitle.constEnd()) {
            // The size before the append is the index the new group gets. Titles A, B, A at
            // positions 0, 1, 2 end as A with 0 and 2, then B with 1.
            found = byTitle.insert(title, groups.size());
            groups.append(ExerciseGroup{title, {}});
        }
        groups[*found].positions << position;
    }
    return groups;
}

std::optional<int> shownPick(const QJsonObject &exercise, std::optional<int> picked)
{
    if (isAnswered(exercise)) {
        const std::optional<qint64> sent =
            json::optInteger(json::obj(exercise, QLatin1String("result")), QLatin1String("picked_index"));
        if (sent)
            return int(*sent);
    }
    return picked;
}

// With option 2 correct and 0 picked, an answered exercise gives Wrong for 0, Right for 2 and
// Plain for the others. With 2 picked it gives Picked for 2 and Plain for the rest.
ChipLook optionLook(const QJsonObject &exercise, int option, std::optional<int> picked)
{
    const bool answered = isAnswered(exercise);
    const std::optional<qint64> correct =
        answered
            ? json::optInteger(json::obj(exercise, QLatin1String("result")), QLatin1String("correct_index"))
            : std::nullopt;
    const bool isCorrect = correct && *correct == option;
    if (shownPick(exercise, picked) == option)
        return !answered || isCorrect ? ChipLook::Picked : ChipLook::Wrong;
    return answered && isCorrect ? ChipLook::Right : ChipLook::Plain;
}

bool canCheck(const QJsonObject &exercise, bool checking, std::optional<int> picked)
{
    return !checking && !isAnswered(exercise) && (isWrittenExercise(exercise) || picked.has_value());
}

AnswerBlock answerBlock(const QJsonObject &exercise)
{
    const QJsonObject result = json::obj(exercise, QLatin1String("result"));
    AnswerBlock block;
    // Only a real boolean gives a verdict; a null or missing value leaves it unset, and the view
    // then draws no verdict line.
    const QJsonValue correct = result.value(QLatin1String("is_correct"));
    if (correct.isBool())
        block.correct = correct.toBool();
    block.reference = optionalText(result, "reference");
    block.note = optionalText(result, "note");
    block.source = exercise.value(QLatin1String("answer_source")).toString() == QLatin1String("book")
                       ? QStringLiteral("书中答案")
                       : QStringLiteral("本页编写的说明，供对照自查");
    return block;
}

QString verdictText(bool correct)
{
    return correct ? QStringLiteral("答对了") : QStringLiteral("答错了");
}

std::optional<int> ExerciseBoard::picked(int position) const
{
    const auto found = m_picked.constFind(position);
    if (found == m_picked.constEnd())
        return std::nullopt;
    return *found;
}

void ExerciseBoard::pick(const QJsonObject &exercise, int position, int option)
{
    if (!isAnswered(exercise))
        m_picked.insert(position, option);
}

// The first call stores the answer sent earlier, which is why the method is not const. Later calls
// return the stored text, even when the user has emptied it.
QString ExerciseBoard::typed(const QJsonObject &exercise, int position)
{
    auto found = m_typed.constFind(position);
    if (found == m_typed.constEnd())
        found = m_typed.insert(position, text(json::obj(exercise, QLatin1String("result")), "answer_text"));
    return *found;
}

void ExerciseBoard::setTyped(int position, const QString &text)
{
    m_typed.insert(position, text);
}

std::optional<ExerciseBoard::Check> ExerciseBoard::startCheck(const QJsonObject &exercise, int position)
{
    const std::optional<int> option = picked(position);
    // Past this test an exercise that is not written surely has a pick, which the dereference of
    // option below relies on.
    if (!canCheck(exercise, checking(position), option))
        return std::nullopt;
    Check check;
    check.position = position;
    check.exerciseId = json::integer(exercise, QLatin1String("id"));
    if (isWrittenExercise(exercise))
        check.answerText = typed(exercise, position).trimmed();
    else
        check.pickedIndex = *option;
    check.type = exercise.value(QLatin1String("type")).toString();
    // A type never reset counts as generation 0. If a reset raises it to 1 while the check runs,
    // finishCheck compares 1 with 0 and returns false.
    check.generation = m_resets.value(check.type);
    m_checking.insert(position);
    return check;
}

bool ExerciseBoard::finishCheck(const Check &check)
{
    m_checking.remove(check.position);
    return m_resets.value(check.type) == check.generation;
}

// Running checks keep their mark in m_checking until finishCheck, so a reopened exercise cannot be
// sent a second time while its old call is still out.
void ExerciseBoard::applyReset(RootRecord &record, const QString &type)
{
    m_resets[type] += 1;
    for (int position : exercisesOfType(record.exercises(), type)) {
        record.setExerciseResult(position, QJsonValue());
        m_picked.remove(position);
        m_typed.remove(position);
    }
}

} // namespace word_roots
