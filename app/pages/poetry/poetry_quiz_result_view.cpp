/*
 * Shows the outcome of one quiz session and offers to share it, review the mistakes or play again.
 * The constructor starts load(), which finishes the session on the server and keeps the answer in
 * m_result. render() then rebuilds the whole content from the members, so load() calls it after
 * changing the loading flag, the error or the result. The buttons and rows call back into the view
 * or the page, and again() hands the page the id of a new session. The block at the end registers
 * the view under its route.
 */
#include "pages/poetry/poetry_quiz_result_view.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_quiz_logic.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/snack_bar.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Wrong answers listed for review at the most.
constexpr qsizetype kMostReviewRows = 50;

} // namespace

PoetryQuizResultView::PoetryQuizResultView(qint64 sessionId, OpenPoem onOpenPoem, Again onAgain, Back onBack,
                                           QWidget *parent)
    : QWidget(parent), m_sessionId(sessionId), m_onOpenPoem(std::move(onOpenPoem)),
      m_onAgain(std::move(onAgain)), m_onBack(std::move(onBack)), m_layout(new QVBoxLayout(this))
{
    // Layout and members have to be ready before load(): a QCoro task runs at once up to its first
    // suspension, so the first render() happens inside this constructor. Nobody can be connected
    // to rendered() for that first emission.
    setObjectName(QStringLiteral("PoetryQuizResultView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    runDetached(load(), "poetry quiz result");
}

// Serves both the first read and the retry offered by the error state. It renders twice: once for
// the waiting state and once for the outcome. An older m_result is not cleared here, but the
// loading flag and the error text take precedence over it in render().
QCoro::Task<> PoetryQuizResultView::load()
{
    // The view can be deleted while the request is pending, so this pointer is checked after the
    // co_await, in the success and the failure path alike, before a member is touched.
    QPointer self(this);
    m_loading = true;
    // The old error has to go before render(), and it must stay empty on success, because render()
    // treats a non-empty text as a failed load.
    m_error.clear();
    render();
    try {
        const QJsonObject result = co_await PoetryApi::finishQuiz(m_sessionId, 0);
        if (!self)
            co_return;
        m_result = result;
        m_loading = false;
        render();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = poetryErrorText(error);
        m_loading = false;
        render();
    }
}

// The button exists only while the result page is shown, hence the null check. The flag is stored
// as well, so that a rebuilt page can give its new button the same state.
void PoetryQuizResultView::setRestarting(bool restarting)
{
    m_restarting = restarting;
    if (m_againButton)
        m_againButton->setEnabled(!restarting);
}

// Starts another session in the mode of the one shown. A call is ignored while a restart is
// running or before a result has arrived. On failure the button is enabled again and the error
// appears in a snack bar, with the result left on screen.
QCoro::Task<> PoetryQuizResultView::again()
{
    if (m_restarting || !m_result)
        co_return;
    QPointer self(this);
    // The mode is read before the suspension and kept in a local, so a reload of m_result
    // meanwhile cannot change which quiz is started.
    const QString mode = poetry_quiz::modeToRepeat(
        json::obj(*m_result, QLatin1String("session")).value(QLatin1String("mode")));
    // Set before the request goes out, so a second click during the wait ends at the check above.
    setRestarting(true);
    try {
        const QJsonObject session = co_await PoetryApi::startQuiz(mode);
        if (!self)
            co_return;
        // Stays restarting: the page puts the new session in this view's place.
        if (m_onAgain)
            m_onAgain(json::integer(session, QLatin1String("id")));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        setRestarting(false);
        showSnackBar(this, poetryErrorText(error));
    }
}

// The text is made from m_result anew with the same shareText() that fills the label on the share
// card, so what is copied matches what is shown.
void PoetryQuizResultView::copyShareText()
{
    if (!m_result)
        return;
    QGuiApplication::clipboard()->setText(poetry_quiz::shareText(*m_result));
    showSnackBar(this, QStringLiteral("成绩文案已复制"));
}

// Replaces the content with either a loading or error state, or the full result page. Nothing is
// updated in place except the enabled state of the restart button, so widgets from an earlier call
// must not be kept.
void PoetryQuizResultView::render()
{
    dropPoetryContent(m_content);
    // Cleared by hand, so setRestarting() cannot reach the button of the dropped page whatever the
    // moment of its deletion.
    m_againButton = nullptr;
    QPointer self(this);
    // A null return selects the result page below. A missing result counts as a failure even when
    // the error text is empty, and the dereference of m_result in that branch relies on this.
    m_content =
        poetryLoadState(m_loading, !m_error.isEmpty() || !m_result, QStringLiteral("正在结算…"),
                        QStringLiteral("这次成绩读不到：") + m_error,
                        poetryDetached(this, &PoetryQuizResultView::load, "poetry quiz result"), this);
    if (!m_content) {
        const QJsonObject result = *m_result;
        const QJsonObject session = json::obj(result, QLatin1String("session"));
        const QString modeName = poetry_quiz::modeName(poetry_text::of(session, QLatin1String("mode")));

        // Built without a parent; poetryScrollColumn() places it in the scroll area at the end,
        // and the widgets in its layouts come along.
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        addPoetryScreenTitle(column, QStringLiteral("测试结果"), modeName + QStringLiteral(" · 成绩已保存"));

        // The score card.
        auto *scoreBox = new QWidget;
        auto *scoreColumn = new QVBoxLayout(scoreBox);
        scoreColumn->setContentsMargins(0, 0, 0, 0);
        scoreColumn->setSpacing(6);
        scoreColumn->addWidget(poetryLabel(QStringLiteral("本次得分"), poetrySans(13, poetry_colors::muted)));
        auto *scoreRow = new QHBoxLayout;
        scoreRow->setSpacing(6);
        // The large number and the small unit share a baseline, as they differ in font size, and
        // the stretch after them keeps the pair at the left.
        scoreRow->addWidget(
            poetryLabel(poetry_quiz::numberText(session.value(QLatin1String("score"))),
                        poetrySerif(46, {.color = poetry_colors::link.color(), .weight = QFont::Bold}),
                        QStringLiteral("resultScore")),
            0, Qt::AlignBaseline);
        scoreRow->addWidget(
            poetryLabel(QStringLiteral("分"), poetrySerif(18, {.color = poetry_colors::link.color()})), 0,
            Qt::AlignBaseline);
        scoreRow->addStretch(1);
        scoreColumn->addLayout(scoreRow);
        scoreColumn->addWidget(poetryLabel(poetry_quiz::appraisal(result),
                                           poetrySerif(16, {.weight = QFont::Medium}),
                                           QStringLiteral("resultAppraisal")));
        auto *divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(poetry_colors::hairline.css()));
        scoreColumn->addSpacing(8);
        scoreColumn->addWidget(divider);
        scoreColumn->addSpacing(8);
        auto *stats = new QHBoxLayout;
        stats->setSpacing(12);
        // Equal stretch factors give the figures equal shares of the width, however many
        // resultStats() returns.
        for (const poetry_quiz::Stat &stat : poetry_quiz::resultStats(result))
            stats->addWidget(poetryStat(stat.value, stat.label), 1);
        scoreColumn->addLayout(stats);
        auto *scoreCard = new PoetryCard(scoreBox, QMargins(24, 22, 24, 22), 18);
        scoreCard->setObjectName(QStringLiteral("resultScoreCard"));
        column->addWidget(scoreCard);

        // The share card.
        auto *share = new QWidget;
        auto *shareRow = new QHBoxLayout(share);
        shareRow->setContentsMargins(0, 0, 0, 0);
        shareRow->setSpacing(14);
        shareRow->addWidget(new PoetryGlyph(QStringLiteral("享"), 40, poetry_colors::purple.background,
                                            poetry_colors::purple.foreground),
                            0, Qt::AlignVCenter);
        auto *shareTexts = new QVBoxLayout;
        shareTexts->setSpacing(4);
        shareTexts->addWidget(
            poetryLabel(QStringLiteral("分享我的成绩"), poetrySerif(16, {.weight = QFont::Bold})));
        QLabel *shareText =
            poetryLabel(poetry_quiz::shareText(result), poetrySans(13, poetry_colors::secondary),
                        QStringLiteral("resultShareText"));
        shareText->setWordWrap(true);
        shareTexts->addWidget(shareText);
        shareRow->addLayout(shareTexts, 1);
        QPushButton *copy = poetryTextButton(QStringLiteral("复制"));
        copy->setObjectName(QStringLiteral("resultCopy"));
        connect(copy, &QPushButton::clicked, this, [self] {
            if (self)
                self->copyShareText();
        });
        shareRow->addWidget(copy, 0, Qt::AlignVCenter);
        column->addWidget(new PoetryCard(share, QMargins(20, 16, 16, 16), 18));
        column->addSpacing(8);

        // The wrong answers to review.
        const QJsonArray wrong = json::arr(result, QLatin1String("wrong"));
        // The note is made from the full list, not from the capped number of rows below.
        auto *head = new PoetrySectionHead(QStringLiteral("本次回顾"), poetry_quiz::reviewNote(wrong));
        head->setObjectName(QStringLiteral("resultReviewHead"));
        column->addWidget(head);
        auto *rows = new QVBoxLayout;
        rows->setSpacing(0);
        // A round has a few dozen questions at most: a spoilt list of thousands shows its first.
        const qsizetype shownWrong = std::min<qsizetype>(wrong.size(), kMostReviewRows);
        for (qsizetype i = 0; i < shownWrong; ++i) {
            // An entry that is not an object turns into an empty one here, so it still takes a row
            // and the count of hidden ones stays right.
            const QJsonObject entry = wrong.at(i).toObject();
            const QString slug = poetry_text::of(entry, QLatin1String("poem_slug"));
            // The row keeps this function, so the slug is captured by value; the loop's variable
            // is gone by the time of a tap. An empty m_onOpenPoem makes the tap do nothing.
            auto *row = new PoemRow(poetry_quiz::reviewRow(entry), [self, slug] {
                if (self && self->m_onOpenPoem)
                    self->m_onOpenPoem(slug);
            });
            row->setObjectName(QStringLiteral("resultWrongRow"));
            rows->addWidget(row);
        }
        column->addLayout(rows);
        // With 64 wrong answers, 50 rows are shown and this label reports the other 14. At 50 or
        // fewer it is left out.
        if (shownWrong < wrong.size()) {
            QLabel *more =
                poetryLabel(QStringLiteral("还有 %1 题未显示").arg(wrong.size() - shownWrong),
                            poetrySans(13, poetry_colors::hint), QStringLiteral("resultMoreWrong"));
            more->setAlignment(Qt::AlignCenter);
            column->addWidget(more);
        }
        // The loop added no rows in this case, so this card fills the place under the heading.
        if (wrong.isEmpty()) {
            QLabel *allRight =
                poetryLabel(QStringLiteral("全部答对，无题可巩固"), poetrySans(13.5, poetry_colors::hint),
                            QStringLiteral("resultAllRight"));
            allRight->setAlignment(Qt::AlignCenter);
            column->addWidget(new PoetryCard(allRight, QMargins(16, 22, 16, 22), 14));
        }
        column->addSpacing(8);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        QPushButton *back = poetryOutlinedButton(QStringLiteral("返回测试中心"));
        back->setObjectName(QStringLiteral("resultBack"));
        connect(back, &QPushButton::clicked, this, [self] {
            if (self && self->m_onBack)
                self->m_onBack();
        });
        buttons->addWidget(back, 1);
        QPushButton *againButton = poetryFilledButton(QStringLiteral("再测一次"));
        againButton->setObjectName(QStringLiteral("resultAgain"));
        // A render during a restart must not hand out an enabled button, so the stored flag
        // decides.
        againButton->setEnabled(!m_restarting);
        connect(againButton, &QPushButton::clicked, this, [self] {
            if (self)
                runDetached(self->again(), "poetry quiz again");
        });
        buttons->addWidget(againButton, 1);
        m_againButton = againButton;
        column->addLayout(buttons);
        // Takes up the spare height, so a short page stays at the top instead of being spread out.
        column->addStretch(1);

        m_content = poetryScrollColumn(content, this);
    }
    m_layout->addWidget(m_content);
    // A child created after its parent became visible starts out hidden, and a reload adds the
    // content at such a time.
    m_content->show();
    // Emitted for the loading and error states too; a listener that wants the result has to look
    // at isLoading() and result().
    Q_EMIT rendered();
}

namespace {

// A route without an id gives session id 0: the view is built all the same and sends that 0 to the
// server.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::quizResult, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryQuizResultView(context.route.id.value_or(0), context.openPoem, context.playQuizAgain,
                                        context.backToRoot, parent);
    });
});

} // namespace
