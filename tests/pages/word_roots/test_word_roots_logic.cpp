/*
 * Checks the word root logic without widgets or a server: labels made from server JSON, the list
 * filters, the choice of the root to continue with, and the RootRecord that holds one root's
 * entries. The JSON is written inline and passed straight to the functions. The record tests
 * follow its change cycle: a setter applies a change at once and returns a ticket, and rollBack
 * with that ticket undoes the change unless a later one has replaced it.
 */
#include "pages/word_roots/word_roots_logic.h"

#include <QJsonDocument>
#include <QTest>

using namespace word_roots;

namespace {

// Text that does not parse, or is not an object, gives an empty object, so a slip in a fixture
// shows up as missing values and not as a parse error.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Two main entries; the first has two derivatives.
RootRecord sample()
{
    // As EntryRef these are agent {0, -1}, agency {0, 0}, agentive {0, 1} and agile {1, -1}. Only
    // agent is mastered and only agency is saved; agile has neither field, which the rollback test
    // relies on.
    return RootRecord(parse(R"({"root_no": 7, "entries": [
        {"id": 1, "word": "agent", "study_state": "mastered",
         "derivatives": [{"id": 11, "word": "agency", "is_saved": true}, {"id": 12, "word": "agentive"}]},
        {"id": 2, "word": "agile"}]})"));
}

} // namespace

class TestWordRootsLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void langLabel_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("label");
        QTest::newRow("latin and greek") << "L,GK"
                                         << "拉丁语 · 希腊语";
        QTest::newRow("blanks trimmed") << "L, GK"
                                        << "拉丁语 · 希腊语";
        QTest::newRow("french and english") << "F,E"
                                            << "法语 · 英语";
        // A code with no name of its own is shown as it is, but trimmed: "L, X " ends in "X"
        // without the blanks.
        QTest::newRow("unknown code kept") << "L, X "
                                           << "拉丁语 · X";
    }
    void langLabel()
    {
        QFETCH(QString, codes);
        QFETCH(QString, label);
        QCOMPARE(rootLangLabel(codes), label);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("published");
        QTest::addColumn<bool>("latin");
        QTest::addColumn<bool>("greek");
        QTest::newRow("both") << R"({"status":"published","lang_codes":"L,GK"})" << true << true << true;
        // The filters take the codes as they stand, unlike rootLangLabel, which trims them. In "L,
        // GK" the second code keeps its blank, so the root passes Latin and not Greek.
        QTest::newRow("blank after comma")
            << R"({"status":"published","lang_codes":"L, GK"})" << true << true << false;
        QTest::newRow("draft greek") << R"({"status":"draft","lang_codes":"GK"})" << false << false << true;
    }
    void filters()
    {
        QFETCH(QString, root);
        QFETCH(bool, published);
        QFETCH(bool, latin);
        QFETCH(bool, greek);
        const QJsonObject object = QJsonDocument::fromJson(root.toUtf8()).object();
        QVERIFY(matches(object, RootFilter::All));
        QCOMPARE(matches(object, RootFilter::Published), published);
        QCOMPARE(matches(object, RootFilter::Latin), latin);
        QCOMPARE(matches(object, RootFilter::Greek), greek);
    }

    void tilesAndContinue()
    {
        QCOMPARE(paddedRootNo(7), QStringLiteral("007"));
        QCOMPARE(paddedRootNo(120), QStringLiteral("120"));
        // Counts that are absent read as 0. A draft gets its fixed text even when it has a total,
        // as the row with 8 entries shows.
        QCOMPARE(progressMark(parse(R"({"status":"published"})")), QStringLiteral("0 / 0"));
        QCOMPARE(progressMark(parse(R"({"status":"published","entry_mastered":3,"entry_total":8})")),
                 QStringLiteral("3 / 8"));
        QCOMPARE(progressMark(parse(R"({"status":"draft","entry_total":8})")), QStringLiteral("待补充"));

        // Without a "continue" object the first published item is offered: bio is a draft and is
        // passed over for act. When there are only drafts the label is empty.
        QVERIFY(continueLabel(parse(R"({"items":[{"status":"draft","forms":"bio"}]})")).isEmpty());
        QCOMPARE(continueLabel(parse(
                     R"({"items":[{"status":"draft","forms":"bio"},{"status":"published","forms":"act"}]})")),
                 QStringLiteral("开始学习 act  →"));
        // A "continue" object goes before the items even when its root is a draft, and the label
        // and the target have to name the same root.
        const QJsonObject continuing = parse(R"({"continue":{"root_no":12,"forms":"bio","status":"draft"},
                                                 "items":[{"status":"published","forms":"act"}]})");
        QCOMPARE(continueLabel(continuing), QStringLiteral("继续学习 bio  →"));
        QCOMPARE(continueTarget(continuing)->value("root_no").toInt(), 12);
    }

    void recordCountsAndSaves()
    {
        RootRecord record = sample();
        // The order is each main entry followed by its derivatives. The second number counts
        // derivatives from 0, and -1 stands for the main entry itself.
        QCOMPARE(record.allEntries(), (QList<EntryRef>{{0, -1}, {0, 0}, {0, 1}, {1, -1}}));
        QCOMPARE(record.masteredCount(), 1);
        QCOMPARE(record.savedEntries(), (QList<EntryRef>{{0, 0}}));

        // A derivative marked mastered counts too.
        record.setEntryState(EntryRef{0, 1}, QStringLiteral("mastered"));
        QCOMPARE(record.masteredCount(), 2);
        QCOMPARE(record.entry(EntryRef{0, 1}).value("study_state").toString(), QStringLiteral("mastered"));
    }

    void rollbacks()
    {
        RootRecord record = sample();
        // A failed save reads as unsaved, whatever was there before.
        const RootRecord::Ticket save = record.setRootSaved(true);
        QVERIFY(record.rootSaved());
        QVERIFY(record.rollBack(save));
        QVERIFY(!record.rootSaved());

        // A fast double toggle whose first call fails late keeps the second state.
        const RootRecord::Ticket first = record.setEntrySaved(EntryRef{1, -1}, true);
        const RootRecord::Ticket second = record.setEntrySaved(EntryRef{1, -1}, false);
        QVERIFY(!record.rollBack(first));
        QCOMPARE(record.entry(EntryRef{1, -1}).value("is_saved").toBool(), false);
        // A saved flag goes back to the opposite of what its own change set. The second toggle set
        // false, so undoing it gives true, although the entry started out unsaved.
        QVERIFY(record.rollBack(second));
        QCOMPARE(record.entry(EntryRef{1, -1}).value("is_saved").toBool(), true);

        // A state rolls back to what it was, also to no state at all.
        const RootRecord::Ticket mark = record.setEntryState(EntryRef{1, -1}, QStringLiteral("review"));
        QVERIFY(record.rollBack(mark));
        // isNull() holds for a JSON null and not for a missing key. After the rollback the key is
        // there with null, though the fixture gives agile no such key.
        QVERIFY(record.entry(EntryRef{1, -1}).value("study_state").isNull());
    }
};

// No widgets are made here, so a QCoreApplication without a GUI is enough.
QTEST_GUILESS_MAIN(TestWordRootsLogic)
#include "test_word_roots_logic.moc"
