/*
 * Draws a poem as runs of fixed-size cells, each a character with its pinyin above, and adds round
 * markers for textual variants. PoemBody builds the runs from its model, in centred wrapping rows
 * for verse or inside paragraph widgets for prose. The runs share one look object, so switching
 * pinyin or moving the lit character changes that object and repaints the runs concerned, with no
 * new layout. The callbacks also live in one object owned by the body, to which runs and markers
 * keep a plain pointer.
 */
#include "pages/poetry/poem_body.h"

#include "pages/poetry/poetry_prose_paragraph.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_theme_logic.h"
#include "widgets/buttons.h"
#include "widgets/flow_layout.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The recitation highlight, and the cells' own colours.
constexpr theme::Argb kLitFill{0xFFFFF0BC};
constexpr theme::Argb kLitText{0xFF6F5489};
constexpr theme::Argb kPinyin{0xFF9AA4B3};
constexpr theme::Argb kCharacter{0xFF22303F};
constexpr theme::Argb kUnderline{0xFF2C4D8F};
constexpr qreal kLitRadius = 5;
constexpr qreal kPinyinSize = 11;

// The strips at both sides of a verse row keep its text centred in the card; the right one
// holds the variant markers.
constexpr int kSideStrip = 22;
constexpr int kRowPadding = 4;
constexpr int kWrapGap = 6;
constexpr int kMarkerGap = 4;

const QFont &pinyinFont()
{
    // Made at the first call, because a global QFont would be built before the application object
    // exists.
    static const QFont font = theme::sans(kPinyinSize);
    return font;
}

const QFont &characterFont()
{
    static const QFont font = poetrySerif(21, {.weight = QFont::Medium}).font;
    return font;
}

quint64 cellKey(int line, int index)
{
    return (quint64(quint32(line)) << 32) | quint32(index);
}

// Dashes 3 long every 5.5 from x = 5, stopping 5 short of the end, along the bottom edge.
void paintDashedUnderline(QPainter &p, qreal width, qreal bottom)
{
    p.setPen(QPen(QColor(kUnderline), 1, Qt::SolidLine, Qt::RoundCap));
    // Half a pixel up, so the one-pixel line fills the last pixel row instead of being half cut
    // off.
    const qreal y = bottom - 0.5;
    // A width of 22 gives dashes at 5–8, 10.5–13.5 and 16–17, the last one cut short. A width of
    // 10 or less gives none.
    for (qreal x = 5; x < width - 5; x += 5.5)
        p.drawLine(QPointF(x, y), QPointF(std::min(x + 3, width - 5), y));
}

} // namespace

// ---- PoemRubyRun ----

PoemRubyRun::PoemRubyRun(PoemRun run, bool dense, std::shared_ptr<const PoemBodyLook> look,
                         const PoemBodyActions *actions, QWidget *parent)
    : QWidget(parent), m_run(std::move(run)), m_dense(dense), m_look(std::move(look)), m_actions(actions)
{
    // Adds up the cell widths, storing each left edge before its cell is added. Widths 30, 30 and
    // 36 with two cells underlined give lefts 0, 30 and 60, an underlined width of 60 and a total
    // of 96. The underlined cells are thus the first ones of the run.
    int x = 0;
    QString text;
    for (int i = 0; i < m_run.cells.size(); ++i) {
        m_lefts.append(x);
        x += rubyCellWidth(m_run.cells.at(i), m_dense);
        if (i < m_run.underlined)
            m_underlinedWidth = x;
        text += m_run.cells.at(i).h;
    }
    m_size = QSize(x, cellHeight);
    // The size does not depend on whether pinyin is shown, which is why switching it needs only a
    // repaint.
    setFixedSize(m_size);
    setAccessibleName(text);
    // Qt sends moves without a pressed button only to widgets that track the mouse, and the hover
    // card depends on them.
    if (m_run.annotation >= 0 && m_run.underlined > 0)
        setMouseTracking(true);
}

