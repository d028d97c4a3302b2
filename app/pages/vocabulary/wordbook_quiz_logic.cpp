/*
 * Runs a word quiz from drawing the questions to reporting the result. The free functions in quiz
 * take their input as arguments and touch no session state; QuizSession keeps the state and calls
 * them. beginTest freezes the settings and draws the questions with their options. After that,
 * evaluate, skip and goNext move through them until showResults takes the final time and sends the
 * attempt. Replies from the server don't change the session: they go to the listener or are
 * dropped. Widgets read the getters when a signal arrives, so state is set before the signal goes
 * out.
 */
#include "pages/vocabulary/wordbook_quiz_logic.h"

#include "base/errors.h"
#include "platform/clock.h"
#include "services/api_study.h"
#include "services/api_wordbooks.h"
#include "services/async.h"
#include "services/format.h"
#include "services/shuffle.h"
#include "widgets/word_meaning_logic.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace quiz {

namespace {

QJsonObject snapshotOf(const QJsonObject &word)
{
    return wordbook::parseSnapshot(word.value(QLatin1StringView("snapshot")));
}

} // namespace

int defaultQuestionCount(qsizetype wordCount)
{
    // Capping at 10 makes larger books start at 10 even though 20 is on offer: 25 words give 10.
    const int count = int(std::min<qsizetype>(wordCount, 10));
    if (questionCounts.contains(count))
        return count;
    // The list ascends, so the first option that fits is the smallest: 7 words give 4. With fewer
    // than 4 words nothing fits and the result is still 4; beginTest then asks as many as there
    // are.
    for (int option : questionCounts)
        if (option <= wordCount)
            return option;
    return questionCounts.first();
}

QString termOf(const QJsonObject &word)
{
    return wordbook::displayTerm(word);
}

QString meaningOf(const QJsonObject &word)
{
    // Parsed once here for both lookups, as snapshotOf parses afresh on each call.
    const QJsonObject snapshot = snapshotOf(word);
    return wordbook::textOr(snapshot, QLatin1StringView("cn"),
                            wordbook::textOr(snapshot, QLatin1StringView("en")));
}

QString chineseMeaningOf(const QJsonObject &word)
{
    return wordbook::textOr(snapshotOf(word), QLatin1StringView("cn"));
}

QString englishMeaningOf(const QJsonObject &word)
{
    return wordbook::textOr(snapshotOf(word), QLatin1StringView("en"));
}

QString ipaOf(const QJsonObject &word)
{
    return wordbook::textOr(snapshotOf(word), QLatin1StringView("ipa"));
}

bool isUsable(const QJsonObject &word)
{
    return !termOf(word).isEmpty() && !meaningOf(word).isEmpty();
}

WordList usableWords(const WordList &words)
{
    WordList usable;
    // Null records are dropped here, which lets beginTest dereference what it draws without
    // another check.
    for (const WordRecord &word : words)
        if (word && isUsable(*word))
            usable << word;
    return usable;
}

Kind kindAt(const Settings &settings, qsizetype index)
{
    if (settings.choiceOn && settings.writtenOn)
        return index % 2 == 0 ? Kind::Choice : Kind::Written;
    return settings.writtenOn ? Kind::Written : Kind::Choice;
}

QString answerFor(const QJsonObject &word, Kind kind, Direction direction)
{
    if (kind == Kind::Choice && direction == Direction::ToChinese)
        return meaningOf(word);
    return termOf(word);
}

QStringList buildOptions(const QJsonObject &word, const WordList &pool, Direction direction,
                         QRandomGenerator &random)
{
    const QString answer = answerFor(word, Kind::Choice, direction);
    const QString key = wordbook::wordKey(word);
    QStringList others;
    QSet<QString> seen;
    for (const WordRecord &candidate : pool) {
        if (!candidate || wordbook::wordKey(*candidate) == key)
            continue;
        const QString text = answerFor(*candidate, Kind::Choice, direction);
        // Tiles are told apart by their text alone, so a second tile with the answer's text would
        // also be marked as right in optionLook. Two other words with the same meaning likewise
        // give one option.
        if (text == answer || seen.contains(text))
            continue;
        seen.insert(text);
        others << text;
    }
    // Shuffled before the cut so that the three others come from the whole pool, not from its
    // first words. The second shuffle, below, moves the answer away from the front.
    shuffleInPlace(others, random);
    QStringList options{answer};
    // mid takes what there is: a pool with one other word gives two options in all.
    options << others.mid(0, optionCount - 1);
    shuffleInPlace(options, random);
    return options;
}

QString normalize(const QString &answer)
{
    static const QString dropped = QStringLiteral("；;，,。.!！");
    // evaluate passes both the given and the expected answer through here, so " Apple. " matches a
    // stored "apple".
    QString out = answer.trimmed().toLower();
    out.removeIf([](QChar c) { return dropped.contains(c); });
    return out;
}

