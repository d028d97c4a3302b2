/*
 * Shows the quiz records: the statistics on top and below them a list of sessions that is
 * continued when the reader nears its end. load() fetches the first page, gives its items and
 * total to m_list, keeps its statistics and has render() rebuild the content; loadMore() leaves
 * the later pages to m_list. The list object and its pager outlast each rebuild, and the pager's
 * generation number decides whether a reply to load() still counts.
 */
#include "pages/poetry/poetry_quiz_records_view.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_paged_list.h"
#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_quiz_logic.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/scroll_watcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

PoetryQuizRecordsView::PoetryQuizRecordsView(OpenRecord onOpenRecord, QWidget *parent)
    : QWidget(parent), m_onOpenRecord(std::move(onOpenRecord)),
      m_list(new PoetryPagedList([this](const QJsonObject &record) { return recordRow(record); }, this)),
      m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryQuizRecordsView"));
    // The total and the statistics stay those of the first page.
    m_list->setSource([](int offset) { return PoetryApi::quizRecords(offset); },
                      [this](const QJsonObject &page) -> poetry_lists::Page {
                          // A later page passes the known total back unchanged, so its own reply
                          // is read for the items alone.
                          return {json::arr(page, QLatin1String("items")), m_list->pager().total()};
                      });
    m_list->setSpacing(10);
    m_list->setEndLineName(QStringLiteral("recordsEnd"));
    m_list->setEmpty([] {
        QLabel *empty =
            poetryLabel(QStringLiteral("还没有测试记录，去测一次吧"), poetrySans(13.5, poetry_colors::hint));
        empty->setAlignment(Qt::AlignCenter);
        auto *card = new PoetryCard(empty, QMargins(16, 26, 16, 26), 14, poetry_colors::white);
        card->setObjectName(QStringLiteral("recordsEmpty"));
        return card;
    });
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Comes last because load() runs up to its first wait at once, and the render() inside it
    // already uses m_list and m_layout.
    runDetached(load(), "poetry quiz records");
}

