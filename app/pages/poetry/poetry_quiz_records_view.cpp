#include "pages/poetry/poetry_quiz_records_view.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_quiz_logic.h"
#include "pages/poetry/poetry_quiz_widgets.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/scroll_watcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr theme::Argb scoreBlue{0xFF2C4D8F};

QLabel *plain(const QString &text, const theme::TextStyle &style, const QString &name = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    style.applyTo(label);
    return label;
}

} // namespace

PoetryQuizRecordsView::PoetryQuizRecordsView(OpenRecord onOpenRecord, QWidget *parent)
    : QWidget(parent), m_onOpenRecord(std::move(onOpenRecord)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryQuizRecordsView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    runDetached(load(), "poetry quiz records");
}

QCoro::Task<> PoetryQuizRecordsView::load()
{
    QPointer self(this);
    const int generation = m_pager.startLoad();
    m_loading = true;
    m_error.clear();
    render();
    try {
        const QJsonObject page = co_await PoetryApi::quizRecords(0);
        if (!self)
            co_return;
        const QJsonArray items = json::arr(page, QLatin1String("items"));
        if (!m_pager.applyFirstPage(generation, int(items.size()),
                                    json::integer(page, QLatin1String("total"))))
            co_return;
        m_records = items;
        m_stats = json::obj(page, QLatin1String("stats"));
        m_loading = false;
        render();
    } catch (const std::exception &error) {
        if (!self || !m_pager.endLoad(generation))
            co_return;
        m_error = poetryErrorText(error);
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoetryQuizRecordsView::loadMore()
{
    if (m_loading)
        co_return;
    const std::optional<PoetryPager::Ticket> ticket = m_pager.beginMore();
    if (!ticket)
        co_return;
    QPointer self(this);
    try {
        const QJsonObject page = co_await PoetryApi::quizRecords(ticket->offset);
        if (!self)
            co_return;
        const QJsonArray items = json::arr(page, QLatin1String("items"));
        // The total and the statistics stay those of the first page.
        if (!m_pager.applyMore(*ticket, int(items.size()), m_pager.total()))
            co_return;
        for (const QJsonValue &item : items)
            m_records.append(item);
        renderRecords();
    } catch (const std::exception &) {
        // Silent: the next scroll near the end asks again.
        if (self)
            m_pager.moreFailed(*ticket);
    }
}

void PoetryQuizRecordsView::render()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_scroll = nullptr;
    m_list = nullptr;
    QPointer self(this);
    if (m_loading) {
        m_content = new PoetryState(QStringLiteral("正在翻阅…"), {}, this);
    } else if (!m_error.isEmpty()) {
        m_content = new PoetryState(
            QStringLiteral("记录读不到：") + m_error,
            [self] {
                if (self)
                    runDetached(self->load(), "poetry quiz records");
            },
            this);
    } else {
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
        for (const poetry_quiz::Stat &stat : poetry_quiz::recordStats(m_stats))
            statsRow->addWidget(poetryStat(stat.value, stat.label), 1);
        auto *statsCard = new PoetryCard(stats, QMargins(16, 20, 16, 18), 18);
        statsCard->setObjectName(QStringLiteral("recordsStats"));
        column->addWidget(statsCard);
        column->addSpacing(8);

        auto *head = new PoetrySectionHead(QStringLiteral("答题足迹"), QStringLiteral("共 ") +
                                                                           QString::number(m_pager.total()) +
                                                                           QStringLiteral(" 场"));
        head->setObjectName(QStringLiteral("recordsHead"));
        column->addWidget(head);
        m_list = new QWidget;
        m_list->setObjectName(QStringLiteral("recordsList"));
        auto *list = new QVBoxLayout(m_list);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(10);
        column->addWidget(m_list);
        column->addStretch(1);

        m_scroll = poetryScrollColumn(content, this);
        m_scroll->setObjectName(QStringLiteral("recordsScroll"));
        auto *watcher = new NearEndWatcher(m_scroll, nearEndDistance, m_scroll);
        connect(watcher, &NearEndWatcher::nearEnd, this, [self] {
            if (self)
                runDetached(self->loadMore(), "poetry quiz records page");
        });
        m_content = m_scroll;
        renderRecords();
    }
    m_layout->addWidget(m_content);
    m_content->show();
    Q_EMIT rendered();
}

void PoetryQuizRecordsView::renderRecords()
{
    if (!m_list)
        return;
    QPointer self(this);
    auto *list = static_cast<QVBoxLayout *>(m_list->layout());
    // Rows already shown stay; a further page adds its rows below them.
    int shown = 0;
    for (int i = 0; i < list->count(); ++i)
        if (QWidget *widget = list->itemAt(i)->widget();
            widget && widget->objectName() == QLatin1String("recordRow"))
            ++shown;
    for (int i = list->count() - 1; i >= 0; --i) {
        QWidget *widget = list->itemAt(i)->widget();
        if (widget && widget->objectName() != QLatin1String("recordRow")) {
            delete list->takeAt(i);
            widget->hide();
            widget->deleteLater();
        }
    }
    for (qsizetype i = shown; i < m_records.size(); ++i) {
        const QJsonObject record = m_records.at(i).toObject();
        const poetry_quiz::ModeLook look =
            poetry_quiz::modeLook(poetry_text::of(record, QLatin1String("mode")));
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(14);
        rowLayout->addWidget(new PoetryGlyph(look.glyph, 40, QColor::fromRgba(look.background),
                                             QColor::fromRgba(look.foreground)),
                             0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(plain(look.title, poetrySans(15, poetry_colors::title, QFont::Bold)));
        texts->addWidget(
            new OneLineText(poetry_quiz::recordLine(record), poetrySans(12.5, poetry_colors::secondary)));
        rowLayout->addLayout(texts, 1);
        rowLayout->addWidget(plain(poetry_quiz::numberText(record.value(QLatin1String("score"))),
                                   poetrySerif(19, {.color = scoreBlue.color(), .weight = QFont::Bold}),
                                   QStringLiteral("recordScore")),
                             0, Qt::AlignVCenter);
        auto *card = new PoetryCard(row, QMargins(16, 13, 18, 13), 14, poetry_colors::white, m_list);
        card->setObjectName(QStringLiteral("recordRow"));
        const qint64 id = json::integer(record, QLatin1String("id"));
        card->setOnTap([self, id] {
            if (self && self->m_onOpenRecord)
                self->m_onOpenRecord(id);
        });
        list->addWidget(card);
    }
    if (m_records.isEmpty()) {
        QLabel *empty =
            plain(QStringLiteral("还没有测试记录，去测一次吧"), poetrySans(13.5, poetry_colors::hint));
        empty->setAlignment(Qt::AlignCenter);
        auto *card = new PoetryCard(empty, QMargins(16, 26, 16, 26), 14, poetry_colors::white, m_list);
        card->setObjectName(QStringLiteral("recordsEmpty"));
        list->addWidget(card);
    } else if (m_pager.showsEndLine()) {
        QLabel *end = poetryEndLine(m_list);
        end->setObjectName(QStringLiteral("recordsEnd"));
        list->addWidget(end);
    }
}

namespace {

const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::quizRecords, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryQuizRecordsView(context.openQuizRecord, parent);
    });
});

} // namespace
