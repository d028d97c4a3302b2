/*
 * Lays text chips out in wrapped rows and makes chip widgets only for the rows that LazyRows asks
 * for. pack splits the chip indices into lines for a width, and makeLine turns one line into a row
 * of widgets. resizeEvent replaces m_lines and m_packedWidth together; building, finding and
 * scrolling to chips all rely on that pair. heightForWidth can pack for another width without
 * changing it.
 */
#include "pages/poetry/poetry_chip_flow.h"

#include "pages/poetry/poetry_theme.h"
#include "widgets/lazy_rows.h"

#include <QHash>
#include <QResizeEvent>

#include <algorithm>

namespace {

// As the FlowLayouts of chips elsewhere: 8 between chips and between rows.
constexpr int kChipGap = 8;
// A width to lay the rows out at before the flow has one of its own.
constexpr int kFirstWidth = 400;

} // namespace

// A width of -1 marks a chip not measured yet. One height, taken from a chip with an empty label,
// serves every row.
PoetryChipFlow::PoetryChipFlow(QStringList labels, Tap onTap, QWidget *parent)
    : QWidget(parent), m_labels(std::move(labels)), m_onTap(std::move(onTap)),
      m_chipHeight(PoetryChip::sizeFor(QString()).height()), m_widths(std::size_t(m_labels.size()), -1),
      m_rows(new LazyRows([this](int line) { return makeLine(line); }, this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_rows->setRowHeight(m_chipHeight);
    m_rows->setSpacing(0, kChipGap);
    // The rows are laid out at the flow's first width.
}

int PoetryChipFlow::chipWidth(int index) const
{
    // This is a reference into m_widths, so the loop below fills it in along with all the others.
    int &width = m_widths[std::size_t(index)];
    if (width < 0) {
        // A list of copies of one text is measured once.
        QHash<QString, int> known;
        for (qsizetype i = 0; i < m_labels.size(); ++i) {
            int &each = m_widths[std::size_t(i)];
            if (each >= 0)
                continue;
            const auto found = known.constFind(m_labels.at(i));
            if (found != known.constEnd()) {
                each = *found;
            } else {
                each = PoetryChip::sizeFor(m_labels.at(i)).width();
                known.insert(m_labels.at(i), each);
            }
        }
    }
    return width;
}

std::vector<PoetryChipFlow::Line> PoetryChipFlow::pack(int width) const
{
    // At a width of zero or less, each chip gets a line of its own.
    width = std::max(1, width);
    std::vector<Line> lines;
    int x = 0;
    for (int i = 0; i < count(); ++i) {
        const int chip = std::min(chipWidth(i), width);
        // The gap counts only between chips. With chips of 50, 60 and 70 in a width of 130, the
        // second ends at 50 + 8 + 60 = 118 and fits; the third would end at 196 and starts a new
        // line.
        if (lines.empty() || x + kChipGap + chip > width) {
            lines.push_back({i, i + 1});
            x = chip;
        } else {
            lines.back().end = i + 1;
            x += kChipGap + chip;
        }
    }
    return lines;
}

int PoetryChipFlow::lineOf(int index) const
{
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), index,
                                        [](int i, const Line &line) { return i < line.first; });
    return int(after - m_lines.begin()) - 1;
}

QWidget *PoetryChipFlow::makeLine(int line)
{
    auto *row = new QWidget;
    const Line &chips = m_lines.at(std::size_t(line));
    int x = 0;
    for (int i = chips.first; i < chips.end; ++i) {
        auto *chip = new PoetryChip(
            m_labels.at(i),
            [this, i] {
                if (m_onTap) {
                    const Tap call = m_onTap; // the call may replace the view holding the flow
                    call(i);
                }
            },
            row);
        chip->setObjectName(m_chipName);
        // The same cut as in pack, so the chips take up exactly the room their line was packed
        // for.
        const int width = std::min(chipWidth(i), std::max(1, m_packedWidth));
        chip->setGeometry(x, 0, width, m_chipHeight);
        x += width + kChipGap;
    }
    return row;
}

QList<PoetryChip *> PoetryChipFlow::chips() const
{
    QList<PoetryChip *> chips;
    for (const QWidget *row : m_rows->shownWidgets())
        chips << row->findChildren<PoetryChip *>(Qt::FindDirectChildrenOnly);
    return chips;
}

PoetryChip *PoetryChipFlow::chipAt(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    const int line = lineOf(index);
    const QWidget *row = m_rows->widgetAt(line);
    if (!row)
        return nullptr;
    const QList<PoetryChip *> chips = row->findChildren<PoetryChip *>(Qt::FindDirectChildrenOnly);
    // The row's children come in the order makeLine created them. In a line starting at 3, chip 5
    // is at position 2.
    const int at = index - m_lines.at(std::size_t(line)).first;
    return at < chips.size() ? chips.at(at) : nullptr;
}

void PoetryChipFlow::scrollTo(int index)
{
    if (index >= 0 && index < count())
        m_rows->scrollTo(lineOf(index));
}

int PoetryChipFlow::heightForWidth(int width) const
{
    // The layout may ask about widths it never gives, so other widths are packed afresh and the
    // result is dropped.
    const int lines = width == m_packedWidth ? int(m_lines.size()) : int(pack(width).size());
    // Three lines need three chip heights and two gaps.
    return lines == 0 ? 0 : lines * m_chipHeight + (lines - 1) * kChipGap;
}

QSize PoetryChipFlow::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : kFirstWidth;
    return {width, heightForWidth(width)};
}

QSize PoetryChipFlow::minimumSizeHint() const
{
    // A zero minimum keeps a long chip from holding the layout wide; the chip is cut instead.
    return {0, 0};
}

void PoetryChipFlow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != m_packedWidth) {
        std::vector<Line> lines = pack(width());
        const bool same =
            lines.size() == m_lines.size() &&
            std::equal(lines.begin(), lines.end(), m_lines.begin(),
                       [](const Line &a, const Line &b) { return a.first == b.first && a.end == b.end; });
        // A chip as wide as the row is cut to it, and changes with it.
        const int narrower = std::min(width(), m_packedWidth);
        // Equal lines can still need new chips. Going from 300 to 320, a chip that asks for 310
        // grows from 300 to 310, while one of 290 stays as it is.
        const bool cut =
            std::any_of(m_widths.begin(), m_widths.end(), [narrower](int w) { return w >= narrower; });
        // Both members must be current before setCount or reset, as makeLine reads them for the
        // rows built from then on.
        m_lines = std::move(lines);
        m_packedWidth = width();
        // The rows keep their chips when the same chips still share them at the same widths.
        if (!same)
            m_rows->setCount(int(m_lines.size()));
        else if (cut)
            m_rows->reset();
    }
    m_rows->setGeometry(rect());
}
