/*
 * Opens the picker over a shown window and drives it with simulated clicks and keys. A coroutine
 * starts the picker and suspends; when the picker ends, it writes the answer into an outcome
 * shared with the test. Meanwhile the test finds the widgets by object name below the window and
 * waits for layout before it measures or clicks. Every test gets its own window, since the lookups
 * expect one open picker in it.
 */
#include "pages/reader/ebook_book_picker.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/common.h"
#include "widgets/lazy_rows.h"
#include "widgets/overlay_route.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using Outcome = std::optional<std::optional<qint64>>;

// The outcome outlives the test function: a window closed under an open picker still ends it.
QCoro::Task<> awaitPicker(QWidget *context, QList<QJsonObject> volumes, QString title,
                          std::shared_ptr<Outcome> outcome)
{
    *outcome = co_await showEbookBookPicker(context, std::move(volumes), std::move(title));
}

// An undefined id leaves the key out of the object, which differs from an id of 0 and gives the
// volume that has none.
QJsonObject volume(QJsonValue id, const QString &title, const QString &translated = {}, int chapters = 0)
{
    QJsonObject v{{"title", title}, {"translated_title", translated}, {"chapter_count", chapters}};
    if (!id.isUndefined())
        v.insert("id", id);
    return v;
}

// Index i gets the id 400 + i and the title number i + 1, so a test can work out the expected
// answer from a tile's index alone.
QList<QJsonObject> volumes(int count)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out << volume(400 + i, QStringLiteral("Book %1").arg(i + 1));
    return out;
}

// Empty labels are passed over, so a tile with a blank label for a missing title or chapter count
// compares equal to one without that label.
QStringList labelTexts(const QWidget *tile)
{
    QStringList out;
    for (const QLabel *label : tile->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out << label->text();
    return out;
}

} // namespace

