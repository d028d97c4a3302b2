/*
 * Builds and wires the widgets of a flashcard round: a session screen with card, counter and
 * autoplay controls, and a result screen, stacked so that one shows at a time. The learning state
 * lives in FlashcardSession. Buttons call the session or a handler of the view, and the session's
 * changed() signal leads to render(), which copies the state back into the widgets. The settings
 * panel opens in an overlay and reaches the session through two callbacks. The session must exist
 * before the screens are built, because their connections and the card stage use it.
 */
#include "pages/vocabulary/flashcard_view.h"

#include "pages/vocabulary/flashcard_card.h"
#include "pages/vocabulary/flashcard_session_logic.h"
#include "pages/vocabulary/study_frame.h"
#include "pages/vocabulary/wordbook_detail_logic.h"
#include "platform/platform.h"
#include "services/async.h"
#include "services/pronunciation.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/flashcard_settings_panel.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/study_controls.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace flashcards;

namespace {

// Windows at least this wide get the settings as a popover under the top bar; narrower ones get a
// bottom sheet.
constexpr int popoverMinimumWindowWidth = 840;
constexpr int popoverWidth = 380;
constexpr int sheetWidth = 640;
constexpr int switchMs = 200;
// fromRgba() reads the number as alpha, red, green, blue; the leading FF makes the grey opaque,
// whereas the QRgb constructor would ignore the alpha.
const QColor switchOff = QColor::fromRgba(0xFFD5D3DE);

const theme::TextTheme &type()
{
    return theme::textTheme();
}

// The Speaker handed to the session. The speech runs detached, so neither a card change nor
// autoplay waits for it to end.
void speakWithPronouncer(const QString &term, const QString &audioUrl, const FlashcardSettings &settings)
{
    runDetached(wordPronouncer().speak(term, settings.accent, audioUrl, settings.speed), "flashcard speech");
}

// The result's "✓", on a slightly turned accent square.
class ResultBadge : public QWidget
{
public:
    explicit ResultBadge(QWidget *parent) : QWidget(parent) { setFixedSize(76, 76); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin moved to the middle, rotate() turns the square about its own centre and
        // the box can be written symmetrically. Tilted by 8°, the 60 px square reaches about 30 ×
        // (0.990 + 0.139) ≈ 34 px from the centre, inside the widget's 38 px, so no corner is cut
        // off. The tick is drawn in the same turned coordinates and tilts along.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(-8);
        const QRectF box(-30, -30, 60, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::accent.color());
        p.drawRoundedRect(box, 18, 18);
        p.setPen(Qt::white);
        p.setFont(theme::sans(30, QFont::Bold));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("✓"));
    }
};

} // namespace

namespace flashcardview {

// Autoplay's switch: a small pill whose knob slides right (accent) when on, left (grey) when off.
class AutoplaySwitch : public QAbstractButton
{
public:
    // The button is not checkable: a click only emits clicked(), and the look changes when setOn()
    // is called with the session's state. The switch therefore can't drift from what autoplay
    // really does.
    explicit AutoplaySwitch(QWidget *parent) : QAbstractButton(parent), m_slide(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("autoplaySwitch"));
        setFixedSize(42, 24);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("自动播放"));
        m_slide->setDuration(switchMs);
        m_slide->setEasingCurve(QEasingCurve::InOutCubic);
        // m_knob is the drawn position, 0 at the left and 1 at the right. It trails m_on while the
        // slide runs.
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_knob = value.toDouble();
            update();
        });
    }

    bool isOn() const { return m_on; }
    void setOn(bool on)
    {
        // render() calls this on every session change, so an unchanged state has to leave a
        // running slide alone instead of restarting it.
        if (on == m_on)
            return;
        m_on = on;
        setProperty("on", on);
        m_slide->stop();
        // Starting from the drawn position lets a switch reversed in mid-slide turn back from
        // where it is, without a jump.
        m_slide->setStartValue(m_knob);
        m_slide->setEndValue(on ? 1.0 : 0.0);
        m_slide->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? theme::accent.withOpacity(0.25) : switchOff);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal knob = track.height() - 4;
        // The knob keeps a 2 px gap to the track. In the 42 × 24 widget the track is 40 × 22 and
        // starts at 1, and the knob is 18 wide, so x runs from 1 + 2 = 3 when off to 3 + (40 − 18
        // − 4) = 21 when on, ending at 39 against the track's edge at 41.
        const qreal x = track.left() + 2 + (track.width() - knob - 4) * m_knob;
        p.setBrush(m_on ? theme::accent.color() : QColor(Qt::white));
        // Only the off state gets an outline, which sets the white knob apart from the pale track;
        // when on, the earlier NoPen still holds.
        if (!m_on)
            p.setPen(QPen(switchOff.darker(115), 1));
        p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    }

