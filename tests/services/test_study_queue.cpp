/*
 * Exercises buildStudyQueue, mostly with plain integers standing for words, checking that reviews
 * come before new words while the order inside each group is random. The random generator is
 * passed in by the caller, so each test fixes a seed and its outcome repeats from run to run.
 */
#include "services/study_queue.h"

#include "support/environment.h"

#include <QSet>
#include <QTest>

#include <memory>

class TestStudyQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void reviewsFirstThenNewWords_data()
    {
        QTest::addColumn<int>("reviews");
        QTest::addColumn<int>("fresh");
        QTest::newRow("both") << 2 << 3;
        QTest::newRow("reviews only") << 4 << 0;
        QTest::newRow("new only") << 0 << 5;
        QTest::newRow("nothing") << 0 << 0;
        QTest::newRow("one of each") << 1 << 1;
        QTest::newRow("many") << 40 << 20;
    }

    void reviewsFirstThenNewWords()
    {
        QFETCH(int, reviews);
        QFETCH(int, fresh);
        QList<int> review;
        QList<int> added;
        for (int i = 0; i < reviews; ++i)
            review << i;
        // Reviews count from 0 and new words from 1000, so the two groups never overlap here and a
        // misplaced word shows by its value.
        for (int i = 0; i < fresh; ++i)
            added << 1000 + i;
        const QList<int> reviewBefore = review;
        const QList<int> addedBefore = added;

        for (quint32 seed = 1; seed <= 20; ++seed) {
            QRandomGenerator random(seed);
            const QList<int> queue = buildStudyQueue(review, added, random);
            QCOMPARE(queue.size(), reviews + fresh);
            // Every word once, reviews at the head.
            QCOMPARE(QSet<int>(queue.begin(), queue.end()).size(), queue.size());
            // Sorting undoes the shuffle inside each part; the inputs were built in ascending
            // order, so equality means the same words in the right part.
            QList<int> head = queue.first(reviews);
            QList<int> tail = queue.sliced(reviews);
            std::sort(head.begin(), head.end());
            std::sort(tail.begin(), tail.end());
            QCOMPARE(head, review);
            QCOMPARE(tail, added);
        }
        QCOMPARE(review, reviewBefore);
        QCOMPARE(added, addedBefore);
    }

    void sameSeedSameOrder()
    {
        QList<int> words;
        for (int i = 0; i < 30; ++i)
            words << i;
        QRandomGenerator a(42);
        QRandomGenerator b(42);
        // Two generators are needed, as each build advances the one it uses.
        QCOMPARE(buildStudyQueue(words, words, a), buildStudyQueue(words, words, b));
        // And the shuffle does move things.
        QRandomGenerator c(42);
        QVERIFY(shuffled(words, c) != words);
    }

    void everyOrderCanCome()
    {
        // Three words: all six orders appear over a few hundred draws (no position is stuck).
        QSet<QList<int>> seen;
        // One generator serves all draws; reseeding inside the loop would repeat a single order
        // 600 times.
        QRandomGenerator random(7);
        for (int i = 0; i < 600; ++i)
            seen.insert(buildStudyQueue(QList<int>{1, 2, 3}, QList<int>{}, random));
        QCOMPARE(seen.size(), 6);
    }

    void sharedRecordsStayShared()
    {
        const auto word = std::make_shared<int>(5);
        const QList<std::shared_ptr<int>> queue = buildStudyQueue(QList{word}, QList<std::shared_ptr<int>>{});
        // The same pointer means the queue holds the record itself, not a copy.
        QCOMPARE(queue.first().get(), word.get());
    }
};

QTEST_GUILESS_MAIN(TestStudyQueue)
#include "test_study_queue.moc"