QRect PoemRubyRun::cellRect(int cell) const
{
    // An index outside the run gives an empty rectangle.
    if (cell < 0 || cell >= m_lefts.size())
        return {};
    return QRect(m_lefts.at(cell), 0, rubyCellWidth(m_run.cells.at(cell), m_dense), cellHeight);
}

QRect PoemRubyRun::underlinedRect() const
{
    return m_underlinedWidth > 0 ? QRect(0, 0, m_underlinedWidth, cellHeight) : QRect();
}

bool PoemRubyRun::isLit(int cell) const
{
    // Compares the cell's line and index within the poem, not its place in this run. `cell` must
    // be a valid index, as the paint loop supplies.
    const PoemCell &c = m_run.cells.at(cell);
    return c.line == m_look->litLine && c.index == m_look->litIndex;
}

QString PoemRubyRun::shownPinyin(int cell) const
{
    return m_look->showPinyin ? m_run.cells.at(cell).p : QString();
}

void PoemRubyRun::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < m_run.cells.size(); ++i) {
        const QRectF box = cellRect(i);
        // Cells outside the area to repaint are skipped.
        if (!event->rect().intersects(box.toAlignedRect()))
            continue;
        const bool lit = isLit(i);
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(kLitFill));
            p.drawRoundedRect(box, kLitRadius, kLitRadius);
        }

        // Pinyin shrinks to fit its cell, never grows; switched off it leaves its line empty.
        const QString pinyin = shownPinyin(i);
        if (!pinyin.isEmpty()) {
            const QFontMetricsF metrics(pinyinFont());
            // The smallest of 1, the width ratio and the height ratio. Pinyin 40 wide in a cell 30
            // wide gets 0.75 if its height fits. The max with 1 prevents a division by zero.
            const qreal scale =
                std::min({1.0, box.width() / std::max<qreal>(1, metrics.horizontalAdvance(pinyin)),
                          pinyinHeight / std::max<qreal>(1, metrics.height())});
            // The shift and scale apply to the pinyin alone; without the restore below, the
            // character would be drawn with them too.
            p.save();
            p.translate(box.center().x(), pinyinHeight / 2.0);
            p.scale(scale, scale);
            p.setFont(pinyinFont());
            p.setPen(lit ? QColor(kLitText) : QColor(kPinyin));
            // The painter multiplies by the scale, so the rectangle is divided by it first: 30 /
            // 0.75 = 40 units, which cover 30 pixels again. Centring it on the shifted origin
            // makes the text shrink around the middle of the pinyin line.
            const qreal w = box.width() / scale;
            p.drawText(QRectF(-w / 2, -pinyinHeight / (2 * scale), w, pinyinHeight / scale),
                       Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, pinyin);
            p.restore();
        }

        p.setFont(characterFont());
        p.setPen(lit ? QColor(kLitText) : QColor(kCharacter));
        p.drawText(QRectF(box.left(), pinyinHeight, box.width(), characterHeight),
                   Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, m_run.cells.at(i).h);
    }
    // Comes after the cells, so the fill of a lit character does not cover the dashes.
    if (m_underlinedWidth > 0 && m_run.annotation >= 0)
        paintDashedUnderline(p, m_underlinedWidth, height());
}

void PoemRubyRun::setHovered(bool hovered, const QPoint &windowPos)
{
    // Only a change counts, so moving along the underlined part opens the card once, at the point
    // of entry, and does not call back for each move.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hovered && m_actions->showAnnotation)
        m_actions->showAnnotation(m_run.annotation, windowPos);
    else if (!hovered && m_actions->hideAnnotation)
        m_actions->hideAnnotation(m_run.annotation);
}

void PoemRubyRun::mouseMoveEvent(QMouseEvent *event)
{
    if (m_run.annotation >= 0 && m_underlinedWidth > 0) {
        const QPoint windowPos = mapTo(window(), event->position().toPoint());
        // Moving onto the run's cells without an underline hides the card as well, though the
        // pointer is still inside the widget.
        setHovered(underlinedRect().contains(event->position().toPoint()), windowPos);
    }
    QWidget::mouseMoveEvent(event);
}

