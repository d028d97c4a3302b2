/*
 * Checks that a failure panel stacks its message above two buttons, shows their texts literally
 * and runs the callback given with each button. The panel is sized, shown and exposed before its
 * geometry is compared, because the layout has placed the children only by then. The clicks come
 * last and are counted in local integers that the callbacks capture by reference.
 */
#include "widgets/failure_panel.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestFailurePanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void showsTheMessageAboveItsButtonsInOrder()
    {
        FailurePanel panel(QStringLiteral("加载失败：<b>服务器</b> & 网络"), theme::TextStyle{});
        int retries = 0;
        int backs = 0;
        QPushButton *retry = panel.addButton(ButtonLook{}, QStringLiteral("重试"), [&] { ++retries; });
        QPushButton *back = panel.addButton(ButtonLook{}, QStringLiteral("返回 & 列表"), [&] { ++backs; });
        panel.resize(600, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // Server text stays literal; "&" on a button is no mnemonic.
        QCOMPARE(panel.message()->textFormat(), Qt::PlainText);
        QCOMPARE(back->text(), QStringLiteral("返回 && 列表"));
        QVERIFY(panel.message()->geometry().bottom() < retry->geometry().top());
        QVERIFY(retry->geometry().bottom() < back->geometry().top());
        // Centred, and kept off the bottom edge by the closing stretch.
        QVERIFY(qAbs(retry->geometry().center().x() - panel.width() / 2) <= 1);
        QVERIFY(back->geometry().bottom() < panel.height() - 40);

        // One click against two: swapped callbacks would count 2 and 1 and fail.
        retry->click();
        back->click();
        back->click();
        QCOMPARE(retries, 1);
        QCOMPARE(backs, 2);
    }
};

QTEST_MAIN(TestFailurePanel)
#include "test_failure_panel.moc"
