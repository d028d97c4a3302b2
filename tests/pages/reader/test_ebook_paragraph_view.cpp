/*
 * Tests the widget that draws one paragraph, given two sentences and no reader page around it. A
 * helper builds the cues, the cursor and hover notifiers and the view; the tests then send mouse
 * events straight to the view or set the notifiers as other parts of a reader would. Results are
 * read from the hover notifier, the tap signals and the rectangles the view reports for words,
 * translations and chips. Those rectangles depend on the size the helper gives the view, so they
 * are asked for after it.
 */
#include "pages/reader/ebook_paragraph_view.h"

#include "support/environment.h"
#include "support/fake_platform.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Words start 100 ms apart from the start of their cue, so word 2 of cue 1 starts at 1200.
QJsonObject cue(int index, const QString &source, const QStringList &words, const QString &translated)
{
    QJsonArray list;
    for (qsizetype k = 0; k < words.size(); ++k)
        list.append(QJsonObject{{"text", words.at(k)}, {"start_ms", index * 1000 + int(k) * 100}});
    return QJsonObject{{"index", index},
                       {"paragraph", 1},
                       {"start_ms", index * 1000},
                       {"source_text", source},
                       {"translated_text", translated},
                       {"words", list}};
}

} // namespace

class TestEbookParagraphView : public QObject
{
    Q_OBJECT

    QList<QJsonObject> m_cues;
    // Members are destroyed in reverse order, so the view goes before the notifiers and cues it
    // was built with.
    std::unique_ptr<EbookCursorNotifier> m_cursor;
    std::unique_ptr<EbookHoverNotifier> m_hover;
    std::unique_ptr<EbookParagraphView> m_view;

    // Each call replaces the previous view, so a reference from an earlier call must not be used
    // after it.
    EbookParagraphView &make(ebook::Layout layout = ebook::Layout::Paragraph, int width = 700,
                             bool blur = false, std::optional<QJsonObject> first = std::nullopt)
    {
        m_cues = {
            first.value_or(cue(0, "Mole worked hard.", {"Mole", "worked", "hard", "."}, "鼹鼠努力干活。")),
            cue(1, "Then spring came.", {"Then", "spring", "came", "."}, "然后春天来了。")};
        m_cursor = std::make_unique<EbookCursorNotifier>();
        m_hover = std::make_unique<EbookHoverNotifier>();
        // The paragraph begins at cue 0 and holds 2 cues.
        m_view = std::make_unique<EbookParagraphView>(m_cues, EbookParagraph{1, 0, 2}, *m_cursor, *m_hover);
        ebook::ReadingSettings settings;
        settings.layout = layout;
        settings.blurChinese = blur;
        m_view->setReading(settings);
        // No layout manages the view here, so it is given the height it asks for at this width.
        m_view->resize(width, m_view->heightForWidth(width));
        return *m_view;
    }

    // The event is handled before this returns and the event loop does not turn, so anything the
    // view puts off is still pending between two moves. The hover test depends on that.
    void move(const QPointF &at)
    {
        QMouseEvent event(QEvent::MouseMove, at, m_view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &event);
    }

    void click(const QPointF &at)
    {
        // A tap is a press followed by a release. The release names the left button but no longer
        // lists it as held, as Qt reports a real one.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, m_view->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(m_view.get(), &event);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    void movingBetweenWordsOfASentenceKeepsItHovered()
    {
        EbookParagraphView &view = make();
        const QRectF worked = view.wordRect(0, 1);
        const QRectF hard = view.wordRect(0, 2);
        QVERIFY(!worked.isEmpty() && !hard.isEmpty());
        move(worked.center());
        QCOMPARE(m_hover->value(), 0);
        // Across the space between them, then onto the next word, before the loop turns.
        move(QPointF((worked.right() + hard.left()) / 2, worked.center().y()));
        move(hard.center());
        // Leaving the first word put off a clearing of the hover. These turns let it run, and it
        // must notice that the pointer is back on sentence 0.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_hover->value(), 0);
        // Into another paragraph's sentence: this one's pending clear does not undo it.
        move(QPointF((worked.right() + hard.left()) / 2, worked.center().y()));
        // The cues here are 0 and 1, so 7 stands for another paragraph writing to the same
        // notifier.
        m_hover->set(7);
        QCoreApplication::processEvents();
        QCOMPARE(m_hover->value(), 7);
        // Away for good.
        m_hover->set(-1);
        move(hard.center());
        // The corner at (698, 2) belongs to no sentence. The clearing comes in a later turn of the
        // loop, hence the waiting check.
        move(QPointF(view.width() - 2, 2));
        QTRY_COMPARE(m_hover->value(), -1);
    }

    void tapsHitWordsAndTranslations_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("width");
        QTest::newRow("pure") << int(ebook::Layout::Pure) << 700;
        QTest::newRow("paragraph") << int(ebook::Layout::Paragraph) << 700;
        QTest::newRow("sentence") << int(ebook::Layout::Sentence) << 700;
        // Split is tested at 800 and at 600 because the translations stand beside the English at
        // the first width and below it at the second, so their rectangles differ.
        QTest::newRow("split side by side") << int(ebook::Layout::Split) << 800;
        QTest::newRow("split stacked") << int(ebook::Layout::Split) << 600;
    }

