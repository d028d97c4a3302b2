/*
 * Drives the real wordbook page in a window against a test server. Each test registers replies by
 * method and path, calls show() to build the page and wait for its list, then finds child widgets
 * by object name and checks their text, place or reaction to clicks. A reply has to be registered
 * before the action that asks for it; registering the same method and path again changes what the
 * next request gets. The window, the server fixture and the list of opened ids are renewed for
 * each test, and waiting macros are used where a result depends on the network or on layout.
 */
#include "pages/vocabulary/wordbook_page.h"

#include "pages/vocabulary/wordbook_catalog_logic.h"
#include "pages/vocabulary/wordbook_catalog_view.h"
#include "pages/vocabulary/wordbook_list_logic.h"
#include "pages/vocabulary/wordbook_widgets.h"
#include "services/api_test_support.h"
#include "support/environment.h"
#include "widgets/snack_bar.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace apitest;

namespace {

// One path for two uses: GET reads the list and POST creates a wordbook, so replies and request
// counts are kept apart by method.
const QString kList = QStringLiteral("/api/v1/study/wordbooks");
const QString kCatalog = QStringLiteral("/api/v1/study/wordbook-catalog");
const QString kCategories = QStringLiteral("/api/v1/study/wordbook-catalog/categories");

// The total is taken from the array, so the reply describes a complete list with nothing left to
// fetch.
QByteArray listData(const QJsonArray &books)
{
    return compact(QJsonObject{{"items", books}, {"total", books.size()}});
}

// The fixed fields are inserted after the extra ones, so an id, name or pin in "more" would be
// overwritten by the arguments.
QJsonObject book(qint64 id, const QString &name, bool pinned = false, const QJsonObject &more = {})
{
    QJsonObject b = more;
    b.insert("id", id);
    b.insert("name", name);
    b.insert("is_pinned", pinned);
    return b;
}

// Reads the id the page stored on the card as a dynamic property. A widget without it gives 0,
// which no wordbook here uses.
qint64 cardId(QWidget *card)
{
    return card->property("wordbookId").toLongLong();
}

} // namespace

class TestWordbookPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Runs before each test and before each row of a table. The window is made but not shown, so a
    // test can still choose its width before calling show().
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        m_opened.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 800);
    }

    void cleanup()
    {
        // The page is a child of the window and goes with it, so it is gone before the server it
        // talks to is taken down.
        m_window.reset();
        m_fx.tearDown();
    }

    // With no wordbooks the page shows its empty state and zero in both counts, and it makes no
    // cards.
    void emptyList()
    {
        m_fx.server->on("GET", kList, Reply::data(listData({})));
        WordbookPage *page = show();
        QCOMPARE(label(page, "bookCount")->text(), QStringLiteral("共 0 本"));
        QCOMPARE(label(page, "reviewCount")->text(), QStringLiteral("0"));
        QVERIFY(page->findChild<QWidget *>("emptyState")->isVisible());
        QVERIFY(page->cards().isEmpty());
    }

    // Covers the order of the cards and how each text is chosen. Eight books are used so that the
    // colours come round again within the list.
    void cardsPinnedFirstWithTheirTexts()
    {
        QJsonArray books;
        books << book(1, "Oxford Reading Tree Level", false,
                      {{"word_count", 8}, {"mastered", 3}, {"to_review", 2}, {"source_type", "book"}})
              << book(2, "雅思", false, {{"word_count", 8}, {"to_review", 2}, {"description", "考试用"}})
              << book(3, "空", false);
        for (int id = 4; id <= 7; ++id)
            books << book(id, QStringLiteral("词本 %1").arg(id));
        books << book(8, "置顶", true, {{"to_review", 5}});
        m_fx.server->on("GET", kList, Reply::data(listData(books)));
        WordbookPage *page = show();

        QList<qint64> order;
        for (QWidget *card : page->cards())
            order << cardId(card);
        // The pinned book moves to the front although it was sent last; the others keep the
        // server's order.
        QCOMPARE(order, (QList<qint64>{8, 1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(label(page, "bookCount")->text(), QStringLiteral("共 8 本"));
        // The sum over all books: 2 + 2 + 5, with books that send no count adding nothing.
        QCOMPARE(label(page, "reviewCount")->text(), QStringLiteral("9"));

        // Book 1 stands at position 1, since the pinned book took position 0.
        QWidget *oxford = page->cards().at(1);
        QCOMPARE(oxford->findChild<ClampedLabel *>("name")->text(),
                 QStringLiteral("Oxford Reading Tree Level"));
        // This book has no description of its own, so the page supplies one for its source type.
        // Book 2 below shows the text it was sent.
        QCOMPARE(oxford->findChild<ClampedLabel *>("description")->text(),
                 QStringLiteral("阅读绘本时收藏的重点单词"));
        // 3 of 8 is 37.5, rounded up to 38. The book also has 2 words to review, so progress takes
        // precedence; the next book has nothing mastered and shows its reviews.
        QCOMPARE(oxford->findChild<QLabel *>("status")->text(), QStringLiteral(" 个单词 · 已学习 38%"));
        auto *cover = oxford->findChild<DrawnCover *>("cover");
        // The cover takes the first two words of the name, one to a line, and drops the rest.
        QCOMPARE(cover->title(), QStringLiteral("Oxford\nReading"));
        QCOMPARE(cover->label(), QStringLiteral("PICTUREBOOK"));
        QCOMPARE(cover->startColor(), QColor::fromRgba(0xFFDD6954)); // position 1
        QCOMPARE(page->cards().at(2)->findChild<QLabel *>("status")->text(),
                 QStringLiteral(" 个单词 · 今日复习 2 个"));
        QCOMPARE(page->cards().at(2)->findChild<ClampedLabel *>("description")->text(),
                 QStringLiteral("考试用"));
        // Without a word count the status says that there are no words yet, whatever else could be
        // shown.
        QCOMPARE(page->cards().at(3)->findChild<QLabel *>("status")->text(),
                 QStringLiteral(" 个单词 · 还没有单词"));
        // The seventh card takes the first colours again.
        QCOMPARE(page->cards().at(6)->findChild<DrawnCover *>("cover")->startColor(),
                 QColor::fromRgba(0xFF776BEA));
    }

    void columnsAndReviewCardFollowTheWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("reviewCard");
        QTest::addColumn<bool>("twoColumns");
        // Wider than 600: 40 px of padding at each side.
        QTest::newRow("content 600") << 680 << true << false;
        // One pixel decides: 681 less 80 of padding is 601, and two columns need more than 600.
        // The row above lands on exactly 600 and keeps one.
        QTest::newRow("content 601") << 681 << true << true;
        // At 600 or less the padding is 16 px a side, which leaves 528 here, and the review card
        // is hidden.
        QTest::newRow("narrow window") << 560 << false << false;
    }

    // The size is set before the page is built, so the first layout already has the width under
    // test.
    void columnsAndReviewCardFollowTheWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, reviewCard);
        QFETCH(bool, twoColumns);
        m_fx.server->on("GET", kList, Reply::data(listData({book(1, "a"), book(2, "b")})));
        m_window->resize(windowWidth, 700);
        WordbookPage *page = show();
        // The width settles some time after the window is shown, so it is waited for; reading the
        // columns earlier could catch a passing layout.
        QTRY_COMPARE(page->findChild<QWidget *>("listContent")->width(),
                     windowWidth > 600 ? windowWidth - 80 : windowWidth - 32);
        QCOMPARE(page->findChild<QWidget *>("reviewCard")->isVisible(), reviewCard);
        QTRY_VERIFY(page->cards().at(0)->isVisible());
        // Two cards at the same height share a row, which shows the columns without asking the
        // page for their number.
        const bool sideBySide = page->cards().at(0)->y() == page->cards().at(1)->y();
        QCOMPARE(sideBySide, twoColumns);
    }

    void pinAndOpen()
    {
        m_fx.server->on("GET", kList, Reply::data(listData({book(1, "a"), book(2, "b")})));
        WordbookPage *page = show();
        // Both replies are in place before the click, so a reload that follows the pin finds book
        // 2 already pinned.
        m_fx.server->on("PUT", "/api/v1/study/wordbooks/2/pin", Reply::data(R"({"id":2})"));
        m_fx.server->on("GET", kList, Reply::data(listData({book(1, "a"), book(2, "b", true)})));
        QTest::mouseClick(page->cards().at(1)->findChild<QPushButton *>("pinButton"), Qt::LeftButton);
        QTRY_COMPARE(cardId(page->cards().at(0)), 2);
        QVERIFY(m_opened.isEmpty()); // the pin does not open the wordbook

        // The cards have changed places, so position 1 is now book 1. The click goes straight to
        // the card widget and does not test what lies on top of it.
        QTest::mouseClick(page->cards().at(1), Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(m_opened, (QList<qint64>{1}));
        // Neither book has words to review, so the button answers with a message.
        page->findChild<QPushButton *>("startReviewButton")->click();
        QCOMPARE(SnackBar::current(page)->text(), QStringLiteral("今天没有需要复习的单词"));
    }

    // Of 5,000 wordbooks only the cards near the view are made; scrolled to the end, the last
    // wordbook's card shows, and a click at its cover on the window opens it.
    void manyWordbooksMakeOnlyTheCardsInSight()
    {
        QJsonArray books;
        for (int id = 1; id <= 5000; ++id)
            books << book(id, QStringLiteral("词本 %1").arg(id));
        m_fx.server->on("GET", kList, Reply::data(listData(books)));
        WordbookPage *page = show();
        QTRY_COMPARE(label(page, "bookCount")->text(), QStringLiteral("共 5000 本"));
        QTRY_VERIFY(!page->cards().isEmpty());
        // A loose upper bound: the number made depends on the window's height, but it must not
        // grow with the 5,000 books.
        QVERIFY(page->cards().size() <= 40);
        QCOMPARE(cardId(page->cards().at(0)), 1);

        QScrollBar *bar = page->findChild<QScrollArea *>("listScroll")->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2500 * 128); // laid out: two columns of cards at least 128 tall
        // Jumps to the end in one step, so cards for the last rows have to be made without passing
        // through those between.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(cardId(page->cards().last()), 5000);
        QVERIFY(page->cards().size() <= 40);
        // Asked for again after scrolling, since the cards made at the top need not be the ones in
        // use now.
        QWidget *last = page->cards().last();
        QTRY_VERIFY(last->isVisible());
        // Sent to the window and not to the card, so Qt itself finds the widget at that point. A
        // card that is placed wrongly or covered would fail here.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          last->mapTo(m_window.get(), QPoint(60, 40)));
        QCOMPARE(m_opened, (QList<qint64>{5000}));
    }

    // Walks through the dialog for a new wordbook: focus, refused blanks, the request sent, and a
    // refusal by the server.
    void createDialog()
    {
        m_fx.server->on("GET", kList, Reply::data(listData({})));
        WordbookPage *page = show();
        page->openCreateDialog();
        QWidget *form = nullptr;
        // The form is looked up from the window, not from the page. The lookup sits inside the
        // waiting macro because it is repeated until the form exists and is visible.
        QTRY_VERIFY((form = m_window->findChild<QWidget *>("createBookForm")) && form->isVisible());
        auto *field = form->findChild<QLineEdit *>("nameField");
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->placeholderText(), QStringLiteral("输入单词本名称"));

        // Blanks only: the dialog stays, nothing is sent. Enter submits nothing either.
        QTest::keyClicks(field, "   ");
        form->findChild<QPushButton *>("createButton")->click();
        QTest::keyClick(field, Qt::Key_Return);
        // Lets queued events run, so a dialog that was about to close would have done so before
        // the check.
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());

        m_fx.server->on("POST", kList, Reply::error(400, "名称已存在"));
        field->setText(" 雅思 ");
        form->findChild<QPushButton *>("createButton")->click();
        // The count covers the whole test, so a single request also means that the blank attempts
        // sent none.
        QTRY_COMPARE(m_fx.server->requestsTo("POST", kList).size(), 1);
        // The blanks around the typed name are cut off before sending, and a wordbook made by hand
        // is marked as "manual".
        QCOMPARE(parsedBody(m_fx.server->requestsTo("POST", kList).first()),
                 QJsonValue(QJsonObject{{"name", "雅思"}, {"source_type", "manual"}}));
        QTRY_VERIFY(SnackBar::current(page));
        QCOMPARE(SnackBar::current(page)->text(), QStringLiteral("名称已存在"));
        // The dialog closes even when the server refuses the name; the reason appears on the page,
        // in the server's own words.
        QTRY_VERIFY(!m_window->findChild<QWidget *>("createBookForm"));
    }

    // The plate cuts any name within the lines below its label, at each size it is drawn.
    void coverTitleStaysClearOfItsLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("cut");
        // The awkward names have no space to break at, or are still too long after one. They go to
        // the cover directly, without coverTitle() shortening them first.
        const QString longWord = QString(300, QLatin1Char('w'));
        QString emoji;
        for (int i = 0; i < 60; ++i)
            emoji += QStringLiteral("📚");
        const QString cjk = QString(120, QChar(0x8bcd));
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog again and again");
        for (const QSize size : {QSize(72, 96), QSize(84, 112), QSize(96, 128)}) {
            // The width becomes part of the row's name, so the same case at three sizes can be
            // told apart in a failure.
            const QByteArray at = QByteArray::number(size.width());
            QTest::newRow("one long word " + at) << longWord << size << true;
            QTest::newRow("CJK " + at) << cjk << size << true;
            QTest::newRow("emoji " + at) << emoji << size << true;
            // This one goes through coverTitle() first, as its long sentence is reduced to a few
            // words that fit. Hence no cut is expected.
            QTest::newRow("many words " + at) << wordbooklist::coverTitle(words) << size << false;
            QTest::newRow("two long words " + at) << longWord + QLatin1Char(' ') + longWord << size << true;
        }
    }

    void coverTitleStaysClearOfItsLabel()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, cut);
        // The cover is not shown; plate() works out the positions from the widget's size, so the
        // size has to be set before it is called.
        DrawnCover cover(Qt::red, Qt::blue, QStringLiteral("FAVORITES"), name);
        cover.setFixedSize(size);
        const DrawnCover::Plate plate = cover.plate();
        // Comparing with a prefix of the same length accepts a shortened label but not a different
        // one.
        QCOMPARE(plate.label, QStringLiteral("FAVORITES").left(plate.label.size())); // maybe cut, never moved
        QVERIFY(!plate.titleLines.isEmpty());
        QVERIFY2(plate.titleBox.top() >= plate.labelBox.bottom(), "the title runs over the label");
        QVERIFY(QRectF(cover.rect()).contains(plate.titleBox));
        // Has to be the font the cover draws its title with, or the widths below mean nothing. The
        // size is 15% of the width but at least 11: a width of 72 gives 10.8 and so 11, and 96
        // gives 14.4.
        const QFontMetricsF metrics(
            theme::serif(std::max(11.0, size.width() * 0.15), QColor(Qt::white)).font);
        // Half a pixel is allowed for rounding in the text measurement.
        for (const QString &line : plate.titleLines)
            QVERIFY2(metrics.horizontalAdvance(line) <= plate.titleBox.width() + 0.5, qPrintable(line));
        // A cut title ends in an ellipsis, and one that fits must not have it.
        QCOMPARE(plate.titleLines.last().endsWith(QChar(0x2026)), cut);
    }

    // Follows a book from the catalogue into the list, then back and forth between the two views,
    // and ends with an import the server refuses.
    void catalogueAddsABook()
    {
        m_fx.server->on("GET", kList, Reply::data(listData({})));
        m_fx.server->on(
            "GET", kCategories,
            Reply::data(compact(QJsonObject{
                {"items", QJsonArray{QJsonObject{
                              {"series_id", 12},
                              {"name", "分级阅读"},
                              {"levels", QJsonArray{QJsonObject{{"level_id", 121}, {"name", "L1"}}}}}}}})));
        const QJsonArray entries{QJsonObject{{"content_item_id", 301},
                                             {"title", "The Little Red Hen"},
                                             {"series_name", "分级阅读"},
                                             {"level_name", "L1"},
                                             {"word_count", 12}},
                                 QJsonObject{{"content_item_id", 302}, {"title", "A Day at the Sea"}}};
        m_fx.server->on("GET", kCatalog, Reply::data(compact(QJsonObject{{"items", entries}, {"total", 2}})));
        // Wide enough for three columns of catalogue cards, which is checked below.
        m_window->resize(1240, 800);
        WordbookPage *page = show();
        page->findChild<QPushButton *>("importButton")->click();
        QVERIFY(page->showsCatalog());
        auto *view = page->findChild<WordbookCatalogView *>();
        QTRY_COMPARE(view->cards().size(), 2);
        QCOMPARE(view->columns(), 3);
        QVERIFY(page->findChild<QScrollArea *>("categoryRow")->isVisible());
        // Levels belong to a series, so their row stays hidden while none is chosen, even though
        // the categories were sent with one.
        QVERIFY(!page->findChild<QScrollArea *>("levelRow")->isVisible());

        // Both replies must be ready before the click: the POST adds the book, and the list
        // fetched afterwards has to contain it.
        m_fx.server->on("POST", kList, Reply::data(R"({"id":90})"));
        m_fx.server->on(
            "GET", kList,
            Reply::data(listData({book(90, "The Little Red Hen", false, {{"source_type", "book"}})})));
        view->cards().at(0)->findChild<QPushButton *>("addButton")->click();
        // The cards are asked for again on each try, because adding a book may replace the card.
        // The second book keeps its button, so the badge went to the right one.
        QTRY_VERIFY(view->cards().at(0)->findChild<QLabel *>("addedBadge"));
        QVERIFY(view->cards().at(1)->findChild<QPushButton *>("addButton"));
        QCOMPARE(SnackBar::current(page)->text(), QStringLiteral("已添加"));
        // The list behind the catalogue takes in the new book while the catalogue is still
        // showing.
        QTRY_COMPARE(page->list()->books().size(), 1);

        // Back to the list: nothing is reloaded, the new wordbook is there.
        const int requests = m_fx.server->requestCount();
        page->findChild<QPushButton *>("backLink")->click();
        QVERIFY(!page->showsCatalog());
        QCOMPARE(page->cards().size(), 1);
        // Opening the catalogue a second time is part of the same check: the count must hold after
        // both changes of view.
        page->openCatalog();
        QCOMPARE(m_fx.server->requestCount(), requests);

        // The failure text is a fixed prefix followed by the server's message.
        m_fx.server->on("POST", kList, Reply::error(404, "这本书不存在"));
        view->cards().at(1)->findChild<QPushButton *>("addButton")->click();
        QTRY_COMPARE(SnackBar::current(page)->text(), QStringLiteral("导入失败: 这本书不存在"));
    }

    void aSpoiltCatalogueKeepsItsChipStripsShort()
    {
        // 5,000 series, the first with 5,000 levels: each strip makes a few dozen chips, from the
        // first.
        QJsonArray levels;
        // Level ids start at 1000 and series ids at 10. Just the first series carries levels, so
        // choosing it fills the second strip.
        for (int i = 0; i < 5000; ++i)
            levels.append(QJsonObject{{"level_id", 1000 + i}, {"name", QStringLiteral("L%1").arg(i)}});
        QJsonArray series;
        for (int i = 0; i < 5000; ++i)
            series.append(QJsonObject{{"series_id", 10 + i},
                                      {"name", QStringLiteral("系列 %1").arg(i)},
                                      {"levels", i == 0 ? levels : QJsonArray{}}});
        m_fx.server->on("GET", kList, Reply::data(listData({})));
        m_fx.server->on("GET", kCategories, Reply::data(compact(QJsonObject{{"items", series}})));
        m_fx.server->on("GET", kCatalog,
                        Reply::data(compact(QJsonObject{{"items", QJsonArray{}}, {"total", 0}})));
        WordbookPage *page = show();
        page->openCatalog();
        auto *categories = page->findChild<QScrollArea *>("categoryRow");
        QTRY_VERIFY(categories->isVisible());
        QList<QPushButton *> chips = categories->findChildren<QPushButton *>();
        // More than two chips are needed for the lookups below, and at most 40 may exist. The
        // actual number is printed on failure.
        QVERIFY2(chips.size() > 2 && chips.size() <= 40, qPrintable(QString::number(chips.size())));
        // The first chip stands for the whole catalogue, so series 0 is the second chip. The strip
        // of levels is offset in the same way.
        QCOMPARE(chips.at(0)->text(), QStringLiteral("全部词库"));
        QCOMPARE(chips.at(1)->text(), QStringLiteral("系列 0"));

        // The first series chosen through the window: its levels' strip is as short.
        testenv::settleLayouts();
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          chips.at(1)->mapTo(m_window.get(), chips.at(1)->rect().center()));
        auto *levelRow = page->findChild<QScrollArea *>("levelRow");
        QTRY_VERIFY(levelRow->isVisible());
        chips = levelRow->findChildren<QPushButton *>();
        QVERIFY2(chips.size() > 2 && chips.size() <= 40, qPrintable(QString::number(chips.size())));
        QCOMPARE(chips.at(1)->text(), QStringLiteral("L0"));
    }

    // The catalogue's counterpart to the test with 5,000 wordbooks, with one step more: the book
    // at the end must still be added under its own id.
    void aCatalogueOf5000MakesOnlyTheCardsInSight()
    {
        constexpr int count = 5000;
        QJsonArray entries;
        for (int i = 0; i < count; ++i)
            entries.append(
                QJsonObject{{"content_item_id", 1000 + i}, {"title", QStringLiteral("Book %1").arg(i)}});
        m_fx.server->on("GET", kList, Reply::data(listData({})));
        m_fx.server->on("GET", kCategories, Reply::data(compact(QJsonObject{{"items", QJsonArray{}}})));
        m_fx.server->on("GET", kCatalog,
                        Reply::data(compact(QJsonObject{{"items", entries}, {"total", count}})));
        m_window->resize(1240, 800);
        WordbookPage *page = show();
        page->openCatalog();
        auto *view = page->findChild<WordbookCatalogView *>();
        QTRY_VERIFY(!view->cards().isEmpty());
        // The bound is larger than for the list because this grid is wider; what matters is that
        // it stays far below 5,000.
        QVERIFY2(view->cards().size() <= 60, qPrintable(QString::number(view->cards().size())));

        // The last book, scrolled to, is added with its own button through the window.
        auto *grid = page->findChild<QScrollArea *>("entryGrid");
        QScrollBar *bar = grid->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QWidget *last = nullptr;
        // Each try scrolls to the end again, since the range can change while cards are laid out.
        // The pointer is reset to null unless the last card has index 4999, so a card from an
        // earlier try is not kept.
        QTRY_VERIFY(([&] {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            const QList<QWidget *> cards = view->cards();
            last = cards.isEmpty() || cards.constLast()->property("catalogIndex").toInt() != count - 1
                       ? nullptr
                       : cards.constLast();
            return last != nullptr;
        }()));
        QVERIFY(view->cards().size() <= 60);
        m_fx.server->on("POST", kList, Reply::data(R"({"id":91})"));
        auto *add = last->findChild<QPushButton *>("addButton");
        QVERIFY(add);
        testenv::settleLayouts();
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          add->mapTo(m_window.get(), add->rect().center()));
        // The click is answered through the network, so the request is waited for before its body
        // is read.
        QTRY_VERIFY(!m_fx.server->requestsTo("POST", kList).isEmpty());
        // Ids start at 1000, so index 4999 must send 5999. Another number would mean that a reused
        // or shifted card kept the wrong book.
        QVERIFY(m_fx.server->requestsTo("POST", kList)
                    .constLast()
                    .body.contains("\"source_content_item_id\":5999"));
    }

private:
    // Builds the page in the window and returns once its list has loaded, so the reply for the
    // list must be registered before. The window takes ownership of the page and the layout. Call
    // it once per test, as a widget holds one layout.
    WordbookPage *show()
    {
        // The page reports an opened wordbook through this callback; the ids are collected in
        // order for the tests to compare.
        auto *page = new WordbookPage([this](qint64 id) { m_opened << id; }, m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        // A timeout only warns and the page is still returned, so the test goes on and its own
        // checks show what is missing.
        if (!QTest::qWaitFor([page] { return !page->list()->isLoading(); }))
            qWarning("the list did not load");
        return page;
    }

    // Gives null when no label has that name, and the callers use the result directly, so a
    // renamed label ends in a crash rather than a failed comparison.
    static QLabel *label(QWidget *page, const char *name) { return page->findChild<QLabel *>(name); }

    Fixture m_fx;
    std::unique_ptr<QWidget> m_window;
    // Ids passed to the page's callback since init(). An empty list proves that a click opened
    // nothing.
    QList<qint64> m_opened;
};

// Widgets need a full QApplication, unlike the model tests, so the macro that creates one is used.
QTEST_MAIN(TestWordbookPage)
#include "test_wordbook_page.moc"
