/*
 * Runs a one-player verse game on screen through three coroutines: start opens a game, submit
 * sends the user's couplet, and timeout asks the server to finish the game once the turn has run
 * out. A good answer replaces m_game whole, and the render functions rebuild the widgets from it
 * and from the hint, busy and loading fields. start and submit then call syncClock, which anchors
 * the countdown to the new state and runs the timer behind tick; tick calls timeout at zero. Each
 * coroutine notes m_gameCounter before it waits and gives up afterwards if the view is gone or
 * start has raised the counter. m_busy keeps submit and timeout from overlapping.
 */
#include "pages/poetry/poetry_feihualing_view.h"

#include "base/errors.h"
#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "platform/platform.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/common.h"

#include <QDialog>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr theme::Argb digitsDark{0xFF22303F};
constexpr theme::Argb hintGrey{0xFF9AA4B3};
constexpr theme::Argb hintRed{0xFFC0574D};
constexpr theme::Argb userFill{0xFFEAF5EF};
constexpr theme::Argb userBorder{0xFFD5E7DD};
constexpr theme::Argb systemBorder{0xFFE7EBF3};
constexpr int kScrollMs = 220;
// Caps the text box alone; the glyph beside it and the row's stretch come on top of this width.
constexpr int kBubbleMaxWidth = 520;

// A rounded box in one fill with a one-pixel border.
class Box : public QWidget
{
public:
    Box(const QColor &fill, const QColor &border, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
    {}
    // Lets a box change its look after construction, which CountdownBox needs on each change of
    // the seconds.
    void setColours(const QColor &fill, const QColor &border)
    {
        m_fill = fill;
        m_border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A fully transparent border means no outline at all, so callers pass Qt::transparent for
        // a plain filled box.
        p.setPen(m_border.alpha() ? QPen(m_border, 1) : Qt::NoPen);
        p.setBrush(m_fill);
        // The half-pixel inset puts the one-pixel pen on pixel centres: a box 100 wide is outlined
        // from 0.5 to 99.5, so the stroke covers whole pixels and stays inside the widget instead
        // of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

// The seconds left, two digits over "秒"; red in the last five seconds.
class CountdownBox : public Box
{
public:
    explicit CountdownBox(QWidget *parent) : Box(Qt::white, Qt::transparent, 14, parent)
    {
        setObjectName(QStringLiteral("duelCountdown"));
        setFixedWidth(62);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        m_digits =
            poetryLabel(QString(), poetrySerif(24, {.weight = QFont::Bold}), QStringLiteral("duelDigits"));
        m_digits->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_digits);
        m_caption = poetryLabel(QStringLiteral("秒"), poetrySans(11, digitsDark));
        m_caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_caption);
        // Must come last: setSeconds writes to both labels, which have to exist by now.
        setSeconds(poetry_duel::turnSeconds);
    }

    // Redraws the box for a number of seconds. Text, ink and fill are all set on each call, so the
    // box can go from urgent back to normal when a new turn begins.
    void setSeconds(int seconds)
    {
        const bool urgent = seconds <= poetry_duel::urgentSeconds;
        setProperty("urgent", urgent);
        m_digits->setText(poetry_duel::countdownText(seconds));
        const QColor ink = urgent ? poetry_colors::red.foreground.color() : digitsDark.color();
        // Changes the one palette role the text is drawn with and leaves the rest of each label's
        // palette as poetryLabel made it.
        for (QLabel *label : {m_digits, m_caption}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ink);
            label->setPalette(palette);
        }
        setColours(urgent ? poetry_colors::red.background.color() : poetry_colors::white.withOpacity(0.7),
                   Qt::transparent);
    }

private:
    QLabel *m_digits;
    QLabel *m_caption;
};

// The white strip under the list, with a hairline on top.
class ComposerStrip : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, width(), 1), poetry_colors::hairline.color());
    }
};