    void tapsHitWordsAndTranslations()
    {
        QFETCH(int, layout);
        QFETCH(int, width);
        EbookParagraphView &view = make(ebook::Layout(layout), width);
        // Both signals are watched in every layout, so a tap that raises the wrong one, or both,
        // is noticed.
        QSignalSpy words(&view, &EbookParagraphView::wordTapped);
        QSignalSpy cues(&view, &EbookParagraphView::cueTapped);

        click(view.wordRect(1, 1).center());
        QCOMPARE(words.size(), 1);
        QCOMPARE(words.first().at(0).toJsonObject().value("text").toString(), QStringLiteral("spring"));
        QCOMPARE(words.first().at(1).toJsonObject().value("index").toInt(), 1);

        // The pure layout has no translation in the page and so nothing to tap for a whole
        // sentence.
        const bool chinese = ebook::Layout(layout) != ebook::Layout::Pure;
        if (chinese) {
            // The Chinese column stands at the height of English lines when side by side.
            move(view.chineseRect(1).center());
            QCOMPARE(m_hover->value(), 1);
            click(view.chineseRect(1).center());
            QCOMPARE(cues.size(), 1);
            QCOMPARE(cues.first().first().toInt(), 1);
        }

        // The space between two words is no target.
        const QRectF a = view.wordRect(0, 0);
        const QRectF b = view.wordRect(0, 1);
        // The counts from the taps before must stand unchanged: one word and, where there is a
        // translation, one cue.
        click(QPointF((a.right() + b.left()) / 2, a.center().y()));
        QCOMPARE(words.size(), 1);
        QCOMPARE(cues.size(), chinese ? 1 : 0);
    }

    // A tap on the "译" chip keeps the translation up after the pointer leaves, then hides it.
    void tappedChipKeepsItsTranslationForAWhile()
    {
        EbookParagraphView &view = make(ebook::Layout::Pure);
        // With a hold of 0 the hiding is due at once but still needs a turn of the event loop, so
        // the tip is visible right after the move and gone soon after.
        view.setChipTipHold(std::chrono::milliseconds(0));
        view.show();
        const QRectF chip = view.chipRect(1);
        QVERIFY(!chip.isEmpty());
        click(chip.center());
        auto *tip = view.findChild<QLabel *>("ebook-chip-tip");
        QVERIFY(tip && tip->isVisible());
        QCOMPARE(tip->text(), QStringLiteral("然后春天来了。"));
        move(view.wordRect(0, 0).center());
        QVERIFY(tip->isVisible());
        QTRY_VERIFY(!tip->isVisible());
    }

    // Each drawn chip is a button for assistive tools, named for what it does, where it is drawn.
    void chipsAreNamedButtons()
    {
        EbookParagraphView &view = make(ebook::Layout::Pure);
        view.show();
        QAccessibleInterface *paragraph = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(paragraph);
        QCOMPARE(paragraph->childCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface *chip = paragraph->child(i);
            QVERIFY(chip);
            QCOMPARE(chip->role(), QAccessible::Button);
            QCOMPARE(chip->text(QAccessible::Name), QStringLiteral("显示译文"));
            // Accessible rectangles are in screen coordinates and whole pixels, so the fractional
            // chip rectangle is rounded outward and mapped before the centres are compared.
            QCOMPARE(chip->rect().center(), view.mapToGlobal(view.chipRect(i).toAlignedRect().center()));
            QCOMPARE(paragraph->indexOfChild(chip), i);
        }
        // Outside the pure layout there are no chips.
        QCOMPARE(QAccessible::queryAccessibleInterface(&make(ebook::Layout::Paragraph))->childCount(), 0);
    }

