/*
 * Builds the page from which quizzes are started and the duel, the rank and the records are
 * opened. The constructor lays everything out once; afterwards only the line of question types and
 * the state of the mode cards change. A tap on the random or recitation card goes through start(),
 * which asks the server for a session and passes its id to m_onStarted. The other cards call the
 * page's callbacks directly. Both coroutines hold a QPointer to the view, because it can be
 * deleted while they wait.
 */
#include "pages/poetry/poetry_quiz_view.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_quiz_logic.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/snack_bar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The initializers are positional: foreground first, then background. Keep that order, or the
// glyphs and badges get their two colours exchanged.
poetry_colors::Pair pairOf(const poetry_quiz::ModeLook &look)
{
    return {{look.foreground}, {look.background}};
}

} // namespace

PoetryQuizView::PoetryQuizView(Started onStarted, Action onOpenDuel, Action onOpenRecords, Action onOpenRank,
                               QWidget *parent)
    : QWidget(parent), m_onStarted(std::move(onStarted)), m_onOpenDuel(std::move(onOpenDuel)),
      m_onOpenRecords(std::move(onOpenRecords)), m_onOpenRank(std::move(onOpenRank))
{
    setObjectName(QStringLiteral("PoetryQuizView"));
    QPointer self(this);
    // Makes a tap handler from a pointer to a member, so the callback is looked up at the time of
    // the tap. An empty callback, or a view that is gone, makes the tap do nothing.
    const auto call = [self](Action PoetryQuizView::*member) {
        return [self, member] {
            if (self && self->*member)
                (self->*member)();
        };
    };

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    addPoetryScreenTitle(column, QStringLiteral("诗词小试"), QStringLiteral("选择一种方式，检验今日所学"));

    auto *entries = new QHBoxLayout;
    entries->setSpacing(12);
    PoetryCard *rank = poetryEntryCard(QStringLiteral("榜"), poetry_colors::purple, QStringLiteral("排行榜"),
                                       QStringLiteral("本周诗友排行"), call(&PoetryQuizView::m_onOpenRank));
    rank->setObjectName(QStringLiteral("quizRankCard"));
    entries->addWidget(rank, 1);
    PoetryCard *records =
        poetryEntryCard(QStringLiteral("录"), poetry_colors::blue, QStringLiteral("测试记录"),
                        QStringLiteral("查看答题足迹"), call(&PoetryQuizView::m_onOpenRecords));
    records->setObjectName(QStringLiteral("quizRecordsCard"));
    entries->addWidget(records, 1);
    column->addLayout(entries);
    column->addSpacing(10);

    column->addWidget(
        new PoetrySectionHead(QStringLiteral("选择测试模式"), QStringLiteral("每次约 5—10 题")));
    // The handler owns a copy of the mode, and start() takes its parameter by value, so the
    // coroutine has its own string across the suspension.
    const auto startWith = [self](const QString &mode) {
        return [self, mode] {
            if (self)
                runDetached(self->start(mode), "poetry quiz start");
        };
    };
    // One row of the table below; the loop after it turns each row into a card, so a new mode
    // needs a row and a handler.
    struct Mode
    {
        QString objectName;
        QString glyph;
        poetry_colors::Pair pair;
        QString title;
        QString badge;
        QString line;
        std::function<void()> onTap;
    };
    // The first two modes start a session on the server through start(), while the duel merely
    // opens its own page. That is why the duel uses call() and not startWith().
    const QList<Mode> modes{
        {QStringLiteral("quizModeRandom"), QStringLiteral("随"),
         pairOf(poetry_quiz::modeLook(poetry_quiz::randomMode)), QStringLiteral("随机测试"),
         QStringLiteral("全库"), QStringLiteral("从必背诗词里随机出题，五到十道"),
         startWith(poetry_quiz::randomMode)},
        {QStringLiteral("quizModeRecite"), QStringLiteral("背"),
         pairOf(poetry_quiz::modeLook(poetry_quiz::reciteMode)), QStringLiteral("背诵测试"),
         QStringLiteral("我的"), QStringLiteral("只考「背诵中」的诗，检验今日所背"),
         startWith(poetry_quiz::reciteMode)},
        {QStringLiteral("quizModeDuel"), QStringLiteral("令"), poetry_colors::purple,
         QStringLiteral("飞花令"), QStringLiteral("对战"), QStringLiteral("与系统轮流对令，每回合十五秒"),
         call(&PoetryQuizView::m_onOpenDuel)},
    };
    for (const Mode &mode : modes) {
        PoetryCard *card =
            poetryEntryCard(mode.glyph, mode.pair, mode.title, mode.line, mode.onTap, mode.badge, 48);
        card->setObjectName(mode.objectName);
        column->addWidget(card);
        // The duel card is kept here as well, so setStarting() blocks it along with the quizzes.
        // The rank and records cards are not in the list and stay usable during a start.
        m_modeCards << card;
    }
    column->addSpacing(6);

    // What kinds of question to expect.
    auto *info = new QWidget;
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(14);
    infoRow->addWidget(new PoetryGlyph(QStringLiteral("法"), 40, poetry_colors::blue.background,
                                       poetry_colors::blue.foreground),
                       0, Qt::AlignTop);
    auto *infoTexts = new QVBoxLayout;
    infoTexts->setSpacing(4);
    auto *infoTitle = new QLabel(QStringLiteral("题型随心切换"));
    infoTitle->setTextFormat(Qt::PlainText);
    poetrySerif(16, {.weight = QFont::Bold}).applyTo(infoTitle);
    infoTexts->addWidget(infoTitle);
    // An empty list yields the built-in line, which fills the place until loadTypes() gets an
    // answer.
    m_typeNames = new QLabel(poetry_quiz::typeNamesLine({}));
    m_typeNames->setObjectName(QStringLiteral("quizTypeNames"));
    m_typeNames->setTextFormat(Qt::PlainText);
    m_typeNames->setWordWrap(true);
    poetrySans(13, poetry_colors::secondary).applyTo(m_typeNames);
    infoTexts->addWidget(m_typeNames);
    infoRow->addLayout(infoTexts, 1);
    column->addWidget(new PoetryCard(info, QMargins(20, 18, 20, 18), 18));
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(poetryScrollColumn(content, this));

    // Comes last because the answer is written into m_typeNames, which has to exist by then.
    runDetached(loadTypes(), "poetry quiz types");
}

