/*
 * Drives a paged list from its first page to its end and checks which rows, end line or empty
 * state it shows. A test applies the first page by hand under the number that startLoad() gave,
 * places the built widget in a scroll area and calls loadMore() for further pages. The source
 * lambda answers for the offset in its ticket, and a second lambda turns that answer into a page.
 * Widgets are looked up by object name, which the helpers below rely on.
 */
#include "widgets/paged_list.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"
#include "widgets/lazy_rows.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace {

// Each entry is named after its own index, so a row's text also tells its position: entries(2, 2)
// gives "2" and "3". A count of 0 gives an empty array.
QJsonArray entries(int from, int count)
{
    QJsonArray items;
    for (int i = from; i < from + count; ++i)
        items.append(QJsonObject{{"name", QString::number(i)}});
    return items;
}

// Texts come in the order of the child widgets, not by their place on screen. isHidden() is used
// because, unlike isVisible(), it does not depend on whether the parents are shown.
QStringList rowTexts(const QWidget *list)
{
    QStringList texts;
    for (const QLabel *label : list->findChildren<QLabel *>(QStringLiteral("row")))
        if (!label->isHidden())
            texts << label->text();
    return texts;
}

// The list's widget in a shown scroll area, as a page holds it: rows are made for what it shows.
std::unique_ptr<QScrollArea> hosted(QWidget *list)
{
    // The scroll area takes ownership of the list's widget. In the tests it is declared after the
    // PagedList and so is destroyed first, taking the widget with it while the list object still
    // exists.
    auto area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(true);
    area->setWidget(list);
    area->resize(400, 300);
    area->show();
    return area;
}

int shown(const QWidget *list, const QString &name)
{
    int count = 0;
    for (const QWidget *widget : list->findChildren<QWidget *>(name))
        count += widget->isHidden() ? 0 : 1;
    return count;
}

} // namespace