private:
    QVariantAnimation *m_slide;
    bool m_on = false;
    double m_knob = 0;
};

} // namespace flashcardview

using namespace flashcardview;
using namespace studyframe;

// A null timer means the real QTimer-based one; a caller that wants to drive the ticks itself
// passes its own.
FlashcardView::FlashcardView(const StudyModeContext &context, std::unique_ptr<AutoplayTimer> timer,
                             QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("flashcardView"));
    if (!timer)
        timer = std::make_unique<QtAutoplayTimer>();
    m_session = new FlashcardSession(context.wordbookId, &speakWithPronouncer, context.onMasteryChanged,
                                     std::move(timer), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_screens = new QStackedWidget(this);
    layout->addWidget(m_screens);
    m_sessionScreen = buildSessionScreen();
    m_resultScreen = buildResultScreen();
    m_screens->addWidget(m_sessionScreen);
    m_screens->addWidget(m_resultScreen);

    // Connected after both screens exist, since render() writes to their labels, and before the
    // round starts, so that its first change is seen.
    connect(m_session, &FlashcardSession::changed, this, &FlashcardView::render);
    // Runs detached, so the round below does not wait for the stored settings; until they are read
    // the session uses the ones it already has.
    runDetached(m_session->loadSettings(), "flashcard settings");
    if (context.round)
        m_session->startRound(*context.round);
    // Without a round no card change would fill the labels, so the first drawing is asked for
    // explicitly.
    render();
}

FlashcardView::~FlashcardView()
{
    // The panel sits in an overlay route of its own, so one still open is taken down here instead
    // of staying up over a view that is gone.
    if (m_panel)
        popRoute(m_panel);
}

bool FlashcardView::showsResult() const
{
    return m_session->showsResult();
}

