/*
 * Drives a ShelfRack on its own and checks its geometry, covers, gestures, titles and which slots
 * survive a change of items. Qt Test calls init() before each test function and data row, so a run
 * starts with an empty image cache, empty callback lists and a new rack, which cleanup() destroys
 * afterwards. Tests that need a layout call setItems() before heightForWidth(), because the height
 * depends on the number of rows, and then show the rack. Its two callbacks write to m_opened and
 * m_menus, which gestures() compares with the pressed entry.
 */
#include "pages/shelf/shelf_rack.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "widgets/elided_label.h"
#include "widgets/network_image.h"

#include <QPointer>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

Reply picture()
{
    return Reply::png(6, 8, Qt::darkCyan);
}

// Leaves cover_url out altogether when no cover is given. Such a book has no picture() at all,
// while a cover that fails keeps one with the status Failed.
QJsonObject entry(int id, const QString &title, const QString &cover = {})
{
    QJsonObject e{{"id", id}, {"title", title}};
    if (!cover.isEmpty())
        e.insert("cover_url", cover);
    return e;
}

// Ids and titles start at 1, so index 1 holds id 2 and "Book 2". The result depends on count
// alone, so a test can call this again to get its expected value.
QList<QJsonObject> entries(int count)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out << entry(i + 1, QStringLiteral("Book %1").arg(i + 1));
    return out;
}

} // namespace