QString PoetryQuizView::typeNames() const
{
    return m_typeNames->text();
}

// Fetches the question types for the information card. Starting a quiz does not depend on them, so
// a failure is swallowed without a message. The catch block touches no member and therefore needs
// no check of the view.
QCoro::Task<> PoetryQuizView::loadTypes()
{
    QPointer self(this);
    try {
        const QJsonArray types = co_await PoetryApi::quizTypes();
        if (!self)
            co_return;
        m_types = types;
        m_typeNames->setText(poetry_quiz::typeNamesLine(m_types));
    } catch (const std::exception &) {
        // The built-in line stays.
    }
}

// Disables and fades the mode cards, or restores them. The fade itself marks the state: an effect
// is added only if there is none of this kind and removed only if there is one, so repeated calls
// with the same value change nothing.
void PoetryQuizView::setStarting(bool starting)
{
    m_starting = starting;
    for (const QPointer<PoetryCard> &card : std::as_const(m_modeCards)) {
        if (!card)
            continue;
        card->setEnabled(!starting);
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect());
        if (starting && !fade) {
            fade = new QGraphicsOpacityEffect(card);
            fade->setOpacity(0.6);
            // The card takes ownership of the effect. Setting a null effect later deletes it, so
            // the pointer must not be used after that.
            card->setGraphicsEffect(fade);
        } else if (!starting && fade) {
            card->setGraphicsEffect(nullptr);
        }
    }
}

// Requests one session at a time: the flag is set before the first suspension, so a further tap
// returns at once. Success and failure both release the cards; a failure also shows its text in a
// snack bar.
QCoro::Task<> PoetryQuizView::start(QString mode)
{
    if (m_starting)
        co_return;
    QPointer self(this);
    setStarting(true);
    try {
        const QJsonObject session = co_await PoetryApi::startQuiz(mode);
        if (!self)
            co_return;
        // The cards are released before the callback, and the view's members are not used once it
        // returns, so the page is free to switch away from this view.
        setStarting(false);
        if (m_onStarted)
            m_onStarted(json::integer(session, QLatin1String("id")));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setStarting(false);
        showSnackBar(this, poetryErrorText(error));
    }
}

namespace {

// The duel, records and rank callbacks go into parameters of one type, so the compiler would not
// notice a changed order. It has to follow the constructor.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::quiz, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryQuizView(context.playQuiz, context.openDuel, context.openQuizRecords,
                                  context.openRank, parent);
    });
});

} // namespace