// Builds the row for one move. The mover decides the object name, the colours, the glyph and the
// side. The row is created without a parent; the layout that renderGame adds it to takes care of
// that.
QWidget *bubble(const QJsonObject &move)
{
    const bool user = poetry_duel::isUserMove(move);
    const poetry_colors::Pair pair = user ? poetry_colors::green : poetry_colors::blue;
    auto *row = new QWidget;
    row->setObjectName(user ? QStringLiteral("duelUserMove") : QStringLiteral("duelSystemMove"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *box = new Box(user ? userFill.color() : poetry_colors::white.color(),
                        user ? userBorder.color() : systemBorder.color(), 14);
    box->setMaximumWidth(kBubbleMaxWidth);
    auto *texts = new QVBoxLayout(box);
    texts->setContentsMargins(16, 10, 16, 10);
    texts->setSpacing(2);
    auto *couplet = new LeadedText(poetry_text::of(move, QLatin1String("text")),
                                   poetrySerif(16, {.weight = QFont::Medium}), 1.75);
    couplet->setObjectName(QStringLiteral("duelCouplet"));
    texts->addWidget(couplet);
    const QString source = poetry_duel::sourceLine(move);
    // A move without a source gets no label, so no blank line or extra spacing is left under the
    // couplet.
    if (!source.isEmpty()) {
        QLabel *sourceLabel =
            poetryLabel(source, poetrySans(11.5, poetry_colors::secondary), QStringLiteral("duelSource"));
        sourceLabel->setWordWrap(true);
        texts->addWidget(sourceLabel);
    }
    auto *glyph = new PoetryGlyph(user ? QStringLiteral("我") : QStringLiteral("系"), 34, pair.background,
                                  pair.foreground);
    // The stretch takes the spare width and so pushes the row to one side: the user's box and
    // glyph to the right, the system's glyph and box to the left. The glyph stays level with the
    // top of a box that wraps over several lines.
    if (user) {
        layout->addStretch(1);
        layout->addWidget(box, 0);
        layout->addWidget(glyph, 0, Qt::AlignTop);
    } else {
        layout->addWidget(glyph, 0, Qt::AlignTop);
        layout->addWidget(box, 0);
        layout->addStretch(1);
    }
    return row;
}

} // namespace

// Builds all the widgets once, then starts the first game. The members set here stay for the life
// of the view; later renders swap the contents of the move list and the loading or error state.
PoetryFeihualingView::PoetryFeihualingView(QWidget *parent)
    : QWidget(parent), m_clock(new QTimer(this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryFeihualingView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The timer repeats, and its beats merely trigger a fresh reading of the clock in tick, so a
    // late or lost beat does not make the countdown drift.
    m_clock->setInterval(poetry_duel::tickMs);
    connect(m_clock, &QTimer::timeout, this, &PoetryFeihualingView::tick);
    QPointer self(this);

    m_screen = new QWidget(this);
    m_screen->setObjectName(QStringLiteral("duelScreen"));
    auto *screenColumn = new QVBoxLayout(m_screen);
    screenColumn->setContentsMargins(0, 0, 0, 0);
    screenColumn->setSpacing(0);

    // Header, keyword card and the moves, at a readable width.
    auto *board = new QWidget;
    board->setMaximumWidth(poetryColumnMaxWidth);
    auto *boardColumn = new QVBoxLayout(board);
    boardColumn->setContentsMargins(0, 20, 0, 0);
    boardColumn->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(poetryLabel(QStringLiteral("单字飞花令"), poetrySerif(22, {.weight = QFont::Bold})), 0,
                      Qt::AlignBaseline);
    m_round = poetryLabel(QString(), poetrySans(12.5, poetry_colors::secondary), QStringLiteral("duelRound"));
    header->addWidget(m_round, 0, Qt::AlignBaseline);
    header->addStretch(1);
    QPushButton *rules = poetryTextButton(QStringLiteral("查看规则"));
    rules->setObjectName(QStringLiteral("duelRules"));
    connect(rules, &QPushButton::clicked, this, &PoetryFeihualingView::showRules);
    header->addWidget(rules);
    boardColumn->addLayout(header);

    auto *keywordCard = new Box(poetry_colors::blue.background.color(), Qt::transparent, 18);
    keywordCard->setObjectName(QStringLiteral("duelKeywordCard"));
    auto *keywordRow = new QHBoxLayout(keywordCard);
    keywordRow->setContentsMargins(22, 14, 16, 14);
    keywordRow->setSpacing(18);
    auto *keywordColumn = new QVBoxLayout;
    keywordColumn->setSpacing(0);
    m_keyword = poetryLabel(
        QString(), poetrySerif(34, {.color = poetry_colors::blue.foreground.color(), .weight = QFont::Bold}),
        QStringLiteral("duelKeyword"));
    m_keyword->setAlignment(Qt::AlignHCenter);
    keywordColumn->addWidget(m_keyword);
    QLabel *caption =
        poetryLabel(QStringLiteral("本局令字"), poetrySans(11.5, poetry_colors::blue.foreground));
    caption->setAlignment(Qt::AlignHCenter);
    keywordColumn->addWidget(caption);
    keywordRow->addLayout(keywordColumn);
    QLabel *ruleLine =
        poetryLabel(QStringLiteral("位置不限 · 完整一联 · 不可重复"), poetrySans(13, poetry_colors::muted));
    ruleLine->setWordWrap(true);
    keywordRow->addWidget(ruleLine, 1);
    // Held in the header as a plain QWidget because CountdownBox is local to this file;
    // renderCountdown casts it back.
    m_countdownBox = new CountdownBox(keywordCard);
    keywordRow->addWidget(m_countdownBox, 0, Qt::AlignVCenter);
    boardColumn->addWidget(keywordCard);

    m_moveScroll = new QScrollArea;
    m_moveScroll->setObjectName(QStringLiteral("duelMoveList"));
    m_moveScroll->setFrameShape(QFrame::NoFrame);
    m_moveScroll->setWidgetResizable(true);
    m_moveScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_moveScroll->verticalScrollBar()->setStyleSheet(slimScrollBarStyleSheet());
    m_moveScroll->viewport()->setAutoFillBackground(false);
    m_moves = new QWidget;
    m_moves->setAutoFillBackground(false);
    // renderGame fetches this layout back from m_moves and casts it to QVBoxLayout, so a change of
    // its type has to be made there as well.
    auto *movesColumn = new QVBoxLayout(m_moves);
    movesColumn->setContentsMargins(0, 6, 0, 16);
    movesColumn->setSpacing(12);
    m_moveScroll->setWidget(m_moves);
    boardColumn->addWidget(m_moveScroll, 1);

    auto *boardRow = new QHBoxLayout;
    boardRow->setContentsMargins(28, 0, 28, 0);
    boardRow->addStretch(1);
    // The 1 : 100 : 1 stretches give the board nearly all the width while it is below its maximum:
    // of 1020 pixels about 1000, with 10 on each side. Past the maximum the two outer stretches
    // share the rest, which centres the board. The composer below uses the same ratio and the same
    // maximum, so the two line up.
    boardRow->addWidget(board, 100);
    boardRow->addStretch(1);
    screenColumn->addLayout(boardRow, 1);

    // The composer.
    m_composer = new ComposerStrip;
    m_composer->setObjectName(QStringLiteral("duelComposer"));
    auto *composerRow = new QHBoxLayout(m_composer);
    composerRow->setContentsMargins(28, 10, 28, 14);
    auto *composerBox = new QWidget;
    composerBox->setMaximumWidth(poetryColumnMaxWidth);
    auto *composerColumn = new QVBoxLayout(composerBox);
    composerColumn->setContentsMargins(0, 0, 0, 0);
    composerColumn->setSpacing(8);
    m_hintLabel = poetryLabel(QString(), poetrySans(12, hintGrey), QStringLiteral("duelHint"));
    m_hintLabel->setWordWrap(true);
    composerColumn->addWidget(m_hintLabel);
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(10);
    m_line = new QLineEdit;
    m_line->setObjectName(QStringLiteral("duelLine"));
    m_line->setPlaceholderText(QStringLiteral("报一联含令字的诗句"));
    m_line->setFont(poetrySerif(16, {.weight = QFont::Normal}).font);
    m_line->setMinimumHeight(44);
    // The transparent one-pixel border holds the place of the focus border, so the text does not
    // shift when the field gains focus.
    m_line->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid transparent;"
                                         " border-radius: 12px; padding: 0 14px; color: %2; }"
                                         " QLineEdit:focus { border-color: %3; background: white; }"
                                         " QLineEdit:disabled { color: %4; }")
                              .arg(poetry_colors::pageBackground.css(), poetry_colors::title.css(),
                                   poetry_colors::focus.css(), poetry_colors::hint.css()));
    // Enter and the button both lead to submit. Its first check turns away a second trigger, since
    // the first one has already set m_busy by the time it waits for the server.
    connect(m_line, &QLineEdit::returnPressed, this, [self] {
        if (self)
            runDetached(self->submit(), "verse duel line");
    });
    inputRow->addWidget(m_line, 1);
    m_send = poetryFilledButton(QStringLiteral("应令"));
    m_send->setObjectName(QStringLiteral("duelSend"));
    connect(m_send, &QPushButton::clicked, this, [self] {
        if (self)
            runDetached(self->submit(), "verse duel line");
    });
    inputRow->addWidget(m_send);
    composerColumn->addLayout(inputRow);
    composerRow->addStretch(1);
    composerRow->addWidget(composerBox, 100);
    composerRow->addStretch(1);
    screenColumn->addWidget(m_composer);

    m_layout->addWidget(m_screen);
    // Rendering and start reach the labels, the line field, the send button and the composer, so
    // both must stay below the code that creates them. m_loading begins as true, so this first
    // pass asks for the loading state. Its rendered signal fires before a creator of the view can
    // connect to it.
    render();
    runDetached(start(), "verse duel start");
}