QCoro::Task<> PoetryQuizRecordsView::load()
{
    QPointer self(this);
    // Marks this load in the pager. The number is handed back with the reply or the failure, so
    // that one overtaken by a newer load can be told apart.
    const int generation = m_list->pager().startLoad();
    m_loading = true;
    m_error.clear();
    render();
    try {
        const QJsonObject page = co_await PoetryApi::quizRecords(0);
        if (!self)
            co_return;
        // When the list does not accept the page, the rest of the reply is left unused too, so the
        // statistics and the rows on screen come from the same reply.
        if (!m_list->applyFirstPage(generation, {json::arr(page, QLatin1String("items")),
                                                 json::integer(page, QLatin1String("total"))}))
            co_return;
        m_stats = json::obj(page, QLatin1String("stats"));
        m_loading = false;
        render();
    } catch (const std::exception &error) {
        // A failure that no longer belongs to the current load leaves the view as it is.
        if (!self || !m_list->pager().endLoad(generation))
            co_return;
        m_error = poetryErrorText(error);
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoetryQuizRecordsView::loadMore()
{
    // Until the first page is in, there is nothing to continue from.
    if (m_loading)
        co_return;
    co_await m_list->loadMore();
}

void PoetryQuizRecordsView::render()
{
    dropPoetryContent(m_content);
    m_scroll = nullptr;
    // The list object stays while its widgets go with the old content, so it is detached here and
    // builds a new widget below.
    m_list->detach();
    m_content = poetryLoadState(
        m_loading, !m_error.isEmpty(), QStringLiteral("正在翻阅…"), QStringLiteral("记录读不到：") + m_error,
        poetryDetached(this, &PoetryQuizRecordsView::load, "poetry quiz records"), this);
    // No state widget came back, which means that nothing is loading and nothing failed: the
    // records themselves are shown.
    if (!m_content) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        addPoetryScreenTitle(column, QStringLiteral("测试记录"), QStringLiteral("温故而知新"));

        column->addWidget(new PoetrySectionHead(QStringLiteral("本月表现")));
        auto *stats = new QWidget;
        auto *statsRow = new QHBoxLayout(stats);
        statsRow->setContentsMargins(0, 0, 0, 0);
        statsRow->setSpacing(8);
        // Equal stretch gives each statistic the same share of the width.
        for (const poetry_quiz::Stat &stat : poetry_quiz::recordStats(m_stats))
            statsRow->addWidget(poetryStat(stat.value, stat.label), 1);
        auto *statsCard = new PoetryCard(stats, QMargins(16, 20, 16, 18), 18);
        statsCard->setObjectName(QStringLiteral("recordsStats"));
        column->addWidget(statsCard);
        column->addSpacing(8);

        auto *head =
            new PoetrySectionHead(QStringLiteral("答题足迹"),
                                  QStringLiteral("共 ") + QString::number(total()) + QStringLiteral(" 场"));
        head->setObjectName(QStringLiteral("recordsHead"));
        column->addWidget(head);
        QWidget *list = m_list->build();
        list->setObjectName(QStringLiteral("recordsList"));
        column->addWidget(list);
        column->addStretch(1);

        m_scroll = poetryScrollColumn(content, this);
        m_scroll->setObjectName(QStringLiteral("recordsScroll"));
        // The watcher belongs to the scroll area and goes with it, so a rebuilt view does not ask
        // for pages through an old one.
        auto *watcher = new NearEndWatcher(m_scroll, nearEndDistance, m_scroll);
        connect(watcher, &NearEndWatcher::nearEnd, this,
                poetryDetached(this, &PoetryQuizRecordsView::loadMore, "poetry quiz records page"));
        m_content = m_scroll;
    }
    m_layout->addWidget(m_content);
    m_content->show();
    Q_EMIT rendered();
}

// Makes the row of one record for m_list, which was given this method in the constructor. The card
// is returned without a parent.
QWidget *PoetryQuizRecordsView::recordRow(const QJsonObject &record)
{
    QPointer self(this);
    // A record with an unknown or missing mode gets the look of the random test, so the row has a
    // title and a glyph in any case.
    const poetry_quiz::ModeLook look = poetry_quiz::modeLook(poetry_text::of(record, QLatin1String("mode")));
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(14);
    rowLayout->addWidget(
        new PoetryGlyph(look.glyph, 40, QColor::fromRgba(look.background), QColor::fromRgba(look.foreground)),
        0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(poetryLabel(look.title, poetrySans(15, poetry_colors::title, QFont::Bold)));
    texts->addWidget(
        new OneLineText(poetry_quiz::recordLine(record), poetrySans(12.5, poetry_colors::secondary)));
    // The texts take all spare width, which keeps the score at the right edge.
    rowLayout->addLayout(texts, 1);
    rowLayout->addWidget(
        poetryLabel(poetry_quiz::numberText(record.value(QLatin1String("score"))),
                    poetrySerif(19, {.color = poetry_colors::link.color(), .weight = QFont::Bold}),
                    QStringLiteral("recordScore")),
        0, Qt::AlignVCenter);
    auto *card = new PoetryCard(row, QMargins(16, 13, 18, 13), 14, poetry_colors::white);
    card->setObjectName(QStringLiteral("recordRow"));
    // The tap handler needs the id alone, so it is read now and the record is not kept.
    const qint64 id = json::integer(record, QLatin1String("id"));
    card->setOnTap([self, id] {
        if (self && self->m_onOpenRecord)
            self->m_onOpenRecord(id);
    });
    return card;
}

namespace {

// There for its constructor, which receives the function that adds the view under the records
// route. The callback for opening a record comes from the context.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::quizRecords, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryQuizRecordsView(context.openQuizRecord, parent);
    });
});

} // namespace
