#pragma once

#include "services/shuffle.h"

#include <QList>
#include <QRandomGenerator>

// A flashcard round: every review word in random order, then the new words in random order.
// The lists given are not changed; the entries are copied as they are (shared records stay
// shared).
template<class T>
QList<T> buildStudyQueue(const QList<T> &reviews, const QList<T> &fresh,
                         QRandomGenerator &random = defaultRandom())
{
    QList<T> queue = shuffled(reviews, random);
    queue.append(shuffled(fresh, random));
    return queue;
}
