#pragma once

#include <QList>
#include <QWidget>

class FlowLayout;

// One paragraph of a poem laid out as prose: its pieces flow onto as many rows as the width
// needs, the first row indented by two prose cells; rows stand 8 apart, pieces are centred
// vertically in their row, and 16 of space follow the paragraph.
class PoetryProseParagraph : public QWidget
{
    Q_OBJECT
public:
    static constexpr int indent = 56;

    explicit PoetryProseParagraph(const QList<QWidget *> &children, QWidget *parent = nullptr);

    FlowLayout *flow() const { return m_flow; }

private:
    FlowLayout *m_flow;
};
