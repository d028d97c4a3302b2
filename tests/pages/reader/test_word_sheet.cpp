/*
 * Opens the word sheet in an overlay over a shown window and checks its favourite button, speaker
 * and note field. The callbacks from args() play the sheet's owner: the toggle waits on a Gate
 * until the test emits release, which makes the busy state observable, and the note callback
 * records its text in Calls. Both refer to locals of the test, so a started toggle is released and
 * the sheet closed before the test returns.
 */
#include "pages/reader/word_sheet.h"

#include "base/errors.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "widgets/overlay_route.h"
#include "widgets/pronunciation_button.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Holds a toggle until the test lets it end, with success or failure.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // The argument decides how the held toggle ends. Only a toggle already waiting receives the
    // signal, so it has to be started before the emit.
    void release(bool fail);
};

// The word sheet's favourite button and note over a reader-like window.
class TestWordSheet : public QObject
{
    Q_OBJECT

    FakePlatform m_fakes{};

    // Toggles are counted when they start, not when they end; notes are kept in the order they
    // were sent.
    struct Calls
    {
        int toggles = 0;
        QStringList notes;
    };

    static WordSheet::Args args(SharedRecord word, Gate &gate, Calls &calls)
    {
        WordSheet::Args a;
        a.word = word;
        // In order: the sentence, its translation, the title and the number of occurrences.
        a.source = {"The hen sat.", "母鸡坐着。", "Hen", 2};
        QPointer<Gate> g(&gate);
        a.onToggleFavorite = [g, &calls]() -> QCoro::Task<> {
            // A lambda's captures live in the lambda object and not in the coroutine frame, so
            // they are used before the wait and not after it.
            ++calls.toggles;
            // For a signal with one argument the await yields that argument.
            const bool fail = co_await qCoro(g.data(), &Gate::release);
            if (fail)
                throw AppError(QStringLiteral("收藏失败"));
        };
        a.onSaveNote = [&calls](QString note) -> QCoro::Task<> {
            calls.notes.append(note);
            co_return;
        };
        return a;
    }

    std::unique_ptr<QWidget> window()
    {
        auto w = std::make_unique<QWidget>();
        // The height of 800 matters: the sheet derives its own height from it.
        w->resize(1200, 800);
        w->show();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        m_fakes = installFakePlatform();
    }

    void toggleFlipsAtOnceAndRevertsOnFailure()
    {
        auto w = window();
        Gate gate;
        Calls calls;
        auto word = std::make_shared<QJsonObject>(QJsonObject{{"id", 3}, {"text", "hen"}});
        OverlayRoute *route = WordSheet::open(w.get(), args(word, gate, calls));
        auto *sheet = qobject_cast<WordSheet *>(route->content());
        QVERIFY(sheet);
        // 800 less a margin of 64.
        QCOMPARE(sheet->height(), 736);
        QCOMPARE(sheet->favoriteButton()->text(), QString("加入生词"));

        // The toggle runs up to the gate within this call, so the new text and the disabled button
        // can be checked before any answer.
        sheet->toggleFavorite();
        QCOMPARE(sheet->favoriteButton()->text(), QString("已收藏"));
        QVERIFY(!sheet->favoriteButton()->isEnabled());
        sheet->toggleFavorite(); // while busy: ignored
        QCOMPARE(calls.toggles, 1);
        Q_EMIT gate.release(true);
        // The event loop has to run until the coroutine has ended; only then has the text gone
        // back.
        QTRY_VERIFY(!sheet->isBusy());
        QCOMPARE(sheet->favoriteButton()->text(), QString("加入生词"));
        QVERIFY(sheet->favoriteButton()->isEnabled());

        // Starts from the reverted state, which shows that a failure leaves the sheet usable. The
        // total of 2 below also shows that the press made while busy was dropped and not queued.
        sheet->toggleFavorite();
        Q_EMIT gate.release(false);
        QTRY_VERIFY(!sheet->isBusy());
        QCOMPARE(calls.toggles, 2);
        QCOMPARE(sheet->favoriteButton()->text(), QString("已收藏"));
        route->pop();
    }

