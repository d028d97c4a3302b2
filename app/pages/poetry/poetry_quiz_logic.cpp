/*
 * Holds the rules and texts of the poetry quiz without any widgets, working directly on the JSON
 * objects of sessions, questions, results and records. QuizPlay runs one session: load() picks the
 * question to resume at, applyAnswer() stores the pick and its judgement, and next() moves on once
 * a judgement exists. A question counts as answered as soon as its "correct" field is neither
 * absent nor null, and resuming, scoring and judging all read that field. The remaining functions
 * turn finished results and past records into display texts.
 */
#include "pages/poetry/poetry_quiz_logic.h"

#include "pages/poetry/poetry_text_logic.h"
#include "services/json.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace poetry_quiz {

namespace {

constexpr int kPointsPerRight = 10;

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object.value(QLatin1String(key)));
}

// False is not missing: it marks a question answered wrongly, whereas null or an absent field
// marks one not answered yet.
bool isMissing(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

} // namespace

// Any mode other than reciteMode, an empty one included, gets the look of the random test.
ModeLook modeLook(const QString &mode)
{
    if (mode == reciteMode)
        return {QStringLiteral("背诵测试"), QStringLiteral("背"), 0xFF3F7256, 0xFFEAF5EF};
    return {QStringLiteral("随机测试"), QStringLiteral("随"), 0xFF2C4D8F, 0xFFE7EEFB};
}

QString modeName(const QString &mode)
{
    return modeLook(mode).title;
}

// Only an empty mode falls back to random; an unknown one is passed on unchanged.
QString modeToRepeat(const QJsonValue &mode)
{
    const QString text = poetry_text::of(mode);
    return text.isEmpty() ? randomMode : text;
}

QString typeNamesLine(const QJsonArray &types)
{
    if (types.isEmpty())
        return QStringLiteral("填字 · 接下一句 · 接上一句 · 改错别字");
    QStringList names;
    for (const QJsonValue &type : types)
        names << textOf(type.toObject(), "name");
    return names.join(QStringLiteral(" · "));
}

// When a type occurs twice, the later name replaces the earlier one.
QHash<QString, QString> typeLabels(const QJsonArray &types)
{
    QHash<QString, QString> labels;
    for (const QJsonValue &value : types) {
        const QJsonObject type = value.toObject();
        labels.insert(textOf(type, "type"), textOf(type, "name"));
    }
    return labels;
}

QString builtInInstruction(const QString &type)
{
    if (type == QLatin1String("fill"))
        return QStringLiteral("选出空缺处应填的字");
    if (type == QLatin1String("next_line"))
        return QStringLiteral("选出这一联的下一句");
    if (type == QLatin1String("prev_line"))
        return QStringLiteral("选出这一联的上一句");
    if (type == QLatin1String("typo"))
        return QStringLiteral("这一联里有一个错别字，选出它");
    return {};
}

