/*
 * Exercises the shared widgets of the poetry pages one at a time, without a page around them: the
 * state message, the poem row, the chip and the one-line text with its highlighting. Tap tests
 * pass a lambda that counts calls, then send a mouse click and expect exactly one. Text tests show
 * a line, force it to paint and then ask whether it was cut, because the answer depends on the
 * width it was painted at.
 */
#include "pages/poetry/poetry_theme.h"

#include "pages/poetry/highlight.h"
#include "support/environment.h"
#include "support/fake_platform.h"

#include <QAbstractButton>
#include <QTest>

// The section's kit as screens use it: what each widget shows and that taps reach their callback.
class TestPoetryTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void stateOffersRetryOnlyWithACallback()
    {
        PoetryState alone(QStringLiteral("正在展卷…"));
        QCOMPARE(alone.message(), QStringLiteral("正在展卷…"));
        // Without a callback there is no button at all, so retryButton() may be null and callers
        // have to expect that.
        QVERIFY(!alone.retryButton());

        int retries = 0;
        // The message comes with markup characters, as a server's error text might. The callback
        // as second argument is what brings the retry button.
        PoetryState failed(QStringLiteral("这首诗暂时读不到：<b>网络</b>"), [&] { ++retries; });
        QCOMPARE(failed.retryButton()->text(), QStringLiteral("重新加载"));
        failed.show();
        QTest::mouseClick(failed.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    void poemRowShowsItsLines_data()
    {
        QTest::addColumn<QJsonObject>("poem");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("full") << QJsonObject{{"title", "静夜思"},
                                             {"dynasty_name", "唐"},
                                             {"author_name", "李白"},
                                             {"excerpt", "床前明月光"}}
                              << "静夜思"
                              << "唐 · 李白 · 床前明月光"
                              << "静";
        // The missing dynasty and the null excerpt leave no separators behind in the subtitle.
        QTest::newRow("author alone")
            << QJsonObject{{"title", "无题"}, {"author_name", "李商隐"}, {"excerpt", QJsonValue()}} << "无题"
            << "李商隐"
            << "无";
        // Without a title the row's title stays empty, while the glyph falls back to 诗; it is not
        // taken from the author.
        QTest::newRow("no title") << QJsonObject{{"author_name", "佚名"}} << ""
                                  << "佚名"
                                  << "诗";
    }
    void poemRowShowsItsLines()
    {
        QFETCH(QJsonObject, poem);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, glyph);
        int taps = 0;
        PoemRow row(poem, [&] { ++taps; });
        row.resize(500, 80);
        row.show();
        QCOMPARE(row.titleText()->text(), title);
        QCOMPARE(row.subtitleText()->text(), subtitle);
        QCOMPARE(row.findChild<PoetryGlyph *>()->glyph(), glyph);
        // The click goes to the card inside the row, at a point well within its 500 by 80 area.
        // One click must give one call.
        QTest::mouseClick(row.card(), Qt::LeftButton, {}, QPoint(250, 20));
        QCOMPARE(taps, 1);
    }

    void chipTapsAndKeepsItsLabelLiteral()
    {
        int taps = 0;
        PoetryChip chip(QStringLiteral("风 & 月"), [&] { ++taps; });
        chip.show();
        // The text is kept in label(), apart from the button's own text, where Qt would read "&"
        // as a shortcut mark.
        QCOMPARE(chip.label(), QStringLiteral("风 & 月"));
        QVERIFY(chip.text().isEmpty()); // no mnemonic is made of "&"
        QTest::mouseClick(&chip, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void highlightRunsEmphasiseTheMatches()
    {
        // highlightedText() returns a plain pointer to a widget without a parent, so the test
        // takes ownership.
        std::unique_ptr<OneLineText> line(highlightedText(QStringLiteral("举头望明月，低头思故乡"),
                                                          QStringLiteral("明月"),
                                                          poetrySans(12.5, poetry_colors::secondary)));
        const QList<OneLineText::Run> &runs = line->runs();
        // The match splits the line in three: 举头望, 明月 and ，低头思故乡. Joined in order, the runs give
        // the whole line again.
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs.at(1).text, QStringLiteral("明月"));
        QCOMPARE(runs.at(1).style.color, QColor(poetry_colors::link));
        QCOMPARE(runs.at(1).style.font.weight(), QFont::Bold);
        // The text around the match keeps the colour and weight of the style passed in; only the
        // middle run is bold and in the link colour.
        QCOMPARE(runs.at(0).style.color, QColor(poetry_colors::secondary));
        QCOMPARE(runs.at(0).style.font.weight(), QFont::Normal);
    }

    void aLongLineIsCut()
    {
        OneLineText line(QStringLiteral("人有悲欢离合，月有阴晴圆缺，此事古难全。"),
                         poetrySans(15, poetry_colors::title));
        // 60 pixels are far too few for twenty characters at size 15, so the line has to be cut.
        line.resize(60, line.sizeHint().height());
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        // repaint() paints at once, whereas update() would wait for the event loop. The check that
        // follows thus sees the state for the current width.
        line.repaint();
        QVERIFY(line.isElided());
        // The line is given its full natural width and 2 pixels to spare, so that rounding cannot
        // cause a cut.
        line.resize(line.sizeHint().width() + 2, line.height());
        line.repaint();
        QVERIFY(!line.isElided());
    }

    // 100,000 characters in runs of two styles: the line shows its beginning, cut, as far as the
    // width reaches.
    void aVeryLongLineShowsItsBeginning()
    {
        // The repeated sentence contains 月 but not 明月, so the match is found at the very start and
        // the rest forms one huge run.
        QString text = QStringLiteral("明月");
        while (text.size() < 100000)
            text += QStringLiteral("人有悲欢离合，月有阴晴圆缺。");
        std::unique_ptr<OneLineText> line(
            highlightedText(text, QStringLiteral("明月"), poetrySans(15, poetry_colors::title)));
        line->resize(240, line->sizeHint().height());
        line->show();
        QVERIFY(QTest::qWaitForWindowExposed(line.get()));
        // grab() renders the widget into an image, which lets the test look at real pixels instead
        // of trusting the elided flag alone.
        const QImage drawn = line->grab().toImage();
        QVERIFY(line->isElided());
        // Ink from the first character to near the right edge.
        const auto inkInColumns = [&drawn](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < drawn.height(); ++y)
                    if (qAlpha(drawn.pixel(x, y)) > 128 && qGray(drawn.pixel(x, y)) < 160)
                        return true;
            return false;
        };
        // The width is taken from the image, not the widget, because a high-resolution screen
        // gives more pixels than the widget's 240 units.
        const int w = drawn.width();
        QVERIFY(inkInColumns(0, w / 8));
        // Looks at the last quarter, pixels 180 to 240 of a 240 pixel image. A line cut far too
        // early, or drawn blank because of its length, would have no ink there.
        QVERIFY(inkInColumns(w * 3 / 4, w));
    }
};

QTEST_MAIN(TestPoetryTheme)
#include "test_poetry_theme.moc"
