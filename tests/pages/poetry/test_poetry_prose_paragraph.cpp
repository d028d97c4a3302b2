/*
 * Lays out fixed-size pieces in a wrapping paragraph and compares their positions and the
 * paragraph's height with figures worked out by hand. These assume an indent of 56 on the first
 * row, 8 between rows and 16 below the last one. Positions are read after the paragraph is sized
 * and shown, because the layout has to run first.
 */
#include "pages/poetry/poetry_prose_paragraph.h"

#include "support/environment.h"

#include <QTest>

// One prose paragraph: only its first row is indented.
class TestPoetryProseParagraph : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void wrapsUnderTheIndent()
    {
        QList<QWidget *> pieces;
        for (int i = 0; i < 10; ++i) {
            auto *piece = new QWidget;
            piece->setFixedSize(28, 45);
            pieces << piece;
        }
        PoetryProseParagraph paragraph(pieces);
        // 56 + 5 × 28 = 196 fits the first row; then 7 a row.
        paragraph.resize(200, paragraph.heightForWidth(200));
        paragraph.show();
        QCOMPARE(pieces.at(0)->pos(), QPoint(56, 0));
        QCOMPARE(pieces.at(4)->pos(), QPoint(56 + 4 * 28, 0));
        QCOMPARE(pieces.at(5)->pos(), QPoint(0, 45 + 8));
        QCOMPARE(pieces.at(9)->pos(), QPoint(4 * 28, 45 + 8));
        // Two rows 8 apart and 16 after the paragraph.
        QCOMPARE(paragraph.heightForWidth(200), 2 * 45 + 8 + 16);
        // All ten pieces need 56 + 10 × 28 = 336, so at 1000 there is one row and no row gap.
        QCOMPARE(paragraph.heightForWidth(1000), 45 + 16);
    }

    void piecesAreCentredInTheirRow()
    {
        auto *tall = new QWidget;
        tall->setFixedSize(28, 45);
        auto *badge = new QWidget;
        badge->setFixedSize(16, 16);
        PoetryProseParagraph paragraph({tall, badge});
        paragraph.resize(400, paragraph.heightForWidth(400));
        paragraph.show();
        // Integer division: 29 / 2 = 14, so the odd pixel falls below the badge.
        QCOMPARE(badge->pos(), QPoint(56 + 28, (45 - 16) / 2));
    }
};

QTEST_MAIN(TestPoetryProseParagraph)
#include "test_poetry_prose_paragraph.moc"
