/*
 * Checks which widget Home and End act on after a click: the page, a scrolling list nested in it,
 * or a text field. Each test builds its own Page, shows it, waits until there is something to
 * scroll, then clicks and presses keys through the window handle, so that Qt itself routes the
 * events. The tests then compare scroll bar values and the field's cursor, both for what had to
 * move and for what had to stay. The key handling is installed once, in initTestCase, before any
 * page exists.
 */
#include "widgets/scroll_keys.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/common.h"
#include "widgets/focus_ring.h"
#include "widgets/lazy_rows.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr int wordCount = 5000;

// A page as the app builds one: a search field, a list of 5,000 words in a box of its own,
// and a long text below them, all in the page's scroll frame.
struct Page
{
    QWidget window;
    QLineEdit *field = new QLineEdit(QStringLiteral("apple"));
    QScrollArea *list = new QScrollArea;
    QLabel *text = new QLabel(QStringLiteral("正文"));
    PageScroll *scroll = nullptr;

    Page()
    {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->addWidget(field);
        auto *rows = new LazyRows([](int index) { return new QLabel(QStringLiteral("word %1").arg(index)); });
        // 5,000 rows of 28 make about 140,000 pixels of content in a box fixed at 240, so the list
        // has a long range of its own.
        rows->setRowHeight(28);
        rows->setCount(wordCount);
        auto *listColumn = new QWidget;
        auto *listLayout = new QVBoxLayout(listColumn);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->addWidget(rows);
        list->setWidgetResizable(true);
        list->setWidget(listColumn);
        list->setFixedHeight(240);
        layout->addWidget(list);
        // Far taller than the 600-pixel window, so the page has to scroll as well.
        text->setMinimumHeight(3000);
        text->setAlignment(Qt::AlignTop);
        layout->addWidget(text);
        scroll = new PageScroll(column);
        auto *windowLayout = new QVBoxLayout(&window);
        windowLayout->setContentsMargins(0, 0, 0, 0);
        windowLayout->addWidget(scroll);
        window.resize(700, 600);
    }

    // A click as the user makes it: on the window, at the centre of what is seen of `widget`.
    void clickOn(QWidget *widget, QPoint at = {})
    {
        // The centre of the whole widget would not do: the text is at least 3,000 tall and its
        // middle lies below the window. A null point, (0, 0), stands for "no point given", so that
        // corner cannot be asked for.
        const QPoint local = at.isNull() ? widget->visibleRegion().boundingRect().center() : at;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, widget->mapTo(&window, local));
    }
    void press(Qt::Key key) { QTest::keyClick(window.windowHandle(), key); }
};

} // namespace

class TestScrollKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
        installFocusRing();
        installScrollKeys(); // as the app does
    }

    void homeAndEndMoveThePageUnderThePointer()
    {
        Page page;
        page.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QScrollBar *pageBar = page.scroll->verticalScrollBar();
        // Until the layout settles the maximum may be 0, and the End check below would then hold
        // without any scrolling.
        QTRY_VERIFY(pageBar->maximum() > 0);

        page.clickOn(page.text);
        page.press(Qt::Key_End);
        QCOMPARE(pageBar->value(), pageBar->maximum());
        // The list inside the page stays where it was.
        QCOMPARE(page.list->verticalScrollBar()->value(), 0);
        page.press(Qt::Key_Home);
        QCOMPARE(pageBar->value(), 0);
    }

    void homeAndEndMoveTheListUnderThePointer()
    {
        Page page;
        page.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QScrollBar *listBar = page.list->verticalScrollBar();
        QTRY_VERIFY(listBar->maximum() > 0);

        page.clickOn(page.list->viewport());
        page.press(Qt::Key_End);
        QCOMPARE(listBar->value(), listBar->maximum());
        QCOMPARE(page.scroll->verticalScrollBar()->value(), 0);
        // The last word is in sight.
        QTRY_VERIFY(!page.list->findChildren<QLabel *>().isEmpty());
        // Indices start at 0, so the last label reads "word 4999". A label scrolled out of the
        // viewport can still be isVisible(), hence the check that its visible region is not empty.
        bool lastShown = false;
        for (const QLabel *word : page.list->findChildren<QLabel *>())
            lastShown |= word->text() == QStringLiteral("word %1").arg(wordCount - 1) && word->isVisible() &&
                         !word->visibleRegion().isEmpty();
        QVERIFY(lastShown);
        page.press(Qt::Key_Home);
        QCOMPARE(listBar->value(), 0);
    }

    void aTextFieldKeepsHomeAndEnd()
    {
        Page page;
        page.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QTRY_VERIFY(page.scroll->verticalScrollBar()->maximum() > 0);

        // Close to the left edge, so the cursor starts near the front of "apple" and End has to
        // carry it to 5.
        page.clickOn(page.field, QPoint(4, page.field->height() / 2));
        QCOMPARE(QApplication::focusWidget(), page.field);
        page.press(Qt::Key_End);
        QCOMPARE(page.field->cursorPosition(), page.field->text().size());
        QCOMPARE(page.scroll->verticalScrollBar()->value(), 0);
        page.press(Qt::Key_Home);
        QCOMPARE(page.field->cursorPosition(), 0);
        QCOMPARE(page.scroll->verticalScrollBar()->value(), 0);
    }
};

QTEST_MAIN(TestScrollKeys)
#include "test_scroll_keys.moc"
