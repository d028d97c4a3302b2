#pragma once

#include "pages/word_roots/word_roots_logic.h"

#include <QList>
#include <QString>

#include <optional>

namespace word_roots {

// The 卡片 tab's deck: a plain cycle over the root's words (all of them, or the main entries
// only), one card at a time, front or back up. No schedule: marks go to the record and the deck
// moves on.
class CardDeck
{
public:
    bool mainOnly() const { return m_mainOnly; }
    bool flipped() const { return m_flipped; }

    QList<EntryRef> deck(const RootRecord &record) const;
    std::optional<EntryRef> current(const RootRecord &record) const;
    // The card on show, from 0; 0 for an empty deck.
    int position(const RootRecord &record) const;

    // Forward (+1) or back (-1) around the ends, front up.
    void step(const RootRecord &record, int by);
    // Back to the first card's front, also when the scope stays.
    void setScope(bool mainOnly);
    void flip() { m_flipped = !m_flipped; }
    // The card the mark is for; the deck steps on at once, without waiting for the server.
    std::optional<EntryRef> mark(const RootRecord &record);

private:
    bool m_mainOnly = false;
    bool m_flipped = false;
    int m_index = 0;
};

// "全部 12 词" / "只练 4 个主词条".
QString scopeLabel(bool mainOnly, int count);
// "3 / 12" for the card at position 2.
QString deckPosition(int position, int length);

// What a card shows of its entry.
struct CardText
{
    QString word;
    QString parts;   // empty: no line
    QString meaning; // pos + " " + meaning_cn
    QString exampleEn;
    QString exampleCn;
};
CardText cardText(const QJsonObject &entry);

} // namespace word_roots
