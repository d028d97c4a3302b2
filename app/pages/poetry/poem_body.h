#pragma once

#include "pages/poetry/poem_body_model.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

// What every run of one body reads while it paints: whether pinyin shows and which body cell is
// being recited. Changing it repaints the runs concerned; nothing is laid out again.
struct PoemBodyLook
{
    bool showPinyin = true;
    int litLine = -1;
    int litIndex = -1;
};

// What a body asks of the view that holds it.
struct PoemBodyActions
{
    // The pointer entered or pressed an annotated run, at this position in window coordinates.
    std::function<void(int annotation, const QPoint &windowPos)> showAnnotation;
    // The pointer left the annotated run whose card is open.
    std::function<void(int annotation)> hideAnnotation;
    // A variant marker was tapped; its text follows "校记 · ".
    std::function<void(const QString &text)> tapVariant;
};

// One run of ruby cells: each character with its pinyin above it, drawn side by side. The cells
// of an annotation carry a dashed underline; the pointer over them opens the annotation's card.
class PoemRubyRun : public QWidget
{
    Q_OBJECT
public:
    static constexpr int pinyinHeight = 15;
    static constexpr qreal characterHeight = 21 * 1.4;
    static constexpr int cellHeight = 45; // the pinyin line and the character line, rounded up

    PoemRubyRun(PoemRun run, bool dense, std::shared_ptr<const PoemBodyLook> look,
                const PoemBodyActions *actions, QWidget *parent = nullptr);

    const PoemRun &run() const { return m_run; }
    bool isDense() const { return m_dense; }
    // The cell's box within the run; the part that carries the underline.
    QRect cellRect(int cell) const;
    QRect underlinedRect() const;
    bool isLit(int cell) const;
    // The pinyin drawn above the cell: empty while pinyin is off.
    QString shownPinyin(int cell) const;

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered, const QPoint &windowPos);

    PoemRun m_run;
    bool m_dense;
    std::shared_ptr<const PoemBodyLook> m_look;
    const PoemBodyActions *m_actions;
    QList<int> m_lefts; // each cell's left edge
    int m_underlinedWidth = 0;
    QSize m_size;
    bool m_hovered = false;
};

// The "异" badge beside a line with a textual variant: its text as a tooltip after a short rest,
// and as a snack bar when tapped.
class PoemVariantMarker : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int toolTipDelayMs = 200;

    PoemVariantMarker(const QString &text, std::function<void(const QString &)> onTap,
                      QWidget *parent = nullptr);

    QString variantText() const { return m_text; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_text;
    QTimer *m_toolTipTimer;
};

// The content of the poem card: the poem's rows in its layout (verse, lyric or prose), built
// once per poem. Pinyin and the recited character change by repainting single runs.
class PoemBody : public QWidget
{
    Q_OBJECT
public:
    PoemBody(PoemBodyModel model, bool showPinyin, PoemBodyActions actions, QWidget *parent = nullptr);
    ~PoemBody() override;

    const PoemBodyModel &model() const { return m_model; }
    bool showsPinyin() const { return m_look->showPinyin; }
    void setShowPinyin(bool show);
    // Lights the body cell (line, index); -1 lights none.
    void setLit(int line, int index);

    const QList<PoemRubyRun *> &runs() const { return m_runs; }
    PoemRubyRun *runAt(int line, int index) const;
    QList<PoemVariantMarker *> markers() const;

private:
    QWidget *buildDisplayRow(const PoemDisplayRow &row);
    QWidget *buildParagraph(const PoemParagraph &paragraph);
    QList<PoemVariantMarker *> makeMarkers(const QList<int> &variants, QWidget *parent);
    PoemRubyRun *makeRun(const PoemRun &run, bool dense, QWidget *parent);

    PoemBodyModel m_model;
    std::shared_ptr<PoemBodyLook> m_look;
    std::unique_ptr<PoemBodyActions> m_actions; // runs hold its address
    QList<PoemRubyRun *> m_runs;
    QHash<quint64, PoemRubyRun *> m_runOfCell;
};
