#include "pages/poetry/poetry_paged_list.h"

#include "pages/poetry/poetry_pager.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"

#include <QLabel>
#include <QVBoxLayout>

PoetryPagedList::PoetryPagedList(RowFor rowFor, QObject *owner) : QObject(owner), m_rowFor(std::move(rowFor))
{}

QWidget *PoetryPagedList::build(QWidget *parent)
{
    auto *list = new QWidget(parent);
    m_layout = new QVBoxLayout(list);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(m_spacing);
    fill();
    return list;
}

void PoetryPagedList::refresh()
{
    if (!m_layout)
        return;
    clearPoetryLayout(m_layout);
    fill();
}

void PoetryPagedList::fill()
{
    m_end = nullptr;
    appendRows(0);
    addEnd();
}

bool PoetryPagedList::applyFirstPage(int generation, const poetry_lists::Page &page)
{
    if (!m_pager.applyFirstPage(generation, int(page.items.size()), page.total))
        return false;
    m_entries = page.items;
    return true;
}

void PoetryPagedList::setSource(Fetch fetch, Read read)
{
    m_fetch = std::move(fetch);
    m_read = std::move(read);
}

QCoro::Task<> PoetryPagedList::loadMore()
{
    if (!m_fetch)
        co_return;
    const std::optional<PoetryPager::Ticket> ticket = m_pager.beginMore();
    if (!ticket)
        co_return;
    QPointer self(this);
    try {
        const QJsonObject answer = co_await m_fetch(ticket->offset);
        if (!self)
            co_return;
        const poetry_lists::Page page = m_read(answer);
        if (!m_pager.applyMore(*ticket, int(page.items.size()), page.total))
            co_return; // a whole load replaced the list meanwhile
        append(page.items);
    } catch (const std::exception &) {
        if (self)
            m_pager.moreFailed(*ticket);
    }
}

void PoetryPagedList::append(const QJsonArray &entries)
{
    const qsizetype before = m_entries.size();
    for (const QJsonValue &entry : entries)
        m_entries.append(entry);
    if (!m_layout)
        return;
    if (m_end) {
        m_layout->removeWidget(m_end);
        m_end->hide();
        m_end->deleteLater();
        m_end = nullptr;
    }
    appendRows(before);
    addEnd();
}

void PoetryPagedList::appendRows(qsizetype from)
{
    for (qsizetype i = from; i < m_entries.size(); ++i)
        m_layout->addWidget(m_rowFor(m_entries.at(i).toObject()));
}

void PoetryPagedList::addEnd()
{
    if (m_entries.isEmpty() && m_emptyFor) {
        m_end = m_emptyFor();
    } else if (isComplete()) {
        QLabel *end = poetryEndLine();
        end->setObjectName(m_endLineName);
        m_end = end;
    }
    if (m_end)
        m_layout->addWidget(m_end);
}

QLabel *poetryListEmptyLabel(const QString &text)
{
    QLabel *label = poetryLabel(text, poetrySans(13, poetry_colors::hint));
    label->setObjectName(QStringLiteral("poetryListEmpty"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(80);
    return label;
}

PoetryPagedList::Read poetryPageReader(poetry_lists::Items rule)
{
    return [rule](const QJsonObject &answer) { return poetry_lists::readPage(answer, rule); };
}

PoetryPagedList::RowFor poetryPoemRows(QObject *view, std::function<void(const QString &slug)> open)
{
    return [view = QPointer<QObject>(view), open = std::move(open)](const QJsonObject &poem) -> QWidget * {
        return new PoemRow(poem, [view, open, slug = poetry_text::of(poem, QLatin1StringView("slug"))] {
            if (view && open) {
                // Copies: the call replaces the view, and this row with it.
                const auto call = open;
                const QString target = slug;
                call(target);
            }
        });
    };
}
