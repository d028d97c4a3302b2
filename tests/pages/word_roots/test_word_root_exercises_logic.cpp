/*
 * Checks the rules behind the exercises of a word root, without widgets: listing and grouping by
 * type, when an answer can be checked, how option chips look, and what the answer block says. The
 * last two tests drive ExerciseBoard, which holds picks, typed texts and checks under way, while
 * verdicts live in the record. Exercises are addressed by their position in the record's whole
 * array, because ids may repeat or be absent. A check runs from startCheck, which yields what to
 * send, to finishCheck, which tells whether its outcome still counts after a possible reset.
 */
#include "pages/word_roots/word_root_exercises_logic.h"

#include <QJsonDocument>
#include <QTest>

using namespace word_roots;

// Lets Qt's meta-type system handle the enum, which the QList<ChipLook> test column relies on. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(word_roots::ChipLook)

namespace {

// Malformed JSON gives an empty object instead of an error, so a slip in a fixture shows up as a
// failed comparison later on.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Two exercises share an id and one has none; the groups come back after another.
RootRecord sample()
{
    // Positions 1 and 2 are answered, the latter by a result with no verdict. Position 3 is the
    // sole inference exercise.
    return RootRecord(parse(R"({"root_no": 1, "exercises": [
        {"id": 1, "type": "recognition", "group": "A", "kind": "choice", "options": ["x", "y"]},
        {"id": 1, "type": "recognition", "group": 2, "kind": "choice", "options": ["x", "y"],
         "result": {"is_correct": true, "picked_index": 0, "correct_index": 0}},
        {"type": "recognition", "group": "A", "kind": "text", "result": {"answer_text": "行动"}},
        {"id": 4, "type": "inference", "group": "B", "kind": "text"}]})"));
}

} // namespace

class TestWordRootExercisesLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listing()
    {
        const QJsonArray exercises = sample().exercises();
        // The list holds positions in the full array, not copies of the exercises, and the later
        // calls look them up there.
        const QList<int> shown = exercisesOfType(exercises, QStringLiteral("recognition"));
        QCOMPARE(shown, (QList<int>{0, 1, 2}));
        // Positions 1 and 2 count as answered: having a result is enough, even one without
        // "is_correct".
        QCOMPARE(checkedCount(answeredCount(exercises, shown), int(shown.size())),
                 QStringLiteral("已核对 2 / 3"));
        const QList<ExerciseGroup> groups = groupExercises(exercises, shown);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].title, QStringLiteral("A"));
        // Positions 0 and 2 share a heading although another group lies between them. Groups stand
        // in the order in which they first appear.
        QCOMPARE(groups[0].positions, (QList<int>{0, 2}));
        QCOMPARE(groups[1].title, QStringLiteral("2")); // a number heads its group as text
        QVERIFY(exercisesOfType(exercises, QStringLiteral("matching")).isEmpty());
        QCOMPARE(checkedCount(0, 0), QStringLiteral("已核对 0 / 0"));
    }

    // A choice needs a pick, while a written answer may be sent empty. A check under way or an
    // existing result blocks both, even when the verdict in that result is null.
    void checkEnabled_data()
    {
        QTest::addColumn<QByteArray>("exercise");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<int>("picked"); // -1: none
        QTest::addColumn<bool>("enabled");
        const QByteArray choice = R"({"kind": "choice", "options": ["a", "b"]})";
        const QByteArray written = R"({"kind": "text"})";
        const QByteArray answered = R"({"kind": "text", "result": {"is_correct": null}})";
        QTest::newRow("choice without a pick") << choice << false << -1 << false;
        QTest::newRow("choice with a pick") << choice << false << 1 << true;
        QTest::newRow("choice under way") << choice << true << 1 << false;
        QTest::newRow("written, even empty") << written << false << -1 << true;
        QTest::newRow("written under way") << written << true << -1 << false;
        QTest::newRow("answered") << answered << false << -1 << false;
    }

    void checkEnabled()
    {
        QFETCH(QByteArray, exercise);
        QFETCH(bool, checking);
        QFETCH(int, picked);
        QFETCH(bool, enabled);
        // Column values cannot easily carry "no pick", so -1 is turned into an empty optional
        // here.
        QCOMPARE(canCheck(QJsonDocument::fromJson(exercise).object(), checking,
                          picked < 0 ? std::nullopt : std::optional<int>(picked)),
                 enabled);
    }

    // Each row lists the looks of three options. A right pick stays Picked; a wrong one turns
    // Wrong and the correct option Right. The server's index may arrive as 0.0 and still means
    // option 0.
    void chipLooks_data()
    {
        QTest::addColumn<QByteArray>("result"); // empty: not answered
        QTest::addColumn<int>("picked");        // the pick not yet sent; -1 none
        QTest::addColumn<QList<ChipLook>>("looks");
        using L = ChipLook;
        QTest::newRow("open, nothing picked") << QByteArray() << -1 << QList<L>{L::Plain, L::Plain, L::Plain};
        QTest::newRow("open, picked") << QByteArray() << 2 << QList<L>{L::Plain, L::Plain, L::Picked};
        QTest::newRow("right pick") << QByteArray(R"({"picked_index": 1, "correct_index": 1})") << -1
                                    << QList<L>{L::Plain, L::Picked, L::Plain};
        QTest::newRow("wrong pick") << QByteArray(R"({"picked_index": 0, "correct_index": 2})") << -1
                                    << QList<L>{L::Wrong, L::Plain, L::Right};
        // The server's pick wins over one not sent.
        QTest::newRow("sent pick first") << QByteArray(R"({"picked_index": 0.0, "correct_index": 0})") << 2
                                         << QList<L>{L::Picked, L::Plain, L::Plain};
        // Without a correct index the pick cannot match it, so option 1 is Wrong and no option is
        // Right.
        QTest::newRow("no verdict indexes")
            << QByteArray(R"({"picked_index": 1})") << -1 << QList<L>{L::Plain, L::Wrong, L::Plain};
        // Without a pick in the result the unsent pick 1 stands in; it differs from the correct
        // index 0 and so shows as Wrong.
        QTest::newRow("no pick in the result")
            << QByteArray(R"({"correct_index": 0})") << 1 << QList<L>{L::Right, L::Wrong, L::Plain};
    }

    void chipLooks()
    {
        QFETCH(QByteArray, result);
        QFETCH(int, picked);
        QFETCH(QList<ChipLook>, looks);
        QJsonObject exercise = parse(R"({"kind": "choice", "options": ["a", "b", "c"]})");
        // An unanswered exercise gets no "result" key at all, since the presence of a result is
        // what marks it as answered.
        if (!result.isEmpty())
            exercise.insert("result", QJsonDocument::fromJson(result).object());
        for (int i = 0; i < looks.size(); ++i)
            QCOMPARE(optionLook(exercise, i, picked < 0 ? std::nullopt : std::optional<int>(picked)),
                     looks[i]);
    }

    // The source line says "book" for that value alone in these rows; "app" and an absent
    // answer_source both give the text for answers written for the page.
    void answer_data()
    {
        QTest::addColumn<QByteArray>("exercise");
        QTest::addColumn<QString>("verdict"); // empty: none
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("source");
        QTest::newRow("right, from the book")
            << QByteArray(R"({"answer_source": "book", "result": {"is_correct": true, "reference": "ag",
                "note": "见书"}})")
            << QStringLiteral("答对了") << QStringLiteral("ag") << QStringLiteral("见书")
            << QStringLiteral("书中答案");
        QTest::newRow("wrong, written here")
            << QByteArray(R"({"answer_source": "app", "result": {"is_correct": false, "reference": "抵消",
                "note": null}})")
            << QStringLiteral("答错了") << QStringLiteral("抵消") << QString()
            << QStringLiteral("本页编写的说明，供对照自查");
        QTest::newRow("no verdict") << QByteArray(R"({"result": {"is_correct": null, "reference": "抵消"}})")
                                    << QString() << QStringLiteral("抵消") << QString()
                                    << QStringLiteral("本页编写的说明，供对照自查");
    }

    void answer()
    {
        QFETCH(QByteArray, exercise);
        QFETCH(QString, verdict);
        QFETCH(QString, reference);
        QFETCH(QString, note);
        QFETCH(QString, source);
        const AnswerBlock block = answerBlock(QJsonDocument::fromJson(exercise).object());
        // The verdict has three states: right, wrong, or none when "is_correct" is null, in which
        // case no verdict text is shown.
        QCOMPARE(block.correct ? verdictText(*block.correct) : QString(), verdict);
        QCOMPARE(block.reference.value_or(QString()), reference);
        // A null note must be absent, not an empty string; comparing the texts alone could not
        // tell the two apart.
        QCOMPARE(block.note.has_value(), !note.isEmpty());
        QCOMPARE(block.note.value_or(QString()), note);
        QCOMPARE(block.source, source);
    }

    void picksAndChecksAreKeyedByPosition()
    {
        RootRecord record = sample();
        ExerciseBoard board;
        // Both exercises carry id 1; the answered one takes no pick.
        board.pick(record.exercises().at(0).toObject(), 0, 1);
        // This exercise already has a result, so the pick is ignored and picked(1) stays empty
        // below.
        board.pick(record.exercises().at(1).toObject(), 1, 1);
        QCOMPARE(board.picked(0), std::optional<int>(1));
        QVERIFY(!board.picked(1));

        // The check carries what a request needs: the id and either the picked index or the
        // written answer, never both in the cases here.
        const std::optional<ExerciseBoard::Check> check =
            board.startCheck(record.exercises().at(0).toObject(), 0);
        QVERIFY(check);
        QCOMPARE(check->exerciseId, 1);
        QCOMPARE(check->pickedIndex, std::optional<qint64>(1));
        QVERIFY(!check->answerText);
        QVERIFY(board.checking(0));
        // Position 1 has the same id but is not under way, which would fail if checks were tracked
        // by id.
        QVERIFY(!board.checking(1));
        QVERIFY(!board.startCheck(record.exercises().at(0).toObject(), 0)); // not twice
        // True means that the outcome may be applied. Finishing also ends the under-way state of
        // the position.
        QVERIFY(board.finishCheck(*check));
        QVERIFY(!board.checking(0));

        // A written answer starts from the one sent earlier and goes trimmed.
        QJsonObject written = record.exercises().at(3).toObject();
        // Nothing was typed at position 2, so the text comes from the "answer_text" of its result.
        QCOMPARE(board.typed(record.exercises().at(2).toObject(), 2), QStringLiteral("行动"));
        board.setTyped(3, QStringLiteral("  相反的行动 \n"));
        const std::optional<ExerciseBoard::Check> text = board.startCheck(written, 3);
        QCOMPARE(text->answerText, std::optional<QString>(QStringLiteral("相反的行动")));
        QVERIFY(!text->pickedIndex);
    }

    void resetOvertakesChecksOfItsType()
    {
        RootRecord record = sample();
        ExerciseBoard board;
        board.pick(record.exercises().at(0).toObject(), 0, 0);
        // Two checks of different types are under way when the reset comes, to show that it
        // overtakes just those of its own type.
        const auto recognition = board.startCheck(record.exercises().at(0).toObject(), 0);
        const auto inference = board.startCheck(record.exercises().at(3).toObject(), 3);
        // Position 2 now has both a draft and an earlier answer. The reset must drop both, or
        // typed() would still return one of them.
        board.setTyped(2, QStringLiteral("草稿"));

        board.applyReset(record, QStringLiteral("recognition"));
        // Read again after the reset, which changes the record; an array copied before it would
        // still hold the old results.
        const QJsonArray exercises = record.exercises();
        QCOMPARE(answeredCount(exercises, exercisesOfType(exercises, QStringLiteral("recognition"))), 0);
        QVERIFY(!board.picked(0));
        QCOMPARE(board.typed(exercises.at(2).toObject(), 2), QString()); // the input is empty again
        // The check sent before the reset must not mark its exercise again; the other type's may.
        QVERIFY(!board.finishCheck(*recognition));
        // The overtaken check is refused, yet the position is not left under way and can be
        // checked again.
        QVERIFY(!board.checking(0));
        QVERIFY(board.finishCheck(*inference));
        // A check sent after the reset counts.
        board.pick(exercises.at(0).toObject(), 0, 1);
        const auto later = board.startCheck(exercises.at(0).toObject(), 0);
        // The same position as the refused check: a reset rules out checks started before it, not
        // later ones.
        QVERIFY(board.finishCheck(*later));
    }
};

QTEST_GUILESS_MAIN(TestWordRootExercisesLogic)
#include "test_word_root_exercises_logic.moc"
