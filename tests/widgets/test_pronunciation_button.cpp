/*
 * Checks pronunciation buttons first as a group and then the painter that draws their glyph. The
 * buttons do not hold the playing state themselves: they follow the one pronouncer in the service
 * registry, so a click on one shows on every button of the same term. Sound comes from a loopback
 * server and goes to a fake player, whose finish() lets a test decide when playing ends. The
 * painter tests need neither and compare geometry, opacity and pixels with worked values.
 */
#include "widgets/pronunciation_button.h"

#include "services/pronunciation.h"
#include "services/service_registry.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/sound_bytes.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

class TestPronunciationButton : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The server is started once for all tests; init() only sets its reply again and clears the
    // recorded requests.
    void initTestCase()
    {
        testenv::prepare();
        m_server = std::make_unique<LoopbackServer>();
    }

    void init()
    {
        m_fakes = installFakePlatform();
        // The registry is emptied before the cache directory is replaced, so no earlier pronouncer
        // is left with a directory that has been deleted.
        ServiceRegistry::instance().clear();
        // A new, empty directory for each test: a file cached by an earlier test would skip the
        // download and with it the loading phase.
        m_cache = std::make_unique<QTemporaryDir>();
        auto pronouncer = std::make_unique<WordPronouncer>();
        pronouncer->setCacheDirectory(m_cache->path());
        ServiceRegistry::instance().install(std::move(pronouncer));
        Reply audio;
        audio.body = soundbytes::silentMp3(21);
        audio.contentType = "audio/mpeg";
        // Holds the answer back long enough for the loading state to be observed; with an
        // immediate reply the button could be playing before the test looks.
        audio.delayBeforeHeadersMs = 300;
        m_server->on("GET", "/media/apple.mp3", audio);
        m_server->clearRequests();
    }

    void cleanup() { ServiceRegistry::instance().clear(); }

    void buttonsOfOneTermShowTheSameState()
    {
        QWidget window;
        auto *first = new PronunciationButton("Apple", &window);
        // "Apple", " apple" and "APPLE" must count as one term, so case and surrounding space are
        // ignored in matching. The two "pear" buttons are the counter-check.
        auto *second = new PronunciationButton(" apple", &window);
        auto *other = new PronunciationButton("pear", &window);
        auto *dark = new PronunciationButton("APPLE", &window);
        dark->setOnDark(true);
        auto *darkOther = new PronunciationButton("pear", &window);
        darkOther->setOnDark(true);
        first->setAudioUrl(m_server->baseUrl() + "/media/apple.mp3");
        first->setSpeed(1.0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(first->accessibleName(), QStringLiteral("播放 Apple 发音"));
        QCOMPARE(first->currentColor(), QColor(0xA8, 0xA5, 0xB5));
        QVERIFY(!first->isPulsing());

        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        QTRY_VERIFY(first->isLoading());
        // Checked without waiting: both buttons read the same state, so when the first one is
        // loading the second must be as well.
        QVERIFY(second->isLoading());
        QVERIFY(!other->isActive());
        // Two spaces, because the name uses the button's own text " apple" with its leading space;
        // only the matching ignores it.
        QCOMPARE(second->accessibleName(), QStringLiteral("正在播放  apple 发音"));

        QTRY_COMPARE(wordPronouncer().state().phase(), PronunciationPhase::Playing);
        for (PronunciationButton *b : {first, second, dark}) {
            QVERIFY(b->isActive());
            QVERIFY(!b->isLoading());
            QVERIFY(b->isPulsing());
        }
        // The waves of both buttons run in step.
        QTRY_VERIFY(first->waveProgress() > 0);
        QVERIFY(qAbs(first->waveProgress() - second->waveProgress()) < 0.05);
        QCOMPARE(first->currentColor(), QColor(0x5B, 0x50, 0xE0));
        QCOMPARE(dark->currentColor(), QColor(Qt::white));
        QVERIFY(!other->isPulsing());
        QCOMPARE(other->currentColor(), QColor(0xA8, 0xA5, 0xB5));
        // The idle colour on dark is translucent white, so the colour channels and the alpha are
        // compared separately.
        QCOMPARE(darkOther->currentColor().rgb(), QColor(Qt::white).rgb());
        QCOMPARE(darkOther->currentColor().alphaF(), 0.82f);
        QCOMPARE(other->accessibleName(), QStringLiteral("播放 pear 发音"));
        // The tap handed the button's own address and speed to the pronouncer.
        QCOMPARE(m_server->requestsTo("GET", "/media/apple.mp3").size(), 1);
        QCOMPARE(m_fakes.audio->players.last()->rate(), 1.0);

        m_fakes.audio->players.last()->finish();
        // Read directly after finish(), without waiting: the change has to reach every button of
        // the term at once, and the wave progress goes back to zero.
        for (PronunciationButton *b : {first, second, dark}) {
            QVERIFY(!b->isActive());
            QVERIFY(!b->isPulsing());
            QCOMPARE(b->waveProgress(), 0.0);
        }
        QCOMPARE(first->accessibleName(), QStringLiteral("播放 Apple 发音"));
    }

    void tapWhilePlayingStartsAgain()
    {
        PronunciationButton button("apple");
        button.setAudioUrl(m_server->baseUrl() + "/media/apple.mp3");
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QTRY_COMPARE(wordPronouncer().state().phase(), PronunciationPhase::Playing);
        QVERIFY(button.isEnabled());
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        // Counted on the most recent player: the second tap must play on that same one, since a
        // newly made player would have just one call of its own.
        QTRY_COMPARE(m_fakes.audio->players.last()->calls.count("play"), 2);
        QVERIFY(button.isPulsing());
    }

    void removingAPulsingButtonLeavesTheSound()
    {
        auto button = std::make_unique<PronunciationButton>("apple");
        button->setAudioUrl(m_server->baseUrl() + "/media/apple.mp3");
        QTest::mouseClick(button.get(), Qt::LeftButton, {}, button->rect().center());
        QTRY_COMPARE(wordPronouncer().state().phase(), PronunciationPhase::Playing);
        QVERIFY(button->isPulsing());
        // Tracks the animation to show that it is destroyed together with the button and cannot go
        // on ticking for a widget that is gone.
        QPointer<QObject> waves = button->findChild<QVariantAnimation *>();
        button.reset();
        QVERIFY(!waves);
        // The sound belongs to the pronouncer, not to the button, so the state stays Playing until
        // the player finishes.
        QCOMPARE(wordPronouncer().state(), PronunciationState("apple", PronunciationPhase::Playing));
        m_fakes.audio->players.last()->finish();
        QCOMPARE(wordPronouncer().state(), PronunciationState::idle());
    }

    void glyphGeometry_data()
    {
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("iconSize"); // 0: none
        QTest::addColumn<QSizeF>("box");
        // Without an icon size the glyph is 0.58 of the diameter wide: 30 × 0.58 = 17.4. That is
        // the grid's own width, so the height is 14.
        QTest::newRow("size 30, default glyph") << 30.0 << 0.0 << QSizeF(17.4, 14);
        // A given icon size sets the width and leaves the diameter out of it. The height keeps the
        // 14 to 17.4 ratio: 13.5 × 14 / 17.4 is about 10.86.
        QTest::newRow("size 44, glyph 13.5") << 44.0 << 13.5 << QSizeF(13.5, 13.5 * 14 / 17.4);
    }
    void glyphGeometry()
    {
        QFETCH(double, diameter);
        QFETCH(double, iconSize);
        QFETCH(QSizeF, box);
        QCOMPARE(SpeakerPainter::iconBox(17.4), QSizeF(17.4, 14));
        PronunciationButton button("apple");
        button.setDiameter(diameter);
        if (iconSize > 0)
            button.setIconSize(iconSize);
        QCOMPARE(button.size(), QSize(int(diameter), int(diameter)));
        QCOMPARE(button.glyphBox().size(), box);
        QCOMPARE(button.glyphBox().center(), QPointF(diameter / 2, diameter / 2));

        // The outlined strokes fill the glyph's box exactly.
        const SpeakerPainter painter(Qt::black, std::nullopt);
        QPainterPathStroker stroker;
        // A path's bounds leave out the pen's thickness, so each stroke is turned into its outline
        // with the painter's pen width. The round caps and joins have to be set as well, as they
        // decide how far the ends reach.
        stroker.setWidth(painter.penWidth(box.width()));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // Starts as a null rectangle, which QRectF ignores when uniting, so the origin is not
        // counted as covered unless a stroke really reaches it.
        QRectF covered;
        for (const auto &stroke : painter.strokes(box.width()))
            covered |= stroker.createStroke(stroke.path).boundingRect();
        QVERIFY2(qAbs(covered.left()) < 0.01 && qAbs(covered.top()) < 0.01,
                 qPrintable(QString::number(covered.left())));
        QVERIFY(qAbs(covered.right() - box.width()) < 0.01);
        QVERIFY(qAbs(covered.bottom() - box.height()) < 0.01);
    }

    void speakerBodyStartsWhereTheGridSays()
    {
        const auto strokes = SpeakerPainter(Qt::black, std::nullopt).strokes(34.8); // twice the grid
        QCOMPARE(strokes.size(), 3);
        // (10.8, 5.6) shifted by (−1.8, −5) and doubled.
        QCOMPARE(strokes[0].path.elementAt(0),
                 QPainterPath::Element({18.0, 1.2, QPainterPath::MoveToElement}));
        // Undoing the scale and the shift gives the grid points: 29.6 / 2 + 1.8 = 16.6 and 3.6 / 2
        // + 5 = 6.8. The next check does the same for the end of the middle stroke, at (14.2,
        // 14.6).
        QCOMPARE(QPointF(strokes[2].path.elementAt(0)), QPointF(29.6, 3.6));
        QCOMPARE(QPointF(strokes[1].path.currentPosition()), QPointF(24.8, 19.2));
    }

    // The opacity climbs from 0.22 to 1 during the first 0.42 of a cycle and falls back over the
    // rest. Halfway along either slope, at 0.21 and 0.71, it is (0.22 + 1) / 2 = 0.61, because the
    // easing curve passes through its middle there.
    void waveOpacity_data()
    {
        QTest::addColumn<double>("progress"); // −1: still glyph
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("opacity");
        QTest::newRow("still") << -1.0 << 0.0 << 1.0;
        QTest::newRow("cycle start") << 0.0 << 0.0 << 0.22;
        QTest::newRow("halfway up") << 0.21 << 0.0 << 0.61;
        QTest::newRow("peak") << 0.42 << 0.0 << 1.0;
        QTest::newRow("halfway down") << 0.71 << 0.0 << 0.61;
        QTest::newRow("outer wave ahead")
            << 1.21 - SpeakerPainter::outerWaveOffset << SpeakerPainter::outerWaveOffset << 0.61;
        // Progress and offset are added and only the fraction counts: 0.81 + 0.4 = 1.21 becomes
        // 0.21, the same as "halfway up". The row above reaches 1.21 with the outer wave's real
        // offset.
        QTest::newRow("wraps round") << 0.81 << 0.4 << 0.61;
    }
    void waveOpacity()
    {
        QFETCH(double, progress);
        QFETCH(double, offset);
        QFETCH(double, opacity);
        // A negative number in the table stands for "no progress", since the column holds plain
        // doubles; the painter then draws the still glyph at full opacity.
        const auto p = progress < 0 ? std::nullopt : std::optional(progress);
        QVERIFY2(qAbs(SpeakerPainter::waveOpacity(p, offset) - opacity) < 1e-6,
                 qPrintable(QString::number(SpeakerPainter::waveOpacity(p, offset))));
    }

    void easeInOutIsTheStandardCurve()
    {
        QCOMPARE(SpeakerPainter::easeInOut(0), 0.0);
        QCOMPARE(SpeakerPainter::easeInOut(1), 1.0);
        QVERIFY(qAbs(SpeakerPainter::easeInOut(0.5) - 0.5) < 1e-9);
        // Slow at the ends, symmetric about the middle.
        QVERIFY(SpeakerPainter::easeInOut(0.1) < 0.05);
        QVERIFY(qAbs(SpeakerPainter::easeInOut(0.2) + SpeakerPainter::easeInOut(0.8) - 1) < 1e-9);
    }

    void repaintsOnlyOnChange()
    {
        const SpeakerPainter still(Qt::red, std::nullopt);
        QVERIFY(!SpeakerPainter(Qt::red, std::nullopt).shouldRepaint(still));
        QVERIFY(SpeakerPainter(Qt::blue, std::nullopt).shouldRepaint(still));
        // Progress 0 is not the same as none: a cycle starts with the waves at 0.22, while the
        // still glyph is fully opaque.
        QVERIFY(SpeakerPainter(Qt::red, 0.0).shouldRepaint(still));
        QVERIFY(SpeakerPainter(Qt::red, 0.5).shouldRepaint(SpeakerPainter(Qt::red, 0.4)));
    }

    void glyphIsOutlinedNotFilled()
    {
        // Ten times the 17.4 × 14 grid, so a grid position in the glyph's box times ten gives the
        // pixel to look at.
        QImage image(174, 140, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents; the check for a transparent pixel inside the body
        // needs a cleared start.
        image.fill(Qt::transparent);
        QPainter p(&image);
        SpeakerPainter(QColor(0xFF5B50E0), std::nullopt).paint(p, QRectF(0, 0, 174, 140));
        p.end();
        // On the body's left edge (x = 2.4 − 1.8 on the grid, ten times larger) and inside it.
        QCOMPARE(QColor(image.pixel(6, 70)), QColor(0x5B, 0x50, 0xE0));
        // Pixel (30, 70) is the point (4.8, 12) on the grid, within the speaker's body. It must
        // stay transparent, as only outlines are drawn.
        QCOMPARE(qAlpha(image.pixel(30, 70)), 0);
        // The inner wave's middle at (15.2 − 1.8, 12 − 5).
        QVERIFY(qAlpha(image.pixel(134, 70)) > 200);
    }

    void speakerIconTakesNoInput()
    {
        SpeakerIcon icon(QColor(0xFF5B50E0), 32);
        // With this attribute Qt passes mouse events on to the widget beneath, so an icon laid
        // over a button does not swallow its clicks.
        QVERIFY(icon.testAttribute(Qt::WA_TransparentForMouseEvents));
        // The height follows from the same ratio: 18.56 × 14 / 17.4 is about 14.93, which gives
        // 15.
        QCOMPARE(icon.sizeHint(), QSize(19, 15)); // 0.58 × 32 = 18.56 wide
        icon.resize(32, 32);
        QCOMPARE(icon.glyphBox().center(), QPointF(16, 16));
        // The width comes from the size given to the constructor, not from the widget's size hint,
        // and resizing only re-centres the glyph.
        QCOMPARE(icon.glyphBox().width(), 0.58 * 32);
    }

private:
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QTemporaryDir> m_cache;
    // Replaced in init(), so the players a test looks at through it come from the platform
    // installed for that test.
    FakePlatform m_fakes{};
};

QTEST_MAIN(TestPronunciationButton)
#include "test_pronunciation_button.moc"