void PoemRubyRun::mousePressEvent(QMouseEvent *event)
{
    // The state is set here directly, because setHovered() would do nothing when the pointer
    // already hovers, while a press should show the card in that case too.
    if (m_run.annotation >= 0 && underlinedRect().contains(event->position().toPoint()) &&
        m_actions->showAnnotation) {
        // The card opens as the press begins, at the press.
        m_hovered = true;
        setCursor(Qt::PointingHandCursor);
        m_actions->showAnnotation(m_run.annotation, mapTo(window(), event->position().toPoint()));
        // An accepted press does not travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PoemRubyRun::leaveEvent(QEvent *event)
{
    // The position is used only for showing, so an empty one will do.
    setHovered(false, {});
    QWidget::leaveEvent(event);
}

// ---- PoemVariantMarker ----

PoemVariantMarker::PoemVariantMarker(const QString &text, std::function<void(const QString &)> onTap,
                                     QWidget *parent)
    : QAbstractButton(parent), m_text(text), m_toolTipTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("poemVariantMarker"));
    setAccessibleName(QStringLiteral("异"));
    setAccessibleDescription(text);
    setFixedSize(16, 16);
    setCursor(Qt::PointingHandCursor);
    // Reached with the Tab key, while a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    m_toolTipTimer->setSingleShot(true);
    m_toolTipTimer->setInterval(toolTipDelayMs);
    connect(m_toolTipTimer, &QTimer::timeout, this, [this] {
        if (underMouse())
            QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), plainToolTip(m_text), this);
    });
    // `clicked` also comes from the keyboard, so a focused marker works without a mouse. An empty
    // callback is allowed.
    connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
        if (onTap)
            onTap(m_text);
    });
}

void PoemVariantMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(poetry_colors::blue.background));
    p.drawEllipse(QRectF(rect()));
    QFont font = theme::sans(9.5, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(poetry_colors::blue.foreground));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("异"));
}

void PoemVariantMarker::enterEvent(QEnterEvent *event)
{
    m_toolTipTimer->start();
    QAbstractButton::enterEvent(event);
}

void PoemVariantMarker::leaveEvent(QEvent *event)
{
    // Stops a tooltip that is still waiting and hides one already shown.
    m_toolTipTimer->stop();
    QToolTip::hideText();
    QAbstractButton::leaveEvent(event);
}

bool PoemVariantMarker::event(QEvent *event)
{
    // Our own timer shows the tooltip sooner than the style would.
    if (event->type() == QEvent::ToolTip)
        return true;
    return QAbstractButton::event(event);
}

// ---- PoemBody ----

PoemBody::PoemBody(PoemBodyModel model, bool showPinyin, PoemBodyActions actions, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_look(std::make_shared<PoemBodyLook>()),
      m_actions(std::make_unique<PoemBodyActions>(std::move(actions)))
{
    setObjectName(QStringLiteral("poemBody"));
    m_look->showPinyin = showPinyin;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_model.layout == poem_layout::prose) {
        for (const PoemParagraph &paragraph : m_model.paragraphs)
            column->addWidget(buildParagraph(paragraph));
    } else {
        for (const PoemDisplayRow &row : m_model.rows)
            column->addWidget(buildDisplayRow(row));
    }
}

PoemBody::~PoemBody() = default;

PoemRubyRun *PoemBody::makeRun(const PoemRun &run, bool dense, QWidget *parent)
{
    auto *widget = new PoemRubyRun(run, dense, m_look, m_actions.get(), parent);
    // The list serves repaints of all runs, the map finds the one run holding a given character.
    // Should two cells have the same line and index, the map keeps the run added last.
    m_runs.append(widget);
    for (const PoemCell &cell : run.cells)
        m_runOfCell.insert(cellKey(cell.line, cell.index), widget);
    return widget;
}