QString optionText(const QString &option, Direction direction)
{
    return direction == Direction::ToChinese ? formatChineseMeaning(option) : option;
}

QString elapsedText(qint64 elapsedMs)
{
    return clockText(elapsedMs, ClockStyle{.padMinutes = true});
}

QString averageText(qint64 elapsedMs, qsizetype questions)
{
    if (questions <= 0 || elapsedMs <= 0)
        return QStringLiteral("—");
    // 65000 ms over 10 questions gives 6.5.
    const double seconds = double(elapsedMs) / 1000.0 / double(questions);
    return QString::number(seconds, 'f', 1) + QStringLiteral(" 秒");
}

QString resultMessage(qint64 scorePercent)
{
    // 80 itself already earns the praise: 8 right of 10 passes, 7 of 10 does not.
    if (scorePercent < 80)
        return QStringLiteral("本次错题已记录，回到单词本复习后再试一次吧。");
    return QStringLiteral("掌握得很好！保持节奏，继续巩固今天的词语。");
}

QString attemptMode(Direction direction)
{
    return direction == Direction::ToChinese ? QStringLiteral("en_cn_choose")
                                             : QStringLiteral("cn_en_choose");
}

JsonBody attemptBody(qint64 wordbookId, Direction direction, const WordList &questions,
                     const QList<bool> &results, qint64 durationMs)
{
    QList<JsonBody> detail;
    qint64 correct = 0;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        // A result missing from a shorter list counts as wrong. The total is summed in the same
        // loop that writes the detail, so the two agree.
        const bool right = results.value(i, false);
        correct += right ? 1 : 0;
        const QString word = questions.at(i) ? wordbook::wordKey(*questions.at(i)) : QString();
        detail.append(JsonBody{{QStringLiteral("word"), word}, {QStringLiteral("correct"), right}});
    }
    return JsonBody{{QStringLiteral("wordbook_id"), wordbookId},
                    {QStringLiteral("mode"), attemptMode(direction)},
                    {QStringLiteral("total_questions"), qint64(questions.size())},
                    {QStringLiteral("correct_count"), correct},
                    {QStringLiteral("duration_ms"), durationMs},
                    {QStringLiteral("detail"), detail}};
}

} // namespace quiz

using namespace quiz;

namespace {

// The parameters are taken by value because the coroutine can outlive the session that started it;
// it holds its own copies and no pointer to the session.
QCoro::Task<> sendMastery(qint64 wordbookId, QString word, QString mastery,
                          QuizSession::MasteryListener onMastery)
{
    try {
        const QJsonObject reply = co_await WordbookApi::updateWordMastery(wordbookId, word, mastery);
        // The host applies it whenever it comes, also once the quiz has closed; a reply without
        // a schedule says nothing new.
        if (onMastery && !wordbook::isMissing(reply, QLatin1StringView("mastery")))
            onMastery(word, reply);
    } catch (const AppError &) {
        // The answer stays judged as it was; the schedule catches up on the next load.
    }
}

QCoro::Task<> sendAttempt(JsonBody attempt)
{
    try {
        co_await StudyApi::recordQuizAttempt(attempt);
    } catch (const AppError &) {
        // The result screen shows regardless.
    }
}

} // namespace

QuizSession::QuizSession(qint64 wordbookId, WordList words, MasteryListener onMastery,
                         std::unique_ptr<AutoplayTimer> ticker, const Clock &clock, QRandomGenerator &random,
                         QObject *parent)
    : QObject(parent), m_wordbookId(wordbookId), m_words(std::move(words)), m_onMastery(std::move(onMastery)),
      m_ticker(std::move(ticker)), m_clock(&clock), m_random(&random)
{
    // Counts all words, usable or not. m_test starts as a copy so that testSettings and
    // currentKind have sensible values before the first test. The ticker must not be null, as it
    // is used without a check.
    m_settings.questionCount = defaultQuestionCount(m_words.size());
    m_test = m_settings;
    m_ticker->onTick = [this] { tick(); };
}

QuizSession::~QuizSession()
{
    // The callback captures this, so it is cleared before the timer is stopped and the members go.
    m_ticker->onTick = {};
    m_ticker->stop();
}

bool QuizSession::isTicking() const
{
    return m_ticker->isActive();
}

qint64 QuizSession::now() const
{
    // Spans are measured on the steady clock: a change of the wall clock mid-test would
    // otherwise show (and record) a negative or inflated time.
    return m_clock->monotonicMs();
}

