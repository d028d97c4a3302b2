/*
 * Checks the flash card deck of a word root: which cards it holds, how stepping wraps, and when a
 * card returns to its front. The deck does not keep the record; each call is handed it, and the
 * deck itself holds the position, the scope and the flipped state. The tests therefore pass the
 * same record throughout a sequence. The last test covers the text put on a card, including absent
 * and null fields.
 */
#include "pages/word_roots/word_root_cards_logic.h"

#include <QJsonDocument>
#include <QTest>

using namespace word_roots;

namespace {

// Two main entries; the first has two derivatives: a deck of 4, or 2 main entries.
RootRecord sample()
{
    // The second entry has no "derivatives" key, so the deck must cope with its absence.
    return RootRecord(QJsonDocument::fromJson(R"({"root_no": 1, "entries": [
        {"id": 1, "word": "agent", "derivatives": [{"id": 11, "word": "agency"}, {"id": 12, "word": "agentive"}]},
        {"id": 2, "word": "agile"}]})")
                          .object());
}

} // namespace

class TestWordRootCardsLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Positions count from 0 and wrap both ways. In the deck of 4, steps of -1, -1, 1 go 0, 3, 2,
    // 3; with main entries alone there are 2 cards, so 1, 1, 1 goes 0, 1, 0, 1.
    void stepping_data()
    {
        QTest::addColumn<bool>("mainOnly");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("position");
        QTest::newRow("forward") << false << QList<int>{1, 1} << 2;
        QTest::newRow("forward past the end") << false << QList<int>{1, 1, 1, 1} << 0;
        QTest::newRow("back from the first") << false << QList<int>{-1} << 3;
        QTest::newRow("back and forth") << false << QList<int>{-1, -1, 1} << 3;
        QTest::newRow("main only wraps at 2") << true << QList<int>{1, 1, 1} << 1;
        QTest::newRow("main only back") << true << QList<int>{-1} << 1;
    }

    void stepping()
    {
        QFETCH(bool, mainOnly);
        QFETCH(QList<int>, steps);
        QFETCH(int, position);
        const RootRecord record = sample();
        CardDeck deck;
        deck.setScope(mainOnly);
        for (int by : steps) {
            // Flipped before each step, or the check below would pass on a card that was showing
            // its front anyway.
            deck.flip();
            deck.step(record, by);
            QVERIFY(!deck.flipped()); // every step shows a front
        }
        QCOMPARE(deck.position(record), position);
        QCOMPARE(deck.current(record), deck.deck(record).at(position));
    }

    // An EntryRef holds the index of the main entry and that of the derivative within it, with -1
    // for the main entry itself: {0, 1} is "agentive".
    void deckOrderAndScope()
    {
        const RootRecord record = sample();
        CardDeck deck;
        // Each main entry followed by its derivatives.
        QCOMPARE(deck.deck(record), (QList<EntryRef>{{0, -1}, {0, 0}, {0, 1}, {1, -1}}));
        // Leaves the first card and its front, so that the scope change has something to put back.
        deck.step(record, 1);
        deck.flip();
        // Choosing a scope, even the one shown, starts at the first card's front.
        deck.setScope(false);
        QCOMPARE(deck.position(record), 0);
        QVERIFY(!deck.flipped());
        deck.setScope(true);
        QCOMPARE(deck.deck(record), (QList<EntryRef>{{0, -1}, {1, -1}}));
        // The label counts from 1, so position 0 of 2 reads "1 / 2".
        QCOMPARE(deckPosition(deck.position(record), int(deck.deck(record).size())), QStringLiteral("1 / 2"));
        QCOMPARE(scopeLabel(false, 4), QStringLiteral("全部 4 词"));
        QCOMPARE(scopeLabel(true, 2), QStringLiteral("只练 2 个主词条"));
    }

    void markingMovesOn()
    {
        const RootRecord record = sample();
        CardDeck deck;
        deck.step(record, -1); // the last card
        deck.flip();
        // The result is the card that was marked, "agile", not the one the deck has moved on to.
        QCOMPARE(deck.mark(record), (std::optional<EntryRef>{EntryRef{1, -1}}));
        // Marking the last card shows the first card's front.
        QCOMPARE(deck.position(record), 0);
        QVERIFY(!deck.flipped());

        // A deck of one card keeps showing it.
        const RootRecord single(
            QJsonDocument::fromJson(R"({"entries": [{"id": 5, "word": "act"}]})").object());
        CardDeck one;
        one.flip();
        QCOMPARE(one.mark(single), (std::optional<EntryRef>{EntryRef{0, -1}}));
        // With one card, stepping either way wraps to the same position.
        one.step(single, -1);
        one.step(single, 1);
        QCOMPARE(one.current(single), (std::optional<EntryRef>{EntryRef{0, -1}}));

        // An empty deck has no card to mark.
        const RootRecord empty;
        CardDeck none;
        none.step(empty, 1);
        QVERIFY(!none.mark(empty));
        QCOMPARE(none.position(empty), 0);
    }

    void cardText()
    {
        // Qualified because this test method has the same name and hides the function inside the
        // class.
        const CardText full = word_roots::cardText(QJsonDocument::fromJson(
                                                       R"({"word": "agent", "parts": "ag + ent", "pos": "n.",
            "meaning_cn": "代理人", "example_en": "A travel agent.", "example_cn": "旅行代理人。"})")
                                                       .object());
        QCOMPARE(full.meaning, QStringLiteral("n. 代理人"));
        QCOMPARE(full.parts, QStringLiteral("ag + ent"));
        const CardText bare = word_roots::cardText(
            QJsonDocument::fromJson(R"({"word": "agency", "parts": null, "example_en": null})").object());
        // A JSON null gives an empty text, just as an absent field would.
        QVERIFY(bare.parts.isEmpty());
        QVERIFY(bare.exampleEn.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWordRootCardsLogic)
#include "test_word_root_cards_logic.moc"
