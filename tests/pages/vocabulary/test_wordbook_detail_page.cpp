/*
 * Runs the wordbook detail page against the fixture's server and checks what the user would see
 * and what requests go out. A test first scripts the server's replies, then calls show(), which
 * builds the page in the shared window and waits for the first load, and then clicks, scrolls or
 * types. Results are read back from widgets looked up by object name, from the page's own counters
 * and from the server's request log. init() and cleanup() run around every test and swap the
 * process-wide study mode builders out and back, so a test that needs a mode must register it
 * before using it. Work on the page is asynchronous, so checks that depend on a reply or a layout
 * use the QTRY macros.
 */
#include "pages/vocabulary/wordbook_detail_page.h"

#include "pages/vocabulary/wordbook_detail_logic.h"
#include "pages/vocabulary/wordbook_settings_dialog.h"
#include "pages/vocabulary/wordbook_widgets.h"
#include "services/api_test_support.h"
#include "services/async.h"
#include "support/environment.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/line_clamp_label.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <future>
#include <memory>

using namespace apitest;

namespace {

// The path for id 7, which is also the default id of show(); a test that loads another id has to
// script its own path.
const QString kBook = QStringLiteral("/api/v1/study/wordbooks/7");

// Builds one word record as the server sends it. The dates are far from the present on purpose: a
// learning word has been due since 2020 and so counts as a review, while a mastered one is not due
// until 2030. A new word has no date. With an empty cn the key is left out altogether, which makes
// a word without a meaning.
QJsonObject word(const QString &key, const QString &mastery = QStringLiteral("new"), const QString &cn = {})
{
    QJsonObject snapshot{{"term", key}};
    if (!cn.isEmpty())
        snapshot.insert("cn", cn);
    QJsonObject w{{"normalized_word", key}, {"mastery", mastery}, {"snapshot", snapshot}};
    if (mastery == QLatin1String("learning"))
        w.insert("review_due_at", "2020-01-01T00:00:00Z");
    else if (mastery == QLatin1String("mastered"))
        w.insert("review_due_at", "2030-01-01T00:00:00Z");
    return w;
}

// Words are numbered downwards, so manyWords(45) runs from w45 to w01. The original order is then
// the reverse of the alphabetical one, and a test can tell the two apart by the first or last row.
// Numbers are padded to two digits, so the alphabetical order matches the numeric one only up to
// 99 words.
QJsonArray manyWords(int count)
{
    QJsonArray words;
    for (int i = 0; i < count; ++i)
        words << word(QStringLiteral("w%1").arg(count - i, 2, 10, QLatin1Char('0')));
    return words;
}

// Extra fields go in first, so id and words given here win over the same keys in more. Fields not
// passed stay absent from the reply, which is how tests reach the page's defaults, such as a daily
// limit of 20.
QByteArray bookData(qint64 id, const QJsonArray &words, const QJsonObject &more = {})
{
    QJsonObject book = more;
    book.insert("id", id);
    book.insert("words", words);
    return compact(book);
}

// Reads the term property rather than painted text, and keeps the order of the rows handed in.
QStringList termsOf(const QList<QWidget *> &rows)
{
    QStringList out;
    for (QWidget *row : rows)
        out << row->property("term").toString();
    return out;
}

// The chip's wording is taken from its accessible name, so these checks also pin what a screen
// reader is given.
QString chip(QWidget *page, const char *name)
{
    return page->findChild<QWidget *>(name)->accessibleName();
}

QString text(QWidget *page, const char *name)
{
    return page->findChild<QLabel *>(name)->text();
}

// The order matters: init() saves the builders in this order and cleanup() puts them back by
// index.
const StudyMode kModes[] = {StudyMode::Flashcards, StudyMode::Quiz, StudyMode::Matching};

} // namespace

