/*
 * Plays one quiz session on screen: it loads the session, shows a question at a time, sends each
 * pick to be judged and calls the finish callback at the end. load() fills m_play and calls
 * render(), which replaces the whole content with a loading, error, empty or question view. From
 * then on renderQuestion() refreshes the same widgets from m_play, after pick() has written a
 * judgement into it or next() has moved it on. The three coroutines share m_loadCounter and
 * m_busy: a reply is dropped when the view is gone or a newer load has begun, and no second pick
 * or step starts while a request is open.
 */
#include "pages/poetry/poetry_quiz_play_view.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "platform/platform.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/snack_bar.h"
#include "widgets/thin_progress_bar.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr theme::Argb optionBorder{0xFFE1E5EE};
constexpr double kFadedOpacity = 0.55;

// The thin bar under the header.
ThinProgressBar *progressLine(double value, QWidget *parent)
{
    auto *bar =
        new ThinProgressBar({poetry_colors::hairline.color(), poetry_colors::link.color(), 4, 2}, parent);
    bar->setObjectName(QStringLiteral("quizProgress"));
    bar->setShare(value);
    return bar;
}

// One choice: its letter in a small badge and the text. Only a plain option reacts to taps. A card
// is kept from question to question and takes each one's letter, text and look.
class OptionCard : public QAbstractButton
{
public:
    explicit OptionCard(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("quizOption"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(16, 12, 16, 12);
        m_row->setSpacing(14);
        m_badge = new QLabel(this);
        m_badge->setObjectName(QStringLiteral("optionLetter"));
        m_badge->setTextFormat(Qt::PlainText);
        m_badge->setAlignment(Qt::AlignCenter);
        m_badge->setMinimumSize(28, 28);
        // The badge may grow sideways but not in height: "A" fits the 28 pixels, while a wider
        // letter such as "AA" gets the room it needs.
        m_badge->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        // Lets a press on the letter reach the card beneath, which is the button.
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_badge, 0, Qt::AlignVCenter);
    }

    QString text() const { return m_text; }

    // Called again for each question and after each judgement, so it has to undo whatever the
    // previous look left behind: cursor, focus policy, mouse handling and fading are set in both
    // directions.
    void setOption(const QString &letter, const QString &text, poetry_quiz::OptionLook look)
    {
        // Compared before the members are overwritten. The test for a missing label makes the
        // first call build one even when the text is empty and the look is Plain, which are the
        // members' starting values.
        const bool changed = !m_label || text != m_text || look != m_look;
        m_look = look;
        m_text = text;
        setProperty("look", int(look));
        setProperty("optionText", text);
        setAccessibleName(letter + QLatin1Char(' ') + text);
        const bool plain = look == poetry_quiz::OptionLook::Plain;
        // Tapping, tabbing and the hand cursor go together and belong to a plain option. Taking
        // away the focus policy does not move a focus the card already holds; renderQuestion()
        // does that afterwards.
        setCursor(plain ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(plain ? Qt::TabFocus : Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents, !plain);

        const auto [foreground, badgeFill, badgeText] = colours();
        m_badge->setText(letter);
        poetrySans(13, badgeText, QFont::Bold).applyTo(m_badge);
        m_badge->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px;"
                           " padding: 0 6px; }")
                .arg(theme::Argb{badgeFill.rgba()}.css(), theme::Argb{badgeText.rgba()}.css()));
        if (changed) {
            // The text's colour is part of its drawing: a new text or look takes a new one.
            auto *label =
                new LeadedText(text, poetrySerif(16.5, {.color = foreground}), 1.5, Qt::AlignLeft, this);
            label->setObjectName(QStringLiteral("optionText"));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (m_label) {
                // replaceWidget() hands back the old layout item, which the caller must delete;
                // the old label is a separate object and is deleted on the next line. The new
                // label takes over the place, stretch and alignment in the row.
                delete m_row->replaceWidget(m_label, label);
                delete m_label;
            } else {
                m_row->addWidget(label, 1, Qt::AlignVCenter);
            }
            m_label = label;
        }

