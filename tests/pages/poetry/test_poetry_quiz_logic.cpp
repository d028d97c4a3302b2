/*
 * Feeds hand-made session JSON to the quiz logic and checks the state and the texts that come out.
 * QuizPlay is driven in the order a player would cause: load() picks the question, applyAnswer()
 * writes a reply into it, and next() moves on or finishes. The free functions that judge, letter,
 * appraise and format are tested directly on small JSON values. Absent, null and zero fields get
 * their own cases, since they decide whether a question counts as answered and what a text falls
 * back to.
 */
#include "pages/poetry/poetry_quiz_logic.h"

#include <QJsonDocument>
#include <QTest>

using namespace poetry_quiz;

namespace {

// An undefined `correct` leaves the key out, while a null one is still written. The two are
// different inputs, and both must count as unanswered.
QJsonObject question(int seq, const QJsonValue &correct = QJsonValue::Undefined, const QString &picked = {},
                     const QString &type = QStringLiteral("fill"))
{
    QJsonObject q{{"seq", seq},
                  {"type", type},
                  {"prompt", "床前明□光"},
                  {"options", QJsonArray{"月", "日", "星", "灯"}},
                  {"poem_slug", "jing-ye-si"}};
    if (!correct.isUndefined())
        q.insert("correct", correct);
    if (!picked.isEmpty())
        q.insert("picked", picked);
    return q;
}

// Without a total the key is left out, so the play has to count the questions itself.
QJsonObject session(const QJsonArray &questions, const QJsonValue &total = QJsonValue::Undefined)
{
    QJsonObject s{{"mode", "recite"}, {"questions", questions}};
    if (!total.isUndefined())
        s.insert("total_questions", total);
    return s;
}

// "typo" and "riddle" are left out on purpose of the chip test below: a form the list does not
// name must take the fallback text.
const QJsonArray kTypes{QJsonObject{{"type", "fill"}, {"name", "填字"}},
                        QJsonObject{{"type", "next_line"}, {"name", "接下一句"}}};

} // namespace