// The rack by itself: its rows and planks, the books' faces and the gestures on a book.
class TestShelfRack : public QObject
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
        // A cover kept from an earlier test could be shown without a request and upset the request
        // count in fallbackFaces().
        NetworkImage::clearMemoryCache();
        m_opened.clear();
        m_menus.clear();
        m_rack = std::make_unique<ShelfRack>([this](const QJsonObject &e) { m_opened << e; },
                                             [this](const QJsonObject &e) { m_menus << e; });
    }

    void cleanup() { m_rack.reset(); }

    // Rows of three on a plank each, the rack at most 860 wide and centred, the books sized by it.
    void rowsAndPlanks_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("bookWidth");
        // At 1100 the rack stops at 860 and leaves 120 on either side, so its books are as wide as
        // at 860.
        QTest::newRow("wide window") << 1100 << 132.0;
        QTest::newRow("860") << 860 << 132.0;
        QTest::newRow("400") << 400 << 99.49;
    }
    void rowsAndPlanks()
    {
        QFETCH(int, width);
        QFETCH(qreal, bookWidth);
        m_rack->setItems(entries(4));
        m_rack->resize(width, m_rack->heightForWidth(width));
        m_rack->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_rack.get()));

        // Kept as qreal because a third of the rack need not be whole pixels: at 400 the columns
        // start at 0, 133.33 and 266.67, hence the tolerance of one pixel below.
        const qreal rackWidth = std::min(width, 860);
        QCOMPARE(m_rack->rackRect().width(), rackWidth);
        QCOMPARE(m_rack->rackRect().left(), (width - rackWidth) / 2);
        QVERIFY(qAbs(m_rack->bookSize().width() - bookWidth) < 0.01);
        QVERIFY(qAbs(m_rack->bookSize().height() - bookWidth * 1.34) < 0.02);

        const QList<ShelfBookSlot *> &shown = m_rack->bookSlots();
        QCOMPARE(shown.size(), 4);
        const QList<QRectF> planks = m_rack->plankRects();
        QCOMPARE(planks.size(), 2);
        for (int i = 0; i < 4; ++i) {
            ShelfBookSlot *slot = shown[i];
            const QRect book(slot->mapTo(m_rack.get(), slot->book()->pos()), slot->book()->size());
            // Three to a row, each in a third of the rack, standing on its row's plank.
            QVERIFY(qAbs(slot->mapTo(m_rack.get(), QPoint()).x() -
                         (m_rack->rackRect().left() + (i % 3) * rackWidth / 3)) <= 1);
            // The book's height is rounded up, 132 * 1.34 = 176.88 to 177, and its foot must then
            // meet the plank's rounded top exactly. Books 0 to 2 stand on plank 0 and book 3 on
            // plank 1.
            QCOMPARE(book.top() + qCeil(m_rack->bookSize().height()), qRound(planks[i / 3].top()));
            QCOMPARE(slot->titleLabel()->y() > slot->book()->height(), true);
        }
        QCOMPARE(shown[3]->y(), shown[0]->y() + qRound(planks[1].top() - planks[0].top()));
        QCOMPARE(planks[0].width(), rackWidth);
        QVERIFY(m_rack->heightForWidth(width) >= planks[1].bottom());
    }

    // Entries without a cover, with one that fails and with one that is no http(s) address show
    // the coloured face; the face's colour follows the place on the rack, nine colours round.
    void fallbackFaces()
    {
        LoopbackServer server;
        server.on("GET", "/cover.png", picture());
        QTemporaryDir dir;
        // A readable image exists at this path, so the Failed status expected for its file address
        // comes from the scheme and not from a missing file.
        const QString local = dir.filePath("cover.png");
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(local));

        QList<QJsonObject> items = entries(10);
        items[1] = entry(2, "Broken", server.baseUrl() + "/missing.png");
        items[2] = entry(3, "Script", "javascript:alert(1)");
        items[3] = entry(4, "Local", QUrl::fromLocalFile(local).toString());
        items[4] = entry(5, "Loaded", server.baseUrl() + "/cover.png");
        m_rack->setItems(items);
        m_rack->resize(860, m_rack->heightForWidth(860));
        m_rack->show();

        const auto book = [&](int i) { return m_rack->bookSlots().at(i)->book(); };
        // Loading is asynchronous, so the two loopback covers are awaited. By then the covers with
        // other schemes must already have failed, without a further wait.
        QTRY_COMPARE(book(4)->picture()->status(), NetworkImage::Status::Ready);
        QTRY_COMPARE(book(1)->picture()->status(), NetworkImage::Status::Failed);
        QCOMPARE(book(2)->picture()->status(), NetworkImage::Status::Failed);
        QCOMPARE(book(3)->picture()->status(), NetworkImage::Status::Failed);
        QVERIFY(!book(0)->picture());
        for (int i : {0, 1, 2, 3})
            QVERIFY(book(i)->showsFallback());
        QVERIFY(!book(4)->showsFallback());
        QCOMPARE(server.requestCount(), 2); // the two loopback covers only

        // The colour goes by index: 0 and 1 differ, and 9 % 9 = 0 brings the first one back.
        QCOMPARE(book(0)->fallbackColor().rgba(), 0xFF809975);
        QCOMPARE(book(1)->fallbackColor().rgba(), 0xFF344A69);
        QCOMPARE(book(9)->fallbackColor().rgba(), 0xFF809975);
    }

    // A click opens the entry; a right click or a long press asks for its menu and opens nothing.
    void gestures_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("menus");
        QTest::newRow("click") << "click" << 1 << 0;
        QTest::newRow("right click") << "right" << 0 << 1;
        QTest::newRow("long press") << "hold" << 0 << 1;
        QTest::newRow("press moved away") << "drag" << 0 << 0;
    }
    void gestures()
    {
        QFETCH(QString, gesture);
        QFETCH(int, opened);
        QFETCH(int, menus);
        m_rack->setItems(entries(2));
        m_rack->resize(860, m_rack->heightForWidth(860));
        m_rack->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_rack.get()));
        // The second book is pressed, so a rack that reported its first entry instead would fail
        // the comparison at the end.
        ShelfBookSlot *slot = m_rack->bookSlots().at(1);
        const QPoint centre = slot->rect().center();
        QStyleHints *hints = QGuiApplication::styleHints();
        // The interval belongs to the whole application. It is saved here and put back after the
        // gesture, or the 1 ms hold would carry over into later rows.
        const int holdInterval = hints->mousePressAndHoldInterval();

        if (gesture == "click") {
            QTest::mouseClick(slot, Qt::LeftButton, {}, centre);
        } else if (gesture == "right") {
            QTest::mouseClick(slot, Qt::RightButton, {}, centre);
        } else if (gesture == "hold") {
            // The release comes after the menu was asked for and must not count as a click as
            // well, so m_opened has to stay empty.
            hints->setMousePressAndHoldInterval(1);
            QTest::mousePress(slot, Qt::LeftButton, {}, centre);
            QTRY_COMPARE(m_menus.size(), 1);
            QTest::mouseRelease(slot, Qt::LeftButton, {}, centre);
        } else {
            // The pointer is 40 pixels past the slot's right edge at the release, which must
            // cancel the click.
            QTest::mousePress(slot, Qt::LeftButton, {}, centre);
            QTest::mouseMove(slot, QPoint(slot->width() + 40, centre.y()));
            QTest::mouseRelease(slot, Qt::LeftButton, {}, QPoint(slot->width() + 40, centre.y()));
        }
        hints->setMousePressAndHoldInterval(holdInterval);
        // Delivers what is still queued before counting, so that a surplus callback shows up too.
        QCoreApplication::processEvents();
        QCOMPARE(m_opened.size(), opened);
        QCOMPARE(m_menus.size(), menus);
        for (const QJsonObject &e : m_opened + m_menus)
            QCOMPARE(e, entries(2).at(1));
    }

    // The title under a book is one line cut with an ellipsis; the slot carries it whole as its
    // tooltip and name, as plain text.
    void titles()
    {
        const QString title =
            QStringLiteral("<b>The Wind in the Willows</b> and a Very Long Subtitle Indeed");
        m_rack->setItems({entry(1, title)});
        m_rack->resize(400, m_rack->heightForWidth(400));
        m_rack->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_rack.get()));
        ShelfBookSlot *slot = m_rack->bookSlots().first();
        QVERIFY(slot->titleLabel()->text().endsWith(QStringLiteral("…")));
        QCOMPARE(slot->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(slot->accessibleName(), title);
        // Qt renders a tooltip that looks like markup as rich text, so the tags must be escaped
        // here, while accessibleName holds the title unchanged.
        QVERIFY(slot->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    }

    // New pages append slots; the books already shown stay as they are.
    void appendingKeepsTheShownBooks()
    {
        m_rack->setItems(entries(3));
        const QList<ShelfBookSlot *> before = m_rack->bookSlots();
        m_rack->setItems(entries(5));
        // This compares pointers: the first three slots must be the same widgets, not new ones
        // with equal entries.
        QCOMPARE(m_rack->bookSlots().mid(0, 3), before);
        QCOMPARE(m_rack->items(), entries(5));
        QList<QJsonObject> changed = entries(5);
        changed[1] = entry(42, "Other");
        // A QPointer turns null when its slot is deleted. A plain pointer to the replaced slot
        // could equal that of a new slot placed at the same address.
        const QPointer<ShelfBookSlot> first = before.at(0);
        const QPointer<ShelfBookSlot> second = before.at(1);
        m_rack->setItems(changed);
        QCOMPARE(m_rack->bookSlots().at(0), first.data());
        QVERIFY(m_rack->bookSlots().at(1) != second.data());
        QCOMPARE(m_rack->bookSlots().at(1)->entry(), changed.at(1));
        m_rack->setItems({});
        QVERIFY(m_rack->bookSlots().isEmpty());
        QCOMPARE(m_rack->heightForWidth(860), 0);
    }

private:
    std::unique_ptr<ShelfRack> m_rack;
    QList<QJsonObject> m_opened;
    QList<QJsonObject> m_menus;
};

QTEST_MAIN(TestShelfRack)
#include "test_shelf_rack.moc"