// Two measures of the list are used throughout. listedCount() is how many words paging has let
// into the list, while wordRows() holds only the row widgets made for the part in sight. A check
// on the last row therefore needs the list scrolled to its end, and a check on all rows needs a
// window tall enough to show them.
class TestWordbookDetailPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // Signs in before any page exists and clears every mode builder, keeping the old ones. The
    // window is made here but stays hidden and empty until show() fills it, so a test can still
    // resize it first.
    void init()
    {
        m_fx.setUp();
        m_fx.signIn();
        m_backs = 0;
        // Each test says which modes are open.
        for (StudyMode mode : kModes)
            m_savedModes << StudyModes::instance().setBuilder(mode, {});
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
    }

    // The order is needed. Destroying the window deletes the page, its child, which may start a
    // last background task; that task has to finish before the builders are restored and the
    // fixture it may rely on is torn down.
    void cleanup()
    {
        m_window.reset();
        // The page stops the pronouncer on its way out; that ends before the next test.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        for (int i = 0; i < 3; ++i)
            StudyModes::instance().setBuilder(kModes[i], m_savedModes.value(i));
        m_savedModes.clear();
        m_fx.tearDown();
    }

    // Both rows use the same 15 words and differ in id and book fields, so the columns show what
    // comes from the words and what the server's fields override.
    void headCard_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QJsonObject>("more");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QRgb>("coverStart");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("coverTitle");
        // There are 12 new words, but the limit of 5 caps today's study at 5. The two learning
        // words are past due, which gives 2 reviews, and one mastered word in 15 is 6.7%, shown as
        // 7%.
        QTest::newRow("limit 5, counted here")
            << qint64(7)
            << QJsonObject{{"name", "Oxford Phonics Starter Set"},
                           {"description", "拼读入门"},
                           {"daily_new_limit", 5}}
            << QStringList{"15 个单词", "今日学习 5", "今日复习 2", "每天新学 5"} << false << "7%"
            << QRgb(0xFFDD6954) << "PHONICS"
            << "Oxford\nPhonics";
        // A limit of 0 is shown as unlimited, not as zero words a day. Counting here would give 12
        // to study and 2 to review; the expected 0 and 9 prove that the server's counts win, and
        // that a to_study of 0 is taken as a real value, not as missing. The backlog banner shows
        // at 9 reviews and not at 2.
        QTest::newRow("no limit, the server's counts, reviews piled up")
            << qint64(12)
            << QJsonObject{{"name", "雅思 词汇"}, {"daily_new_limit", 0}, {"to_study", 0}, {"to_review", 9}}
            << QStringList{"15 个单词", "今日学习 0", "今日复习 9", "每天新学 不限"} << true << "7%"
            << QRgb(0xFF776BEA) << "WORDBOOK"
            << "雅思 词汇";
    }

    void headCard()
    {
        QFETCH(qint64, id);
        QFETCH(QJsonObject, more);
        QFETCH(QStringList, chips);
        QFETCH(bool, banner);
        QFETCH(QString, progress);
        QFETCH(QRgb, coverStart);
        QFETCH(QString, kind);
        QFETCH(QString, coverTitle);
        // 12 new, 2 due and 1 mastered: the 15 words that the expected chips and percentage are
        // worked out from.
        QJsonArray words = manyWords(12);
        words << word("due1", "learning") << word("due2", "learning") << word("known", "mastered");
        m_fx.server->on("GET", QStringLiteral("/api/v1/study/wordbooks/%1").arg(id),
                        Reply::data(bookData(id, words, more)));
        WordbookDetailPage *page = show(id);

        const QString name = more.value("name").toString();
        QCOMPARE(page->findChild<ElidedLabel *>("title")->fullText(), name);
        QCOMPARE(text(page, "bookName"), name);
        QCOMPARE((QStringList{chip(page, "chipWords"), chip(page, "chipStudy"), chip(page, "chipReview"),
                              chip(page, "chipLimit")}),
                 chips);
        QCOMPARE(page->findChild<QLabel *>("backlogBanner")->isVisible(), banner);
        QCOMPARE(text(page, "progressText"), progress);
        auto *cover = page->findChild<DrawnCover *>("cover");
        QCOMPARE(cover->startColor(), QColor::fromRgba(coverStart));
        QCOMPARE(cover->label(), kind);
        QCOMPARE(cover->title(), coverTitle);
    }

    // A failed first load leaves a usable page: empty title, no words, the default limit of 20 and
    // no snack bar. The reply is then replaced with a good one, and a refresh must fill the same
    // page.
    void firstLoadFailureShowsAnEmptyBook()
    {
        m_fx.server->on("GET", kBook, Reply::error(500, "坏了"));
        WordbookDetailPage *page = show();
        QCOMPARE(page->findChild<ElidedLabel *>("title")->fullText(), QString());
        QCOMPARE(chip(page, "chipWords"), QStringLiteral("0 个单词"));
        QCOMPARE(chip(page, "chipLimit"), QStringLiteral("每天新学 20"));
        QVERIFY(page->findChild<QLabel *>("emptyWords")->isVisible());
        QVERIFY(!SnackBar::current(page));

        // Pulling down tries again.
        m_fx.server->on("GET", kBook,
                        Reply::data(bookData(7, {word("cat", "new", "猫")}, {{"name", "我的"}})));
        page->findChild<PageScroll *>()->refresh();
        QTRY_COMPARE(page->wordRows().size(), 1);
        QCOMPARE(page->findChild<ElidedLabel *>("title")->fullText(), QStringLiteral("我的"));
    }

    // Follows paging over 45 words: 20, 40, then 45, where the last step adds only the 5 that
    // remain. The summary and the footer must agree with the count at each stage.
    void rowsPageBy20AsTheListScrolls()
    {
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, manyWords(45))));
        WordbookDetailPage *page = show();
        QCOMPARE(page->listedCount(), 20); // today's 20 new words
        page->findChild<QPushButton *>("segmentAll")->click();
        QCOMPARE(page->listedCount(), 20);
        QCOMPARE(text(page, "summary"), QStringLiteral("全部词语 · 原有顺序 · 已显示 20/45"));
        QCOMPARE(text(page, "footer"), QStringLiteral("上拉加载更多 · 已显示 20/45"));

        scrollToEnd(page);
        QTRY_COMPARE(page->listedCount(), 40);
        QCOMPARE(text(page, "footer"), QStringLiteral("上拉加载更多 · 已显示 40/45"));
        scrollToEnd(page);
        QTRY_COMPARE(page->listedCount(), 45);
        QCOMPARE(text(page, "footer"), QStringLiteral("已显示全部 45 个词语"));
        // The row widgets for the new end appear only after layout, hence the retry. In the
        // original order w01 comes last, as manyWords() counts down.
        QTRY_COMPARE(termsOf(page->wordRows()).last(), QStringLiteral("w01"));

        // The order keeps the number shown; the cut list is sorted.
        page->findChild<QPushButton *>("orderChip")->click();
        QCOMPARE(page->findChild<QPushButton *>("orderChip")->text(), QStringLiteral("字母顺序\u3000☷"));
        QCOMPARE(page->listedCount(), 45);
        QTRY_COMPARE(termsOf(page->wordRows()).last(), QStringLiteral("w45"));
        // Back at the top, the first rows have to be made again before their terms can be read.
        page->findChild<PageScroll *>()->verticalScrollBar()->setValue(0);
        QTRY_COMPARE(termsOf(page->wordRows()).first(3), (QStringList{"w01", "w02", "w03"}));
        // Choosing the segment shown starts again at 20.
        page->findChild<QPushButton *>("segmentAll")->click();
        QCOMPARE(page->listedCount(), 20);
        QCOMPARE(text(page, "summary"), QStringLiteral("全部词语 · 字母顺序 · 已显示 20/45"));
    }

    // A book of 5,000 words: rows only for what is in sight however far the list goes, the end
    // reached with the scroll bar held at the bottom, and a star on the last word reaches the
    // server for that word.
    void bookOfFiveThousandWords()
    {
        // The last word contains a space so that the star request also proves the path is
        // percent-encoded.
        QJsonArray words = manyWords(4999);
        words << word("ice cream", "new", "冰淇淋");
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, words)));
        WordbookDetailPage *page = show();
        auto *all = page->findChild<QPushButton *>("segmentAll");
        // The click below is sent to the window at a point, not to the button, so the button must
        // first be scrolled into view or the click would land on something else.
        page->findChild<PageScroll *>()->ensureWidgetVisible(all);
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, centreOf(all));
        QTRY_COMPARE(text(page, "footer"), QStringLiteral("上拉加载更多 · 已显示 20/5000"));
        QCOMPARE(text(page, "summary"), QStringLiteral("全部词语 · 原有顺序 · 已显示 20/5000"));

        // A row is some 90 pixels high and the view 700: far fewer than the words listed.
        constexpr int bound = 40;
        QScrollBar *bar = page->findChild<PageScroll *>()->verticalScrollBar();
        // The highest number of row widgets seen after any step. Checking only at the end would
        // miss rows that pile up on the way and are dropped later.
        int most = 0;
        // The bar is held at the bottom: put back there once each step is laid out.
        const auto holdAtBottom = [bar] {
            // Handling one layout request can post another for an enclosing widget, so a few
            // passes are made before the maximum is read; a stale maximum would leave the bar
            // short of the real end.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            bar->setValue(bar->maximum());
        };
        // From 20 to 5000 words in steps of 20 takes 249 rounds. The comma expression runs
        // holdAtBottom() again at every retry, so the bar follows the bottom as it moves down.
        while (page->listedCount() < 5000) {
            const int listed = page->listedCount();
            QTRY_VERIFY((holdAtBottom(), page->listedCount() > listed));
            most = std::max(most, int(page->wordRows().size()));
        }
        QVERIFY2(most <= bound, qPrintable(QString::number(most)));
        QCOMPARE(text(page, "footer"), QStringLiteral("已显示全部 5000 个词语"));
        QCOMPARE(text(page, "summary"), QStringLiteral("全部词语 · 原有顺序 · 已显示 5000/5000"));
        QTRY_COMPARE((holdAtBottom(), termsOf(page->wordRows()).last()), QStringLiteral("ice cream"));
        QVERIFY(page->wordRows().size() <= bound);

        const QString path = kBook + "/words/ice%20cream/star";
        m_fx.server->on("PUT", path, Reply::data(R"({"is_starred":true})"));
        // Drops the requests made by loading, so that the total checked below covers only what the
        // star click sends.
        m_fx.server->clearRequests();
        auto *star = page->wordRows().last()->findChild<QToolButton *>("starButton");
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, centreOf(star));
        QTRY_COMPARE(m_fx.server->requestsTo("PUT", path).size(), 1);
        QCOMPARE(m_fx.server->requestsTo("PUT", path).first().body, QByteArray());
        QTRY_VERIFY(star->property("starred").toBool());
        QCOMPARE(m_fx.server->requests().size(), 1); // the star alone

        // Scrolled away and back, the row is made anew from the starred record.
        bar->setValue(0);
        QTRY_VERIFY(termsOf(page->wordRows()).first() == QStringLiteral("w4999"));
        QTRY_COMPARE((holdAtBottom(), termsOf(page->wordRows()).last()), QStringLiteral("ice cream"));
        QVERIFY(
            page->wordRows().last()->findChild<QToolButton *>("starButton")->property("starred").toBool());
    }

    // The segment's list is made when the words, the segment or the order change, not at each
    // step of the paging.
    void segmentListMadeOncePerChange()
    {
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, manyWords(200), {{"daily_new_limit", 0}})));
        WordbookDetailPage *page = show();
        page->findChild<QPushButton *>("segmentAll")->click();
        // Read after the segment click, so the run that click causes is already counted and paging
        // must add nothing.
        const int atStart = page->detail()->filterRuns();
        for (int step = 1; step <= 5; ++step) {
            scrollToEnd(page);
            QTRY_COMPARE(page->listedCount(), 20 + 20 * step);
        }
        QCOMPARE(page->detail()->filterRuns(), atStart);
        page->findChild<QPushButton *>("orderChip")->click();
        QCOMPARE(page->detail()->filterRuns(), atStart + 1);
        scrollToEnd(page);
        QTRY_COMPARE(page->listedCount(), 140);
        QCOMPARE(page->detail()->filterRuns(), atStart + 1);
        // A refresh counts as a change of words even though the server sends the same 200 again,
        // so it costs exactly one more run.
        page->findChild<PageScroll *>()->refresh();
        QTRY_COMPARE(page->detail()->filterRuns(), atStart + 2);
    }

    // The daily cut is made before sorting. The limit of 5 keeps pear, fig, kiwi, apple and date,
    // and the order chip only rearranges those. Sorting first would bring in banana, which is
    // sixth or later in the book's own order.
    void alphabeticalOrderSortsTodaysCut()
    {
        QJsonArray words;
        for (const char *key : {"pear", "fig", "kiwi", "apple", "date", "lime", "banana"})
            words << word(QString::fromLatin1(key));
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, words, {{"daily_new_limit", 5}})));
        m_window->resize(1000, 1400); // every row in sight
        WordbookDetailPage *page = show();
        QCOMPARE(termsOf(page->wordRows()), (QStringList{"pear", "fig", "kiwi", "apple", "date"}));
        page->findChild<QPushButton *>("orderChip")->click();
        QCOMPARE(termsOf(page->wordRows()), (QStringList{"apple", "date", "fig", "kiwi", "pear"}));
        QCOMPARE(text(page, "footer"), QStringLiteral("已显示全部 5 个词语"));
    }

    // Pins both sides of the boundary: 680 less 80 of padding leaves a list of 600 and one column,
    // while 681 leaves 601 and two.
    void twoColumnsAbove600_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("twoColumns");
        // 40 px of padding at either side.
        QTest::newRow("list 600") << 680 << false;
        QTest::newRow("list 601") << 681 << true;
    }

    void twoColumnsAbove600()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, twoColumns);
        m_window->resize(windowWidth, 700);
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, manyWords(4))));
        WordbookDetailPage *page = show();
        QTRY_COMPARE(page->findChild<QWidget *>("wordList")->width(), windowWidth - 80);
        QTRY_VERIFY(page->wordRows().at(1)->isVisible());
        // Two rows at the same height stand side by side; in one column the second lies below the
        // first. Retried because positions are set by a later layout.
        QTRY_COMPARE(page->wordRows().at(0)->y() == page->wordRows().at(1)->y(), twoColumns);
    }

    void rowShowsTermMeaningAndStar()
    {
        // The escaped backslash puts a literal backslash and an n into the meaning, not a line
        // break. The row must turn that pair into a full-width semicolon between the two senses.
        QJsonObject box = word("box", "new", "盒子\\n箱子");
        box.insert("is_starred", true);
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, {box, word("ice cream")})));
        WordbookDetailPage *page = show();
        QWidget *row = page->wordRows().at(0);
        QCOMPARE(row->property("meaning").toString(), QStringLiteral("盒子；箱子"));
        QVERIFY(row->findChild<QToolButton *>("starButton")->property("starred").toBool());
        QCOMPARE(page->wordRows().at(1)->property("meaning").toString(), QString());

        const QString path = kBook + "/words/ice%20cream/star";
        m_fx.server->on("PUT", path, Reply::data(R"({"is_starred":true})"));
        auto *star = page->wordRows().at(1)->findChild<QToolButton *>("starButton");
        star->click();
        // The star is checked through the property that the row sets, and the button pointer stays
        // usable here because nothing scrolls or reloads in between.
        QTRY_VERIFY(star->property("starred").toBool());
        QCOMPARE(m_fx.server->requestsTo("PUT", path).size(), 1);
    }

    // Each row names the widget to click and the message expected. Matching counts only words with
    // a meaning, so three words with one meaning are still too few. A single mastered word, not
    // due until 2030, leaves flashcards with nothing to study. The too-few messages appear
    // although init() left the builders empty, so the words are checked before the mode's
    // registration.
    void refusesWhenWordsAreTooFew_data()
    {
        QTest::addColumn<QJsonArray>("words");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("snack");
        QTest::newRow("quiz, one word") << QJsonArray{word("cat", "new", "猫")} << "modeQuiz"
                                        << "至少需要 2 个单词才能测试";
        QTest::newRow("matching, one word of three with a meaning")
            << QJsonArray{word("cat", "new", "猫"), word("dog"), word("hen")} << "modeMatching"
            << "至少需要 2 个带释义的单词才能配对";
        QTest::newRow("flashcards, no words") << QJsonArray{} << "startButton"
                                              << "没有可学习的单词了";
        QTest::newRow("flashcards, today done") << QJsonArray{word("cat", "mastered")} << "modeFlashcards"
                                                << "没有可学习的单词了";
        QTest::newRow("quiz not open yet") << QJsonArray{word("cat"), word("dog")} << "modeQuiz"
                                           << "「测试」即将开放，敬请期待";
    }

    void refusesWhenWordsAreTooFew()
    {
        QFETCH(QJsonArray, words);
        QFETCH(QString, button);
        QFETCH(QString, snack);
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, words)));
        // A mode nobody registered is not open yet: the quiz's own registration steps aside.
        const bool unregistered = snack.startsWith(QStringLiteral("「"));
        const StudyModeBuilder kept =
            unregistered ? StudyModes::instance().setBuilder(StudyMode::Quiz, {}) : StudyModeBuilder();
        // A failed check returns from the test at once, so the builder is put back by a guard
        // rather than by a last statement.
        const auto restore = qScopeGuard([&] {
            if (unregistered)
                StudyModes::instance().setBuilder(StudyMode::Quiz, kept);
        });
        WordbookDetailPage *page = show();
        QWidget *target = page->findChild<QWidget *>(button);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(SnackBar::current(page));
        QCOMPARE(SnackBar::current(page)->text(), snack);
        QVERIFY(!page->modeView());
    }

    void modeShowsInPlaceAndItsChangesShowWhenItCloses()
    {
        QJsonArray words{word("cat", "new", "猫"), word("dog", "new", "狗")};
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, words, {{"name", "动物"}, {"to_study", 2}})));
        auto context = std::make_shared<StudyModeContext>();
        StudyModes::instance().setBuilder(StudyMode::Quiz,
                                          [context](const StudyModeContext &c, QWidget *parent) {
                                              *context = c;
                                              auto *view = new QWidget(parent);
                                              view->setObjectName("quizView");
                                              return view;
                                          });
        WordbookDetailPage *page = show();
        QVERIFY(!page->findChild<QWidget *>("modeQuiz")->findChild<QLabel *>("notReadyTag")->isVisible());
        // Changes the order before the mode opens, so the summary checked after closing also shows
        // that the chosen order survives.
        page->findChild<QPushButton *>("orderChip")->click();
        QCOMPARE(termsOf(page->wordRows()), (QStringList{"cat", "dog"}));

        QTest::mouseClick(page->findChild<QWidget *>("modeQuiz"), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(page->modeView());
        QTRY_VERIFY(page->findChild<QWidget *>("quizView")->isVisible());
        QVERIFY(!page->findChild<QWidget *>("detailScroll")->isVisible());
        QCOMPARE(context->wordbookId, 7);
        QCOMPARE(context->name, QStringLiteral("动物"));
        QCOMPARE(context->toStudy, std::optional<qint64>(2));
        QCOMPARE(context->words, page->detail()->words()); // the same records

        // The quiz reports a mastered word; the reload that follows fails, so what the list
        // shows comes from the shared record.
        m_fx.server->on("GET", kBook, Reply::error(503, "忙"));
        m_fx.server->clearRequests();
        // The change is reported before going back, as a real mode would. One mastered word of two
        // gives 50%, and cat leaves today's list, so only dog remains and the summary reads 1/1.
        context->onMasteryChanged(
            "cat",
            {{"mastery", "mastered"}, {"review_due_at", "2030-01-01T00:00:00Z"}, {"interval_days", 2}});
        context->onBack();
        QVERIFY(!page->modeView());
        QVERIFY(page->findChild<QWidget *>("detailScroll")->isVisible());
        QCOMPARE(termsOf(page->wordRows()), (QStringList{"dog"}));
        QCOMPARE(text(page, "progressText"), QStringLiteral("50%"));
        QCOMPARE(text(page, "summary"), QStringLiteral("今日学习 · 字母顺序 · 已显示 1/1"));
        // Closing the mode asks for the book exactly once, and the failed answer must not undo
        // what the list already shows.
        QTRY_COMPARE(m_fx.server->requestsTo("GET", kBook).size(), 1);
    }

    // Covers the dialog from opening to a good save and then a refused one. The book carries no
    // limit at first, so the default of 20 applies and the tile at index 3 is selected; index 2 is
    // the tile for 15.
    void dailyLimitDialog()
    {
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, manyWords(30), {{"name", "课本"}})));
        WordbookDetailPage *page = show();
        page->findChild<QPushButton *>("segmentAll")->click();
        scrollToEnd(page);
        QTRY_COMPARE(page->listedCount(), 30);

        WordbookSettingsForm *form = openForm(page);
        QCOMPARE(form->findChild<LineClampLabel *>("subtitle")->fullText(),
                 QStringLiteral("为“课本”安排每天的新词学习量。"));
        QVERIFY(form->presetTiles().at(3)->property("selected").toBool());
        // Typing anything drops the tile selection, even text that is not a number, so saving has
        // neither a tile nor a valid entry to use. Picking a tile then clears both the error and
        // the typed text.
        QTest::keyClicks(form->input(), "abc");
        QVERIFY(!form->presetTiles().at(3)->property("selected").toBool());
        form->findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(form->errorText(), QStringLiteral("请选择或输入每天学习的新单词数"));
        form->presetTiles().at(2)->click();
        QCOMPARE(form->errorText(), QString());
        QCOMPARE(form->input()->text(), QString());

        m_fx.server->on("PUT", kBook, Reply::data(R"({"id":7})"));
        // Scripted before the save is clicked, so a reload after it already gets the new limit.
        // The PUT reply itself carries only the id.
        m_fx.server->on("GET", kBook,
                        Reply::data(bookData(7, manyWords(30), {{"name", "课本"}, {"daily_new_limit", 15}})));
        form->findChild<QPushButton *>("saveButton")->click();
        QTRY_COMPARE(chip(page, "chipLimit"), QStringLiteral("每天新学 15"));
        QCOMPARE(parsedBody(m_fx.server->requestsTo("PUT", kBook).first()),
                 QJsonValue(QJsonObject{{"daily_new_limit", 15}}));
        QCOMPARE(SnackBar::current(page)->text(), QStringLiteral("每天新学已设为 15 个"));
        // Today's cut would now be 15, so 20 shows that the segment stays on all words while
        // paging starts again from the first step, down from 30.
        QCOMPARE(page->listedCount(), 20);

        // A failed save says why and keeps the limit.
        m_fx.server->on("PUT", kBook, Reply::error(400, "每日新词数量不正确"));
        form = openForm(page);
        QVERIFY(form->presetTiles().at(2)->property("selected").toBool());
        // The spaces around the number must not stop the save: the message that follows comes from
        // the server, so the request was sent.
        form->input()->setText(" 8 ");
        form->findChild<QPushButton *>("saveButton")->click();
        QTRY_COMPARE(SnackBar::current(page)->text(), QStringLiteral("设置失败: 每日新词数量不正确"));
        QCOMPARE(chip(page, "chipLimit"), QStringLiteral("每天新学 15"));
    }

    // A name the user typed, however long and in whatever script, stays inside the head card
    // and the daily-limit dialog, whole in the label and wrapped where no word breaks it.
    void typedNamesStayInsideTheirColumn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one long word") << QStringLiteral("vocabulary").repeated(40);
        QTest::newRow("emoji") << QStringLiteral("📚✨👩‍👩‍👧").repeated(60);
        QTest::newRow("mixed scripts") << QStringLiteral("单词wordsСловаكلمات").repeated(20);
        QTest::newRow("short") << QStringLiteral("课本");
    }

    void typedNamesStayInsideTheirColumn()
    {
        QFETCH(QString, name);
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, manyWords(3), {{"name", name}})));
        WordbookDetailPage *page = show();
        // Checks the label's box against the column and then each wrapped line against the label.
        // The second check is needed because a label can keep to its column while its text runs
        // past its own edge. Layouts are settled first, since sizes read earlier could be out of
        // date.
        const auto fits = [](const LineClampLabel *label, const QWidget *column) {
            if (!testenv::settleLayouts())
                return false;
            const QRect box(label->mapTo(column, QPoint(0, 0)), label->size());
            if (box.left() < 0 || box.right() >= column->width())
                return false;
            const QFontMetrics metrics(label->font());
            for (const QString &line : label->text().split(QLatin1Char('\n')))
                if (metrics.horizontalAdvance(line) > label->contentsRect().width())
                    return false;
            return true;
        };
        auto *head = page->findChild<LineClampLabel *>("bookName");
        QTRY_COMPARE(head->fullText(), name);
        QVERIFY(fits(head, page));

        // The same name is tested again inside a longer sentence and a narrower column.
        WordbookSettingsForm *form = openForm(page);
        auto *subtitle = form->findChild<LineClampLabel *>("subtitle");
        QCOMPARE(subtitle->fullText(),
                 QStringLiteral("为“") + name + QStringLiteral("”安排每天的新词学习量。"));
        QVERIFY(fits(subtitle, form));
    }

    // An empty value stands for the Escape key; the others are object names of the buttons to
    // click.
    void closingTheDialogSendsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cross") << "closeButton";
        QTest::newRow("取消") << "cancelButton";
        QTest::newRow("Escape") << "";
    }

    void closingTheDialogSendsNothing()
    {
        QFETCH(QString, how);
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, {})));
        WordbookDetailPage *page = show();
        WordbookSettingsForm *form = openForm(page);
        // A valid number is entered first, so there is something to save and the absence of a PUT
        // means that closing dropped it.
        form->input()->setText("12");
        if (how.isEmpty())
            QTest::keyClick(OverlayRoute::of(form), Qt::Key_Escape);
        else
            form->findChild<QAbstractButton *>(how)->click();
        QTRY_VERIFY(!m_window->findChild<WordbookSettingsForm *>());
        QCOMPARE(m_fx.server->requestsTo("PUT", kBook).size(), 0);
        QVERIFY(!SnackBar::current(page));
    }

    // A refresh that started before a save may be answered after it with the old limit. The
    // replies are held and released in that order here, and the saved limit must survive the late
    // answer.
    void limitSavedDuringASlowRefreshStaysSaved()
    {
        std::promise<void> release;
        // The handler is copied and its captures are const, so it needs a shared future, which can
        // be waited on through a const copy. If a check fails before the release, destroying the
        // promise also ends the wait.
        std::shared_future<void> released = release.get_future().share();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto saved = std::make_shared<std::atomic<bool>>(false);
        m_fx.server->on("GET", kBook, [=](const RecordedRequest &) {
            const int call = ++*calls;
            if (call == 2)
                released.wait(); // the refresh, answered with the old limit after the save
            // Call 1 is the first load and call 2 the held refresh, and both answer 20. From call
            // 3 on the answer is 15 once the PUT has arrived. Call 2 stays at 20 although the save
            // is done by the time it is released.
            const int limit = call >= 3 && *saved ? 15 : 20;
            return Reply::data(bookData(7, manyWords(3), {{"daily_new_limit", limit}}));
        });
        m_fx.server->on("PUT", kBook, [=](const RecordedRequest &) {
            *saved = true;
            return Reply::data(R"({"id":7})");
        });
        WordbookDetailPage *page = show();
        auto *scroll = page->findChild<PageScroll *>();
        scroll->refresh();
        // Waits until the refresh has reached the server; otherwise the reload after the save
        // could become call 2 and be the one held back.
        QTRY_COMPARE(calls->load(), 2);

        WordbookSettingsForm *form = openForm(page);
        form->presetTiles().at(2)->click();
        form->findChild<QPushButton *>("saveButton")->click();
        QTRY_COMPARE(chip(page, "chipLimit"), QStringLiteral("每天新学 15"));
        release.set_value();
        // The end of refreshing shows that the late answer has been dealt with, so the chip can
        // then be compared without a retry.
        QTRY_VERIFY(!scroll->isRefreshing());
        QCOMPARE(chip(page, "chipLimit"), QStringLiteral("每天新学 15"));
    }

    void backArrowLeaves()
    {
        m_fx.server->on("GET", kBook, Reply::data(bookData(7, {})));
        WordbookDetailPage *page = show();
        page->findChild<QToolButton *>("backButton")->click();
        QCOMPARE(m_backs, 1);
    }