WordRecord QuizSession::currentWord() const
{
    // After the last question m_index stays where it was, so the screen check is what ends the
    // question. answerChoice, evaluate, skip and goNext rely on this null to do nothing on the
    // welcome and result screens.
    if (m_screen != Screen::Question || m_index < 0 || m_index >= m_questions.size())
        return {};
    return m_questions.at(m_index);
}

Kind QuizSession::currentKind() const
{
    // Reads the drawn test's settings, not the edited ones, so changing the kinds in the layer
    // can't turn a choice question into a written one midway.
    return kindAt(m_test, m_index);
}

QStringList QuizSession::currentOptions() const
{
    // beginTest builds options for written questions too, which keeps this list aligned with
    // m_questions by index.
    return m_options.value(m_index);
}

QString QuizSession::expectedAnswer() const
{
    const WordRecord word = currentWord();
    return word ? answerFor(*word, currentKind(), m_test.direction) : QString();
}

QuestionTexts QuizSession::texts() const
{
    const WordRecord word = currentWord();
    if (!word)
        return {};
    // A written question asks for the term in both directions, so it is handled before the
    // direction is looked at.
    if (!isChoice())
        return QuestionTexts{QStringLiteral("拼写正确单词"), QStringLiteral("书面回答"),
                             QStringLiteral("请拼写对应的英文单词"), QString(),
                             QStringLiteral("根据中文拼写英文单词")};
    if (m_test.direction == Direction::ToChinese)
        return QuestionTexts{QStringLiteral("选择正确答案"), QStringLiteral("选择题"),
                             QStringLiteral("请选择对应的中文释义"), termOf(*word), ipaOf(*word)};
    return QuestionTexts{QStringLiteral("选择正确答案"), QStringLiteral("选择题"),
                         QStringLiteral("请选择对应的英文单词"), formatChineseMeaning(meaningOf(*word)),
                         QStringLiteral("根据中文回忆英文单词")};
}

double QuizSession::progress() const
{
    return m_questions.isEmpty() ? 0.0 : double(m_index + 1) / double(m_questions.size());
}

bool QuizSession::canSubmit() const
{
    // Once judged, the button moves on, so there is nothing left to require.
    if (m_answered)
        return true;
    return isChoice() ? !m_picked.isEmpty() : !m_input.trimmed().isEmpty();
}

OptionLook QuizSession::optionLook(const QString &option) const
{
    if (!m_answered)
        return option == m_picked ? OptionLook::Picked : OptionLook::Plain;
    const bool right = m_results.value(m_index, false);
    // After a wrong pick with showAnswer and judgeAtOnce both off, the right tile stays plain and
    // just the picked one is marked wrong. A right pick matches here and doesn't reach the check
    // below.
    if (option == expectedAnswer() && (right || m_test.showAnswer || m_test.judgeAtOnce))
        return OptionLook::Right;
    if (option == m_picked && !right)
        return OptionLook::Wrong;
    return OptionLook::Plain;
}

Feedback QuizSession::feedback() const
{
    if (!m_answered)
        return {isChoice() ? QStringLiteral("请选择一个答案") : QStringLiteral("请输入答案后提交"),
                Tone::Neutral};
    if (m_results.value(m_index, false))
        return {QStringLiteral("回答正确"), Tone::Right};
    if (m_test.showAnswer)
        return {QStringLiteral("正确答案：") + expectedAnswer(), Tone::Wrong};
    return {QStringLiteral("回答错误"), Tone::Wrong};
}

QString QuizSession::primaryLabel() const
{
    if (!m_answered)
        return QStringLiteral("确认答案");
    return m_index >= m_questions.size() - 1 ? QStringLiteral("查看结果") : QStringLiteral("下一题");
}

int QuizSession::correctCount() const
{
    return int(std::count(m_results.begin(), m_results.end(), true));
}

qint64 QuizSession::scorePercent() const
{
    return wordbook::roundedPercent(correctCount(), m_questions.size());
}

void QuizSession::setSettings(const Settings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    // A count outside the offered ones falls back to the first: 7 becomes 4.
    if (!questionCounts.contains(m_settings.questionCount))
        m_settings.questionCount = questionCounts.first();
    Q_EMIT settingsChanged();
}

void QuizSession::openSettings()
{
    if (m_settingsOpen)
        return;
    m_settingsOpen = true;
    Q_EMIT settingsChanged();
}

bool QuizSession::closeSettings()
{
    // Here the layer stays open and no signal goes out; the caller acts on the returned true.
    if (m_screen == Screen::Welcome)
        return true;
    if (m_settingsOpen) {
        m_settingsOpen = false;
        Q_EMIT settingsChanged();
    }
    return false;
}

