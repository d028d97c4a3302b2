#pragma once

#include "pages/library/library_logic.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class FlowLayout;
class QHBoxLayout;
class QScrollArea;

namespace library_detail {

class TagChip;

// The tags of all books, most frequent first. Wide: "热门标签" beside chips that wrap into rows;
// narrow: one strip that scrolls sideways.
class TagBar : public QWidget
{
public:
    explicit TagBar(std::function<void(const QString &)> onToggle, QWidget *parent);

    void setWide(bool wide);
    void setTags(const QList<library::TagStat> &stats, const QSet<QString> &chosen);
    void setChosen(const QSet<QString> &chosen);

    const QList<TagChip *> &chips() const { return m_chips; }

private:
    void rebuild();

    std::function<void(const QString &)> m_onToggle;
    bool m_wide = true;
    QList<library::TagStat> m_stats;
    QSet<QString> m_chosen;
    QList<TagChip *> m_chips;
    QWidget *m_wideRow;
    QWidget *m_flowHost;
    FlowLayout *m_flow;
    QScrollArea *m_strip;
    QWidget *m_stripHost;
    QHBoxLayout *m_stripRow;
};

} // namespace library_detail