// A coroutine that resumes after the view is gone finds its QPointer null and returns before it
// touches a member.
PoetryFeihualingView::~PoetryFeihualingView()
{
    // Leaving during a game sends nothing; the clock just stops.
    m_clock->stop();
}

bool PoetryFeihualingView::isClockRunning() const
{
    return m_clock->isActive();
}

// Begins a new game and drops the current one; with a keyword it asks for that character, without
// one the choice is left to the server. Raising the counter disowns pending requests: if it goes
// from 3 to 4, a submit that noted 3 sees the mismatch when it resumes and changes nothing.
QCoro::Task<> PoetryFeihualingView::start(std::optional<QString> keyword)
{
    QPointer self(this);
    const int counter = ++m_gameCounter;
    m_clock->stop();
    m_countdown.stop();
    m_loading = true;
    // A request disowned by the new counter returns without clearing this flag, so it has to be
    // cleared here, or the new game would begin with its input locked.
    m_busy = false;
    m_startError.clear();
    m_hintError = false;
    m_hint = poetry_duel::startHint;
    // m_game still holds the previous game at this point; m_loading is what keeps submit from
    // sending a line to it.
    render();
    m_line->clear();
    try {
        const QJsonObject game = co_await PoetryApi::startFeihualing(keyword);
        if (!self || counter != m_gameCounter)
            co_return;
        m_game = game;
        // Cleared before render, which reads it to choose between the loading state and the game.
        m_loading = false;
        render();
        // Comes after render because syncClock scrolls to the end of the list, which must already
        // hold the new moves. An exception from it lands in the same handler as a failed request.
        syncClock();
    } catch (const std::exception &error) {
        if (!self || counter != m_gameCounter)
            co_return;
        // syncClock is inside the try block too, so the timer may be running by now; it must not
        // go on behind the error state.
        m_clock->stop();
        m_startError = poetryErrorText(error);
        m_loading = false;
        render();
    }
}