class TestPagedList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    // Pages of 2 until a short page: each page's rows go below the shown ones, asked for from
    // the entries loaded, and only a complete list ends with the end line.
    void pagesUntilAShortPageThenShowsTheEndLine()
    {
        QObject owner;
        PagedList list([](const QJsonObject &entry) { return row(entry); }, paged_list::EndRule::ShortPage, 2,
                       &owner);
        list.setEndLine([] { return new QLabel(QStringLiteral("end")); });
        // The end label is built without an object name, yet the test finds it as "endLine", so
        // the name set here has to reach the widget.
        list.setEndLineName(QStringLiteral("endLine"));
        list.setEmpty([] { return named(QStringLiteral("empty")); });
        QList<int> offsets;
        list.setSource(
            [&offsets](const PagedListLogic::Ticket &next) -> QCoro::Task<QJsonObject> {
                offsets << next.offset;
                // Offset 2 gets a full page of two entries, offset 4 only one, which is shorter
                // than the page size and so marks the end.
                co_return QJsonObject{{"items", entries(next.offset, next.offset < 4 ? 2 : 1)}};
            },
            [](const QJsonObject &answer) { return PagedList::Page{answer.value("items").toArray()}; });

        // The number identifies this load; applyFirstPage() takes it back along with the page and
        // returns whether the page was accepted.
        const int load = list.pager().startLoad();
        QVERIFY(list.applyFirstPage(load, PagedList::Page{entries(0, 2)}));
        const auto area = hosted(list.build());
        QWidget *widget = area->widget();
        QVERIFY(testenv::settleLayouts());
        QCOMPARE(rowTexts(widget), (QStringList{"0", "1"}));
        QCOMPARE(shown(widget, "endLine"), 0);

        // Three calls but only two requests: the first loads "2" and "3", the second loads "4" and
        // completes the list, and the third must not ask the source again. That is why offsets
        // holds just 2 and 4.
        for (int i = 0; i < 3; ++i)
            testenv::waitTask(list.loadMore());
        QCOMPARE(offsets, (QList<int>{2, 4}));
        QVERIFY(testenv::settleLayouts());
        QCOMPARE(rowTexts(widget), (QStringList{"0", "1", "2", "3", "4"}));
        QTRY_COMPARE(shown(widget, "endLine"), 1);
        QCOMPARE(shown(widget, "empty"), 0);
    }

    // 5,000 entries: rows only for what the scroll area shows, the first row's kept as a
    // further page comes, and the last one made once scrolled to, below the others.
    void fiveThousandEntriesMakeRowsOnlyInSight()
    {
        QObject owner;
        PagedList list([](const QJsonObject &entry) { return row(entry); }, paged_list::EndRule::ShortPage,
                       2500, &owner);
        list.setEndLine([] { return named(QStringLiteral("endLine")); });
        list.setEndLineName(QStringLiteral("endLine"));
        list.setSource(
            [](const PagedListLogic::Ticket &next) -> QCoro::Task<QJsonObject> {
                // The total of 5,000 is an exact multiple of 2,500, so the last page with entries
                // is a full one. Only the empty answer at offset 5,000 tells the list that it has
                // ended.
                co_return QJsonObject{{"items", entries(next.offset, next.offset < 5000 ? 2500 : 0)}};
            },
            [](const QJsonObject &answer) { return PagedList::Page{answer.value("items").toArray()}; });
        const int load = list.pager().startLoad();
        QVERIFY(list.applyFirstPage(load, PagedList::Page{entries(0, 2500)}));
        const auto area = hosted(list.build());
        QWidget *widget = area->widget();
        QVERIFY(testenv::settleLayouts());
        const QStringList first = rowTexts(widget);
        // A loose upper bound: how many rows fit in the 300-pixel-high area depends on the font,
        // but it is far below the 2,500 entries loaded.
        QVERIFY(!first.isEmpty() && first.size() < 100);
        QCOMPARE(first.constFirst(), QStringLiteral("0"));
        // Kept to compare after the next page: the same pointer means that appending did not
        // rebuild the rows already there.
        QWidget *firstRow = list.rows()->widgetAt(0);
        QVERIFY(firstRow);

        testenv::waitTask(list.loadMore());
        QCOMPARE(list.entries().size(), 5000);
        // count() covers every entry, including those whose row widget has not been made.
        QCOMPARE(list.rows()->count(), 5000);
        QCOMPARE(list.rows()->widgetAt(0), firstRow);
        // Fetches the empty page. Without this extra load the list could not know that it is
        // complete, and the end line would not appear.
        testenv::waitTask(list.loadMore());
        QVERIFY(testenv::settleLayouts());
        QTRY_COMPARE(shown(widget, "endLine"), 1);

        list.rows()->scrollTo(4999);
        // The widget for the last row may be made only after the scroll has taken effect, hence
        // the wait before its text and place are read.
        QTRY_VERIFY(list.rows()->widgetAt(4999));
        QVERIFY(testenv::settleLayouts());
        const auto *last = qobject_cast<QLabel *>(list.rows()->widgetAt(4999));
        QCOMPARE(last->text(), QStringLiteral("4999"));
        QVERIFY(rowTexts(widget).size() < 100);
        // The row's own coordinates are relative to its parent, so its corner is mapped to the
        // viewport first. The whole row must then lie in view, not just part of it.
        const QRect inView(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(area->viewport()->rect().contains(inView));
        QVERIFY(last->y() > 0);
    }

    void anEmptyListShowsTheEmptyState()
    {
        QObject owner;
        PagedList list([](const QJsonObject &entry) { return row(entry); }, paged_list::EndRule::HasMoreFlag,
                       2, &owner);
        list.setEndLine([] { return new QLabel(QStringLiteral("end")); });
        list.setEndLineName(QStringLiteral("endLine"));
        list.setEmpty([] { return named(QStringLiteral("empty")); });
        const int load = list.pager().startLoad();
        // A default-made page has no entries and is enough to finish the list under the
        // HasMoreFlag rule. No source is set, since nothing more is asked for.
        QVERIFY(list.applyFirstPage(load, PagedList::Page{}));
        const auto area = hosted(list.build());
        QVERIFY(list.pager().isDone());
        // Empty state and end line exclude each other: a finished list without entries shows only
        // the former.
        QCOMPARE(shown(area->widget(), "empty"), 1);
        QCOMPARE(shown(area->widget(), "endLine"), 0);
    }

private:
    static QWidget *row(const QJsonObject &entry)
    {
        auto *label = new QLabel(entry.value("name").toString());
        label->setObjectName(QStringLiteral("row"));
        return label;
    }
    // The text doubles as the object name, so shown() can find the widget by the same string.
    static QWidget *named(const QString &name)
    {
        auto *widget = new QLabel(name);
        widget->setObjectName(name);
        return widget;
    }
};

QTEST_MAIN(TestPagedList)
#include "test_paged_list.moc"
