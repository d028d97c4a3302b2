/*
 * Drives the import panel through clicks and keys against a loopback server: a link is resolved,
 * the found record confirmed and one import task posted. open starts showShelfImport in a detached
 * coroutine and returns the panel it put on the window; the answer of that coroutine lands in
 * m_result, which stays empty while the panel is open, then turns true for an import or false for
 * a closed panel. Gates hold server answers so that the steps in between can be looked at. cleanup
 * destroys the window first, because a panel left open keeps its coroutine waiting.
 */
#include "pages/shelf/shelf_import_dialog.h"

#include "pages/account/auth_fixtures.h"
#include "pages/library/resource_list_page.h"
#include "services/async.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/long_texts.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/text_beginning.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace authfixtures;
using shelfimport::Step;

Q_DECLARE_METATYPE(Reply)

namespace {

const QString resolvePath = QStringLiteral("/api/v1/study/book-imports/resolve");
const QString tasksPath = QStringLiteral("/api/v1/study/book-imports/tasks");
const QString itemsPath = QStringLiteral("/api/v1/content/items");
const QString demoLink = QStringLiteral("https://pan.example.com/s/qc301");

// The second tag carries markup and the second fact a number, so that one record covers both the
// plain display of tags and turning 3 into "3".
QByteArray resolvedJson()
{
    const QJsonObject record{
        {"content_item_id", 301},
        {"share_url", demoLink},
        {"title", "小红母鸡"},
        {"title_en", "The Little Red Hen"},
        {"series_code", "QCR"},
        {"tags", QJsonArray{QJsonObject{{"text", "已识别"}, {"tone", "ok"}},
                            QJsonObject{{"text", "<i>可能过期</i>"}, {"tone", "warn"}}}},
        {"facts", QJsonArray{QJsonObject{{"label", "资源大小"}, {"value", "86 MB"}},
                             QJsonObject{{"label", "页数"}, {"value", 3}}}},
    };
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// The arguments are taken by value since the coroutine outlives the call that starts it. The
// shared result stays valid even when it is written after the test function has returned.
QCoro::Task<> capture(QPointer<QWidget> context, QString link, std::shared_ptr<std::optional<bool>> out)
{
    *out = co_await showShelfImport(context, link);
}

QStringList labelTexts(QWidget *root)
{
    QStringList out;
    // isVisibleTo(root) leaves out labels hidden within root, but does not depend on whether
    // root's own parents are shown.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            out << label->text();
    return out;
}

} // namespace

// The import panel against a server on loopback: resolve, confirm and import.
class TestShelfImportDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        m_server = std::make_unique<LoopbackServer>();
        installApi(*m_server);
        QVERIFY(signIn(*m_server));
        m_window = std::make_unique<QWidget>();
        // At this width the panel opens as a dialog; aNarrowWindowShowsASheet shrinks the window
        // to 600 for the other form.
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // A new object for each run, so a coroutine from an earlier one cannot write into the
        // current result.
        m_result = std::make_shared<std::optional<bool>>();
    }

    void cleanup()
    {
        // Some tests end with the panel still open, and its coroutine ends only when the panel
        // goes. With the window kept until later, the wait below would run out of time.
        m_window.reset();
        QTRY_COMPARE(runningDetachedTasks(), 0);
        dropConnections();
        m_server.reset();
    }

    // Link → "正在查找资料" → "确认要导入的资料" → "导入": one task with the resolved link and
    // item and no files, even when "导入" is pressed again while it is sent; then the panel
    // closes with true and "已加入书架" stays on the window.
    void importsAResolvedLink()
    {
        Gate resolving;
        Gate submitting;
        m_server->on("POST", resolvePath, resolving.holding(Reply::data(resolvedJson())));
        m_server->on("POST", tasksPath, submitting.holding(Reply::data("{\"id\":9}")));
        // The link comes wrapped in a space, line breaks and an ideographic space; the request
        // checked below must carry it without them.
        ShelfImportPanel *p = open(QStringLiteral(" \n") + demoLink + QStringLiteral("\u3000\n"));
        QCOMPARE(heading(p), QStringLiteral("网盘导入"));
        QCOMPARE(p->inDialog(), true);
        QTRY_VERIFY(p->linkField()->hasFocus());

        click(p, "importConfirm");
        // The step changes within the click itself, so it is compared at once, while the request
        // is waited for further down.
        QCOMPARE(p->step(), Step::Loading);
        QCOMPARE(heading(p), QStringLiteral("正在查找资料"));
        QCOMPARE(p->findChild<QLabel *>("importStatus")->text(), QStringLiteral("正在读取资源资料"));
        QVERIFY(button(p, "importCancel")->isVisible());
        QVERIFY(!button(p, "importConfirm")->isVisible());
        // The loading step fits whole, with no scroll bar.
        auto *scroll = p->findChild<QScrollArea *>("importStepScroll");
        QLabel *loading = p->findChild<QLabel *>("importLoadingText");
        QTRY_VERIFY(loading->isVisible());
        QVERIFY(testenv::settleLayouts());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        // The label's rectangle is moved into the viewport's coordinates; containment then also
        // catches text cut off at an edge with the scroll bar hidden.
        QVERIFY(scroll->viewport()->rect().contains(
            QRect(loading->mapTo(scroll->viewport(), QPoint()), loading->size())));
        QTRY_COMPARE(m_server->requestsTo("POST", resolvePath).size(), 1);
        QCOMPARE(body(m_server->requestsTo("POST", resolvePath).first()),
                 (QJsonObject{{"share_url", demoLink}}));
        resolving.open();

        QTRY_COMPARE(p->step(), Step::Found);
        QCOMPARE(heading(p), QStringLiteral("确认要导入的资料"));
        QCOMPARE(p->findChild<QLabel *>("importHint")->text(), QStringLiteral("确认后直接加入书架。"));
        QWidget *found = p->findChild<QWidget *>("importFound");
        const QStringList texts = labelTexts(found);
        for (const char *text :
             {"小红母鸡", "The Little Red Hen", "已识别", "<i>可能过期</i>", "86 MB", "资源大小", "3"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        // Server texts must stay plain: with automatic detection QLabel would take the markup in
        // the second tag for formatting and not show it.
        for (QLabel *label : found->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(button(p, "importReset")->isVisible());

        click(p, "importSubmit");
        // The button is off as soon as the first click returns and the gate keeps the request
        // open, so the second click falls into the time when a double import could happen.
        QVERIFY(!button(p, "importSubmit")->isEnabled());
        click(p, "importSubmit");
        QTRY_COMPARE(m_server->requestsTo("POST", tasksPath).size(), 1);
        // The members in this order.
        const QByteArray sent = m_server->requestsTo("POST", tasksPath).first().body;
        QCOMPARE(sent,
                 "{\"share_url\":\"" + demoLink.toUtf8() + "\",\"content_item_id\":301,\"file_ids\":[]}");
        submitting.open();
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, true);
        QVERIFY(SnackBar::current(m_window.get()));
        QCOMPARE(SnackBar::current(m_window.get())->text(), QStringLiteral("已加入书架"));
        QTRY_VERIFY(!m_window->findChild<ShelfImportPanel *>());
        // Counted again after the panel has closed, when a request from the second click would
        // have arrived too.
        QCOMPARE(m_server->requestsTo("POST", tasksPath).size(), 1);
    }

    // A text that is not one http(s) link is refused in place, without a request; typing
    // clears the message.
    void invalidLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ftp") << "ftp://pan.example.com/s/1";
        // The link at the start is valid by itself; the text after it is what makes the whole
        // refused.
        QTest::newRow("with a code") << demoLink + " 提取码 ab12";
        QTest::newRow("empty") << "";
    }
    void invalidLinks()
    {
        QFETCH(QString, text);
        ShelfImportPanel *p = open(text);
        click(p, "importConfirm");
        // The refusal needs no server, so it is there when the click returns.
        QCOMPARE(p->step(), Step::Link);
        QCOMPARE(p->error().value_or(QString()), QStringLiteral("请输入以 http(s) 开头的网盘分享链接"));
        QVERIFY(p->findChild<QLabel *>("importError")->isVisible());
        QCOMPARE(p->findChild<QLabel *>("importError")->text(), *p->error());
        QTRY_VERIFY(p->linkField()->hasFocus());
        QTest::keyClick(p->linkField(), Qt::Key_X);
        QVERIFY(!p->error());
        QVERIFY(!p->findChild<QLabel *>("importError")->isVisible());
        QCOMPARE(m_server->requestCount(), 0);
    }

    // A failed resolve returns to the link step with the server's message, or a fixed one for
    // an answer of the wrong shape; the field keeps the link.
    void aFailedResolve_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << Reply::error(404, "没有在这个链接里找到可导入的绘本")
                                 << "没有在这个链接里找到可导入的绘本";
        // Valid JSON is not enough: an array is no record, and it brings no message to show, so
        // the fixed one is used.
        QTest::newRow("not an object") << Reply::data("[1,2]") << "解析失败，请检查链接后重试";
    }
    void aFailedResolve()
    {
        QFETCH(Reply, answer);
        QFETCH(QString, message);
        m_server->on("POST", resolvePath, answer);
        ShelfImportPanel *p = open(demoLink);
        click(p, "importConfirm");
        QTRY_VERIFY(p->error());
        QCOMPARE(*p->error(), message);
        QCOMPARE(p->step(), Step::Link);
        QCOMPARE(p->linkField()->toPlainText(), demoLink);
        QTRY_VERIFY(p->linkField()->hasFocus());
    }

    // The found record's texts and the server's refusal come at any length: each label lays out
    // a bounded beginning of its text, which still reads as the server's.
    void longServerTextsAreCut_data()
    {
        QTest::addColumn<QString>("text");
        // When set, the long text goes into the error message and not into the record, and only
        // the error label is checked.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("labels");
        const QString latin = longtexts::latin();
        const QString emoji = longtexts::emoji();
        const QStringList found{"importTitle", "importSecondTitle", "importTag", "importFactValue",
                                "importFactLabel"};
        QTest::newRow("latin") << latin << false << found;
        QTest::newRow("emoji") << emoji << false << found;
        QTest::newRow("refusal") << emoji << true << QStringList{"importError"};
    }
    void longServerTextsAreCut()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QFETCH(QStringList, labels);
        const QJsonObject record{{"content_item_id", 301},
                                 {"share_url", demoLink},
                                 {"title", text},
                                 {"title_en", text},
                                 {"tags", QJsonArray{QJsonObject{{"text", text}, {"tone", "ok"}}}},
                                 {"facts", QJsonArray{QJsonObject{{"label", text}, {"value", text}}}}};
        m_server->on("POST", resolvePath,
                     refused ? Reply::error(404, text)
                             : Reply::data(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        ShelfImportPanel *p = open(demoLink);
        click(p, "importConfirm");
        if (refused)
            QTRY_VERIFY(p->error());
        else
            QTRY_COMPARE(p->step(), Step::Found);
        for (const QString &name : labels) {
            auto *label = p->findChild<QLabel *>(name);
            QVERIFY2(label, qPrintable(name));
            // The one extra character is the ellipsis. size() counts UTF-16 units, so an emoji
            // outside the basic plane takes two of them.
            QVERIFY2(label->text().size() <= kLongestBeginning + 1, qPrintable(name));
            QVERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(name));
            // Without its ellipsis the label must be a true beginning of the text. The lower limit
            // matters because an empty string begins every text, so a label of just "…" would
            // otherwise pass.
            QVERIFY2(label->text().size() > 8 && text.startsWith(label->text().chopped(1)), qPrintable(name));
        }
    }

    // Thousands of tags and facts make no widget each: the panel shows the first few of them.
    void thousandsOfTagsAndFactsShowTheFirst()
    {
        QJsonArray tags;
        QJsonArray facts;
        for (int i = 0; i < 5'000; ++i) {
            tags.append(QJsonObject{{"text", QStringLiteral("标签%1").arg(i)}, {"tone", "ok"}});
            facts.append(QJsonObject{{"label", QStringLiteral("事实%1").arg(i)}, {"value", i}});
        }
        const QJsonObject record{{"content_item_id", 301},
                                 {"share_url", demoLink},
                                 {"title", "小红母鸡"},
                                 {"tags", tags},
                                 {"facts", facts}};
        m_server->on("POST", resolvePath, Reply::data(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        ShelfImportPanel *p = open(demoLink);
        click(p, "importConfirm");
        QTRY_COMPARE(p->step(), Step::Found);
        const QList<QLabel *> chips = p->findChildren<QLabel *>("importTag");
        // More than one chip rules out a panel that stops after the first; 24 caps the tags and 8,
        // below, the facts.
        QVERIFY(chips.size() > 1 && chips.size() <= 24);
        QCOMPARE(chips.first()->text(), QStringLiteral("标签0"));
        const QList<QLabel *> values = p->findChildren<QLabel *>("importFactValue");
        QVERIFY(values.size() > 1 && values.size() <= 8);
        QCOMPARE(values.first()->text(), QStringLiteral("0"));
    }

    // Closing the panel while the link is resolved gives false; the late answer changes nothing.
    void aLateAnswerAfterCancel()
    {
        Gate resolving;
        m_server->on("POST", resolvePath, resolving.holding(Reply::data(resolvedJson())));
        ShelfImportPanel *p = open(demoLink);
        click(p, "importConfirm");
        // The request must have reached the server before the cancel, or no late answer would
        // exist to test.
        QTRY_COMPARE(m_server->requestsTo("POST", resolvePath).size(), 1);
        // The cancelled panel may be deleted at any moment from here on, so it is watched through
        // a QPointer, which then turns null.
        QPointer<ShelfImportPanel> watched(p);
        click(p, "importCancel");
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, false);
        resolving.open();
        // Once no task runs, the late answer has been dealt with, and the checks below can no
        // longer come too early.
        QTRY_COMPARE(runningDetachedTasks(), 0);
        // A panel still alive must be in the step it was cancelled in; Found would mean the late
        // answer was used.
        QVERIFY(!watched || watched->step() == Step::Loading);
        QVERIFY(!SnackBar::current(m_window.get()));
    }

    // A failed import says why in a snack bar; the panel stays on the found step, "导入" enabled.
    void aFailedImport()
    {
        m_server->on("POST", resolvePath, Reply::data(resolvedJson()));
        m_server->on("POST", tasksPath, Reply::error(400, "请先识别分享链接"));
        ShelfImportPanel *p = open(demoLink);
        click(p, "importConfirm");
        QTRY_COMPARE(p->step(), Step::Found);
        click(p, "importSubmit");
        QTRY_VERIFY(SnackBar::current(m_window.get()));
        QCOMPARE(SnackBar::current(m_window.get())->text(), QStringLiteral("请先识别分享链接"));
        QTRY_VERIFY(button(p, "importSubmit")->isEnabled());
        QCOMPARE(p->step(), Step::Found);
        QVERIFY(!m_result->has_value());

        // "重新输入" starts again with an empty field.
        click(p, "importReset");
        QCOMPARE(p->step(), Step::Link);
        QCOMPARE(p->linkField()->toPlainText(), QString());
    }

    // Control+Enter confirms in the link step and does nothing after; plain Enter adds a line.
    void theShortcut()
    {
        m_server->on("POST", resolvePath, Reply::data(resolvedJson()));
        ShelfImportPanel *p = open(demoLink);
        QTRY_VERIFY(p->linkField()->hasFocus());
        QTest::keyClick(p->linkField(), Qt::Key_Return);
        QCOMPARE(p->linkField()->toPlainText(), demoLink + "\n");
        QCOMPARE(p->step(), Step::Link);
        QTest::keyClick(p->linkField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(p->step(), Step::Found);
        // Both the panel and the link field get the shortcut, one with the main key and one with
        // the keypad key, so a handler on either would be noticed.
        QTest::keyClick(p, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(p->linkField(), Qt::Key_Enter, Qt::ControlModifier);
        // Gives work queued by a wrong second confirm the chance to run before the step is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(p->step(), Step::Found);
        QCOMPARE(m_server->requestsTo("POST", resolvePath).size(), 1);
    }

    void aNarrowWindowShowsASheet()
    {
        // Resized before open, so the panel finds the narrow width when it chooses its form.
        m_window->resize(600, 800);
        ShelfImportPanel *p = open(demoLink);
        QVERIFY(!p->inDialog());
        QVERIFY(qobject_cast<ModalBottomSheet *>(OverlayRoute::of(p)));
        click(p, "importClose");
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE(**m_result, false);
    }

    // "资源库 ›" pushes the resource list; choosing a resource fills the field (nothing is
    // resolved yet), its back control leaves the field alone.
    void pickFromTheResourceList_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("choose") << true;
        QTest::newRow("back") << false;
    }
    void pickFromTheResourceList()
    {
        QFETCH(bool, choose);
        const QJsonArray items{
            QJsonObject{{"id", 302}, {"title", "A Day at the Sea"}, {"resource_url", demoLink + "2"}}};
        m_server->on("GET", itemsPath, Reply::data(QJsonDocument(items).toJson(QJsonDocument::Compact)));
        // An invalid text puts an error on the panel first, so that the test can tell whether
        // choosing clears it and going back keeps it.
        ShelfImportPanel *p = open(QStringLiteral("ftp://x"));
        click(p, "importConfirm");
        QVERIFY(p->error());
        click(p, "importResources");
        ResourceListPage *list = nullptr;
        // The page may come later than the click, so each try looks for it again and stores what
        // it finds.
        QTRY_VERIFY((list = m_window->findChild<ResourceListPage *>()));
        QVERIFY(qobject_cast<PushedScreen *>(OverlayRoute::of(list)));
        // The select button belongs to a listed resource, so it exists only after the list request
        // was answered.
        QTRY_VERIFY(list->findChild<QPushButton *>("resourceSelect"));
        QToolButton *back = list->findChild<QToolButton *>("resourceBack");
        QTRY_VERIFY(back->isVisible());
        if (choose)
            QTest::mouseClick(list->findChild<QPushButton *>("resourceSelect"), Qt::LeftButton);
        else
            QTest::mouseClick(back, Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<ResourceListPage *>());
        QTRY_COMPARE(p->linkField()->toPlainText(), choose ? demoLink + "2" : QStringLiteral("ftp://x"));
        QCOMPARE(p->error().has_value(), !choose);
        QCOMPARE(p->step(), Step::Link);
        QCOMPARE(m_server->requestsTo("POST", resolvePath).size(), 0);
    }

private:
    ShelfImportPanel *open(const QString &link)
    {
        // A QCoro task runs at once up to its first wait, so the panel is already a child of the
        // window on the next line.
        runDetached(capture(m_window.get(), link, m_result), "test import panel");
        auto *panel = m_window->findChild<ShelfImportPanel *>();
        // QTRY_VERIFY leaves the enclosing function with a plain return, which a function
        // returning a pointer does not allow; the lambda gives it a void one to leave.
        [&] { QTRY_VERIFY(panel && panel->isVisible()); }();
        return panel;
    }
    static QPushButton *button(QWidget *p, const char *name) { return p->findChild<QPushButton *>(name); }
    // The name is looked up among push buttons first and then tool buttons, so callers need not
    // know which kind a control is; an unknown name fails the test.
    static void click(QWidget *p, const char *name)
    {
        if (QPushButton *b = button(p, name))
            QTest::mouseClick(b, Qt::LeftButton);
        else if (auto *t = p->findChild<QToolButton *>(name))
            QTest::mouseClick(t, Qt::LeftButton);
        else
            QFAIL(name);
    }
    static QString heading(QWidget *p) { return p->findChild<QLabel *>("importHeading")->text(); }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<std::optional<bool>> m_result;
};

// Widgets need a QApplication, which this macro creates, unlike the guiless one.
QTEST_MAIN(TestShelfImportDialog)
#include "test_shelf_import_dialog.moc"