// Sends the typed couplet and shows the verdict. It does nothing for a blank line, while another
// request is pending, while a game is loading, or without a game still in progress.
QCoro::Task<> PoetryFeihualingView::submit()
{
    const QString line = m_line->text().trimmed();
    if (line.isEmpty() || m_busy || m_loading || !m_game || poetry_duel::isOver(m_game))
        co_return;
    QPointer self(this);
    const int counter = m_gameCounter;
    const qint64 id = json::integer(*m_game, QLatin1String("id"));
    // Set before the wait: it locks the field and the button, and it makes timeout stand back if
    // the deadline passes meanwhile.
    setBusy(true);
    QJsonObject answer;
    try {
        answer = co_await PoetryApi::submitFeihualing(id, line);
        // An answer without a session object would wipe the game if it were stored, so it is
        // thrown into the handler below and treated like a failed request.
        if (!answer.value(QLatin1String("session")).isObject())
            throw TypeError();
    } catch (const std::exception &error) {
        if (!self || counter != m_gameCounter)
            co_return;
        // The game and the typed line stay as they were, so the user can send the same line again.
        m_hintError = true;
        m_hint = poetryErrorText(error);
        setBusy(false);
        renderHint();
        // The deadline may have passed while the line was on its way; the beat that saw it
        // could not end the turn then, so it does now.
        if (!m_clock->isActive() && m_countdown.isAnchored())
            tick();
        co_return;
    }
    if (!self || counter != m_gameCounter)
        co_return;
    const bool accepted = json::flag(answer, QLatin1String("accepted"));
    // The session is taken over for a rejected line as well, so the list, the result and the
    // countdown follow the server's state whatever the verdict.
    m_game = json::obj(answer, QLatin1String("session"));
    m_hintError = !accepted;
    m_hint = json::str(answer, QLatin1String("message"));
    // A plain assignment is enough, as renderGame passes the flag to setBusy and so unlocks the
    // field and the button.
    m_busy = false;
    renderGame();
    // A rejected line stays in the field for the user to correct.
    if (accepted)
        m_line->clear();
    // The new state is already stored and drawn, so a failure here goes to the hint line alone and
    // the game stays on screen.
    try {
        syncClock();
    } catch (const std::exception &error) {
        m_hintError = true;
        m_hint = poetryErrorText(error);
        renderHint();
    }
}