        if (look == poetry_quiz::OptionLook::Faded) {
            // An effect that is already installed is kept, so a card that stays faded does not get
            // a new one at each refresh.
            if (!graphicsEffect()) {
                auto *fade = new QGraphicsOpacityEffect(this);
                fade->setOpacity(kFadedOpacity);
                setGraphicsEffect(fade);
            }
        } else {
            // Qt deletes the installed effect here, so a card faded in one question is opaque
            // again in the next.
            setGraphicsEffect(nullptr);
        }
        update();
    }

    // Size and height-for-width all come from the layout, so a card becomes as tall as its text
    // needs at the width it is given.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = poetry_colors::white.color();
        QColor border = optionBorder.color();
        if (m_look == poetry_quiz::OptionLook::Right) {
            fill = poetry_colors::green.background;
            border = poetry_colors::green.foreground.withOpacity(0.45);
        } else if (m_look == poetry_quiz::OptionLook::Wrong) {
            fill = poetry_colors::red.background;
            border = poetry_colors::red.foreground.withOpacity(0.45);
        } else if (m_look == poetry_quiz::OptionLook::Plain && (underMouse() || hasFocus())) {
            // Hover and keyboard focus share one mark, and only a plain card shows it, because a
            // judged card cannot be chosen.
            border = poetry_colors::focus.color();
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // The one-pixel pen is centred on the outline, so the rectangle is moved in by half a
        // pixel: on a card 100 wide it runs from 0.5 to 99.5 and the stroke is not cut off at the
        // edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
    void enterEvent(QEnterEvent *event) override
    {
        // The border depends on underMouse(), which is read when painting, so entering and leaving
        // each ask for a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    struct Colours
    {
        QColor text;
        QColor badgeFill;
        QColor badgeText;
    };
    Colours colours() const
    {
        switch (m_look) {
        case poetry_quiz::OptionLook::Right:
            return {poetry_colors::green.foreground, poetry_colors::green.foreground, Qt::white};
        case poetry_quiz::OptionLook::Wrong:
            return {poetry_colors::red.foreground, poetry_colors::red.foreground, Qt::white};
        case poetry_quiz::OptionLook::Plain:
        // A faded option has the colours of a plain one; its paleness comes from the opacity
        // effect set in setOption().
        case poetry_quiz::OptionLook::Faded:
            break;
        }
        return {poetry_colors::title, poetry_colors::pageBackground, poetry_colors::muted};
    }

    poetry_quiz::OptionLook m_look = poetry_quiz::OptionLook::Plain;
    QString m_text;
    QHBoxLayout *m_row;
    QLabel *m_badge;
    // Null until the first setOption(), which builds the label.
    LeadedText *m_label = nullptr;
};

} // namespace

