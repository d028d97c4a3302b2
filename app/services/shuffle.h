#pragma once

#include <QList>
#include <QRandomGenerator>

// The one shuffle behind every random draw of the study pages (our own Fisher–Yates over the
// generator given), so a seeded generator gives the same order wherever it is used.
template<class T> void shuffleInPlace(QList<T> &list, QRandomGenerator &random)
{
    for (qsizetype i = list.size() - 1; i > 0; --i) {
        const auto j = qsizetype(random.bounded(quint32(i + 1)));
        list.swapItemsAt(i, j);
    }
}

template<class T> QList<T> shuffled(QList<T> list, QRandomGenerator &random)
{
    shuffleInPlace(list, random);
    return list;
}

// The process's own random source, for draws that need no seed.
inline QRandomGenerator &defaultRandom()
{
    return *QRandomGenerator::global();
}