private:
    // Script the replies and size the window before calling this, as it returns only once loading
    // has ended. Call it once per test: Qt does not install a second layout on a window that has
    // one. The window owns the page, so callers must not delete it. Timeouts only warn, because
    // the QTest check macros return without a value and cannot be used in a function that returns
    // one.
    WordbookDetailPage *show(qint64 id = 7)
    {
        auto *page = new WordbookDetailPage(
            id, [this] { ++m_backs; }, m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        if (!QTest::qWaitFor([page] { return !page->detail()->isLoading(); }))
            qWarning("the wordbook did not load");
        return page;
    }

    // Gives window coordinates, as needed for clicks sent through windowHandle(), where the event
    // then finds its target by position.
    QPoint centreOf(QWidget *widget) const { return widget->mapTo(m_window.get(), widget->rect().center()); }

    // Needs some way left to scroll. Right after paging the maximum still has to grow, and setting
    // the bar to the old maximum would move nothing and load nothing. A failed check leaves only
    // this helper, and the caller carries on to its own check.
    static void scrollToEnd(QWidget *page)
    {
        QScrollBar *bar = page->findChild<PageScroll *>()->verticalScrollBar();
        // Once the rows shown last are laid out.
        QTRY_VERIFY(bar->maximum() > bar->value());
        bar->setValue(bar->maximum());
    }

    // The form is searched for from the window, not the page, and is returned once visible so that
    // clicks and typing reach it. The search runs again at each poll, so the pointer is always the
    // latest one found.
    WordbookSettingsForm *openForm(WordbookDetailPage *page)
    {
        page->findChild<QToolButton *>("settingsButton")->click();
        WordbookSettingsForm *form = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (form = m_window->findChild<WordbookSettingsForm *>()) && form->isVisible(); }))
            qWarning("the dialog did not open");
        return form;
    }

    Fixture m_fx;
    // Owns the page and its layout; resetting it in cleanup() destroys both.
    std::unique_ptr<QWidget> m_window;
    // The builders that were registered before the test, in the order of kModes.
    QList<StudyModeBuilder> m_savedModes;
    // How often the page has called the back callback passed in by show().
    int m_backs = 0;
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestWordbookDetailPage)
#include "test_wordbook_detail_page.moc"
