/*
 * Runs the word roots page, its list and its detail view against a loopback server with the
 * windows shown. Besides the path from list to root and back, it checks that server text of any
 * length stays bounded on screen, that long lists make widgets only near the view, and that saves
 * show at once and roll back on failure. A change goes from a click or toggle to the view's
 * record, then to the server, and a late answer may touch only the state it belongs to. Gate holds
 * an answer back until the test opens it, which fixes the order of such events. Replaced widgets
 * can wait for deferred deletion, so several helpers flush those events or look only at visible
 * widgets.
 */
#include "pages/word_roots/word_roots_page.h"

#include "pages/account/auth_fixtures.h"
#include "pages/word_roots/word_root_detail_view.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "pages/word_roots/word_root_theme.h"
#include "widgets/buttons.h"
#include "widgets/snack_bar.h"
#include "widgets/text_beginning.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <atomic>

using namespace authfixtures;

namespace {

const QString listPath = QStringLiteral("/api/v1/word-roots");

// Root 7 is published and Latin, root 12 a draft and Greek, so each of the two narrower filters
// tested below lets exactly one through. The tile tests also rely on this order: index 0 opens,
// index 1 does not.
QByteArray list()
{
    return R"({"total": 2, "published": 1, "items": [
        {"root_no": 7, "forms": "dict", "status": "published", "lang_codes": "L", "entry_total": 2},
        {"root_no": 12, "forms": "bio", "status": "draft", "lang_codes": "GK"}]})";
}

// Neither word has a saved flag, so both start unsaved, and the saved tab fills only with what a
// test saves.
QByteArray root()
{
    return R"({"root_no": 7, "forms": "dict", "form_list": [{"form": "dict"}], "lang_codes": "L",
        "entries": [{"id": 70, "word": "predict", "derivatives": [{"id": 71, "word": "prediction"}]}]})";
}

} // namespace