// Creates the widgets with empty texts; render() fills them in. The screen has no parent yet and
// gets one when the constructor adds it to the stack.
QWidget *FlashcardView::buildSessionScreen()
{
    auto *screen = new QWidget;
    // Lets a click on the empty background take the keyboard focus.
    screen->setFocusPolicy(Qt::ClickFocus);
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(28, 20, 28, 22);
    column->setSpacing(0);

    const TopBar top = buildTopBar(
        {QStringLiteral("close"), QStringLiteral("结束学习"), QStringLiteral("closeButton")},
        {QStringLiteral("settings"), QStringLiteral("学习设置"), QStringLiteral("settingsButton")}, 4,
        screen);
    m_topBar = top.bar;
    connect(top.left, &QToolButton::clicked, this, &FlashcardView::leave);
    connect(top.right, &QToolButton::clicked, this, &FlashcardView::openSettings);
    QVBoxLayout *centre = top.centre;
    m_phase = plainLabel(QString(), type().labelMedium.withWeight(QFont::Bold), m_topBar);
    m_phase->setObjectName(QStringLiteral("phaseChip"));
    m_phase->setAlignment(Qt::AlignCenter);
    m_phase->setContentsMargins(12, 3, 12, 3);
    centre->addWidget(m_phase, 0, Qt::AlignHCenter);
    m_counter = plainLabel(QString(), type().titleMedium.withWeight(QFont::Bold), m_topBar);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setAlignment(Qt::AlignCenter);
    centre->addWidget(m_counter, 0, Qt::AlignHCenter);
    column->addWidget(m_topBar);
    column->addSpacing(14);

    m_progress = new RoundProgressBar(screen);
    m_progress->setObjectName(QStringLiteral("roundProgress"));
    column->addWidget(m_progress);
    column->addSpacing(8);

    m_stage = new FlashcardStage(m_session, m_context.detail, screen);
    // The stage alone has a stretch factor in this column, so it takes the height the fixed rows
    // leave over.
    column->addWidget(m_stage, 1);
    column->addSpacing(6);

    auto *hints = new QHBoxLayout;
    hints->addWidget(
        plainLabel(QStringLiteral("← 左滑 · 仍在学"), type().labelMedium.withColor(studyRed), screen));
    hints->addStretch(1);
    hints->addWidget(
        plainLabel(QStringLiteral("→ 右滑 · 已掌握"), type().labelMedium.withColor(studyGreen), screen));
    column->addLayout(hints);
    column->addSpacing(16);

    auto *bottom = new QGridLayout;
    // The outer columns share the spare width equally, which keeps the autoplay group between the
    // two buttons near the middle.
    bottom->setColumnStretch(0, 1);
    bottom->setColumnStretch(2, 1);
    m_stepBack = new QPushButton(QStringLiteral("↶"), screen);
    m_stepBack->setObjectName(QStringLiteral("stepBackButton"));
    m_stepBack->setToolTip(plainToolTip(QStringLiteral("上一张")));
    m_stepBack->setCursor(Qt::PointingHandCursor);
    m_stepBack->setFixedSize(roundButtonSize, roundButtonSize);
    m_stepBack->setStyleSheet(roundButtonStyle(QStringLiteral("QPushButton")));
    connect(m_stepBack, &QPushButton::clicked, m_session, &FlashcardSession::stepBack);
    bottom->addWidget(m_stepBack, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto *autoplay = new QHBoxLayout;
    autoplay->setSpacing(10);
    m_autoplaySwitch = new AutoplaySwitch(screen);
    // The click goes to the session, not to the switch; the knob moves once changed() has come
    // back through render().
    connect(m_autoplaySwitch, &AutoplaySwitch::clicked, m_session, &FlashcardSession::toggleAutoplay);
    autoplay->addWidget(m_autoplaySwitch);
    m_autoplayLabel = plainLabel(QString(), type().labelLarge.withColor(theme::labelText), screen);
    m_autoplayLabel->setObjectName(QStringLiteral("autoplayLabel"));
    autoplay->addWidget(m_autoplayLabel);
    bottom->addLayout(autoplay, 0, 1, Qt::AlignCenter);
    QPushButton *turn = makeButton(ButtonLook{ButtonKind::Tonal, theme::accent, roundButtonSize, -1, 26, 15},
                                   QStringLiteral("翻面"), screen);
    turn->setObjectName(QStringLiteral("turnButton"));
    // Keeps Enter from pressing this button by default if the view is placed in a dialog.
    turn->setAutoDefault(false);
    connect(turn, &QPushButton::clicked, m_session, &FlashcardSession::flip);
    bottom->addWidget(turn, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(bottom);
    return screen;
}

// The three tiles keep their value labels in members because the counts are known only at the end
// of a round; renderResult() writes them then.
QWidget *FlashcardView::buildResultScreen()
{
    auto *screen = new QWidget;
    screen->setFocusPolicy(Qt::ClickFocus);
    auto *inner = new QWidget;
    QVBoxLayout *column = bareColumn(inner);
    column->addWidget(new ResultBadge(inner), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    addResultHeading(column, QStringLiteral("本轮学习完成"), 30,
                     QStringLiteral("做得很好！你已经完成这一组单词卡。"), inner);
    column->addSpacing(24);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(12);
    StatTileLook look;
    look.valueFirst = true;
    m_resultTotal = addStatTile(stats, QStringLiteral("完成词语"), "resultTotal", theme::text, look, inner);
    m_resultMastered =
        addStatTile(stats, QStringLiteral("已掌握"), "resultMastered", studyGreen, look, inner);
    m_resultLearning = addStatTile(stats, QStringLiteral("仍在学"), "resultLearning", studyRed, look, inner);
    column->addLayout(stats);
    column->addSpacing(26);

    QPushButton *again =
        cardButton(ButtonKind::Outlined, QStringLiteral("重新学习"), QStringLiteral("againButton"), inner);
    connect(again, &QPushButton::clicked, this, &FlashcardView::restart);
    QPushButton *back = cardButton(ButtonKind::Filled, QStringLiteral("返回单词本"),
                                   QStringLiteral("backToBookButton"), inner);
    connect(back, &QPushButton::clicked, this, &FlashcardView::leave);
    column->addLayout(buttonPair(again, back, 12, 1));

    SectionCard *card = centreCard(screen, inner, 28, QMargins(32, 32, 32, 28));
    card->setObjectName(QStringLiteral("resultCard"));
    card->setFixedWidth(460);
    return screen;
}

// Redraws from the session's whole state rather than from what changed, so it may run at any time
// and any number of times. On the result screen it returns early, and the session widgets hold
// their last values until the next round.
void FlashcardView::render()
{
    const bool result = m_session->showsResult();
    showScreen(this, m_screens, result ? m_resultScreen : m_sessionScreen);
    if (result) {
        renderResult();
        return;
    }
    const qsizetype total = m_session->queue().size();
    m_phase->setVisible(m_session->showsPhase());
    // With 3 review words, indexes 0 to 2 show "复习" and index 3, the fourth card, shows "新词". With
    // none, the chip is hidden and its text doesn't matter.
    const bool review = m_session->inReviewPhase();
    m_phase->setText(review ? QStringLiteral("复习") : QStringLiteral("新词"));
    m_phase->setProperty("review", review);
    const QColor phaseColor = review ? studyGreen : theme::accent.color();
    // The chip's ground is its text colour at 12% opacity. It has to be written as HexArgb, since
    // the plain name() drops the alpha and would give a solid ground that hides the text.
    QColor phaseGround = phaseColor;
    phaseGround.setAlphaF(0.12f);
    m_phase->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px;")
                               .arg(phaseColor.name(), phaseGround.name(QColor::HexArgb)));
    // The index counts from 0 and the text from 1: index 2 of 12 cards reads "3 / 12".
    m_counter->setText(counterText(m_session->cardIndex() + 1, total));
    m_progress->setFraction(m_session->progress());
    m_stepBack->setEnabled(m_session->canStepBack());
    m_autoplaySwitch->setOn(m_session->isAutoplayOn());
    m_autoplayLabel->setText(m_session->isAutoplayOn() ? QStringLiteral("自动播放已开启")
                                                       : QStringLiteral("自动播放"));
}

void FlashcardView::renderResult()
{
    // The total is the number of cards in the round's queue, not the sum of the two counts beside
    // it.
    m_resultTotal->setText(QString::number(m_session->queue().size()));
    m_resultMastered->setText(QString::number(m_session->masteredCount()));
    m_resultLearning->setText(QString::number(m_session->learningCount()));
}

// Closes the session first, so autoplay has stopped before the page is told. The callback is
// copied to a local because it may destroy this view, and m_context with it, while it runs; for
// the same reason no member may be touched after the call.
void FlashcardView::leave()
{
    m_session->close();
    // The page takes this view away and loads the wordbook again.
    const PageAction onBack = m_context.onBack;
    if (onBack)
        onBack();
}

// Asks the wordbook for a fresh round as of the current time instead of replaying the old queue.
// If it has none, a message says so and the result screen stays; otherwise the new round clears
// the result and render() brings the session screen back.
void FlashcardView::restart()
{
    if (!m_context.detail)
        return;
    const std::optional<wordbookdetail::FlashcardRound> round =
        m_context.detail->flashcardRound(platform().clock().now());
    if (!round) {
        showSnackBar(this, m_context.detail->noFlashcardsText());
        return;
    }
    m_session->startRound(*round);
}

void FlashcardView::openSettings()
{
    // A second click on the button while the panel is up must not stack another one on top.
    if (m_panel)
        return;
    // Measured once on opening; resizing the window later does not turn a popover into a sheet or
    // back.
    const bool popover = window()->width() >= popoverMinimumWindowWidth;
    // Both callbacks share this copy of the settings and keep it alive after this function
    // returns, so a preview uses the latest choice made in the panel.
    auto local = std::make_shared<FlashcardSettings>(m_session->settings());
    // The callbacks are needed to construct the panel, yet one of them has to reach it. The holder
    // starts out null and is filled right after construction.
    auto panelHolder = std::make_shared<QPointer<FlashcardSettingsPanel>>();
    QPointer self(this);
    // Normalized values go back into the panel, so it shows what is really in use rather than the
    // raw choice. The term is refreshed too, since autoplay may have moved to another card while
    // the panel was open. The view is checked through its QPointer before each use, as it may be
    // gone by then.
    auto onChanged = [self, local, panelHolder](const FlashcardSettings &settings) {
        *local = settings.normalized();
        if (FlashcardSettingsPanel *panel = *panelHolder) {
            panel->setSettings(*local);
            panel->setCurrentTerm(self ? self->m_session->currentTerm() : QString());
        }
        if (self)
            self->m_session->applySettings(*local);
    };
    auto onPreview = [self, local] {
        // Hands the panel's copy over explicitly, so the sample is spoken with it rather than with
        // the session's own settings.
        if (self)
            self->m_session->speakCurrentCard(*local);
    };
    auto *panel = new FlashcardSettingsPanel(*local, m_session->currentTerm(), std::move(onChanged),
                                             std::move(onPreview), popover);
    *panelHolder = panel;
    m_panel = panel;

    OverlayRoute *route = nullptr;
    if (popover) {
        route = new OverlayRoute(this, OverlayRoute::Placement::TopRight);
        // Leaves the card undimmed behind the popover, and the route draws no surface of its own
        // around the panel.
        route->setBarrierColor(Qt::transparent);
        route->setSurface(Qt::transparent, 0);
        // The popover starts 8 px below the top bar, in window coordinates because the view may
        // not begin at the window's top: a 48 px bar at y 20 gives 20 + 48 + 8 = 76.
        const int top = m_topBar->mapTo(window(), QPoint(0, m_topBar->height())).y() + 8;
        route->setInsets(QMargins(20, top, 20, 20));
        route->setMaximumContentWidth(popoverWidth);
    } else {
        route = new ModalBottomSheet(this);
        // Keeps at least a tenth of the height free above the sheet.
        route->setMaximumHeightFraction(0.9);
        route->setMaximumContentWidth(sheetWidth);
    }
    route->setContent(panel);
    // Nothing happens when it closes: every choice is applied and saved already.
    route->open();
}

namespace {

QWidget *buildFlashcardView(const StudyModeContext &context, QWidget *parent)
{
    // The empty timer argument makes the constructor create the QTimer-based one.
    return new FlashcardView(context, {}, parent);
}

// Constructed during static initialisation, this object ties the flashcard mode to its builder, so
// no code here has to call the builder by name.
const StudyModeArea area(StudyMode::Flashcards, &buildFlashcardView);

} // namespace