// The ebook volume picker as the shelf shows it, in a window of its own.
class TestEbookBookPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_window->setCentralWidget(new QWidget);
        m_window->resize(1000, 800);
        m_window->show();
        // Layout and mouse positions depend on a window that is really on screen, so no test
        // starts before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Four columns from a window 720 wide, else three: the tiles of a row share its width.
    void columnsFollowTheWindowWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::newRow("1000, three volumes") << 1000 << 3 << 4;
        QTest::newRow("1000, six volumes") << 1000 << 6 << 4;
        QTest::newRow("720") << 720 << 5 << 4;
        QTest::newRow("719") << 719 << 5 << 3;
        QTest::newRow("700") << 700 << 5 << 3;
    }
    void columnsFollowTheWindowWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, count);
        QFETCH(int, columns);
        m_window->resize(windowWidth, 800);
        auto outcome = std::make_shared<Outcome>();
        // The task is dropped, not awaited: it runs up to its first suspension and then goes on by
        // itself, which leaves the test free to act on the open picker.
        awaitPicker(m_window->centralWidget(), volumes(count), QStringLiteral("河边的朋友"), outcome);
        QVERIFY(testenv::settleLayouts());
        // Tiles are made as the grid is laid out.
        QTRY_COMPARE(tiles().size(), count);
        const QList<QAbstractButton *> shown = tiles();
        QWidget *grid = picker()->findChild<QWidget *>("volumeGrid");

        // The gaps of 14 are taken off before the width is divided. With four columns in a grid
        // 600 wide that is (600 - 42) / 4 = 139; the tolerance of 1 covers the rounding.
        const int expectedWidth = (grid->width() - (columns - 1) * 14) / columns;
        QVERIFY(qAbs(shown.first()->width() - expectedWidth) <= 1);
        // The width is 0.52 of the height, so a tile 139 wide is about 267 high.
        QVERIFY(qAbs(shown.first()->width() / qreal(shown.first()->height()) - 0.52) < 0.01);
        for (int i = 0; i < count; ++i) {
            // A tile is level with the first one exactly when its index is below the column count.
            // With 5 tiles in 4 columns, index 4 has to start a new row.
            QCOMPARE(shown[i]->y() == shown[0]->y(), i < columns);
            if (i > 0 && i < columns)
                QVERIFY(shown[i]->x() > shown[i - 1]->x());
        }
        // The content stays within 640 even in the window 1000 wide, which is why the tile width
        // above is worked out from the grid and not from the window.
        QVERIFY(dialog()->contentGeometry().width() <= 640);
    }

    void tilesShowBadgeTitleAndChapters()
    {
        auto outcome = std::make_shared<Outcome>();
        awaitPicker(m_window->centralWidget(),
                    {volume(401, "The River Friends", "河边的朋友", 2), volume(411, "Winter", "", 0),
                     volume(421, "", "", 0)},
                    QStringLiteral("<b>River</b>"), outcome);
        // The title holds markup on purpose: the tags must appear in the heading as typed.
        QCOMPARE(picker()->findChild<QLabel *>("pickerHeading")->text(),
                 QStringLiteral("<b>River</b> · 选择要读的一部"));
        QCOMPARE(picker()->findChild<QLabel *>("pickerHeading")->textFormat(), Qt::PlainText);
        const QList<QAbstractButton *> shown = tiles();
        QTRY_VERIFY(shown[0]->findChild<QLabel *>("volumeTitle")->text() == QStringLiteral("河边的朋友"));
        // The translated title is preferred, the original one stands in when it is blank, and with
        // both blank only the badge is left. A chapter count of 0 is not shown.
        QCOMPARE(labelTexts(shown[0]), (QStringList{"第1部", "河边的朋友", "2 章"}));
        QCOMPARE(labelTexts(shown[1]), (QStringList{"第2部", "Winter"}));
        QCOMPARE(labelTexts(shown[2]), (QStringList{"第3部"}));
        // No cover address: the gradient with the placeholder glyph.
        QVERIFY(shown[2]->findChild<BookCover *>()->showsPlaceholder());
    }

    // The picker answers the chosen volume's id, 0 for a volume without one, and nothing when
    // it is closed by its button, a click outside it or Escape.
    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::optional<qint64>>("answer");
        QTest::newRow("second tile") << "tile 1" << std::optional<qint64>(411);
        // An answer of 0 is still a choice, distinct from the empty answer of a closed picker.
        QTest::newRow("tile without an id") << "tile 2" << std::optional<qint64>(0);
        QTest::newRow("close button") << "close" << std::optional<qint64>();
        QTest::newRow("outside") << "outside" << std::optional<qint64>();
        QTest::newRow("escape") << "escape" << std::optional<qint64>();
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(std::optional<qint64>, answer);
        auto outcome = std::make_shared<Outcome>();
        awaitPicker(m_window->centralWidget(),
                    {volume(401, "One"), volume(411, "Two"), volume(QJsonValue::Undefined, "Three")},
                    QStringLiteral("书"), outcome);
        // The guarded pointer turns null when the route is destroyed, so the last check proves
        // that it is deleted and not merely hidden.
        QPointer<OverlayRoute> route = dialog();
        // Before the layout has run a tile has no width and so no centre to click.
        QTRY_VERIFY(tiles().first()->width() > 0);
        if (how.startsWith("tile")) {
            // The digits after "tile " are the index: "tile 1" is the second tile, whose id is
            // 411.
            QAbstractButton *tile = tiles().at(how.mid(5).toInt());
            QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        } else if (how == "close") {
            QTest::mouseClick(picker()->findChild<QToolButton *>("pickerClose"), Qt::LeftButton);
        } else if (how == "outside") {
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(route, Qt::Key_Escape);
        }
        // The outer optional tells that the picker has ended, the inner one what it answered. For
        // a closed picker the outer one is filled and the inner one is empty.
        QTRY_VERIFY(outcome->has_value());
        QCOMPARE(**outcome, answer);
        QTRY_VERIFY(!route);
    }

    // A shelf item of 5,000 books: tiles are made for the rows in sight, and a book scrolled to
    // far down still answers its own id when clicked.
    void longListMakesTheTilesInSight()
    {
        auto outcome = std::make_shared<Outcome>();
        awaitPicker(m_window->centralWidget(), volumes(5000), QStringLiteral("河边的朋友"), outcome);
        auto *grid = picker()->findChild<LazyRows *>("volumeGrid");
        QVERIFY(grid);
        QTRY_VERIFY(!tiles().isEmpty());
        // The grid counts all 5,000 volumes while the tiles that exist as widgets stay below 60,
        // before and after the scroll.
        QVERIFY(tiles().size() < 60);
        QCOMPARE(grid->count(), 5000);

        grid->scrollTo(3001);
        // The tile at the new place is made by the layout that follows the scroll, so it can be
        // asked for only after that.
        QVERIFY(testenv::settleLayouts());
        QAbstractButton *tile = qobject_cast<QAbstractButton *>(grid->widgetAt(3001));
        QVERIFY(tile);
        QVERIFY(tiles().size() < 60);
        QCOMPARE(labelTexts(tile).first(), QStringLiteral("第3002部"));
        QWidget *top = tile->window();
        // The click is sent to the window and not to the tile, so Qt has to find the widget under
        // the point itself. A tile drawn somewhere else would miss it.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, tile->mapTo(top, tile->rect().center()));
        QTRY_VERIFY(outcome->has_value());
        // Index 3001 has the id 400 + 3001.
        QCOMPARE(**outcome, std::optional<qint64>(3401));
    }

    // A title of 100,000 characters: the heading and a tile show a few lines of it.
    void longTitleIsCut()
    {
        const QString title(100000, QLatin1Char('a'));
        auto outcome = std::make_shared<Outcome>();
        awaitPicker(m_window->centralWidget(), {volume(401, title), volume(402, "Two")}, title, outcome);
        QTRY_VERIFY(!tiles().isEmpty());
        QVERIFY(testenv::settleLayouts());
        for (const QLabel *label : picker()->findChildren<QLabel *>())
            QVERIFY2(label->text().size() < 2000, qPrintable(label->objectName()));
        // The cut is visible to the reader as an ellipsis at the end.
        QVERIFY(picker()->findChild<QLabel *>("pickerHeading")->text().endsWith(QChar(0x2026)));
        QVERIFY(tiles().first()->toolTip().size() < 5000);
        QVERIFY(dialog()->contentGeometry().height() <= m_window->height());
    }

private:
    OverlayRoute *dialog() const { return m_window->findChild<OverlayRoute *>(); }
    QWidget *picker() const { return m_window->findChild<QWidget *>("ebookBookPicker"); }
    // The list follows the order of the child objects, which the tests take as the order of the
    // volumes. It needs an open picker.
    QList<QAbstractButton *> tiles() const
    {
        QList<QAbstractButton *> out;
        for (QAbstractButton *button : picker()->findChildren<QAbstractButton *>("volumeTile"))
            out << button;
        return out;
    }

    std::unique_ptr<QMainWindow> m_window;
};

QTEST_MAIN(TestEbookBookPicker)
#include "test_ebook_book_picker.moc"