QList<PoemVariantMarker *> PoemBody::makeMarkers(const QList<int> &variants, QWidget *parent)
{
    QList<PoemVariantMarker *> markers;
    for (const int v : variants) {
        // Indexes with no variant in the model are skipped, so a row that lists variants may still
        // end up with fewer markers, or none.
        if (v < 0 || v >= m_model.variants.size())
            continue;
        const PoemBodyActions *actions = m_actions.get();
        markers.append(new PoemVariantMarker(
            poemVariantText(m_model.variants.at(v)),
            [actions](const QString &text) {
                if (actions->tapVariant)
                    actions->tapVariant(text);
            },
            parent));
    }
    return markers;
}

QWidget *PoemBody::buildDisplayRow(const PoemDisplayRow &row)
{
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("poemDisplayRow"));
    // Created without a parent, since it becomes either the row's own layout or a part of `sides`,
    // depending on the markers.
    auto *flow = new FlowLayout(nullptr, 0, kWrapGap);
    flow->setRowAlignment(Qt::AlignHCenter);
    for (const PoemRun &run : row.runs)
        flow->addWidget(makeRun(run, false, line));

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Runs that do not fit wrap to further lines, so the row's height depends on its width.
    policy.setHeightForWidth(true);
    line->setSizePolicy(policy);

    if (row.variants.isEmpty()) {
        // Without markers the strips are only margins.
        flow->setContentsMargins(kSideStrip, kRowPadding, kSideStrip, kRowPadding);
        line->setLayout(flow);
        return line;
    }

    auto *strip = new QWidget(line);
    strip->setObjectName(QStringLiteral("poemVariantStrip"));
    strip->setFixedWidth(kSideStrip);
    auto *markers = new QVBoxLayout(strip);
    markers->setContentsMargins(0, 0, 0, 0);
    markers->setSpacing(kMarkerGap);
    for (PoemVariantMarker *marker : makeMarkers(row.variants, strip))
        markers->addWidget(marker, 0, Qt::AlignHCenter);
    markers->addStretch(1);

    auto *sides = new QHBoxLayout(line);
    sides->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    sides->setSpacing(0);
    sides->addSpacing(kSideStrip);
    // The stretch of 1 gives the text all the width between the two strips.
    sides->addLayout(flow, 1);
    sides->addWidget(strip, 0, Qt::AlignVCenter);
    return line;
}

QWidget *PoemBody::buildParagraph(const PoemParagraph &paragraph)
{
    // Runs first, markers after them, so that the markers follow the text in the list handed to
    // the paragraph. Prose runs are made with the dense cell widths, verse runs without.
    QList<QWidget *> children;
    for (const PoemRun &run : paragraph.runs)
        children.append(makeRun(run, true, nullptr));
    for (PoemVariantMarker *marker : makeMarkers(paragraph.variants, nullptr))
        children.append(marker);
    return new PoetryProseParagraph(children, this);
}

void PoemBody::setShowPinyin(bool show)
{
    if (m_look->showPinyin == show)
        return;
    m_look->showPinyin = show;
    // Only the pinyin line changes: repaint, never lay out again.
    for (PoemRubyRun *run : std::as_const(m_runs))
        run->update();
}

void PoemBody::setLit(int line, int index)
{
    // Repeated calls for the same character, as playback ticks may make, cost no repaint.
    if (line == m_look->litLine && index == m_look->litIndex)
        return;
    // Looked up before the shared look changes, because afterwards the old position is lost and
    // its run would keep a stale highlight on screen.
    PoemRubyRun *before = runAt(m_look->litLine, m_look->litIndex);
    m_look->litLine = line;
    m_look->litIndex = index;
    PoemRubyRun *after = runAt(line, index);
    if (before)
        before->update();
    // When the highlight moves within one run, the single update above redraws both the old and
    // the new character.
    if (after && after != before)
        after->update();
}

PoemRubyRun *PoemBody::runAt(int line, int index) const
{
    // Negative values stand for no character, so setLit(-1, -1) only repaints the run that was
    // lit. A position that no run holds gives null as well.
    if (line < 0 || index < 0)
        return nullptr;
    return m_runOfCell.value(cellKey(line, index));
}

QList<PoemVariantMarker *> PoemBody::markers() const
{
    // The search goes through all levels, as markers sit in a row's strip or a paragraph and not
    // directly in the body.
    return findChildren<PoemVariantMarker *>();
}