// load() runs at once up to its first wait, so render() has already used m_layout when the
// constructor returns. The layout must therefore exist by then, and the first rendered() is sent
// before a caller can connect to it.
PoetryQuizPlayView::PoetryQuizPlayView(qint64 sessionId, Finished onFinished, OpenPoem onOpenPoem,
                                       QWidget *parent)
    : QWidget(parent), m_sessionId(sessionId), m_onFinished(std::move(onFinished)),
      m_onOpenPoem(std::move(onOpenPoem)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryQuizPlayView"));
    // The view itself must be able to hold the focus, or keyPressEvent() would get no keys once
    // the options stop taking them.
    setFocusPolicy(Qt::StrongFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
    runDetached(load(), "poetry quiz session");
}

QCoro::Task<> PoetryQuizPlayView::load()
{
    QPointer self(this);
    // Each load takes the next number. If load 2 starts while load 1 waits, load 1 finds 2 in
    // m_loadCounter where it holds 1, and leaves without touching the view.
    const int counter = ++m_loadCounter;
    m_loading = true;
    // A pick or finish still waiting from before this load will find its counter outdated and
    // return without clearing the flag, so it is cleared here.
    m_busy = false;
    m_error.clear();
    render();
    try {
        const QJsonObject session = co_await PoetryApi::quizSession(m_sessionId);
        // The pointer is tested first: once the view is gone, m_loadCounter may not be read
        // either.
        if (!self || counter != m_loadCounter)
            co_return;
        QJsonArray types;
        try {
            // This request has its own try block, so that its failure leaves types empty and the
            // session can still be played.
            types = co_await PoetryApi::quizTypes();
        } catch (const std::exception &) {
            // The chips fall back to the built-in instructions.
        }
        // Tested again because the view may have gone or been reloaded during the second wait.
        if (!self || counter != m_loadCounter)
            co_return;
        m_play.load(session, types);
        // The time starts when both replies are in, so loading does not count as time spent. For a
        // resumed session it covers only the part played since this load.
        m_startedAt = platform().clock().monotonicMs();
        m_loading = false;
        render();
    } catch (const std::exception &error) {
        // An outdated load must not put its error over what the newer one shows.
        if (!self || counter != m_loadCounter)
            co_return;
        m_error = poetryErrorText(error);
        m_loading = false;
        render();
    }
}

// The option is taken by value because the coroutine outlives the call: callers pass a temporary
// string, and the text is needed again after the wait.
QCoro::Task<> PoetryQuizPlayView::pick(QString option)
{
    // Taps and keys both arrive here, so this is the place that keeps a question from being
    // answered twice, be it while a pick is open or after it was judged.
    if (m_loading || m_busy || m_play.isEmpty() || m_play.judgement())
        co_return;
    QPointer self(this);
    const int counter = m_loadCounter;
    // Read before the wait, so the number sent belongs to the question that was on screen when the
    // option was picked.
    const qint64 seq = json::integer(m_play.question(), QLatin1String("seq"));
    setBusy(true);
    try {
        const QJsonObject reply = co_await PoetryApi::answerQuiz(m_sessionId, seq, option);
        if (!self || counter != m_loadCounter)
            co_return;
        m_play.applyAnswer(option, reply);
        // The flag is cleared before drawing, because renderQuestion() enables the next button by
        // it; setBusy() is not needed for that. The scroll position is kept, since the same
        // question stays on screen.
        m_busy = false;
        renderQuestion(true);
    } catch (const std::exception &error) {
        if (!self || counter != m_loadCounter)
            co_return;
        // The question is still unjudged, so its options remain plain and the user can pick again,
        // while the next button stays disabled.
        setBusy(false);
        showSnackBar(this, poetryErrorText(error));
    }
}

QCoro::Task<> PoetryQuizPlayView::next()
{
    if (m_loading || m_busy)
        co_return;
    // For Advanced, m_play already stands on the new question and drawing it is all that is left,
    // from the top. For Finish the last question stays on screen while the request runs.
    switch (m_play.next()) {
    case poetry_quiz::QuizPlay::Next::Nothing:
        co_return;
    case poetry_quiz::QuizPlay::Next::Advanced:
        renderQuestion(false);
        co_return;
    case poetry_quiz::QuizPlay::Next::Finish:
        break;
    }
    QPointer self(this);
    const int counter = m_loadCounter;
    setBusy(true);
    // Taken anew at each attempt, so a finish repeated after a failure includes the time up to the
    // repeat. A start at 5000 and a reading of 65000 give 60000 milliseconds; a negative
    // difference becomes 0.
    const qint64 elapsed = std::max<qint64>(0, platform().clock().monotonicMs() - m_startedAt);
    try {
        co_await PoetryApi::finishQuiz(m_sessionId, elapsed);
        if (!self || counter != m_loadCounter)
            co_return;
        // Stays busy: the page puts the result in this view's place.
        if (m_onFinished)
            m_onFinished(m_sessionId);
    } catch (const std::exception &error) {
        if (!self || counter != m_loadCounter)
            co_return;
        // The last judgement still stands, so this enables the button again and the finish can be
        // repeated.
        setBusy(false);
        showSnackBar(this, poetryErrorText(error));
    }
}

// The button follows the same rule as in renderQuestion(), a judgement and no open request; the
// two places have to agree. There is no button while a loading, error or empty view is shown.
void PoetryQuizPlayView::setBusy(bool busy)
{
    m_busy = busy;
    if (m_nextButton)
        m_nextButton->setEnabled(m_play.judgement().has_value() && !m_busy);
}

void PoetryQuizPlayView::render()
{
    // The old content is hidden now but deleted later, because render() can be running inside a
    // click on the retry control that belongs to it.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // The old widgets still exist until the deferred deletion, so these pointers would not become
    // null by themselves in time. A leftover m_mode would make renderQuestion() write into the
    // hidden content instead of building new parts.
    m_scroll = nullptr;
    m_question = nullptr;
    m_nextButton = nullptr;
    m_mode = nullptr;
    m_prompt = nullptr;
    m_verdict = nullptr;
    QPointer self(this);
    // Holds a guarded pointer, as the callback is kept by a widget and run later.
    const auto retry = [self] {
        if (self)
            runDetached(self->load(), "poetry quiz session");
    };
    if (m_loading) {
        m_content = new PoetryState(QStringLiteral("正在出题…"), {}, this);
    } else if (!m_error.isEmpty()) {
        m_content = new PoetryState(QStringLiteral("这场测试读不到：") + m_error, retry, this);
    } else if (m_play.isEmpty()) {
        m_content = new PoetryState(QStringLiteral("这场测试还没有题目"), retry, this);
    } else {
        m_question = new QWidget;
        m_question->setObjectName(QStringLiteral("quizQuestion"));
        auto *holder = new QVBoxLayout(m_question);
        holder->setContentsMargins(0, 0, 0, 0);
        m_scroll = poetryScrollColumn(m_question, this);
        m_content = m_scroll;
        // Fills the new, still empty question. It also sends rendered(), so showing a question
        // this way sends the signal twice, here and at the end of render().
        renderQuestion(false);
    }
    m_layout->addWidget(m_content);
    m_content->show();
    // Keys pick and go on; focus is taken only when nothing else (the search field) holds it.
    const QWidget *focused = QApplication::focusWidget();
    if (m_question && (!focused || focused == this || isAncestorOf(focused)))
        setFocus(Qt::OtherFocusReason);
    Q_EMIT rendered();
}

// The parts of a question that stay from one to the next: the header, the bar, the form line,
// the prompt's card, the options, the place of the verdict and the bottom row.
void PoetryQuizPlayView::buildQuestion()
{
    // Reached once for each content that render() makes, when m_mode is still null. Texts, share
    // and options are left empty here; renderQuestion() fills them right afterwards.
    auto *body = new QWidget(m_question);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_question->layout()->addWidget(body);
    QPointer self(this);

    // Header: mode, question number, running score.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    m_mode = new QLabel;
    m_mode->setObjectName(QStringLiteral("quizModeTitle"));
    m_mode->setTextFormat(Qt::PlainText);
    poetrySerif(22, {.weight = QFont::Bold}).applyTo(m_mode);
    // The three header labels have different font sizes, so they are aligned on their baselines
    // and not on their centres.
    headerRow->addWidget(m_mode, 0, Qt::AlignBaseline);
    m_number = new QLabel;
    m_number->setObjectName(QStringLiteral("quizNumber"));
    m_number->setTextFormat(Qt::PlainText);
    poetrySans(13, poetry_colors::muted).applyTo(m_number);
    headerRow->addWidget(m_number, 0, Qt::AlignBaseline);
    headerRow->addStretch(1);
    m_score = new QLabel;
    m_score->setObjectName(QStringLiteral("quizScore"));
    m_score->setTextFormat(Qt::PlainText);
    poetrySerif(18, {.color = poetry_colors::link.color(), .weight = QFont::Bold}).applyTo(m_score);
    headerRow->addWidget(m_score, 0, Qt::AlignBaseline);
    column->addWidget(header);
    m_progress = progressLine(0, body);
    column->addWidget(m_progress);

    // The form of the question.
    auto *formRow = new QHBoxLayout;
    formRow->setSpacing(10);
    m_chip = poetryBadge(QString(), poetry_colors::blue, 12);
    m_chip->setObjectName(QStringLiteral("quizChip"));
    formRow->addWidget(m_chip);
    m_instruction = new QLabel;
    m_instruction->setObjectName(QStringLiteral("quizInstruction"));
    m_instruction->setTextFormat(Qt::PlainText);
    poetrySans(13, poetry_colors::secondary).applyTo(m_instruction);
    formRow->addWidget(m_instruction, 1);
    column->addLayout(formRow);

    // The card wraps a holder and not the prompt itself, so a prompt can be replaced without
    // rebuilding the card.
    m_promptHolder = new QWidget;
    auto *promptLayout = new QVBoxLayout(m_promptHolder);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    promptLayout->setSpacing(0);
    column->addWidget(new PoetryCard(m_promptHolder, QMargins(24, 26, 24, 26), 18));

    m_options = new QWidget(body);
    auto *optionColumn = new QVBoxLayout(m_options);
    optionColumn->setContentsMargins(0, 0, 0, 0);
    optionColumn->setSpacing(14);
    column->addWidget(m_options);

    // Keeps the verdict's place between the options and the bottom row. It is hidden while there
    // is no judgement, so that it takes up no spacing in the column.
    m_verdictSlot = new QWidget(body);
    auto *verdictLayout = new QVBoxLayout(m_verdictSlot);
    verdictLayout->setContentsMargins(0, 0, 0, 0);
    verdictLayout->setSpacing(0);
    column->addWidget(m_verdictSlot);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("quizHint"));
    m_hint->setTextFormat(Qt::PlainText);
    poetrySans(12.5, poetry_colors::hint).applyTo(m_hint);
    bottom->addWidget(m_hint, 1);
    QPushButton *nextButton = poetryFilledButton(QString());
    nextButton->setObjectName(QStringLiteral("quizNext"));
    connect(nextButton, &QPushButton::clicked, this, [self] {
        if (self)
            runDetached(self->next(), "poetry quiz next");
    });
    bottom->addWidget(nextButton);
    m_nextButton = nextButton;
    column->addSpacing(4);
    column->addLayout(bottom);
    column->addStretch(1);
    body->show();
}

