/*
 * Exercises the search model and its answer parser with no widgets and no server. JSON text goes
 * through readAnswer to check shapes and defaults, while the model is driven by hand: startLoad or
 * beginMore gives a ticket, and applyLoad, failLoad, applyMore or moreFailed hands the outcome
 * back with it. Because the test picks when a ticket is returned, it can replay late and
 * overlapping replies in a fixed order. The return values tell whether the model took the outcome
 * or dropped it as outdated.
 */
#include "pages/poetry/poetry_search_logic.h"

#include "base/errors.h"

#include <QJsonDocument>
#include <QTest>

using namespace poetry_search;

namespace {

// Text that is not valid JSON gives an empty object here, so a typo in a literal looks like an
// answer without fields instead of failing.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Slugs count from zero, such as "poem-0" and "poem-1". Leaving out the total imitates a reply
// that has none, which the model must fill in itself.
Answer page(const QString &kind, int count, std::optional<qint64> total = std::nullopt)
{
    Answer answer;
    for (int i = 0; i < count; ++i)
        answer.items.append(QJsonObject{{"kind", kind}, {"slug", QStringLiteral("%1-%2").arg(kind).arg(i)}});
    answer.total = total;
    return answer;
}

} // namespace

class TestPoetrySearchLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAnswers()
    {
        // Fractions are cut off, not rounded: 12.9 reads as 12 where rounding would give 13, and
        // 2.5 reads as 2.
        const Answer full = readAnswer(
            parse(R"({"items":[{"kind":"poem"}],"total":12.9,"totals":{"poem":12,"author":2.5}})"));
        QCOMPARE(full.items.size(), 1);
        QCOMPARE(full.total, std::optional<qint64>(12));
        QCOMPARE(full.totals.value("author"), 2);

        // An explicit null counts as an absent field, unlike a value of the wrong type, which is
        // rejected below.
        const Answer bare = readAnswer(parse(R"({"items":null,"total":null,"totals":null})"));
        QVERIFY(bare.items.isEmpty());
        QVERIFY(!bare.total);
        QVERIFY(bare.totals.isEmpty());
    }

    void rejectsShapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("items not a list") << QByteArray(R"({"items":{"a":1}})");
        // The first entry is valid, so the parser has to look past it to reject the list.
        QTest::newRow("an entry not an object") << QByteArray(R"({"items":[{"kind":"poem"},"x"]})");
        QTest::newRow("total not a number") << QByteArray(R"({"items":[],"total":"12"})");
        QTest::newRow("totals not an object") << QByteArray(R"({"items":[],"totals":[1]})");
        QTest::newRow("a totals value not a number") << QByteArray(R"({"items":[],"totals":{"poem":"3"}})");
    }
    void rejectsShapes()
    {
        QFETCH(QByteArray, answer);
        bool failed = false;
        try {
            // Only AppError counts as a rejection; an exception of another type would not be
            // caught here.
            readAnswer(QJsonDocument::fromJson(answer).object());
        } catch (const AppError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void totalsDefaultToWhatArrived()
    {
        Model model(QStringLiteral("月"));
        QVERIFY(model.switchType(poem));
        QVERIFY(model.applyLoad(model.startLoad(), page(poem, 20)));
        QCOMPARE(model.total(), 20); // no total on the first page: the items received
        QVERIFY(!model.hasMore());

        QVERIFY(model.applyLoad(model.startLoad(), page(poem, 20, 45)));
        QList<int> offsets;
        // With 20 of 45 loaded, the two further pages bring 20 and then 5 items, so they are asked
        // for at offsets 20 and 40. The first of them has no total, which must not reset 45 to the
        // 40 items received.
        for (const auto &[count, total] :
             {std::pair{20, std::optional<qint64>()}, std::pair{5, std::optional<qint64>(45)}}) {
            const auto ticket = model.beginMore();
            QVERIFY(ticket);
            QVERIFY(!model.beginMore()); // a second press while the page is on its way
            offsets << ticket->offset;
            QVERIFY(model.applyMore(*ticket, page(poem, count, total)));
            QCOMPARE(model.total(), 45); // a page without a total keeps it
        }
        QCOMPARE(offsets, (QList<int>{20, 40}));
        QVERIFY(!model.hasMore());
        QVERIFY(!model.beginMore());
    }

    void anOlderSearchChangesNothing()
    {
        Model model(QStringLiteral("月"));
        const Model::Ticket first = model.startLoad();
        QVERIFY(model.switchType(author));
        const Model::Ticket second = model.startLoad();
        QCOMPARE(second.type, author);
        QVERIFY(model.applyLoad(second, page(author, 2, 2)));
        // The newer answer is already in when the older ticket comes back, so neither its 7 items
        // nor its failure may touch the 2 results.
        QVERIFY(!model.applyLoad(first, page(all, 7, 7)));
        QVERIFY(!model.failLoad(first, QStringLiteral("旧的失败")));
        QCOMPARE(model.results().size(), 2);
        QCOMPARE(model.body(), Model::Body::Results);
    }

    void aPageAskedBeforeASwitchLandsNowhere()
    {
        Model model(QStringLiteral("月"));
        model.switchType(poem);
        model.applyLoad(model.startLoad(), page(poem, 20, 45));
        const auto more = model.beginMore();
        QVERIFY(more);
        // The ticket for the next page is still open here. Starting a load for the new kind ends
        // that wait, so the late page is refused and its failure is too.
        QVERIFY(model.switchType(tag));
        const Model::Ticket load = model.startLoad();
        QVERIFY(!model.isLoadingMore());
        QVERIFY(!model.beginMore()); // nothing further while the search runs
        QVERIFY(model.applyLoad(load, page(tag, 1, 1)));
        QVERIFY(!model.applyMore(*more, page(poem, 20, 45)));
        QVERIFY(!model.moreFailed(*more));
        QCOMPARE(model.results().size(), 1);
        QCOMPARE(model.total(), 1);
    }

    void optionIsKeptAcrossKinds()
    {
        Model model(QStringLiteral("静夜思"));
        model.setExactTitleFirst(true);
        QVERIFY(model.offersExactTitleFirst());
        model.switchType(author);
        QVERIFY(!model.offersExactTitleFirst());
        // The option is merely hidden for authors: the ticket still carries it, so going back to
        // poems finds it set.
        QVERIFY(model.startLoad().exactTitleFirst);
        QVERIFY(!model.switchType(author));
    }

    void moreOfKindsInTheAllView()
    {
        Model model(QStringLiteral("月"));
        Answer answer = page(poem, 3);
        // The loop variable hides the kind constant of the same name inside the body only; the
        // range expression and the totals below still use the constant.
        for (const QJsonValue &author : page(author, 2).items)
            answer.items.append(author);
        // Poems have 3 of 12 loaded and so offer more; authors have 2 of 2 and offer nothing.
        answer.totals = {{poem, 12}, {author, 2}};
        model.applyLoad(model.startLoad(), answer);
        QCOMPARE(model.loadedFor(poem), 3);
        const QList<Model::MoreOfKind> more = model.moreOfKinds();
        QCOMPARE(more.size(), 1);
        QCOMPARE(more.at(0).kind, poem);
        QCOMPARE(more.at(0).text, QStringLiteral("显示更多诗词（共 12 项）"));
        QVERIFY(!model.beginMore()); // the all-kinds view pages by switching kind
    }

    void bodyAndTexts()
    {
        Model model(QStringLiteral("月"));
        // A model that has not started a search reports Loading, so it is not mistaken for one
        // that found nothing.
        QCOMPARE(model.body(), Model::Body::Loading);
        const Model::Ticket ticket = model.startLoad();
        model.applyLoad(ticket, page(poem, 1));
        QCOMPARE(model.body(), Model::Body::Results);
        const Model::Ticket failing = model.startLoad();
        model.failLoad(failing, QStringLiteral("服务器开小差了"));
        QCOMPARE(model.body(), Model::Body::Failed); // the earlier results are kept, not shown
        QCOMPARE(model.results().size(), 1);
        QCOMPARE(failedText(model.error()), QStringLiteral("检索失败：服务器开小差了"));
        model.applyLoad(model.startLoad(), page(poem, 0));
        QCOMPARE(model.body(), Model::Body::NotFound);
        QCOMPARE(notFoundText(QStringLiteral("月")), QStringLiteral("没有找到“月”相关内容"));
        QCOMPARE(countLine(7), QStringLiteral("搜索结果 · 共 7 项"));
        // A kind outside the known set falls back to the look of a poem, and so to its label.
        QCOMPARE(labelOf(lookOf(QStringLiteral("dynasty"))), QStringLiteral("诗词"));
        QCOMPARE(labelOf(lookOf(author)), QStringLiteral("诗人"));
    }
};

// The model needs no window system, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestPoetrySearchLogic)
#include "test_poetry_search_logic.moc"
