/*
 * Checks how a text is cut into plain and matching segments around a keyword. Each row gives the
 * expected segments as one bracketed string plus their number, and splits() compares both, since
 * the string alone can hide a wrong cut. The rows cover trimming, letter case, touching and
 * overlapping matches, and letters whose length changes with their case.
 */
#include "pages/poetry/highlight_logic.h"

#include <QTest>

namespace {

// Segments written as text with matches in brackets: "举头望[明月]".
QString show(const QList<HighlightSegment> &segments)
{
    QString out;
    // Neighbouring plain segments run together in this form and an empty one vanishes, so the
    // count has to be compared as well.
    for (const HighlightSegment &segment : segments)
        out += segment.match ? QLatin1Char('[') + segment.text + QLatin1Char(']') : segment.text;
    return out;
}

} // namespace

class TestHighlightLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("segments");
        QTest::addColumn<int>("count");

        QTest::newRow("blank keyword") << "床前明月光"
                                       << "   "
                                       << "床前明月光" << 1;
        // Empty text gives one empty segment, not an empty list. Both print as nothing, so the
        // count of 1 tells them apart.
        QTest::newRow("empty text") << ""
                                    << "月"
                                    << "" << 1;
        QTest::newRow("no match") << "床前明月光"
                                  << "花"
                                  << "床前明月光" << 1;
        QTest::newRow("inside") << "举头望明月，低头思故乡"
                                << "明月"
                                << "举头望[明月]，低头思故乡" << 3;
        QTest::newRow("keyword trimmed") << "举头望明月"
                                         << " 明月 "
                                         << "举头望[明月]" << 2;
        // A match at either edge leaves no empty segment outside it: two matches and the text
        // between them make 3.
        QTest::newRow("at the start and end") << "月落乌啼霜满天月"
                                              << "月"
                                              << "[月]落乌啼霜满天[月]" << 3;
        QTest::newRow("repeated back to back") << "争渡争渡，惊起"
                                               << "争渡"
                                               << "[争渡][争渡]，惊起" << 3;
        // "aa" fits at 0, 1 and 2, but the search goes on from the end of a match, so 0 and 2 are
        // taken and 1 is passed over.
        QTest::newRow("overlapping candidates") << "aaaa"
                                                << "aa"
                                                << "[aa][aa]" << 2;
        // After the match at 0 a single letter is left, too short for another, and it stays as
        // plain text.
        QTest::newRow("odd overlap") << "aaa"
                                     << "aa"
                                     << "[aa]a" << 2;
        QTest::newRow("case kept from the text") << "Bright MOON light"
                                                 << "moon"
                                                 << "Bright [MOON] light" << 3;
        QTest::newRow("keyword in capitals") << "the moon"
                                             << "MOON"
                                             << "the [moon]" << 2;
        QTest::newRow("whole text") << "静夜思"
                                    << "静夜思"
                                    << "[静夜思]" << 1;
        // "İ" lower-cases to two code units: the search falls back to exact letters.
        QTest::newRow("length-changing case, exact match") << "İstanbul istanbul"
                                                           << "istanbul"
                                                           << "İstanbul [istanbul]" << 2;
        // In the exact search "İSTANBUL" and "İstanbul" differ from the second letter on, so the
        // text stays one plain segment.
        QTest::newRow("length-changing case, no folding") << "İstanbul"
                                                          << "İSTANBUL"
                                                          << "İstanbul" << 1;
    }
    void splits()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        QFETCH(QString, segments);
        QFETCH(int, count);
        const QList<HighlightSegment> split = splitByKeyword(text, keyword);
        QCOMPARE(show(split), segments);
        QCOMPARE(split.size(), count);
        // An empty segment is accepted for empty text alone; elsewhere it would mean a cut at an
        // edge or between touching matches.
        for (const HighlightSegment &segment : split)
            QVERIFY(!segment.text.isEmpty() || text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHighlightLogic)
#include "test_highlight_logic.moc"