// Counts like spreadsheet columns: 0 is A, 25 is Z, 26 is AA. For 27, n starts at 28 and gives B,
// then (28 - 1) / 26 = 1 gives A in front, so "AB". Negative indexes are treated as 0.
QString optionLetter(int index)
{
    QString letters;
    for (int n = std::max(index, 0) + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

Judgement judgementOf(const QJsonObject &reply)
{
    return {json::flag(reply, QLatin1String("correct")), textOf(reply, "answer"), textOf(reply, "poem_slug")};
}

// Rebuilds the judgement of a question answered earlier from the question itself; nullopt means it
// is still open.
std::optional<Judgement> judgedFrom(const QJsonObject &question)
{
    if (isMissing(question.value(QLatin1String("correct"))))
        return std::nullopt;
    Judgement judgement;
    judgement.correct = json::flag(question, QLatin1String("correct"));
    judgement.poemSlug = textOf(question, "poem_slug");
    // A right pick is the answer; for a wrong one only a session that carries it can tell.
    judgement.answer = judgement.correct ? textOf(question, "picked") : textOf(question, "answer");
    return judgement;
}

QString rightAnswerText(const Judgement &judgement)
{
    return QStringLiteral("正确答案：") +
           (judgement.answer.isEmpty() ? QStringLiteral("—") : judgement.answer);
}

OptionLook optionLook(const QString &option, const QJsonObject &question,
                      const std::optional<Judgement> &judgement)
{
    if (!judgement)
        return OptionLook::Plain;
    // The answer is compared before the pick, so a right pick shows as Right and not as Wrong.
    // While the answer is unknown, no option is marked Right.
    if (!judgement->answer.isEmpty() && option == judgement->answer)
        return OptionLook::Right;
    if (option == textOf(question, "picked"))
        return OptionLook::Wrong;
    return OptionLook::Faded;
}

// ---- QuizPlay ----

void QuizPlay::load(const QJsonObject &session, const QJsonArray &types)
{
    m_session = session;
    m_questions = QJsonArray();
    // Entries that are not objects become empty objects, so later reads need no type check; such
    // an entry counts as unanswered.
    for (const QJsonValue &value : json::arr(session, QLatin1String("questions")))
        m_questions.append(value.toObject());
    m_typeLabels = typeLabels(types);
    m_judgement.reset();
    m_index = 0;
    if (m_questions.isEmpty())
        return;
    // Resumes at the first open question: with the first two of five answered, the index becomes 2
    // and no judgement is set.
    for (qsizetype i = 0; i < m_questions.size(); ++i) {
        if (isMissing(m_questions.at(i).toObject().value(QLatin1String("correct")))) {
            m_index = int(i);
            return;
        }
    }
    // With every question answered, the last one is shown together with its judgement, so next()
    // has something to go on from.
    m_index = int(m_questions.size() - 1);
    m_judgement = judgedFrom(question());
}

QJsonObject QuizPlay::question() const
{
    if (m_index < 0 || m_index >= m_questions.size())
        return {};
    return m_questions.at(m_index).toObject();
}

QString QuizPlay::modeTitle() const
{
    return modeName(textOf(m_session, "mode"));
}

QString QuizPlay::progressText() const
{
    const QJsonValue total = m_session.value(QLatin1String("total_questions"));
    // The session's own total is preferred; the number of loaded questions stands in when it is
    // missing.
    const QString totalText = isMissing(total) ? QString::number(m_questions.size()) : poetry_text::of(total);
    return QStringLiteral("第 %1 / %2 题").arg(textOf(question(), "seq"), totalText);
}

// Counted afresh from the questions on each call, so an answer stored by applyAnswer() shows at
// once: 7 right give 70.
int QuizPlay::score() const
{
    int right = 0;
    for (const QJsonValue &value : m_questions)
        right += json::flag(value.toObject(), QLatin1String("correct"));
    return right * kPointsPerRight;
}

QString QuizPlay::scoreText() const
{
    return QString::number(score()) + QStringLiteral(" 分");
}

double QuizPlay::progress() const
{
    const QJsonValue totalValue = m_session.value(QLatin1String("total_questions"));
    const double total = totalValue.isDouble() ? totalValue.toDouble() : double(m_questions.size());
    // Written as a negation so that NaN is caught along with zero and negative totals, before the
    // division.
    if (!(total > 0))
        return 0;
    // The current question counts once it is judged: the third of 10 stands at 0.2 before the
    // answer and at 0.3 after it.
    const double done = m_index + (m_judgement ? 1 : 0);
    return std::clamp(done / total, 0.0, 1.0);
}

QString QuizPlay::chipText() const
{
    const QString type = textOf(question(), "type");
    const auto label = m_typeLabels.constFind(type);
    // A label from the loaded types wins over the built-in wording, even when that label is empty.
    if (label != m_typeLabels.constEnd())
        return *label;
    return builtInInstruction(type);
}

QString QuizPlay::instructionText() const
{
    const QString builtIn = builtInInstruction(textOf(question(), "type"));
    return builtIn.isEmpty() ? QStringLiteral("选出正确的一项") : builtIn;
}

QString QuizPlay::nextLabel() const
{
    return isLast() ? QStringLiteral("查看成绩") : QStringLiteral("下一题");
}

// Records the answer to the current question in the question list and keeps the judgement that
// next() waits for. Without a current question nothing changes.
void QuizPlay::applyAnswer(const QString &picked, const QJsonObject &reply)
{
    if (m_index < 0 || m_index >= m_questions.size())
        return;
    QJsonObject q = question();
    q.insert(QStringLiteral("picked"), picked);
    // A reply without a boolean "correct" is stored as false, because a null would leave the
    // question looking unanswered.
    q.insert(QStringLiteral("correct"), reply.value(QLatin1String("correct")).isBool()
                                            ? reply.value(QLatin1String("correct"))
                                            : QJsonValue(false));
    // question() returned a copy, so the changed object has to be written back for score() and
    // optionLook() to see it.
    m_questions.replace(m_index, q);
    m_judgement = judgementOf(reply);
}

QuizPlay::Next QuizPlay::next()
{
    // Refuses to skip an unanswered question. After an advance the judgement is cleared, so the
    // next question needs its own answer first; Finish changes nothing, so asking again gives
    // Finish again.
    if (!m_judgement)
        return Next::Nothing;
    if (!isLast()) {
        ++m_index;
        m_judgement.reset();
        return Next::Advanced;
    }
    return Next::Finish;
}

// ---- Result ----

QString appraisal(const QJsonObject &result)
{
    const double accuracy = json::number(result, QLatin1String("accuracy"));
    // Fractions are cut off, not rounded, so 89.9 stays below the limit of 90; a value that is not
    // finite counts as 0.
    const double whole = std::isfinite(accuracy) ? std::trunc(accuracy) : 0;
    if (whole >= 90)
        return QStringLiteral("出口成章，诗心了然");
    if (whole >= 70)
        return QStringLiteral("底子扎实，再进一步");
    if (whole >= 40)
        return QStringLiteral("略有生疏，温故可期");
    return QStringLiteral("来日方长，慢慢读起");
}

QString elapsedText(const QJsonValue &elapsedMs)
{
    const qint64 ms = json::integer(elapsedMs);
    // Rounded to whole seconds before the split into minutes, so 59,600 ms becomes 60 seconds and
    // reads 1分0秒, never 60秒.
    const auto seconds = qint64(std::round(double(ms) / 1000.0));
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("秒");
    return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60);
}

QString numberText(const QJsonValue &value)
{
    return isMissing(value) ? QStringLiteral("0") : poetry_text::of(value);
}

QString shareText(const QJsonObject &result)
{
    if (result.isEmpty())
        return {};
    // The mode, score and counts sit in the nested "session" object, while resultStats() reads the
    // accuracy from the result itself.
    const QJsonObject session = json::obj(result, QLatin1String("session"));
    return QStringLiteral("我在「觅句」%1中获得 %2 分，答对 %3 / %4 题。你也来试试？")
        .arg(modeName(textOf(session, "mode")), numberText(session.value(QLatin1String("score"))),
             numberText(session.value(QLatin1String("correct_count"))),
             numberText(session.value(QLatin1String("total_questions"))));
}

QList<Stat> resultStats(const QJsonObject &result)
{
    const QJsonObject session = json::obj(result, QLatin1String("session"));
    return {
        {numberText(session.value(QLatin1String("correct_count"))) + QLatin1Char('/') +
             numberText(session.value(QLatin1String("total_questions"))),
         QStringLiteral("答对")},
        {numberText(result.value(QLatin1String("accuracy"))) + QLatin1Char('%'), QStringLiteral("正确率")},
        {elapsedText(session.value(QLatin1String("elapsed_ms"))), QStringLiteral("用时")}};
}

QString reviewNote(const QJsonArray &wrong)
{
    if (wrong.isEmpty())
        return QStringLiteral("全部答对");
    return QString::number(wrong.size()) + QStringLiteral(" 道待巩固");
}

// Reshapes a wrongly answered question into a title, author and excerpt, with the right answer in
// the place of the excerpt.
QJsonObject reviewRow(const QJsonObject &wrong)
{
    return QJsonObject{{QStringLiteral("title"), textOf(wrong, "title")},
                       {QStringLiteral("author_name"), textOf(wrong, "author_name")},
                       {QStringLiteral("excerpt"),
                        QStringLiteral("正确答案「") + textOf(wrong, "answer") + QStringLiteral("」")}};
}

// ---- Records ----

QString dayText(const QJsonValue &startedAt)
{
    // Works on the text alone: whatever follows the T is dropped and dashes become slashes, with
    // no time zone conversion. A text without a T is kept whole.
    QString text = poetry_text::of(startedAt);
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        text.truncate(t);
    return text.replace(QLatin1Char('-'), QLatin1Char('/'));
}

QString recordLine(const QJsonObject &record)
{
    // The last percent sign has no digit after it, so arg() leaves it in the text as the sign
    // behind the accuracy.
    return QStringLiteral("%1 · 答对 %2/%3 · 正确率 %4%")
        .arg(dayText(record.value(QLatin1String("started_at"))),
             numberText(record.value(QLatin1String("correct_count"))),
             numberText(record.value(QLatin1String("total_questions"))),
             numberText(record.value(QLatin1String("accuracy"))));
}

QList<Stat> recordStats(const QJsonObject &stats)
{
    // A figure absent from the stats shows as 0, so the list keeps its five entries even for an
    // empty object.
    const auto value = [&](const char *key) { return numberText(stats.value(QLatin1String(key))); };
    return {{value("monthly_sessions"), QStringLiteral("本月场次")},
            {value("accuracy") + QLatin1Char('%'), QStringLiteral("平均正确率")},
            {value("best_score"), QStringLiteral("最高分")},
            {value("sessions"), QStringLiteral("累计场次")},
            {value("score"), QStringLiteral("累计积分")}};
}

} // namespace poetry_quiz