// Asks the server to finish the game after the user's time has run out. While a line is pending it
// leaves the matter to submit, which either syncs the clock to the new state or, on failure, calls
// tick again.
QCoro::Task<> PoetryFeihualingView::timeout()
{
    if (!m_game || !poetry_duel::isPlaying(*m_game) || m_busy)
        co_return;
    QPointer self(this);
    const int counter = m_gameCounter;
    setBusy(true);
    try {
        const QJsonObject game =
            co_await PoetryApi::finishFeihualing(json::integer(*m_game, QLatin1String("id")));
        if (!self || counter != m_gameCounter)
            co_return;
        m_game = game;
        m_hintError = true;
        m_hint = poetry_duel::timeoutHint;
        m_busy = false;
        renderGame();
    } catch (const std::exception &) {
        // Silent: the game stays as it was and the user may still answer.
        if (self && counter == m_gameCounter)
            setBusy(false);
    }
}

// Fits the countdown to the current m_game; call it after each change of state that can begin a
// new turn. The wall-clock time and the steady time go in together, and from then on tick needs
// the steady one alone.
void PoetryFeihualingView::syncClock()
{
    m_clock->stop();
    const Clock &clock = platform().clock();
    const poetry_duel::DuelCountdown::Sync sync =
        m_countdown.sync(m_game.value_or(QJsonObject()), clock.now(), clock.monotonicMs());
    if (sync == poetry_duel::DuelCountdown::Sync::Stopped) {
        m_remaining = 0;
        renderCountdown();
        return;
    }
    // Shows the right number at once instead of after the first interval. If the deadline has
    // already passed, tick launches timeout and leaves m_remaining at 0, so the timer is not
    // started below.
    tick();
    if (m_remaining > 0)
        m_clock->start();
    scrollToBottom();
}

void PoetryFeihualingView::tick()
{
    // No value means that there is no countdown to show, so a stray beat changes nothing.
    const std::optional<qint64> left = m_countdown.leftMs(platform().clock().monotonicMs());
    if (!left)
        return;
    const int seconds = poetry_duel::DuelCountdown::secondsFor(*left);
    // The display stops at 0 even when the deadline lies well behind: -3 shows as 0, and the check
    // below still ends the turn.
    m_remaining = std::max(seconds, 0);
    renderCountdown();
    if (seconds >= 1)
        return;
    // Stopped first so that the next beat cannot ask for the end of the same turn again.
    m_clock->stop();
    runDetached(timeout(), "verse duel time-out");
}

