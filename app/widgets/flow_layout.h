#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows, left to right, starting a new row when the next item does not
// fit: chips, tags, word tiles. `spacing` separates items in a row, `runSpacing` the rows.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int runSpacing = 8);
    ~FlowLayout() override;

    void setRowAlignment(Qt::Alignment alignment); // left (default), centre or right
    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;
    int runSpacing() const { return m_runSpacing; }
    void setRunSpacing(int spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    // Removes and deletes every item and its widget.
    void clear();

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_runSpacing;
    Qt::Alignment m_rowAlignment = Qt::AlignLeft;
};
