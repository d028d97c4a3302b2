/*
 * Checks the shelf's rules without widgets: what an entry opens, what stands below the rack, how a
 * page is read, how ShelfList loads, and the size and colour of books. In the list tests the test
 * plays the server: it takes a ticket from beginReload() or beginMore(), builds an answer with
 * page() and hands both back through applyReload() or applyMore(). Answering tickets late or out
 * of order shows which answers the list accepts. moreEnded() closes a further page, also when
 * nothing was applied.
 */
#include "pages/shelf/shelf_logic.h"

#include <QJsonArray>
#include <QTest>

using namespace shelf;

// The metatypes let these enums be column types in the test tables. The macro has to stand outside
// every namespace.
Q_DECLARE_METATYPE(shelf::OpenAction::Kind)
Q_DECLARE_METATYPE(shelf::MoreIndicator)

namespace {

QJsonObject entry(qint64 id)
{
    return QJsonObject{{"id", id}, {"title", QStringLiteral("书 %1").arg(id)}};
}

// Builds a server answer with consecutive ids: page(21, 5, false) holds 21 to 25 and says that
// nothing follows.
Page page(qint64 firstId, int count, bool hasMore)
{
    Page p;
    for (int i = 0; i < count; ++i)
        p.items << entry(firstId + i);
    p.hasMore = hasMore;
    return p;
}

// QJsonValue gives the id as a double, hence the cast back; an entry without an id would show up
// as 0.
QList<qint64> ids(const ShelfList &list)
{
    QList<qint64> out;
    for (const QJsonObject &item : list.items())
        out << qint64(item.value("id").toDouble());
    return out;
}

// Both ends are included, so range(1, 25) has 25 ids.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> out;
    for (qint64 i = first; i <= last; ++i)
        out << i;
    return out;
}

const QJsonObject volumeA{{"id", 401}, {"title", "A"}};
const QJsonObject volumeB{{"id", 411}, {"title", "B"}};

} // namespace

class TestShelfLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows fix the precedence: an ebook with a usable entry item comes first, then a series,
    // then the content item. An entry that fits none of them opens nothing.
    void openAction_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<OpenAction::Kind>("kind");
        QTest::addColumn<qint64>("id");
        using K = OpenAction::Kind;
        QTest::newRow("picture book")
            << QJsonObject{{"ref_type", "item"}, {"content_item_id", 301}} << K::Reader << qint64(301);
        // The fraction is cut off, not rounded: 12.9 gives 12, not 13.
        QTest::newRow("item id truncated")
            << QJsonObject{{"content_item_id", 12.9}} << K::Reader << qint64(12);
        // For an ebook the entry item 401 counts, not the content item 999.
        QTest::newRow("ebook, one volume") << QJsonObject{{"reader_mode", "ebook"},
                                                          {"entry_item_id", 401},
                                                          {"content_item_id", 999},
                                                          {"ebook_books", QJsonArray{volumeA}}}
                                           << K::Reader << qint64(401);
        QTest::newRow("ebook, no volumes")
            << QJsonObject{{"reader_mode", "ebook"}, {"entry_item_id", 401}} << K::Reader << qint64(401);
        // Only objects count as volumes. One of the four values is an object, so there is nothing
        // to choose and the reader opens at once.
        QTest::newRow("ebook, one volume among other values")
            << QJsonObject{{"reader_mode", "ebook"},
                           {"entry_item_id", 401},
                           {"ebook_books", QJsonArray{volumeA, 411, "B", QJsonValue()}}}
            << K::Reader << qint64(401);
        // Two objects remain once the 7 is skipped, so the user must choose. The id is 0 because
        // no volume is chosen yet.
        QTest::newRow("ebook, two volumes") << QJsonObject{{"reader_mode", "ebook"},
                                                           {"entry_item_id", 401},
                                                           {"ebook_books", QJsonArray{volumeA, 7, volumeB}}}
                                            << K::Picker << qint64(0);
        // An entry item of 0 counts as none. The ebook rule then does not apply, in spite of the
        // two volumes, and the series is opened.
        QTest::newRow("ebook without an entry item, a series")
            << QJsonObject{{"reader_mode", "ebook"},
                           {"entry_item_id", 0},
                           {"ref_type", "series"},
                           {"content_series_id", 12},
                           {"ebook_books", QJsonArray{volumeA, volumeB}}}
            << K::Series << qint64(12);
        QTest::newRow("series") << QJsonObject{{"ref_type", "series"}, {"content_series_id", 13}} << K::Series
                                << qint64(13);
        // A series does not fall back to its content item.
        QTest::newRow("series without an id, but an item")
            << QJsonObject{{"ref_type", "series"}, {"content_item_id", 301}} << K::Nothing << qint64(0);
        // The text "401" is not converted to a number, so the entry has no usable id.
        QTest::newRow("ebook text id")
            << QJsonObject{{"reader_mode", "ebook"}, {"entry_item_id", "401"}} << K::Nothing << qint64(0);
        QTest::newRow("empty") << QJsonObject{} << K::Nothing << qint64(0);
    }
    void openAction()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(OpenAction::Kind, kind);
        QFETCH(qint64, id);
        // Without the `shelf::` prefix the name would mean this test function, which hides the
        // function under test.
        const OpenAction action = shelf::openAction(entry);
        QCOMPARE(action.kind, kind);
        QCOMPARE(action.id, id);
    }

    void thePickerGetsTheVolumeObjectsAndTheTitle()
    {
        const OpenAction action =
            shelf::openAction(QJsonObject{{"reader_mode", "ebook"},
                                          {"entry_item_id", 401},
                                          {"title", "河边的朋友"},
                                          {"ebook_books", QJsonArray{volumeA, 7, volumeB}}});
        // The volumes keep their order and the 7 between them is left out, so the picker gets
        // objects alone.
        QCOMPARE(action.volumes, (QList<QJsonObject>{volumeA, volumeB}));
        QCOMPARE(action.title, QStringLiteral("河边的朋友"));
        QCOMPARE(shelf::openAction(QJsonObject{{"reader_mode", "ebook"},
                                               {"entry_item_id", 401},
                                               {"ebook_books", QJsonArray{volumeA, volumeB}}})
                     .title,
                 QString());
    }

    // No answer, 0 and -3 all end as "open nothing"; a positive id such as 411 passes through
    // unchanged.
    void aPickerAnswerBelowOneOpensNothing()
    {
        QCOMPARE(chosenItem(std::nullopt), std::nullopt);
        QCOMPARE(chosenItem(0), std::nullopt);
        QCOMPARE(chosenItem(-3), std::nullopt);
        QCOMPARE(chosenItem(411), std::optional<qint64>(411));
    }

    // While more pages exist the ring shows, however few entries are loaded. After that the count
    // decides: 20 entries, one full page, leave a gap, and 21 bring the closing line.
    void moreIndicator_data()
    {
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<MoreIndicator>("shown");
        QTest::newRow("more to come") << true << 20 << MoreIndicator::Ring;
        QTest::newRow("more, few loaded") << true << 3 << MoreIndicator::Ring;
        QTest::newRow("exactly one page") << false << 20 << MoreIndicator::Gap;
        QTest::newRow("past one page") << false << 21 << MoreIndicator::NoMore;
        QTest::newRow("empty") << false << 0 << MoreIndicator::Gap;
    }
    void moreIndicator()
    {
        QFETCH(bool, hasMore);
        QFETCH(int, loaded);
        QFETCH(MoreIndicator, shown);
        QCOMPARE(shelf::moreIndicator(hasMore, loaded), shown);
    }

    // The title goes into the question unescaped, so the label that shows it has to treat it as
    // plain text. A missing title leaves the brackets empty.
    void removalQuestion()
    {
        QCOMPARE(shelf::removalQuestion(QJsonObject{{"title", "Sam & <b>Moon</b>"}}),
                 QStringLiteral("确定从书架移除「Sam & <b>Moon</b>」？"));
        QCOMPARE(shelf::removalQuestion(QJsonObject{}), QStringLiteral("确定从书架移除「」？"));
    }

    void readPage()
    {
        // The "x" between the entries is skipped and does not make the page fail.
        const std::optional<Page> read =
            shelf::readPage(QJsonObject{{"items", QJsonArray{entry(1), "x", entry(2)}}, {"has_more", true}});
        QVERIFY(read);
        QCOMPARE(read->items, (QList<QJsonObject>{entry(1), entry(2)}));
        QVERIFY(read->hasMore);
        // has_more counts only as JSON true; no items is an empty page; items of another kind fail.
        QVERIFY(!shelf::readPage(QJsonObject{{"items", QJsonArray{}}, {"has_more", 1}})->hasMore);
        QVERIFY(shelf::readPage(QJsonObject{})->items.isEmpty());
        QVERIFY(!shelf::readPage(QJsonObject{{"items", "list"}}));
    }

    void pagesAppendUntilTheServerHasNoMore()
    {
        ShelfList list;
        // A new list counts as loading before any request has begun.
        QVERIFY(list.isLoading());
        QVERIFY(!list.beginMore()); // nothing before the first page
        list.applyReload(list.beginReload(), page(1, 20, true));
        QVERIFY(!list.isLoading());

        const auto more = list.beginMore();
        QVERIFY(more);
        // The offset is the number of entries already loaded, here the 20 of the first page.
        QCOMPARE(more->offset, 20);
        QVERIFY(list.isLoadingMore());
        QVERIFY(!list.beginMore()); // one further page at a time
        QVERIFY(list.applyMore(*more, page(21, 5, false)));
        list.moreEnded(*more);
        QCOMPARE(ids(list), range(1, 25));
        QVERIFY(!list.isLoadingMore());
        QVERIFY(!list.beginMore()); // complete
    }

    void aFailedFurtherPageIsAskedForAgain()
    {
        ShelfList list;
        list.applyReload(list.beginReload(), page(1, 20, true));
        const auto first = list.beginMore();
        // The request ends without applyMore(), as after a failure. The list still has 20 entries
        // and still expects more, so the next request repeats offset 20.
        list.moreEnded(*first);
        QVERIFY(list.hasMore());
        const auto again = list.beginMore();
        QVERIFY(again);
        QCOMPARE(again->offset, 20);
    }

    void aFailedFirstLoadEndsTheLoadingWithAnEmptyList()
    {
        ShelfList list;
        // A failure also ends the loading state. No page has said that more exists, so beginMore()
        // still refuses.
        list.reloadFailed(list.beginReload());
        QVERIFY(!list.isLoading());
        QVERIFY(list.items().isEmpty());
        QVERIFY(!list.beginMore());
    }

    // A reload or a removal that changes the list while a further page is on its way: the
    // page is dropped, a new one may start at once, and the old one's end does not touch it.
    void aFurtherPageOfAnOlderListIsDropped_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("reload") << "reload";
        QTest::newRow("removal") << "removal";
    }
    void aFurtherPageOfAnOlderListIsDropped()
    {
        QFETCH(QString, change);
        ShelfList list;
        list.applyReload(list.beginReload(), page(1, 20, true));
        const auto stale = list.beginMore();
        if (change == "reload") {
            QVERIFY(list.applyReload(list.beginReload(), page(1, 20, true)));
        } else {
            // A removal shifts the later entries by one. Once id 5 is gone, offset 20 starts at id
            // 22 and would miss 21; the fresh request therefore asks from 19.
            list.remove(5);
            QCOMPARE(list.items().size(), 19);
        }
        QVERIFY(!list.isLoadingMore());
        const auto fresh = list.beginMore();
        QVERIFY(fresh);
        QCOMPARE(fresh->offset, int(list.items().size()));

        QVERIFY(!list.applyMore(*stale, page(21, 20, true)));
        // Ending the stale request must not clear the state of the fresh one, or another page
        // could start beside it.
        list.moreEnded(*stale);
        QVERIFY(list.isLoadingMore());
        QVERIFY(list.applyMore(*fresh, page(21, 5, false)));
        list.moreEnded(*fresh);
        const QList<qint64> shown = ids(list);
        // The set drops repeated ids, so equal sizes mean that no entry is shown twice.
        QCOMPARE(QSet<qint64>(shown.begin(), shown.end()).size(), shown.size());
        // The reload leaves 20 entries and the removal 19; the five of the fresh page make 25 or
        // 24.
        QCOMPARE(shown.size(), change == "reload" ? 25 : 24);
    }

    void aFurtherPageAnsweredBeforeAPendingReloadStays()
    {
        ShelfList list;
        list.applyReload(list.beginReload(), page(1, 20, true));
        const auto more = list.beginMore();
        // Beginning a reload does not make the further page stale; applying one does. The page
        // still goes in and gives 40 entries, until the reload's answer replaces them with its own
        // 20.
        const int reload = list.beginReload();
        QVERIFY(list.applyMore(*more, page(21, 20, true)));
        list.moreEnded(*more);
        QCOMPARE(list.items().size(), 40);
        QVERIFY(list.applyReload(reload, page(1, 20, true)));
        QCOMPARE(ids(list), range(1, 20));
    }

    void anOlderReloadNeverPaintsOverANewerOne()
    {
        ShelfList list;
        const int older = list.beginReload();
        const int newer = list.beginReload();
        QVERIFY(list.applyReload(newer, page(100, 2, false)));
        QVERIFY(!list.applyReload(older, page(1, 3, false)));
        QCOMPARE(ids(list), (QList<qint64>{100, 101}));

        // Answers in order both apply.
        const int third = list.beginReload();
        const int fourth = list.beginReload();
        // A ticket is refused when a newer one has been applied, not when a newer one has merely
        // begun. So the third answer passes although the fourth request is already out.
        QVERIFY(list.applyReload(third, page(7, 1, false)));
        QVERIFY(list.applyReload(fourth, page(8, 1, false)));
        QCOMPARE(ids(list), QList<qint64>{8});
    }

    void removeTakesEveryEntryWithTheId()
    {
        ShelfList list;
        Page p = page(1, 3, false);
        // The list holds 1, 2, 3, 2, and remove(2) must take both copies. The unknown id 99 then
        // changes nothing.
        p.items << entry(2);
        list.applyReload(list.beginReload(), p);
        list.remove(2);
        QCOMPARE(ids(list), (QList<qint64>{1, 3}));
        list.remove(99);
        QCOMPARE(ids(list), (QList<qint64>{1, 3}));
    }

    // The height is 1.34 times the width in these rows: 132 gives 176.88. The width stays at 132
    // for racks of 860 and 519, and shrinks to about 99.49 at 400.
    void bookSize_data()
    {
        QTest::addColumn<qreal>("rackWidth");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::newRow("860") << 860.0 << 132.0 << 176.88;
        QTest::newRow("519") << 519.0 << 132.0 << 176.88;
        QTest::newRow("400") << 400.0 << 99.4933 << 133.321;
    }
    void bookSize()
    {
        QFETCH(qreal, rackWidth);
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        const QSizeF size = shelf::bookSize(rackWidth);
        // The expected sizes are rounded decimals, so they are compared with a tolerance.
        QVERIFY(qAbs(size.width() - width) < 0.001);
        QVERIFY(qAbs(size.height() - height) < 0.001);
    }

    void fallbackColoursRepeatEveryNine()
    {
        const QList<QRgb> expected{0xFF809975, 0xFF344A69, 0xFFD2BEA0, 0xFF85AEB2, 0xFF8D515D,
                                   0xFFCBB16F, 0xFF94AEC7, 0xFF8E9D83, 0xFFCD9B89};
        // Index 9 has the colour of index 0, and index 17 that of index 8.
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(fallbackColor(i), expected.at(i));
            QCOMPARE(fallbackColor(i + 9), expected.at(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestShelfLogic)
#include "test_shelf_logic.moc"
