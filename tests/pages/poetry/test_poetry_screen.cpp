#include "pages/poetry/poetry_screen.h"

#include "pages/poetry/poetry_page.h"
#include "pages/poetry/poetry_views.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/task_wait.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <memory>

// Other sections open the poetry section over the whole window: the home poetry panel with a
// title bar of its own, a news entry on a poem that closes the screen when the user leaves it.
class TestPoetryScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    PoetryPage *page() const { return m_window->findChild<PoetryPage *>(); }
    QString key() const { return page()->currentView()->property(PoetryPage::viewKeyProperty).toString(); }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    void init()
    {
        installFakePlatform();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void homePanelScreenClosesByItsTitleBar()
    {
        QCoro::Task<> shown = showPoetryScreen(m_window.get(), {.category = QStringLiteral("bibei")});
        QTRY_VERIFY(page());
        QCOMPARE(key(), QStringLiteral("poetry-category-bibei"));
        auto *bar = m_window->findChild<QWidget *>("poetryScreenTitleBar");
        QVERIFY(bar);
        QCOMPARE(bar->findChild<QLabel *>()->text(), QStringLiteral("唐诗宋词"));

        // Back inside the section first, then the title bar's own back leaves.
        QTest::mouseClick(page()->findChild<QAbstractButton *>("poetryBack"), Qt::LeftButton);
        QCOMPARE(key(), QStringLiteral("poetry-home"));
        QTest::mouseClick(bar->findChild<QAbstractButton *>("poetryScreenBack"), Qt::LeftButton);
        testenv::waitTask(std::move(shown), 5000);
        QTRY_VERIFY(!page());
    }

    void newsPoemScreenClosesWithThePoem()
    {
        QCoro::Task<> shown =
            showPoetryScreen(m_window.get(), {.slug = QStringLiteral("jing-ye-si"), .closeWithPoem = true});
        QTRY_VERIFY(page());
        QVERIFY(!m_window->findChild<QWidget *>("poetryScreenTitleBar"));
        QCOMPARE(key(), QStringLiteral("poetry-detail-jing-ye-si"));
        QTest::mouseClick(page()->findChild<QAbstractButton *>("poetryBack"), Qt::LeftButton);
        testenv::waitTask(std::move(shown), 5000);
        QTRY_VERIFY(!page());
    }
};

QTEST_MAIN(TestPoetryScreen)
#include "test_poetry_screen.moc"