class TestWordRootsPage : public QObject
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
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_server->on("GET", listPath, Reply::data(list()));
        m_server->on("GET", listPath + "/7", Reply::data(root()));
        // Opening a root also posts a visit, so this path needs an answer in the tests that show a
        // detail view.
        m_server->on("POST", listPath + "/7/visit", Reply::data("{}"));
    }

    void cleanup()
    {
        dropConnections();
        m_server.reset();
    }

    void listOpensARootAndReloadsOnReturn()
    {
        WordRootsPage page;
        page.resize(1100, 800);
        page.show();
        QTRY_VERIFY(page.findChild<QWidget *>("rootGrid"));
        QCOMPARE(page.findChildren<QWidget *>("rootTile").size(), 2);
        // A draft tile does not open.
        QWidget *draft = page.findChildren<QWidget *>("rootTile").at(1);
        QTest::mouseClick(draft, Qt::LeftButton);
        QVERIFY(!page.openRoot());
        QTest::mouseClick(page.findChildren<QWidget *>("rootTile").at(0), Qt::LeftButton);
        // The page notes the open root during the click itself. The overview comes later, once the
        // detail answer has arrived, and so has to be waited for.
        QCOMPARE(page.openRoot(), std::optional<qint64>(7));
        QTRY_VERIFY(page.findChild<QWidget *>("rootOverview"));
        QTRY_COMPARE(m_server->requestsTo("POST", listPath + "/7/visit").size(), 1);
        QCOMPARE(page.findChild<QLabel *>("rootNumber")->text(),
                 QStringLiteral("120 个最常用词根 · No. 007"));

        page.findChild<QToolButton *>("rootBack")->click();
        QTRY_VERIFY(page.findChild<WordRootsHome *>());
        // The first GET filled the list at the start; the second one shows that going back loads
        // it again.
        QTRY_COMPARE(m_server->requestsTo("GET", listPath).size(), 2);
        QCOMPARE(page.findChild<WordRootsHome *>()->filter(), word_roots::RootFilter::All);
        // The list shown again is the reloaded one.
        QTRY_VERIFY(page.findChild<WordRootsHome *>()->findChild<QWidget *>("rootGrid"));
    }

    // A filter chip shows the tiles of the roots it lets through, and only those.
    void filterShowsTheRootsItLetsThrough()
    {
        WordRootsHome home({});
        home.resize(1100, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QTRY_VERIFY(home.findChild<QWidget *>("rootGrid"));
        // Tiles that are hidden or on their way out can still be children of the home view, so
        // only visible ones count. Sorting makes the result independent of the order in which the
        // tiles were created.
        const auto shownRoots = [&home] {
            QList<qint64> roots;
            for (QWidget *tile : home.findChildren<QWidget *>("rootTile"))
                if (tile->isVisible())
                    roots << tile->property("rootNo").toLongLong();
            std::sort(roots.begin(), roots.end());
            return roots;
        };
        QCOMPARE(shownRoots().size(), 2);
        const qint64 dict = 7;
        // The draft's number is whatever is shown besides 7, which is 12 with this list.
        const qint64 bio = shownRoots().at(0) == dict ? shownRoots().at(1) : shownRoots().at(0);
        // The rows run one after another in the same view, so each starts from the filter left by
        // the one before. Ending with the chip for all roots checks that a filter can be lifted
        // again.
        const struct
        {
            QString chip;
            bool dictShown;
            bool bioShown;
        } rows[]{{QStringLiteral("已收录"), true, false},
                 {QStringLiteral("希腊语源"), false, true},
                 {QStringLiteral("全部"), true, true}};
        for (const auto &row : rows) {
            QAbstractButton *chip = nullptr;
            for (auto *button : home.findChild<QWidget *>("rootFilters")->findChildren<QAbstractButton *>())
                if (button->text() == row.chip)
                    chip = button;
            QVERIFY2(chip, qPrintable(row.chip));
            QVERIFY(testenv::settleLayouts());
            const QPoint centre = chip->mapTo(&home, chip->rect().center());
            // The click goes through the window, so the chip has to be the topmost widget at that
            // point once the layouts have settled.
            QCOMPARE(home.childAt(centre), chip);
            QTest::mouseClick(home.windowHandle(), Qt::LeftButton, {}, centre);
            // Tiles dropped by the new filter are deleted here, before the shown ones are read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(shownRoots().contains(dict), row.dictShown);
            QCOMPARE(shownRoots().contains(bio), row.bioShown);
            // The total rules out extra or doubled tiles: a row of true and false allows exactly
            // one.
            QCOMPARE(shownRoots().size(), int(row.dictShown) + int(row.bioShown));
        }
    }

    // Of 5,000 roots only the tiles near the view are made, and scrolling to the end shows the
    // last root's tile.
    void manyRootsMakeOnlyTheTilesInSight()
    {
        QJsonArray items;
        for (int i = 1; i <= 5000; ++i)
            items.append(QJsonObject{
                {"root_no", i}, {"forms", QStringLiteral("form%1").arg(i)}, {"status", "published"}});
        m_server->on("GET", listPath,
                     Reply::data(QJsonDocument(QJsonObject{{"total", 5000}, {"items", items}}).toJson()));
        WordRootsHome home({});
        home.resize(1100, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QTRY_VERIFY(home.findChild<QWidget *>("rootGrid"));
        const auto tiles = [&home] {
            QList<qint64> roots;
            for (QWidget *tile : home.findChildren<QWidget *>("rootTile"))
                if (tile->isVisible())
                    roots << tile->property("rootNo").toLongLong();
            return roots;
        };
        QTRY_VERIFY(!tiles().isEmpty());
        // The limit is far below the 5,000 roots and leaves room for tiles a little outside the
        // view. It has to hold at both ends of the list, so it is checked again after scrolling.
        QVERIFY(tiles().size() <= 60);
        QVERIFY(tiles().contains(1));
        QScrollBar *bar = home.findChild<QScrollArea *>()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Tiles for the new position may be made only after the scroll bar has moved, hence the
        // wait.
        QTRY_VERIFY(tiles().contains(5000));
        QVERIFY(tiles().size() <= 60);
    }

    // The counts and the root to continue with are the server's text, of any length and shape:
    // the head and the section heading show a few lines of them, the button a cut line, and a
    // list or an object sent for a count shows nothing rather than JSON.
    void serverTextInTheHeadIsCut_data()
    {
        // An empty heading means that the row does not fix the heading's exact text; the length
        // limits apply to it all the same.
        QTest::addColumn<QJsonValue>("total");
        QTest::addColumn<QJsonValue>("forms");
        QTest::addColumn<QString>("heading");
        const QString longText = QString(100000, QLatin1Char('a'));
        QString emoji;
        // One such emoji takes two UTF-16 units, so 50,000 of them are as long as the 100,000
        // letters above.
        for (int i = 0; i < 50000; ++i)
            emoji += QStringLiteral("🙂");
        QTest::newRow("plain") << QJsonValue(12) << QJsonValue("dict") << QStringLiteral("12 个词根");
        QTest::newRow("long count") << QJsonValue(longText) << QJsonValue("dict") << QString();
        QTest::newRow("emoji count") << QJsonValue(emoji) << QJsonValue(emoji) << QString();
        // With a list in place of the count, the heading keeps its fixed ending and has nothing
        // before it.
        QTest::newRow("list count") << QJsonValue(QJsonArray{longText, 1}) << QJsonValue(longText)
                                    << QStringLiteral(" 个词根");
    }

    void serverTextInTheHeadIsCut()
    {
        QFETCH(QJsonValue, total);
        QFETCH(QJsonValue, forms);
        QFETCH(QString, heading);
        // The same value goes in as both counts, so the head has to cope with it twice. There is
        // no "continue" object, so the button offers the first published item.
        const QJsonObject answer{
            {"total", total},
            {"published", total},
            {"items", QJsonArray{QJsonObject{{"root_no", 7}, {"forms", forms}, {"status", "published"}}}}};
        m_server->on("GET", listPath, Reply::data(QJsonDocument(answer).toJson()));
        WordRootsHome home({});
        home.resize(1100, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        QTRY_VERIFY(home.findChild<QWidget *>("rootGrid"));
        QLabel *counts = nullptr;
        // The label has no object name to go by here, so it is found by the fixed words it begins
        // with.
        for (QLabel *label : home.findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("与其一个一个背")))
                counts = label;
        QVERIFY(counts);
        // Fewer than three line breaks means three lines at most, and a bracket would mean that
        // the list had been written out as JSON.
        QVERIFY(counts->text().count(QLatin1Char('\n')) < 3);
        QVERIFY(counts->text().size() < 1000);
        QVERIFY(!counts->text().contains(QLatin1Char('[')));
        QPushButton *go = home.findChild<QPushButton *>("rootsContinue");
        QVERIFY(go);
        QVERIFY(go->text().startsWith(QStringLiteral("开始学习 ")));
        QVERIFY(go->text().size() < 1000);
        // A button asks for as much width as its text needs, so an uncut line would push it beyond
        // the window.
        QVERIFY(go->width() <= home.width());
        // The length limit is checked on each label of the view, so a text that slips through
        // anywhere fails with the label's object name. The exact heading is compared only in the
        // rows that give one.
        bool headingFound = false;
        for (QLabel *label : home.findChildren<QLabel *>()) {
            QVERIFY2(label->text().size() < 1000, qPrintable(label->objectName()));
            headingFound = headingFound || label->text().endsWith(QStringLiteral(" 个词根"));
            if (!heading.isEmpty() && label->text().endsWith(QStringLiteral(" 个词根")))
                QCOMPARE(label->text(), heading);
        }
        // Without this a heading that is missing altogether would pass, since the comparison in
        // the loop would never run.
        QVERIFY(heading.isEmpty() || headingFound);
    }

    // The detail's texts come from the server at any length: its labels show a bounded
    // beginning, and a list of thousands of forms offers a couple of dozen chips.
    void serverTextInTheDetailIsCut()
    {
        // Two characters repeated 50,000 times make a text of 100,000, used for each free text of
        // the root at once.
        const QString longText = QStringLiteral("词根").repeated(50'000);
        QJsonArray forms;
        for (int i = 0; i < 5'000; ++i)
            forms.append(
                QJsonObject{{"form", QStringLiteral("dict") + QString::number(i)}, {"note", "from dicere"}});
        const QJsonObject answer{
            {"root_no", 7},
            {"forms", longText},
            {"form_list", forms},
            {"lang_codes", "L"},
            {"summary", longText},
            {"explanation", longText},
            {"note", longText},
            {"origin_word", longText},
            {"origin_gloss", longText},
            {"entries", QJsonArray{QJsonObject{{"id", 70}, {"word", "predict"}, {"form", "dict0"}}}}};
        m_server->on("GET", listPath + "/7", Reply::data(QJsonDocument(answer).toJson()));
        WordRootDetailView view(7, {});
        view.resize(1000, 800);
        view.show();
        QTRY_VERIFY(view.findChild<QWidget *>("rootForms"));
        // One character more than kLongestBeginning is allowed, because a cut text may end in a
        // mark that is not part of the original.
        for (QLabel *label : view.findChildren<QLabel *>())
            QVERIFY2(label->text().size() <= kLongestBeginning + 1, qPrintable(label->text().left(20)));
        const auto chips = view.findChild<QWidget *>("rootForms")->findChildren<QAbstractButton *>();
        // More than one chip shows that the forms are offered at all; 25 is the most that 5,000 of
        // them may produce.
        QVERIFY(chips.size() > 1);
        QVERIFY(chips.size() <= 25);
    }

    // An emoji sequence (a flag, a family) costs a thousand letters to lay out, at every layout:
    // a label of the server's text keeps a few of them, letters and plain emoji as many as fit.
    void labelsKeepFewEmojiSequences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("most");
        // A flag is two code points of two UTF-16 units each, so the pair takes 8 units and the
        // whole text 100,000. The limit of 40 units leaves room for ten flags, while the letters
        // in the next row, just as long, may fill the whole beginning.
        QTest::newRow("flags") << QStringLiteral("🇨🇳🇬🇧").repeated(12'500) << 40;
        QTest::newRow("letters") << QStringLiteral("predict ").repeated(12'500) << kLongestBeginning + 1;
    }

    void labelsKeepFewEmojiSequences()
    {
        QFETCH(QString, text);
        QFETCH(int, most);
        for (const bool wrap : {false, true}) {
            // The label is made without a parent, so nothing else deletes it and the test has to
            // own it. Both wrapping modes are tried because the limit must hold in each.
            const std::unique_ptr<QLabel> label(rootLabel(text, rootText(14), nullptr, wrap));
            QVERIFY2(label->text().size() <= most, qPrintable(QString::number(label->text().size())));
            QVERIFY(label->text().size() > 8);
            // Apart from its last character, which may be the mark of a cut, the label has to be
            // the untouched beginning of the text.
            QVERIFY(text.startsWith(label->text().chopped(1)));
        }
    }

    // A root of 5,000 words: the overview and the saved tab make rows only near the view,
    // scrolling to the end shows the last word, and its star, pressed through the window, saves
    // or unsaves that word.
    void manyEntriesMakeOnlyTheRowsInSight_data()
    {
        // The two rows differ in the starting state: on the overview the words are unsaved and the
        // star sends PUT, on the saved tab they are saved and it sends DELETE.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("star");
        QTest::addColumn<QString>("method");
        QTest::newRow("overview") << 0 << QStringLiteral("rootEntryCard") << QStringLiteral("rootEntryStar")
                                  << QStringLiteral("PUT");
        QTest::newRow("saved") << 3 << QStringLiteral("rootSavedRow") << QStringLiteral("rootSavedStar")
                               << QStringLiteral("DELETE");
    }

    void manyEntriesMakeOnlyTheRowsInSight()
    {
        QFETCH(int, tab);
        QFETCH(QString, row);
        QFETCH(QString, star);
        QFETCH(QString, method);
        constexpr int count = 5'000;
        // The saved tab lists only saved words, so all entries have to start as saved there for
        // the list to be long.
        const bool saved = tab == 3;
        QJsonArray entries;
        for (int i = 0; i < count; ++i) {
            // The meaning is repeated 1 to 40 times and each third entry gets a derivative, so the
            // rows differ in height and the length of the list can't be worked out from a single
            // row.
            QJsonObject entry{{"id", 10'000 + i},
                              {"word", QStringLiteral("word%1").arg(i)},
                              {"form", "dict"},
                              {"pos", "v."},
                              {"meaning_cn", QStringLiteral("释义 ").repeated(1 + i % 40)},
                              {"is_saved", saved}};
            if (i % 3 == 0)
                entry["derivatives"] = QJsonArray{QJsonObject{{"id", 90'000 + i}, {"word", "diction"}}};
            entries.append(entry);
        }
        const QJsonObject answer{{"root_no", 7},
                                 {"forms", "dict"},
                                 {"form_list", QJsonArray{QJsonObject{{"form", "dict"}}}},
                                 {"lang_codes", "L"},
                                 {"entries", entries}};
        m_server->on("GET", listPath + "/7", Reply::data(QJsonDocument(answer).toJson()));
        // The last entry has index 4,999, so its id is 14,999. Only this path gets an answer,
        // since only its star is pressed.
        const QString lastPath = listPath + QStringLiteral("/entries/%1/save").arg(10'000 + count - 1);
        m_server->on(method, lastPath, Reply::data("{}"));
        WordRootDetailView view(7, {});
        view.resize(1000, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.record());
        view.setTab(tab);
        // Rows that have left the view are deleted first; otherwise those waiting for deletion
        // would count against the limit.
        const auto rows = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view.findChildren<QWidget *>(row);
        };
        QTRY_VERIFY(!rows().isEmpty());
        QVERIFY2(rows().size() <= 40, qPrintable(QString::number(rows().size())));

        // The view may hold several scroll areas, so the right one is recognised by having the
        // rows inside its content.
        QScrollArea *scroll = nullptr;
        for (QScrollArea *area : view.findChildren<QScrollArea *>())
            if (area->widget() && area->widget()->isAncestorOf(rows().first()))
                scroll = area;
        QVERIFY(scroll);
        const QString lastWord = QStringLiteral("word%1").arg(count - 1);
        // The last row in the view, its word in sight; heights measured as they come may move
        // the end, so the bar goes to the end until it stays there.
        const auto lastRow = [&]() -> QWidget * {
            QScrollBar *bar = scroll->verticalScrollBar();
            bar->setValue(bar->maximum());
            for (QWidget *shown : rows())
                for (QLabel *label : shown->findChildren<QLabel *>())
                    if (label->text() == lastWord && label->isVisible() &&
                        scroll->viewport()->rect().contains(
                            QRect(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size())))
                        return shown;
            return nullptr;
        };
        // Each try calls the lambda again and so moves the bar to the end again, until the last
        // word stays in sight.
        QTRY_VERIFY(lastRow());
        QVERIFY(rows().size() <= 40);
        // Through the window's own hit-testing, as a press would land.
        QVERIFY(testenv::settleLayouts());
        // The row is looked up again after the layouts have settled, as an earlier pointer could
        // belong to a row that has since been replaced.
        QWidget *lastStar = lastRow()->findChild<QWidget *>(star);
        QVERIFY(lastStar);
        const QPoint centre = lastStar->mapTo(&view, lastStar->rect().center());
        QCOMPARE(view.childAt(centre), lastStar);
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(m_server->requestsTo(method, lastPath).size(), 1);
        // The flag in the record is now the opposite of the starting state: saved on the overview,
        // unsaved on the saved tab.
        QCOMPARE(view.record()->entry({count - 1, -1}).value("is_saved").toBool(), !saved);
    }

    // The overview's choice of form holds while it is shown, and is gone after another tab.
    void formChoiceLastsWhileTheOverviewIsShown()
    {
        // Each form has one word, so choosing a form takes the number of cards from two to one.
        m_server->on("GET", listPath + "/7", Reply::data(R"({"root_no": 7, "forms": "dict, dic",
                         "form_list": [{"form": "dict"}, {"form": "dic"}], "lang_codes": "L",
                         "entries": [{"id": 70, "word": "predict", "form": "dict"},
                                     {"id": 72, "word": "dictate", "form": "dic"}]})"));
        WordRootDetailView view(7, {});
        view.resize(1000, 800);
        view.show();
        QTRY_VERIFY(view.findChild<QWidget *>("rootForms"));
        // Cards that the choice hides may still exist, so only those visible within the view are
        // counted, after pending deletions have been carried out.
        const auto cards = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            int shown = 0;
            for (QWidget *card : view.findChildren<QWidget *>("rootEntryCard"))
                shown += card->isVisibleTo(&view) ? 1 : 0;
            return shown;
        };
        QCOMPARE(cards(), 2);
        const auto chip = [&](const QString &label) {
            for (auto *button : view.findChild<QWidget *>("rootForms")->findChildren<QAbstractButton *>())
                if (button->text() == label)
                    return button;
            // The cast gives both return statements the same type; a bare nullptr would not fit
            // the return type deduced for the lambda.
            return static_cast<QAbstractButton *>(nullptr);
        };
        QVERIFY(chip(QStringLiteral("dic- 词族")));
        chip(QStringLiteral("dic- 词族"))->click();
        QCOMPARE(cards(), 1);
        view.setTab(0); // the tab it is on: kept
        QCOMPARE(cards(), 1);

        // Going to another tab drops the choice, so the overview comes back with the cards of both
        // forms.
        view.setTab(3);
        view.setTab(0);
        QCOMPARE(cards(), 2);
    }

    void failedSaveRollsBackWithItsMessage()
    {
        // The failing answer is held back so that the saved state can be seen before the error
        // undoes it.
        Gate held;
        m_server->on("PUT", listPath + "/7/save",
                     held.holding(Reply::error(500, QStringLiteral("服务器忙"))));
        WordRootDetailView view(7, {});
        view.resize(1000, 800);
        view.show();
        QTRY_VERIFY(view.record());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(shownStar(view));
        QToolButton *star = shownStar(view);
        // The tooltip names what a press would do, so it offers to save while the root is unsaved,
        // and the reverse below.
        QCOMPARE(star->toolTip(), plainToolTip(QStringLiteral("收藏词根")));
        QVERIFY(testenv::settleLayouts());
        const QPoint centre = star->mapTo(&view, star->rect().center());
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
        QVERIFY(view.record()->rootSaved()); // at once
        // The star is looked up anew each time, so the test does not depend on the view keeping
        // the same button.
        QTRY_VERIFY(shownStar(view));
        QCOMPARE(shownStar(view)->toolTip(), plainToolTip(QStringLiteral("取消收藏词根")));
        held.open();
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(SnackBar::current(&view)->text(), QStringLiteral("操作失败：服务器忙"));
        QVERIFY(!view.record()->rootSaved());
        // The check for null comes first because no star may be visible for a moment, and the
        // expression is evaluated again until it holds.
        QTRY_VERIFY(shownStar(view) &&
                    shownStar(view)->toolTip() == plainToolTip(QStringLiteral("收藏词根")));
    }

    // Saving a word, saving the root and choosing a tab change the shown widgets in place: the
    // stars, the tab buttons and the overview stay and show the new state.
    void savesAndTabsKeepTheirWidgets()
    {
        m_server->on("PUT", listPath + "/entries/70/save", Reply::data("{}"));
        m_server->on("PUT", listPath + "/7/save", Reply::data("{}"));
        WordRootDetailView view(7, {});
        view.resize(1000, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.findChild<QWidget *>("rootOverview"));
        // A QPointer turns null when its widget is destroyed. The checks after each click
        // therefore fail if the view builds a widget anew instead of changing it.
        const QPointer<QWidget> overview = view.findChild<QWidget *>("rootOverview");
        const QPointer<QToolButton> entryStar = view.findChild<QToolButton *>("rootEntryStar");
        const QPointer<QToolButton> rootStar = shownStar(view);
        const QPointer<QPushButton> savedTab = view.findChild<QPushButton *>("rootTab3");
        QVERIFY(overview && entryStar && rootStar && savedTab);
        // Deletions are carried out before it returns, so a replaced widget is really gone when
        // the pointers are checked. A failed check in here leaves only the lambda, not the test.
        const auto click = [&](QWidget *target) {
            QVERIFY(testenv::settleLayouts());
            const QPoint centre = target->mapTo(&view, target->rect().center());
            QCOMPARE(view.childAt(centre), target);
            QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, centre);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };

        click(entryStar);
        QVERIFY(overview && entryStar);
        QCOMPARE(entryStar->toolTip(), plainToolTip(QStringLiteral("取消收藏 predict")));
        QTRY_COMPARE(m_server->requestsTo("PUT", listPath + "/entries/70/save").size(), 1);

        click(rootStar);
        QVERIFY(rootStar && overview);
        QCOMPARE(rootStar->toolTip(), plainToolTip(QStringLiteral("取消收藏词根")));
        QTRY_COMPARE(m_server->requestsTo("PUT", listPath + "/7/save").size(), 1);

        // The first tab is the chosen one at this point, so its style sheet serves as the pattern
        // for a chosen tab. After the click the saved tab has to carry it and the first tab must
        // not.
        const QString chosenLook = view.findChild<QPushButton *>("rootTab0")->styleSheet();
        QVERIFY(savedTab->styleSheet() != chosenLook);
        click(savedTab);
        QVERIFY(savedTab && rootStar);
        QCOMPARE(view.tab(), 3);
        QCOMPARE(savedTab->styleSheet(), chosenLook);
        QVERIFY(view.findChild<QPushButton *>("rootTab0")->styleSheet() != chosenLook);
        // Only predict was saved above. Its derivative keeps its own flag and is unsaved, so the
        // saved tab has a single row.
        QTRY_COMPARE(view.findChildren<QWidget *>("rootSavedRow").size(), 1);
    }

    // The warm page shows through the row of tabs, right up to the star.
    void tabStripLetsThePageThrough()
    {
        WordRootsPage page;
        page.resize(1100, 800);
        page.show();
        QTRY_VERIFY(page.findChild<QWidget *>("rootGrid"));
        // The root is opened directly, without a click on its tile, since only the look of the
        // detail view matters here.
        page.showRoot(7);
        QTRY_VERIFY(page.findChild<QWidget *>("rootOverview"));
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(shownStar(page));
        QWidget *star = shownStar(page);
        QVERIFY(testenv::settleLayouts());
        // The point lies 24 pixels to the left of the star at half its height, in the row of tabs
        // but outside the star itself.
        const QPoint beforeStar = star->mapTo(&page, QPoint(-24, star->height() / 2));
        const QImage shot = page.grab().toImage();
        // The colours are compared exactly, so anything painted over the page at this point, even
        // slightly tinted, fails the test.
        QCOMPARE(shot.pixelColor(beforeStar), root_colors::page.color());
    }

    void lateFailureOfAnOlderToggleKeepsTheNewerState()
    {
        Gate slow;
        int puts = 0;
        // The first save gets its answer only when the gate opens, and it is then an error. The
        // counter shows whether the view ever sends the save a second time.
        m_server->on("PUT", listPath + "/entries/70/save", [&](const RecordedRequest &r) {
            ++puts;
            return slow.holding(Reply::error(500, QStringLiteral("超时")))(r);
        });
        m_server->on("DELETE", listPath + "/entries/70/save", Reply::data("{}"));
        WordRootDetailView view(7, {});
        view.show();
        QTRY_VERIFY(view.record());
        const word_roots::EntryRef entry{0, -1};
        runDetached(view.toggleEntrySaved(entry), "test"); // saves; its call hangs
        runDetached(view.toggleEntrySaved(entry), "test"); // unsaves at once
        // The newer call has reached the server while the older one is still held, which is the
        // order this test needs before the gate opens.
        QTRY_COMPARE(m_server->requestsTo("DELETE", listPath + "/entries/70/save").size(), 1);
        slow.open();
        // The late failure still shows its message, so the snack bar tells when it has been
        // handled. Reading the flag earlier would prove nothing about the rollback.
        QTRY_VERIFY(SnackBar::current(&view));
        QCOMPARE(view.record()->entry(entry).value("is_saved").toBool(), false);
        QCOMPARE(puts, 1);
    }

    // A load started again (a retry) while an older one is still out: the older answer, arriving
    // last, does not replace what the newer one showed.
    void anOlderLoadArrivingLastIsIgnored()
    {
        // Tasks an earlier view left running are not this test's.
        const int before = runningDetachedTasks();
        Gate first;
        std::atomic<int> gets{0};
        // The first request gets the old content and is held, and later ones are answered at once,
        // so the answers arrive in the reverse order of the requests.
        m_server->on("GET", listPath + "/7", [&](const RecordedRequest &r) {
            if (++gets == 1)
                return first.holding(Reply::data(R"({"root_no": 7, "forms": "old", "entries": []})"))(r);
            return Reply::data(root());
        });
        WordRootDetailView view(7, {});
        view.show();
        // The view's own load has to be at the server before the retry starts, or the retry could
        // be the one that is counted first and held.
        QTRY_COMPARE(gets.load(), 1);
        runDetached(view.load(), "test retry");
        QTRY_VERIFY(view.record());
        const auto newer = view.record();
        first.open();
        // The older load has ended once the number of tasks is back at the baseline. Comparing
        // before that could pass just because its answer had not arrived yet.
        QTRY_VERIFY(runningDetachedTasks() <= before);
        QCOMPARE(view.record(), newer);
        // The old answer has no entries and other forms, so the overview of the newer one has to
        // be still there.
        QVERIFY(view.findChild<QWidget *>("rootOverview"));
    }

private:
    // The star of the top bar shown now (the one it replaced may wait, hidden, for its deletion).
    static QToolButton *shownStar(const QWidget &root)
    {
        // The result is null while no star is visible, so callers wait for one with QTRY_VERIFY
        // before they use it.
        for (QToolButton *star : root.findChildren<QToolButton *>("rootStar"))
            if (star->isVisible())
                return star;
        return nullptr;
    }

    std::unique_ptr<LoopbackServer> m_server;
};

// The page and its views are widgets, so the tests need the QApplication that this macro sets up.
QTEST_MAIN(TestWordRootsPage)
#include "test_word_roots_page.moc"
