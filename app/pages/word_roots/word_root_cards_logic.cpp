/*
 * Deals a root's entries as an endless ring of cards: the stored index is folded into the length
 * of the deck on each read, so a deck that differs between record or scope still gives a valid
 * card.
 */
#include "pages/word_roots/word_root_cards_logic.h"

#include "services/format.h"

namespace word_roots {

QList<EntryRef> CardDeck::deck(const RootRecord &record) const
{
    return m_mainOnly ? record.mainEntries() : record.allEntries();
}

std::optional<EntryRef> CardDeck::current(const RootRecord &record) const
{
    const QList<EntryRef> cards = deck(record);
    if (cards.isEmpty())
        return std::nullopt;
    return cards.at(position(record));
}

int CardDeck::position(const RootRecord &record) const
{
    const int n = int(deck(record).size());
    if (n == 0)
        return 0;
    return ((m_index % n) + n) % n;
}

void CardDeck::step(const RootRecord &record, int by)
{
    const int n = int(deck(record).size());
    m_flipped = false;
    if (n == 0)
        return;
    // Back from the first of 5 cards: (0 - 1) % 5 is -1 in C++, and adding 5 before the second %
    // gives 4, the last card.
    m_index = ((position(record) + by) % n + n) % n;
}

void CardDeck::setScope(bool mainOnly)
{
    m_mainOnly = mainOnly;
    m_index = 0;
    m_flipped = false;
}

std::optional<EntryRef> CardDeck::mark(const RootRecord &record)
{
    // The card is read before the step, so the caller gets the one just marked; an empty deck
    // gives nullopt and leaves the index alone.
    const std::optional<EntryRef> card = current(record);
    if (card)
        step(record, 1);
    return card;
}

QString scopeLabel(bool mainOnly, int count)
{
    return mainOnly ? QStringLiteral("只练 %1 个主词条").arg(count) : QStringLiteral("全部 %1 词").arg(count);
}

QString deckPosition(int position, int length)
{
    return QStringLiteral("%1 / %2").arg(position + 1).arg(length);
}

CardText cardText(const QJsonObject &entry)
{
    const auto text = [&entry](const char *key) { return shownText(entry.value(QLatin1String(key))); };
    return CardText{text("word"), text("parts"), text("pos") + QLatin1Char(' ') + text("meaning_cn"),
                    text("example_en"), text("example_cn")};
}

} // namespace word_roots