    // The speaker is the kit's icon in the accent colour; a click on it still says the word.
    void speakerIconSpeaks()
    {
        auto w = window();
        Gate gate;
        Calls calls;
        auto word = std::make_shared<QJsonObject>(QJsonObject{{"id", 3}, {"text", "hen"}});
        WordSheet::Args a = args(word, gate, calls);
        // The entry brings its own audio address, which is the one the player has to receive.
        a.entry = QJsonObject{{"word", "hen"}, {"audio_url", "https:" + QString("//audio.test/hen.mp3")}};
        OverlayRoute *route = WordSheet::open(w.get(), std::move(a));
        auto *sheet = qobject_cast<WordSheet *>(route->content());
        const auto icons = sheet->speakButton()->findChildren<SpeakerIcon *>();
        QCOMPARE(icons.size(), 1);
        QCOMPARE(icons[0]->color(), QColor::fromRgba(0xFF5B50E0));
        QCOMPARE(icons[0]->iconSize(), 32.0);
        QCOMPARE(sheet->speakButton()->size(), QSize(32, 32));
        QTRY_VERIFY(icons[0]->isVisible());
        // The fake platform is installed once for the whole class, so the test counts from the
        // players already there and not from zero.
        const int before = m_fakes.audio->players.size();
        // Through the window, so the press finds its widget the way a real one does.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QPoint centre = sheet->speakButton()->mapTo(w.get(), QPoint(16, 16));
        // The point (16, 16) is the middle of the 32 by 32 button, where the icon lies too.
        // Getting the button here shows that the icon does not take the press.
        QCOMPARE(w->childAt(centre), sheet->speakButton());
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, centre);
        QCOMPARE(m_fakes.audio->players.size(), before + 1);
        QCOMPARE(m_fakes.audio->players.last()->source(), QUrl("https:" + QString("//audio.test/hen.mp3")));
        route->pop();
    }

    // The second column is the field's height in lines: at least 4, at most 5. One line of text
    // still gives 4, and eight lines stop at 5.
    void noteGrowsToFiveLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("high");
        QTest::newRow("one") << 1 << 4;
        QTest::newRow("five") << 5 << 5;
        QTest::newRow("eight") << 8 << 5;
    }

    void noteGrowsToFiveLines()
    {
        QFETCH(int, lines);
        QFETCH(int, high);
        auto w = window();
        Gate gate;
        Calls calls;
        auto word = std::make_shared<QJsonObject>(QJsonObject{{"id", 3}, {"text", "hen"}});
        OverlayRoute *route = WordSheet::open(w.get(), args(word, gate, calls));
        QPlainTextEdit *note = qobject_cast<WordSheet *>(route->content())->noteField();
        const int lineSpacing = QFontMetrics(note->font()).lineSpacing();
        // The height is whole text lines plus a fixed 20. With a line spacing of 18 that is 4 * 18
        // + 20 = 92 when empty and 110 at the limit of five lines.
        QCOMPARE(note->height(), lineSpacing * 4 + 20);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QString("第 %1 行").arg(i + 1);
        note->setPlainText(text.join('\n'));
        QCOMPARE(note->height(), lineSpacing * high + 20);
        route->pop();
    }

    // In both rows the text is edited in the same way; only the favourite state decides whether it
    // is sent.
    void noteSavedOnCloseOnlyForSavedWords_data()
    {
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("not saved") << false << QStringList();
        QTest::newRow("saved") << true << QStringList{"下蛋的鸡"};
    }

    void noteSavedOnCloseOnlyForSavedWords()
    {
        QFETCH(bool, favorite);
        QFETCH(QStringList, sent);
        auto w = window();
        Gate gate;
        Calls calls;
        auto word = std::make_shared<QJsonObject>(
            QJsonObject{{"id", 3}, {"text", "hen"}, {"is_favorite", favorite}, {"note", "旧"}});
        // A guarded pointer, because the route is deleted once it has closed; its turning null is
        // what the test waits for.
        QPointer<OverlayRoute> route = WordSheet::open(w.get(), args(word, gate, calls));
        auto *sheet = qobject_cast<WordSheet *>(route->content());
        QCOMPARE(sheet->noteField()->toPlainText(), QString("旧"));
        // Without focus, closing would cause no focus loss, and a second save from that path could
        // not show up in the notes.
        sheet->noteField()->setFocus();
        sheet->noteField()->setPlainText("下蛋的鸡");
        // A tap on the barrier closes the sheet; the field loses its focus on the way: one save.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!route);
        QCOMPARE(calls.notes, sent);
    }
};

QTEST_MAIN(TestWordSheet)
#include "test_word_sheet.moc"