// The quiz's decisions, without widgets.
class TestPoetryQuizLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionOpensAtItsFirstUnansweredQuestion()
    {
        // Two answered (one right), the third not: it opens there, unjudged, with the right
        // one counted and the bar at 2 of 5.
        QuizPlay play;
        // The total of 5 is larger than the four questions given, which separates what follows the
        // total from what follows the list. The score comes from the answers: one right answer is
        // worth 10.
        play.load(session({question(1, true, "月"), question(2, false, "日"), question(3), question(4)}, 5),
                  kTypes);
        QCOMPARE(play.index(), 2);
        QVERIFY(!play.judgement());
        QCOMPARE(play.progressText(), QStringLiteral("第 3 / 5 题"));
        QCOMPARE(play.scoreText(), QStringLiteral("10 分"));
        QCOMPARE(play.progress(), 0.4);
        QCOMPARE(play.modeTitle(), QStringLiteral("背诵测试"));
        QCOMPARE(play.nextLabel(), QStringLiteral("下一题"));
        // An unjudged question cannot be left, so next() changes nothing here.
        QCOMPARE(play.next(), QuizPlay::Next::Nothing);

        // Judged: the reply is written into the session and counts.
        play.applyAnswer("月", QJsonObject{{"correct", true}, {"answer", "月"}, {"poem_slug", "jing-ye-si"}});
        QVERIFY(play.judgement() && play.judgement()->correct);
        QCOMPARE(play.question().value("picked").toString(), QStringLiteral("月"));
        QCOMPARE(play.scoreText(), QStringLiteral("20 分"));
        // The judged question now counts as done: 3 of 5.
        QCOMPARE(play.progress(), 0.6);
        QCOMPARE(play.next(), QuizPlay::Next::Advanced);
        QCOMPARE(play.index(), 3);
        QVERIFY(!play.judgement());
        // Index 3 is the last of the four loaded questions, so the label changes although the
        // total says 5.
        QCOMPARE(play.nextLabel(), QStringLiteral("查看成绩"));

        // A reply whose `correct` is missing is a wrong answer; the last one then finishes.
        play.applyAnswer("灯", QJsonObject{{"answer", "月"}});
        QVERIFY(!play.judgement()->correct);
        // The missing field is stored as an explicit false. Left out, the question would still
        // read as unanswered.
        QCOMPARE(play.question().value("correct"), QJsonValue(false));
        QCOMPARE(play.next(), QuizPlay::Next::Finish);
        // Finishing leaves the index on the last question, so it can stay on screen.
        QCOMPARE(play.index(), 3);
    }

    void answeredSessionsAndEdges_data()
    {
        QTest::addColumn<QJsonObject>("session");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("judged");
        QTest::addColumn<QString>("progressText");
        QTest::addColumn<double>("progress");

        QTest::newRow("every question answered: the last, judged")
            << session({question(1, true, "月"), question(2, false, "日")}, 2) << 1 << true
            << QStringLiteral("第 2 / 2 题") << 1.0;
        // One answered question out of three gives 1 / 3, and the first unanswered one is at index
        // 1.
        QTest::newRow("no total: the number of questions")
            << session({question(1, true, "月"), question(2), question(3)}) << 1 << false
            << QStringLiteral("第 2 / 3 题") << 1.0 / 3;
        QTest::newRow("null correct is unanswered") << session({question(1, QJsonValue::Null)}, 1) << 0
                                                    << false << QStringLiteral("第 1 / 1 题") << 0.0;
        // A total of 0 is kept as given, not replaced by the question count. The text therefore
        // reads 1 / 0, and the progress is 0.0 instead of the result of a division by zero.
        QTest::newRow("a total of 0 divides nothing")
            << session({question(1, true, "月")}, 0) << 0 << true << QStringLiteral("第 1 / 0 题") << 0.0;
    }

    void answeredSessionsAndEdges()
    {
        // QFETCH declares a local named after its column, so `session` here is the fetched object
        // and hides the helper function.
        QFETCH(QJsonObject, session);
        QFETCH(int, index);
        QFETCH(bool, judged);
        QFETCH(QString, progressText);
        QFETCH(double, progress);
        QuizPlay play;
        play.load(session, {});
        QCOMPARE(play.index(), index);
        QCOMPARE(play.judgement().has_value(), judged);
        QCOMPARE(play.progressText(), progressText);
        QCOMPARE(play.progress(), progress);
    }

    void sessionWithoutQuestions()
    {
        QuizPlay play;
        play.load(QJsonObject{{"mode", "random"}, {"total_questions", 5}}, kTypes);
        // Emptiness goes by the questions, not by the total of 5.
        QVERIFY(play.isEmpty());
        QVERIFY(play.question().isEmpty());
        QCOMPARE(play.progress(), 0.0);
        QCOMPARE(play.next(), QuizPlay::Next::Nothing);
        play.applyAnswer("月", QJsonObject{{"correct", true}}); // nothing to write into
        QVERIFY(!play.judgement());
    }

    void judgementsRebuiltFromTheSession_data()
    {
        QTest::addColumn<QJsonObject>("question");
        QTest::addColumn<bool>("judged");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<QString>("answerText");

        QTest::newRow("right: the pick is the answer")
            << question(1, true, "月") << true << true << QStringLiteral("正确答案：月");
        // The helper has no parameter for the right answer, so it is added by hand to stand for a
        // session that reveals it.
        QJsonObject withAnswer = question(1, false, "日");
        withAnswer.insert("answer", "月");
        QTest::newRow("wrong, the session tells the answer")
            << withAnswer << true << false << QStringLiteral("正确答案：月");
        // With a wrong pick and no answer the right one is unknown, and a dash takes its place.
        QTest::newRow("wrong, no answer")
            << question(1, false, "日") << true << false << QStringLiteral("正确答案：—");
        QTest::newRow("unanswered") << question(1) << false << false << QString();
    }

    void judgementsRebuiltFromTheSession()
    {
        QFETCH(QJsonObject, question);
        QFETCH(bool, judged);
        const std::optional<Judgement> judgement = judgedFrom(question);
        QCOMPARE(judgement.has_value(), judged);
        // An unanswered row has no judgement to look into, so its last two columns are not
        // compared.
        if (!judgement)
            return;
        QFETCH(bool, correct);
        QFETCH(QString, answerText);
        QCOMPARE(judgement->correct, correct);
        // No reply is involved here, so the slug has to come from the question itself.
        QCOMPARE(judgement->poemSlug, QStringLiteral("jing-ye-si"));
        QCOMPARE(rightAnswerText(*judgement), answerText);
    }

    void optionLooks()
    {
        QJsonObject q = question(1, false, "日");
        const Judgement known{false, "月", "jing-ye-si"};
        // Without a judgement the option stays plain, even though the question already holds a
        // pick.
        QCOMPARE(optionLook("月", q, std::nullopt), OptionLook::Plain);
        QCOMPARE(optionLook("月", q, known), OptionLook::Right);
        QCOMPARE(optionLook("日", q, known), OptionLook::Wrong);
        // Neither picked nor right: once judged, such an option fades.
        QCOMPARE(optionLook("星", q, known), OptionLook::Faded);
        // Without the right answer only the wrong pick is marked.
        const Judgement unknown{false, {}, "jing-ye-si"};
        QCOMPARE(optionLook("日", q, unknown), OptionLook::Wrong);
        QCOMPARE(optionLook("月", q, unknown), OptionLook::Faded);
    }

    void formsLettersAndModes()
    {
        // The chip: the server's name, else the built-in instruction, else nothing.
        QuizPlay play;
        // The rows walk down the fallbacks: "fill" is named in kTypes, "typo" has just a built-in
        // instruction, and "riddle" has neither, so its chip is empty and its instruction is the
        // general one. The same play is loaded again for each row, so a load must replace the
        // earlier question.
        for (const auto &[type, chip, instruction] :
             {std::tuple{"fill", "填字", "选出空缺处应填的字"},
              std::tuple{"typo", "这一联里有一个错别字，选出它", "这一联里有一个错别字，选出它"},
              std::tuple{"riddle", "", "选出正确的一项"}}) {
            play.load(session({question(1, QJsonValue::Undefined, {}, QString::fromUtf8(type))}), kTypes);
            QCOMPARE(play.chipText(), QString::fromUtf8(chip));
            QCOMPARE(play.instructionText(), QString::fromUtf8(instruction));
        }
        // An empty list gives the four built-in names; a list from the server replaces them
        // entirely instead of being merged with them.
        QCOMPARE(typeNamesLine({}), QStringLiteral("填字 · 接下一句 · 接上一句 · 改错别字"));
        QCOMPARE(typeNamesLine(kTypes), QStringLiteral("填字 · 接下一句"));

        QCOMPARE(optionLetter(0), QStringLiteral("A"));
        QCOMPARE(optionLetter(4), QStringLiteral("E"));
        QCOMPARE(optionLetter(5), QStringLiteral("F"));
        QCOMPARE(optionLetter(25), QStringLiteral("Z"));
        // Past Z the letters go on with two places, as spreadsheet columns do: 25 is Z and 26 is
        // AA.
        QCOMPARE(optionLetter(26), QStringLiteral("AA"));

        QCOMPARE(modeName("recite"), QStringLiteral("背诵测试"));
        QCOMPARE(modeName(""), QStringLiteral("随机测试"));
        // An absent or null mode falls back to the random one, so a repeat has a mode to start
        // with.
        QCOMPARE(modeToRepeat(QJsonValue::Undefined), QStringLiteral("random"));
        QCOMPARE(modeToRepeat(QJsonValue::Null), QStringLiteral("random"));
        QCOMPARE(modeToRepeat("recite"), QStringLiteral("recite"));
    }

    void appraisal_data()
    {
        QTest::addColumn<QJsonValue>("accuracy");
        QTest::addColumn<QString>("text");
        // The accuracy is compared unrounded: 89.6 would round to 90 but stays in the band below
        // it.
        QTest::newRow("89.6") << QJsonValue(89.6) << QStringLiteral("底子扎实，再进一步");
        QTest::newRow("90") << QJsonValue(90) << QStringLiteral("出口成章，诗心了然");
        QTest::newRow("69.9") << QJsonValue(69.9) << QStringLiteral("略有生疏，温故可期");
        // The lower bound belongs to the band: 40 still gets the text of 69.9, while 39 drops to
        // the last one.
        QTest::newRow("40") << QJsonValue(40) << QStringLiteral("略有生疏，温故可期");
        QTest::newRow("39") << QJsonValue(39) << QStringLiteral("来日方长，慢慢读起");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("来日方长，慢慢读起");
    }

    void appraisal()
    {
        QFETCH(QJsonValue, accuracy);
        QJsonObject result;
        // A missing accuracy is left out of the object, and is appraised like the lowest band.
        if (!accuracy.isUndefined())
            result.insert("accuracy", accuracy);
        // The namespace is needed because this slot has the same name and would hide the function.
        QTEST(poetry_quiz::appraisal(result), "text");
    }

    void elapsed_data()
    {
        QTest::addColumn<QJsonValue>("ms");
        QTest::addColumn<QString>("text");
        // Milliseconds are rounded to whole seconds before being split into minutes. 59499 gives
        // 59 seconds, while 59500 rounds to 60 and so becomes one minute and 0 seconds.
        QTest::newRow("just under 59.5 s") << QJsonValue(59499) << QStringLiteral("59秒");
        QTest::newRow("59.5 s") << QJsonValue(59500) << QStringLiteral("1分0秒");
        QTest::newRow("125 s") << QJsonValue(125000) << QStringLiteral("2分5秒");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("0秒");
    }

    void elapsed()
    {
        QFETCH(QJsonValue, ms);
        QTEST(elapsedText(ms), "text");
    }

    void resultTexts()
    {
        // The counts and the time sit in the inner session, but the accuracy and the wrong answers
        // sit beside it, so the texts have to read from both levels.
        const QJsonObject result{
            {"session", QJsonObject{{"mode", "random"},
                                    {"score", 80},
                                    {"correct_count", 8},
                                    {"total_questions", 10},
                                    {"elapsed_ms", 65000}}},
            {"accuracy", 80},
            {"wrong",
             QJsonArray{QJsonObject{{"title", "静夜思"}, {"author_name", "李白"}, {"answer", "霜"}}}}};
        QCOMPARE(shareText(result),
                 QStringLiteral("我在「觅句」随机测试中获得 80 分，答对 8 / 10 题。你也来试试？"));
        QCOMPARE(shareText({}), QString());
        const QList<Stat> stats = resultStats(result);
        QCOMPARE(stats.size(), 3);
        QCOMPARE(stats.at(0).value, QStringLiteral("8/10"));
        QCOMPARE(stats.at(1).value, QStringLiteral("80%"));
        // 65000 ms is 65 s, or 1 minute and 5 seconds.
        QCOMPARE(stats.at(2).value, QStringLiteral("1分5秒"));
        QCOMPARE(reviewNote(result.value("wrong").toArray()), QStringLiteral("1 道待巩固"));
        QCOMPARE(reviewNote({}), QStringLiteral("全部答对"));
        // The row's excerpt is built from the wrong question's `answer` field.
        QCOMPARE(reviewRow(result.value("wrong").toArray().at(0).toObject()).value("excerpt").toString(),
                 QStringLiteral("正确答案「霜」"));
    }

    void recordTexts()
    {
        // The date as the server wrote it, whatever the zone.
        const QJsonObject record{{"started_at", "2024-05-06T23:30:00+08:00"},
                                 {"correct_count", 8},
                                 {"total_questions", 10},
                                 {"accuracy", 80.5}};
        // 23:30 at +08:00 is already 7 May in a zone at +09:00, so converting to local time would
        // make the result depend on the machine.
        QCOMPARE(dayText(record.value("started_at")), QStringLiteral("2024/05/06"));
        // The fraction of 80.5 is kept, whereas a whole 80 above shows no decimals.
        QCOMPARE(recordLine(record), QStringLiteral("2024/05/06 · 答对 8/10 · 正确率 80.5%"));

        // Without statistics every figure reads 0.
        const QList<Stat> stats = recordStats({});
        QStringList values;
        for (const Stat &stat : stats)
            values << stat.value;
        QCOMPARE(values, QStringList({"0", "0%", "0", "0", "0"}));
        QCOMPARE(stats.at(1).label, QStringLiteral("平均正确率"));
    }
};

// No widgets are involved, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestPoetryQuizLogic)
#include "test_poetry_quiz_logic.moc"