    void splitStacksWhenNarrow()
    {
        QVERIFY(make(ebook::Layout::Split, 800).sideBySide());
        QVERIFY(!make(ebook::Layout::Split, 600).sideBySide());
        QVERIFY(!make(ebook::Layout::Paragraph, 800).sideBySide());
    }

    void blurLeavesOnlyTheNarratedAndHoveredSentencesSharp()
    {
        EbookParagraphView &view = make(ebook::Layout::Paragraph, 700, true);
        QVERIFY(view.chineseBlurred(0) && view.chineseBlurred(1));
        // The narration is at word 0 of cue 1, which sharpens that whole translation and leaves
        // cue 0 blurred.
        m_cursor->set({1, 0});
        QVERIFY(view.chineseBlurred(0));
        QVERIFY(!view.chineseBlurred(1));
        m_hover->set(0);
        QVERIFY(!view.chineseBlurred(0));
        m_hover->set(-1);
        // A default cursor is on no cue, so with the hover gone as well both translations blur
        // again.
        m_cursor->set({});
        QVERIFY(view.chineseBlurred(0) && view.chineseBlurred(1));
        // Drawn without a fault either way.
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        // With the setting off a translation is sharp without narration or hover.
        make(ebook::Layout::Paragraph, 700, false);
        QVERIFY(!m_view->chineseBlurred(0));
    }

    void everyLayoutDraws_data()
    {
        QTest::addColumn<int>("layout");
        // The rows come from the list of layouts itself, so a layout added there is tested without
        // a change here.
        for (ebook::Layout layout : ebook::layoutOptions)
            QTest::newRow(qPrintable(ebook::layoutName(layout))) << int(layout);
    }

    void everyLayoutDraws()
    {
        QFETCH(int, layout);
        EbookParagraphView &view = make(ebook::Layout(layout));
        m_cursor->set({0, 2});
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        QVERIFY(view.height() > 40);
        QCOMPARE(view.chineseRect(0).isEmpty(), ebook::Layout(layout) == ebook::Layout::Pure);
        // Word 3 of cue 1 is the closing full stop, the last token of the paragraph; it must have
        // a place in every layout.
        QVERIFY(!view.wordRect(1, 3).isEmpty());
    }

    // A sentence, a word and a translation of 100,000 characters: the paragraph lays out and
    // draws a beginning of them (a real sentence is far shorter), in every layout, and the next
    // sentence still shows and can be pointed at.
    void longSentenceKeepsItsBeginning_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("text");
        // 27 characters repeated 3,704 times make 100,008, with spaces where lines can break.
        const QString words = QStringLiteral("lorem ipsum dolor sit amet ").repeated(3'704);
        // A flag takes four UTF-16 units, so a pair of flags takes eight and 12,500 pairs make
        // 100,000. There is no space in it, and a cut can fall inside a flag.
        const QString flags = QStringLiteral("🇨🇳🇬🇧").repeated(12'500);
        for (ebook::Layout layout : ebook::layoutOptions) {
            QTest::addRow("%s, words", qPrintable(ebook::layoutName(layout))) << int(layout) << words;
            QTest::addRow("%s, flags", qPrintable(ebook::layoutName(layout))) << int(layout) << flags;
        }
    }

    void longSentenceKeepsItsBeginning()
    {
        QFETCH(int, layout);
        QFETCH(QString, text);
        // The long text is the sentence, its translation and two of its words, with a short word
        // between them.
        EbookParagraphView &view =
            make(ebook::Layout(layout), 700, true, cue(0, text, {text, QStringLiteral("Mole"), text}, text));
        QVERIFY2(view.height() < 12'000, qPrintable(QString::number(view.height())));
        // Blur is on and cue 0 is narrated, so the drawing covers a sharp long translation and a
        // blurred short one.
        m_cursor->set({0, 0});
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        QVERIFY(!view.wordRect(0, 0).isEmpty());
        QVERIFY(!view.wordRect(1, 1).isEmpty());
    }
};

QTEST_MAIN(TestEbookParagraphView)
#include "test_ebook_paragraph_view.moc"