// The verdict on a pick: right or wrong, the right answer, and the way to the poem.
PoetryCard *PoetryQuizPlayView::buildVerdict(const poetry_quiz::Judgement &judgement, QWidget *parent)
{
    QPointer self(this);
    const bool right = judgement.correct;
    const poetry_colors::Pair pair = right ? poetry_colors::green : poetry_colors::red;
    auto *verdict = new QWidget;
    auto *verdictRow = new QHBoxLayout(verdict);
    verdictRow->setContentsMargins(0, 0, 0, 0);
    verdictRow->setSpacing(14);
    auto *glyph = new PoetryGlyph(right ? QStringLiteral("对") : QStringLiteral("误"), 40, pair.background,
                                  pair.foreground);
    glyph->setObjectName(QStringLiteral("verdictGlyph"));
    verdictRow->addWidget(glyph, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(right ? QStringLiteral("答对了") : QStringLiteral("答错了"));
    title->setObjectName(QStringLiteral("verdictTitle"));
    title->setTextFormat(Qt::PlainText);
    poetrySerif(17, {.color = pair.foreground.color(), .weight = QFont::Bold}).applyTo(title);
    texts->addWidget(title);
    auto *answer = new QLabel(poetry_quiz::rightAnswerText(judgement));
    answer->setObjectName(QStringLiteral("verdictAnswer"));
    answer->setTextFormat(Qt::PlainText);
    answer->setWordWrap(true);
    poetrySans(13, poetry_colors::secondary).applyTo(answer);
    texts->addWidget(answer);
    verdictRow->addLayout(texts, 1);
    if (!judgement.poemSlug.isEmpty()) {
        QPushButton *poem = poetryTextButton(QStringLiteral("查看原诗"), verdict);
        poem->setObjectName(QStringLiteral("verdictPoem"));
        // Copied for the click handler: the judgement is a reference into m_play and may have
        // changed by the time the button is pressed.
        const QString slug = judgement.poemSlug;
        connect(poem, &QPushButton::clicked, this, [self, slug] {
            if (self && self->m_onOpenPoem)
                self->m_onOpenPoem(slug);
        });
        verdictRow->addWidget(poem, 0, Qt::AlignVCenter);
    }
    auto *card = new PoetryCard(verdict, QMargins(18, 14, 14, 14), 16, poetry_colors::white, parent);
    card->setObjectName(QStringLiteral("quizVerdict"));
    return card;
}

// Brings the kept widgets in line with m_play. keepScroll is true after a pick, where the reader
// should stay in place, and false for a newly shown question, which starts at the top.
void PoetryQuizPlayView::renderQuestion(bool keepScroll)
{
    // There is no question widget while a loading, error or empty view is shown.
    if (!m_question)
        return;
    // Read before anything below changes the height of the content.
    const int position = keepScroll && m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // m_mode stands for all the kept parts. The plain pointers, such as m_number and m_options,
    // are not reset by render() and may be used only after this test.
    if (!m_mode)
        buildQuestion();
    QPointer self(this);
    const QJsonObject question = m_play.question();
    const std::optional<poetry_quiz::Judgement> &judgement = m_play.judgement();

    m_mode->setText(m_play.modeTitle());
    m_number->setText(m_play.progressText());
    m_score->setText(m_play.scoreText());
    m_progress->setShare(m_play.progress());
    m_chip->setText(m_play.chipText());
    m_chip->setVisible(!m_play.chipText().isEmpty());
    m_instruction->setText(m_play.instructionText());

    const QString promptText = poetry_text::of(question, QLatin1String("prompt"));
    // After a pick the text is the same and the prompt stays; it is replaced when another text
    // comes.
    if (!m_prompt || m_prompt->text() != promptText) {
        // The prompt's lines are laid out once for their text: a new text takes a new one.
        delete m_prompt;
        m_prompt = new LeadedText(promptText, poetrySerif(22, {.weight = QFont::Medium}), 1.9,
                                  Qt::AlignHCenter, m_promptHolder);
        m_prompt->setObjectName(QStringLiteral("quizPrompt"));
        m_promptHolder->layout()->addWidget(m_prompt);
    }

    // The option cards are kept and take this question's options; spare ones wait hidden.
    const QJsonArray options = json::arr(question, QLatin1String("options"));
    // OptionCard declares no meta-object of its own, so the search matches by QAbstractButton: no
    // other kind of button may be a direct child of m_options. The cards come in the order they
    // were made, which is also their order in the layout.
    QList<OptionCard *> cards = m_options->findChildren<OptionCard *>(Qt::FindDirectChildrenOnly);
    // The number of cards only grows. After a question with four options, one with two hides two
    // cards, and one with five adds a single card.
    while (cards.size() < options.size()) {
        auto *card = new OptionCard(m_options);
        // Connected once per card. The text is read at the time of the click, so the same
        // connection serves whatever option the card shows then.
        connect(card, &QAbstractButton::clicked, this, [self, card] {
            if (self)
                runDetached(self->pick(card->text()), "poetry quiz answer");
        });
        m_options->layout()->addWidget(card);
        cards.append(card);
    }
    bool focusLeft = false;
    for (int i = 0; i < cards.size(); ++i) {
        OptionCard *card = cards.at(i);
        if (i >= options.size()) {
            card->hide();
            continue;
        }
        const QString text = poetry_text::of(options.at(i));
        card->setOption(poetry_quiz::optionLetter(i), text,
                        poetry_quiz::optionLook(text, question, judgement));
        card->setVisible(true);
        // setOption() has just withdrawn the focus policy of a judged card, but the focus itself
        // may still be there. It is noted here and moved after the loop, when all cards have their
        // new look.
        focusLeft = focusLeft || (card->hasFocus() && card->focusPolicy() == Qt::NoFocus);
    }
    m_options->setVisible(!options.isEmpty());
    // A judged option takes no keys: the view does (Enter goes on).
    if (focusLeft)
        setFocus(Qt::OtherFocusReason);

    // The verdict belongs to one judgement and goes with it.
    delete m_verdict;
    // The deleted card has set its guarded pointer to null, so without a judgement m_verdict stays
    // empty.
    if (judgement) {
        m_verdict = buildVerdict(*judgement, m_verdictSlot);
        m_verdictSlot->layout()->addWidget(m_verdict);
    }
    m_verdictSlot->setVisible(judgement.has_value());

    m_hint->setText(judgement ? QString() : QStringLiteral("选择答案后自动提交"));
    // The member is declared as a plain widget pointer; the cast holds because buildQuestion()
    // sets it to a QPushButton and nothing else does.
    auto *nextButton = static_cast<QPushButton *>(m_nextButton.data());
    nextButton->setText(m_play.nextLabel());
    nextButton->setEnabled(judgement.has_value() && !m_busy);

    if (m_scroll) {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // The content gets its new size first, since the bar's maximum depends on it. The old
        // position is then limited to that maximum: 300 with a maximum of 240 becomes 240.
        m_question->adjustSize();
        bar->setValue(std::min(position, bar->maximum()));
    }
    Q_EMIT rendered();
}

void PoetryQuizPlayView::keyPressEvent(QKeyEvent *event)
{
    // A to E (or 1 to 9) picks, Enter goes on.
    if (m_question && !m_play.judgement() && !m_busy) {
        // Turns the key into an option's index: C and 3 both give 2, the third option. Letters
        // count up to Z as far as there are options; with four options, E gives 4, is out of range
        // and is passed on.
        int index = -1;
        if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
            index = event->key() - Qt::Key_A;
        else if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9)
            index = event->key() - Qt::Key_1;
        const QJsonArray options = json::arr(m_play.question(), QLatin1String("options"));
        if (index >= 0 && index < options.size()) {
            runDetached(pick(poetry_text::of(options.at(index))), "poetry quiz answer");
            return;
        }
    }
    // An enabled button already means that the question is judged and no request is open, so Enter
    // needs no tests of its own.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_nextButton &&
        m_nextButton->isEnabled()) {
        runDetached(next(), "poetry quiz next");
        return;
    }
    // The base class ignores a key it does not use, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

namespace {

// A constant at namespace scope, there for its constructor, which receives the function that adds
// this view under its route. A route without an id opens session 0.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::quizPlay, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryQuizPlayView(context.route.id.value_or(0), context.showQuizResult, context.openPoem,
                                      parent);
    });
});

} // namespace
