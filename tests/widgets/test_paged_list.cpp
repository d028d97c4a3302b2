#include "widgets/paged_list.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"

#include <QLabel>
#include <QTest>

namespace {

QJsonArray entries(int from, int count)
{
    QJsonArray items;
    for (int i = from; i < from + count; ++i)
        items.append(QJsonObject{{"name", QString::number(i)}});
    return items;
}

QStringList rowTexts(const QWidget *list)
{
    QStringList texts;
    for (const QLabel *label : list->findChildren<QLabel *>(QStringLiteral("row")))
        if (!label->isHidden())
            texts << label->text();
    return texts;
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
        list.setEndLineName(QStringLiteral("endLine"));
        list.setEmpty([] { return named(QStringLiteral("empty")); });
        QList<int> offsets;
        list.setSource(
            [&offsets](const PagedListLogic::Ticket &next) -> QCoro::Task<QJsonObject> {
                offsets << next.offset;
                co_return QJsonObject{{"items", entries(next.offset, next.offset < 4 ? 2 : 1)}};
            },
            [](const QJsonObject &answer) { return PagedList::Page{answer.value("items").toArray()}; });

        const int load = list.pager().startLoad();
        QVERIFY(list.applyFirstPage(load, PagedList::Page{entries(0, 2)}));
        std::unique_ptr<QWidget> widget(list.build());
        QCOMPARE(rowTexts(widget.get()), (QStringList{"0", "1"}));
        QCOMPARE(shown(widget.get(), "endLine"), 0);

        for (int i = 0; i < 3; ++i)
            testenv::waitTask(list.loadMore());
        QCOMPARE(offsets, (QList<int>{2, 4}));
        QCOMPARE(rowTexts(widget.get()), (QStringList{"0", "1", "2", "3", "4"}));
        QCOMPARE(shown(widget.get(), "endLine"), 1);
        QCOMPARE(shown(widget.get(), "empty"), 0);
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
        QVERIFY(list.applyFirstPage(load, PagedList::Page{}));
        std::unique_ptr<QWidget> widget(list.build());
        QVERIFY(list.pager().isDone());
        QCOMPARE(shown(widget.get(), "empty"), 1);
        QCOMPARE(shown(widget.get(), "endLine"), 0);
    }

private:
    static QWidget *row(const QJsonObject &entry)
    {
        auto *label = new QLabel(entry.value("name").toString());
        label->setObjectName(QStringLiteral("row"));
        return label;
    }
    static QWidget *named(const QString &name)
    {
        auto *widget = new QLabel(name);
        widget->setObjectName(name);
        return widget;
    }
};

QTEST_MAIN(TestPagedList)
#include "test_paged_list.moc"