std::optional<QString> QuizSession::beginTest()
{
    // With both kinds off nothing starts and no message comes back, so an empty return alone
    // doesn't mean that a test began.
    if (!m_settings.canStart())
        return std::nullopt;
    const WordList usable = usableWords(m_words);
    // A choice needs at least one other word to draw from.
    if (usable.size() < 2)
        return tooFewUsableText;

    // Frozen before anything is drawn, since the count, the options and later the judging read
    // m_test.
    m_test = m_settings;
    const WordList drawn = shuffled(usable, *m_random);
    m_questions = drawn.mid(0, std::min<qsizetype>(m_test.questionCount, drawn.size()));
    m_options.clear();
    // The pool is all usable words, not just the drawn ones, so a test of 4 from 20 words can
    // offer meanings it doesn't ask about.
    for (const WordRecord &word : std::as_const(m_questions))
        m_options << buildOptions(*word, usable, m_test.direction, *m_random);
    // Starting at false makes a question left without an answer count as wrong.
    m_results = QList<bool>(m_questions.size(), false);
    m_index = 0;
    m_picked.clear();
    m_answered = false;
    m_input.clear();
    m_settingsOpen = false;
    m_screen = Screen::Question;
    ++m_testNumber;
    m_startedAtMs = now();
    m_elapsedMs = 0;
    startTicker();
    Q_EMIT settingsChanged();
    Q_EMIT changed();
    return std::nullopt;
}

void QuizSession::setInput(const QString &text)
{
    if (text == m_input)
        return;
    m_input = text;
    // Text set after the judgement is stored without a signal; goNext clears it.
    if (!m_answered)
        Q_EMIT changed();
}

void QuizSession::answerChoice(const QString &option)
{
    if (m_answered || !currentWord())
        return;
    // Set first, as evaluate reads the pick from here.
    m_picked = option;
    evaluate();
}

void QuizSession::evaluate()
{
    const WordRecord word = currentWord();
    if (!word)
        return;
    // The same call serves both steps of the primary button, so a second press goes on instead of
    // judging and reporting again.
    if (m_answered) {
        goNext();
        return;
    }
    const QString given = isChoice() ? m_picked : m_input.trimmed();
    if (given.isEmpty())
        return;
    const bool right = normalize(given) == normalize(expectedAnswer());
    m_answered = true;
    m_results[m_index] = right;

    // Reported at once for each judged answer, so leaving the test early keeps what was learnt so
    // far. Words that can't be addressed are judged but not reported.
    const QString key = wordbook::wordKey(*word);
    if (wordbook::isAddressableWord(key))
        runDetached(sendMastery(m_wordbookId, key,
                                right ? wordbook::masteryMastered : wordbook::masteryLearning, m_onMastery),
                    "quiz mastery");
    Q_EMIT changed();
}

void QuizSession::skip()
{
    if (m_answered || !currentWord())
        return;
    // No mastery report is sent for a skipped word, and the judged state is passed over.
    m_results[m_index] = false;
    goNext();
}

void QuizSession::goNext()
{
    if (!currentWord())
        return;
    if (m_index >= m_questions.size() - 1) {
        showResults();
        return;
    }
    ++m_index;
    m_picked.clear();
    m_answered = false;
    m_input.clear();
    Q_EMIT changed();
}

void QuizSession::showResults()
{
    stopTicker();
    // Measured afresh, as the last tick may lie up to an interval back.
    m_elapsedMs = std::max<qint64>(now() - m_startedAtMs, 0);
    // Leaving the question screen makes currentWord null, so a repeated goNext can't send the
    // attempt twice.
    m_screen = Screen::Result;
    runDetached(sendAttempt(attemptBody(m_wordbookId, m_test.direction, m_questions, m_results, m_elapsedMs)),
                "quiz attempt");
    Q_EMIT changed();
}

void QuizSession::restart()
{
    stopTicker();
    // The old questions and results remain until beginTest replaces them. A test left this way
    // records no attempt.
    m_screen = Screen::Welcome;
    m_settingsOpen = true;
    m_elapsedMs = 0;
    Q_EMIT settingsChanged();
    Q_EMIT changed();
}

void QuizSession::tick()
{
    // Guards against a tick arriving after the test has ended, which would overwrite the final
    // time.
    if (m_closed || m_screen != Screen::Question)
        return;
    m_elapsedMs = std::max<qint64>(now() - m_startedAtMs, 0);
    Q_EMIT elapsedChanged();
}

void QuizSession::close()
{
    stopTicker();
    // Nothing resets this, so a test begun afterwards runs without ticks.
    m_closed = true;
}

void QuizSession::startTicker()
{
    if (m_closed)
        return;
    // beginTest may be called while a test is running, so the earlier run is ended first.
    m_ticker->stop();
    m_ticker->start(std::chrono::milliseconds(tickMs));
}

void QuizSession::stopTicker()
{
    m_ticker->stop();
}
