/*
 * Shows tag statistics as checkable chips and reports each click through the callback given to the
 * constructor. The bar keeps the statistics and the chosen set, and the chips are views made from
 * them: setTags and setWide store their input and call rebuild, which creates chips in the host
 * that is on show. setChosen only moves the check marks on chips that exist. A click hands the tag
 * to the callback and leaves m_chosen as it was, since that set changes only through setTags and
 * setChosen.
 */
#include "pages/library/library_tag_bar.h"

#include "pages/library/library_look.h"
#include "widgets/common.h"
#include "widgets/flow_layout.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace library_look;

namespace library_detail {

// A filter chip of the tag bar: the tag, two spaces and its count; the leading tags carry an
// orange dot. The label is painted, never parsed for a shortcut.
class TagChip : public QAbstractButton
{
public:
    TagChip(const library::TagStat &stat, bool dotted, QWidget *parent)
        : QAbstractButton(parent), m_tag(stat.tag),
          m_label(stat.tag + QStringLiteral("  ") + QString::number(stat.count)), m_dotted(dotted)
    {
        setObjectName(QStringLiteral("tagChip"));
        setProperty("dotted", dotted);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_label);
        setFont(theme::sans(13, QFont::DemiBold));
        setAttribute(Qt::WA_Hover);
    }

    QString tag() const { return m_tag; }
    QString label() const { return m_label; }
    bool isDotted() const { return m_dotted; }

    // Must agree with the offsets in paintEvent: 14 before the text, 12 after it, 2 to spare, and
    // 12 more for a dot. A label 50.3 wide with a dot gives 51 + 28 + 12 = 91, which leaves the
    // text 91 - 26 - 12 = 53.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(m_label))) + 28 + (m_dotted ? 12 : 0), 32};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so the one-pixel outline falls on whole pixels and is not
        // cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool chosen = isChecked();
        p.setPen(chosen ? Qt::NoPen : QPen(QColor(theme::outlineVariant), 1));
        QColor fill = chosen ? QColor(theme::accent) : QColor(theme::white);
        if (underMouse())
            fill = chosen ? fill.darker(108) : QColor::fromRgba(paleGrey);
        p.setBrush(fill);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        qreal x = 14;
        if (m_dotted) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(orange));
            p.drawEllipse(QPointF(x + 3, height() / 2.0), 3, 3);
            // The text moves right by the same 12 that sizeHint adds for the dot.
            x += 12;
        }
        p.setPen(chosen ? QColor(Qt::white) : QColor(theme::text));
        p.setFont(font());
        p.drawText(QRectF(x, 0, width() - x - 12, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
    }

private:
    QString m_tag;
    QString m_label;
    bool m_dotted;
};

// Builds both layouts once and keeps them for the bar's lifetime; setWide later switches which one
// is visible.
TagBar::TagBar(std::function<void(const QString &)> onToggle, QWidget *parent)
    : QWidget(parent), m_onToggle(std::move(onToggle))
{
    setObjectName(QStringLiteral("tagBar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_wideRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_wideRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *title =
        plainLabel(QStringLiteral("热门标签"), theme::look(theme::sans(14, QFont::Bold)), m_wideRow);
    title->setFixedHeight(32);
    row->addWidget(title, 0, Qt::AlignTop);
    m_flowHost = new QWidget(m_wideRow);
    m_flow = new FlowLayout(m_flowHost, 8, 10);
    m_flow->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_flowHost, 1);
    layout->addWidget(m_wideRow);

    m_strip = new QScrollArea(this);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setWidgetResizable(true);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->viewport()->setAutoFillBackground(false);
    // A 32-pixel chip plus the strip row's margins of 1 above and below.
    m_strip->setFixedHeight(34);
    m_stripHost = new QWidget;
    m_stripHost->setAutoFillBackground(false);
    m_stripRow = new QHBoxLayout(m_stripHost);
    m_stripRow->setContentsMargins(0, 1, 0, 1);
    m_stripRow->setSpacing(8);
    m_strip->setWidget(m_stripHost);
    m_stripHost->setAutoFillBackground(false); // setWidget turns it on
    layout->addWidget(m_strip);
    // Has to come last, because rebuild uses m_flow and m_stripRow. With no statistics yet, it
    // also hides the bar until setTags brings some.
    setWide(true);
}

void TagBar::setWide(bool wide)
{
    m_wide = wide;
    m_wideRow->setVisible(wide);
    m_strip->setVisible(!wide);
    rebuild();
}

void TagBar::setTags(const QList<library::TagStat> &stats, const QSet<QString> &chosen)
{
    m_stats = stats;
    m_chosen = chosen;
    rebuild();
}

// Keeps the chips and so their layout. setChecked does not emit clicked, so this never calls
// m_onToggle back.
void TagBar::setChosen(const QSet<QString> &chosen)
{
    m_chosen = chosen;
    for (TagChip *chip : std::as_const(m_chips))
        chip->setChecked(chosen.contains(chip->tag()));
}

void TagBar::rebuild()
{
    m_flow->clear();
    // Taking an item out of a layout frees neither the item nor its widget, so both are deleted
    // here.
    while (QLayoutItem *item = m_stripRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointers in the list are stale once the layouts are emptied.
    m_chips.clear();
    QWidget *host = m_wide ? m_flowHost : m_stripHost;
    for (int i = 0; i < m_stats.size(); ++i) {
        auto *chip = new TagChip(m_stats.at(i), i < library::leadingTagCount, host);
        chip->setChecked(m_chosen.contains(chip->tag()));
        const QString tag = chip->tag();
        // The tag is captured by value, so the handler does not depend on the chip or on m_stats.
        QObject::connect(chip, &QAbstractButton::clicked, this, [this, tag] { m_onToggle(tag); });
        if (m_wide)
            m_flow->addWidget(chip);
        else
            m_stripRow->addWidget(chip);
        m_chips.append(chip);
    }
    // Takes up the spare width, so a few chips stay at the left at their own size.
    if (!m_wide)
        m_stripRow->addStretch(1);
    // Nothing to show: the bar takes no room (an empty catalogue).
    setVisible(!m_stats.isEmpty());
}

} // namespace library_detail