// Glides to the newest move. The zero timer puts this off until control is back in the event loop,
// and the view as its context drops the call if the view is destroyed first.
void PoetryFeihualingView::scrollToBottom()
{
    QPointer list(m_moveScroll);
    QTimer::singleShot(0, this, [list] {
        if (!list)
            return;
        // Runs the pending layout now, because the end value below is read from the bar's range
        // once and should take in the rows just added.
        if (list->widget() && list->widget()->layout())
            list->widget()->layout()->activate();
        QScrollBar *bar = list->verticalScrollBar();
        // Without a start value the animation sets off from wherever the bar stands. It belongs to
        // the bar and deletes itself when done.
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(kScrollMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void PoetryFeihualingView::setBusy(bool busy)
{
    m_busy = busy;
    m_line->setEnabled(!busy);
    m_send->setEnabled(!busy);
}

// Chooses between the loading or error state and the game, and rebuilds whichever is shown. A
// missing game counts as an error even without an error text.
void PoetryFeihualingView::render()
{
    dropPoetryContent(m_state);
    m_state = poetryLoadState(
        m_loading, !m_startError.isEmpty() || !m_game, QStringLiteral("正在开局…"),
        QStringLiteral("这局开不起来：") + m_startError,
        poetryDetached(
            this, [](PoetryFeihualingView *view) { return view->start(); }, "verse duel start"),
        this);
    // A null state widget means that there is nothing to report and the game can be shown. On that
    // path rendered fires twice, once from renderGame and once below.
    if (m_state) {
        m_screen->hide();
        m_layout->addWidget(m_state);
        m_state->show();
    } else {
        renderGame();
        m_screen->show();
    }
    Q_EMIT rendered();
}

// Rebuilds the move list and the result card from m_game and refreshes the fixed labels around
// them. It starts from scratch each time, so no row has to be matched with an earlier one.
void PoetryFeihualingView::renderGame()
{
    if (!m_game)
        return;
    const QJsonObject game = *m_game;
    QPointer self(this);
    m_round->setText(poetry_duel::roundText(game));
    setShownText(m_keyword, poetry_text::of(game, QLatin1String("keyword")));

    auto *column = static_cast<QVBoxLayout *>(m_moves->layout());
    // takeAt hands over the layout item but not its widget, so the two are freed separately.
    // deleteLater leaves the widget alive until the event loop runs, and hiding it keeps the old
    // row from showing among the new ones. Spacing and stretch items have no widget.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto *head = new PoetrySectionHead(QStringLiteral("对令席"), poetry_duel::usedText(game), {}, m_moves);
    head->setObjectName(QStringLiteral("duelMovesHead"));
    column->addWidget(head);
    for (const QJsonValue &move : json::arr(game, QLatin1String("moves")))
        column->addWidget(bubble(move.toObject()));

    const bool over = !poetry_duel::isPlaying(game);
    if (over) {
        const bool won = poetry_duel::isWon(game);
        const poetry_colors::Pair pair = won ? poetry_colors::green : poetry_colors::red;
        auto *result = new QWidget;
        auto *row = new QHBoxLayout(result);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        auto *glyph = new PoetryGlyph(won ? QStringLiteral("胜") : QStringLiteral("负"), 40, pair.background,
                                      pair.foreground);
        glyph->setObjectName(QStringLiteral("duelResultGlyph"));
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(poetryLabel(poetry_duel::resultTitle(game), poetrySerif(17, {.weight = QFont::Bold}),
                                     QStringLiteral("duelResultTitle")));
        texts->addWidget(poetryLabel(poetry_duel::resultDetail(game),
                                     poetrySans(12.5, poetry_colors::secondary),
                                     QStringLiteral("duelResultDetail")));
        row->addLayout(texts, 1);
        QPushButton *again = poetryFilledButton(QStringLiteral("再来一局"));
        again->setObjectName(QStringLiteral("duelAgain"));
        // Copied into the click handler, so the replay asks for the character of the game shown on
        // this card whatever m_game holds by then.
        const QString keyword = poetry_text::of(game, QLatin1String("keyword"));
        connect(again, &QPushButton::clicked, this, [self, keyword] {
            if (self)
                runDetached(self->start(keyword), "verse duel start");
        });
        row->addWidget(again, 0, Qt::AlignVCenter);
        auto *card = new PoetryCard(result, QMargins(20, 18, 18, 18), 18, poetry_colors::white, m_moves);
        card->setObjectName(QStringLiteral("duelResult"));
        column->addSpacing(12);
        column->addWidget(card);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);

    // A finished game takes no more lines, so the strip with the field, the button and the hint
    // goes away; the next render of a game in play brings it back.
    m_composer->setVisible(!over);
    // Applies the flag again for callers such as submit and timeout that set m_busy directly
    // before rendering.
    setBusy(m_busy);
    renderHint();
    renderCountdown();
    Q_EMIT rendered();
}

// Shows m_hint in red or grey according to m_hintError. Callers set both fields first, or a new
// message would appear in the colour of the last one.
void PoetryFeihualingView::renderHint()
{
    setShownText(m_hintLabel, m_hint, 3);
    QPalette palette = m_hintLabel->palette();
    palette.setColor(QPalette::WindowText, m_hintError ? hintRed.color() : hintGrey.color());
    m_hintLabel->setPalette(palette);
    m_hintLabel->setProperty("error", m_hintError);
}

void PoetryFeihualingView::renderCountdown()
{
    // The cast holds because the constructor puts nothing but a CountdownBox in this member.
    static_cast<CountdownBox *>(m_countdownBox)->setSeconds(m_remaining);
}

// Opens the rules in a dialog that frees itself when closed. The texts are fixed, including the 15
// seconds, which are not taken from poetry_duel::turnSeconds; a change of the turn length has to
// be made here too.
void PoetryFeihualingView::showRules()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("duelRulesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("单字飞花令"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(16);
    column->addWidget(poetryLabel(QStringLiteral("单字飞花令"), poetrySerif(20, {.weight = QFont::Bold})));
    struct Rule
    {
        QString glyph;
        QString title;
        QString text;
    };
    const QList<Rule> rules{
        {QStringLiteral("位"), QStringLiteral("令字位置不限"),
         QStringLiteral("令字出现在完整一联中的任意位置即可。")},
        {QStringLiteral("答"), QStringLiteral("完整一联两句"),
         QStringLiteral("你与系统轮流作答，不能只说单句。")},
        {QStringLiteral("禁"), QStringLiteral("不可重复或自创"),
         QStringLiteral("仅限唐诗宋词原句；双方已用过的联不可再用。")},
        {QStringLiteral("时"), QStringLiteral("每回合 15 秒"),
         QStringLiteral("超时或答不出合规诗句即落败。")},
    };
    auto *body = new QWidget(dialog);
    // A fixed width gives the wrapping rule texts a definite line length from which their height
    // follows.
    body->setFixedWidth(420);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(14);
    for (const Rule &rule : rules) {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(
            new PoetryGlyph(rule.glyph, 40, poetry_colors::blue.background, poetry_colors::blue.foreground),
            0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(poetryLabel(rule.title, poetrySans(14.5, poetry_colors::title, QFont::Bold)));
        QLabel *text = poetryLabel(rule.text, poetrySans(13, poetry_colors::secondary));
        text->setWordWrap(true);
        texts->addWidget(text);
        row->addLayout(texts, 1);
        bodyColumn->addLayout(row);
    }
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *ok = poetryTextButton(QStringLiteral("知道了"), dialog);
    ok->setObjectName(QStringLiteral("duelRulesOk"));
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // open returns at once, unlike exec, so the countdown goes on while the rules are being read.
    dialog->open();
}

namespace {

// Ties the route to a factory for this view. The object exists for what its constructor does
// during static initialisation, so nothing refers to it by name. The view context goes unused: the
// first game starts without a keyword.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::feihualing, [](const PoetryViewContext &, QWidget *parent) -> QWidget * {
        return new PoetryFeihualingView(parent);
    });
});

} // namespace
