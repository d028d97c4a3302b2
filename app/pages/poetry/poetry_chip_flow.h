#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class LazyRows;
class PoetryChip;

// Chips in rows, left to right, a new row when the next chip does not fit (as a FlowLayout of
// PoetryChips lays them out), for a list of any length: chips are made only for the rows the
// enclosing scroll area shows. A chip wider than the row gets the row's width, cut.
class PoetryChipFlow : public QWidget
{
    Q_OBJECT
public:
    using Tap = std::function<void(int index)>;

    PoetryChipFlow(QStringList labels, Tap onTap, QWidget *parent = nullptr);

    int count() const { return int(m_labels.size()); }
    // The object name each chip gets; set before the flow is first laid out.
    void setChipName(const QString &name) { m_chipName = name; }
    // The chips there are, in order: those in sight.
    QList<PoetryChip *> chips() const;
    // Chip `index`, or null while it is out of sight.
    PoetryChip *chipAt(int index) const;
    // Scrolls the enclosing scroll area so that chip `index` is in sight.
    void scrollTo(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // A row of chips: the first and one past the last.
    struct Line
    {
        int first;
        int end;
    };

    int chipWidth(int index) const;
    std::vector<Line> pack(int width) const;
    int lineOf(int index) const;
    QWidget *makeLine(int line);

    QStringList m_labels;
    Tap m_onTap;
    QString m_chipName;
    int m_chipHeight;
    // Each chip's width as it asks for it, measured once.
    mutable std::vector<int> m_widths;
    std::vector<Line> m_lines;
    int m_packedWidth = -1;
    LazyRows *m_rows;
};
