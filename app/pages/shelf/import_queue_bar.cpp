/*
 * Draws the list of import tasks as a card with a summary line and a scrolling region of rows. The
 * constructor builds the fixed parts and gives the row list two callbacks, one that builds a row
 * and one that measures it, both reading the stored tasks by index. From then on setTasks drives
 * the widget: it stores the new list, recolours the dot, rewrites the summary, sets the row count
 * and has the region's height asked for again. Clicks on a row's buttons go out through the two
 * callbacks given at construction, so the bar changes no task itself.
 */
#include "pages/shelf/import_queue_bar.h"

#include "pages/shelf/import_queue_logic.h"
#include "services/json.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

constexpr QRgb runningColour = 0xFFE08A1E;
constexpr QRgb idleColour = 0xFFA8A5B5;
constexpr QRgb lightNote = 0xFFB4B1BF;
constexpr int cardRadius = 18;
// The widest a task's state text is shown ("解析中", "已暂停"): longer text is cut.
constexpr int kStateWidth = 160;
// The bar stays above the rack while the rack scrolls: past this height its rows scroll in it.
constexpr int rowsMaxHeight = 260;

theme::TextStyle look(const QFont &font, QRgb colour)
{
    theme::TextStyle style;
    style.font = font;
    style.color = QColor::fromRgba(colour);
    return style;
}

// Waiting and Other leave the switch and share the muted colour below it, as does a value outside
// the enum.
QRgb stateColour(imports::TaskState state)
{
    switch (state) {
    case imports::TaskState::Running:
        return runningColour;
    case imports::TaskState::Done:
        return theme::success.value;
    case imports::TaskState::Failed:
        return theme::failure.value;
    case imports::TaskState::Waiting:
    case imports::TaskState::Other:
        break;
    }
    return theme::mutedText.value;
}

// A filled circle as large as the widget. It keeps its colour and repaints through update(), so a
// change shows at the next paint event rather than at once.
class Dot : public QWidget
{
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(9, 9); }
    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// The task rows' own scrolling region: as tall as the rows up to `rowsMaxHeight`.
class TaskRowsArea : public QScrollArea
{
public:
    TaskRowsArea(LazyRows *rows, QWidget *parent) : QScrollArea(parent), m_rows(rows)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setWidget(rows);
        rows->setAutoFillBackground(false);
    }

    QSize sizeHint() const override
    {
        // Before the viewport has a width, 400 stands in so that the rows can be measured at all.
        // Rows 90 high give a hint of 90, while rows 500 high give 260 and scroll within it.
        const int width = viewport()->width() > 0 ? viewport()->width() : 400;
        return {width, std::min(rowsMaxHeight, m_rows->heightForWidth(width))};
    }
    // The minimum height equals the hint, so a crowded layout cannot squeeze the rows below it;
    // the width may shrink to nothing because the row texts elide.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

private:
    LazyRows *m_rows;
};

} // namespace

ImportQueueBar::ImportQueueBar(TaskAction onRetry, TaskAction onDismiss, QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry)), m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("importQueue"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 0);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *dot = new Dot(inner);
    dot->setObjectName(QStringLiteral("importQueueDot"));
    m_dot = dot;
    top->addWidget(dot, 0, Qt::AlignVCenter);
    top->addWidget(
        plainLabel(QStringLiteral("导入任务"), look(theme::sans(15, QFont::Bold), theme::text.value), inner));
    // Created empty: setTasks fills it in, and summaryText reads the label back, so the label is
    // the single place where the text is kept.
    m_summary = plainLabel(QString(), look(theme::sans(13), theme::mutedText.value), inner);
    m_summary->setObjectName(QStringLiteral("importQueueSummary"));
    top->addWidget(m_summary);
    top->addStretch(1);
    top->addWidget(
        plainLabel(QStringLiteral("后台顺序处理，完成后自动上架"), look(theme::sans(12), lightNote), inner));
    column->addLayout(top);

    // A year of imports runs to thousands of tasks: rows are made only near the view, and past a
    // few rows they scroll within the bar, which stays in place above the rack.
    m_rows = new LazyRows([this](int index) { return buildRow(m_tasks.at(index)); });
    m_rows->setObjectName(QStringLiteral("importTaskRows"));
    m_rows->setSpacing(0, 8);
    // The rows' region is a few rows tall: half its height ahead is enough to scroll into.
    m_rows->setMargin(rowsMaxHeight / 2);
    // The width is ignored here, for the reason given in rowHeight. Measuring by index lets the
    // list know its full height without building a widget for each task.
    m_rows->setMeasure([this](int index, int) { return rowHeight(index); });
    m_rowsArea = new TaskRowsArea(m_rows, inner);
    m_rowsArea->setObjectName(QStringLiteral("importTaskScroll"));
    column->addWidget(m_rowsArea);

    outer->addWidget(new SectionCard(inner, QMargins(18, 14, 18, 14), cardRadius, this));
}

QString ImportQueueBar::summaryText() const
{
    return m_summary->text();
}

void ImportQueueBar::setTasks(const QList<QJsonObject> &tasks)
{
    // A poll that brings the same list back ends here, which leaves the rows as they are. The row
    // count is compared too, so equal tasks are skipped only when the rows already stand for them.
    if (tasks == m_tasks && m_rows->count() == tasks.size())
        return;
    // Stored before setCount: the build and measure callbacks index m_tasks, so a count raised
    // ahead of the list would let them read past its end.
    m_tasks = tasks;
    m_dotColor = QColor::fromRgba(imports::anyRunning(tasks) ? runningColour : idleColour);
    // Dot is known in this source file alone, so the member is a plain QWidget. The cast holds
    // because the constructor stores nothing but a Dot there.
    static_cast<Dot *>(m_dot)->setColour(m_dotColor);
    m_summary->setText(imports::summary(tasks));
    m_rows->setCount(int(tasks.size()));
    // The region's vertical policy is Fixed, so its height is its size hint. The hint depends on
    // the rows just set, and the layout must be told to ask for it again.
    m_rowsArea->updateGeometry();
}

int ImportQueueBar::rowHeight(int index)
{
    const QJsonObject &task = m_tasks.at(index);
    // One bit per part that can change the height: 1 for an error line, 2 for retry, 4 for
    // dismiss. A failed task with a message gives 1 | 2 | 4 = 7, a done one without a message
    // gives 4, and a running one without a message gives 0. A new optional part in buildRow that
    // affects the height needs a bit of its own here, or rows would share a wrong cached height.
    const int kind = (json::str(task, QLatin1StringView("error_message")).isEmpty() ? 0 : 1) |
                     (imports::canRetry(task) ? 2 : 0) | (imports::canDismiss(task) ? 4 : 0);
    if (const auto known = m_heights.constFind(kind); known != m_heights.constEnd())
        return *known;
    // The texts are one elided line each, so a row's height does not follow its width.
    const std::unique_ptr<QWidget> probe(buildRow(task));
    // The probe is not shown, so its style and fonts have to be applied by hand before the size
    // hint means anything.
    probe->ensurePolished();
    const int height = probe->sizeHint().height();
    m_heights.insert(kind, height);
    return height;
}

// The row comes back without a parent and belongs to the caller; rowHeight, for one, deletes its
// probe as soon as it is measured. Which optional parts appear must agree with the kind computed
// in rowHeight.
QWidget *ImportQueueBar::buildRow(const QJsonObject &task)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("importTaskRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(
        new IconView(QStringLiteral("inventory_2"), 22, theme::mutedText, IconStyle::Outlined, row), 0,
        Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(json::str(task, QLatin1StringView("title")),
                                  look(theme::sans(14, QFont::Bold), theme::text.value), row);
    title->setObjectName(QStringLiteral("importTaskTitle"));
    texts->addWidget(title);
    auto *subtitle = new ElidedLabel(json::str(task, QLatin1StringView("subtitle")),
                                     look(theme::sans(12), theme::mutedText.value), row);
    subtitle->setObjectName(QStringLiteral("importTaskSubtitle"));
    texts->addWidget(subtitle);
    const QString error = json::str(task, QLatin1StringView("error_message"));
    if (!error.isEmpty()) {
        auto *message = new ElidedLabel(error, look(theme::sans(12), theme::failure.value), row);
        message->setObjectName(QStringLiteral("importTaskError"));
        texts->addWidget(message);
    }
    line->addLayout(texts, 1);

    const imports::TaskState state = imports::taskState(task);
    // The state keeps its own width at the row's end; the server's text is cut to a short line,
    // so that a long one is never shaped whole at each layout.
    auto *stateText = plainLabel(QString(), look(theme::sans(13, QFont::DemiBold), stateColour(state)), row);
    // The label exists before its text because the cut is measured in the label's own font.
    stateText->setText(
        elideRight(json::str(task, QLatin1StringView("state_text")), stateText->font(), kStateWidth));
    stateText->setObjectName(QStringLiteral("importTaskState"));
    line->addWidget(stateText, 0, Qt::AlignVCenter);

    if (imports::canRetry(task)) {
        ButtonLook text;
        text.kind = ButtonKind::Text;
        text.height = 32;
        text.horizontalPadding = 10;
        QPushButton *retry = makeButton(text, QStringLiteral("重试"), row);
        retry->setObjectName(QStringLiteral("importTaskRetry"));
        // The task is captured by value, so a click hands over the task this row was drawn from
        // even if setTasks has replaced the list since.
        connect(retry, &QPushButton::clicked, this, [this, task] {
            if (m_onRetry)
                m_onRetry(task);
        });
        line->addWidget(retry, 0, Qt::AlignVCenter);
    }
    if (imports::canDismiss(task)) {
        QToolButton *dismiss = makeIconButton(QStringLiteral("close"), QStringLiteral("从队列移除"), row, 18);
        dismiss->setObjectName(QStringLiteral("importTaskDismiss"));
        connect(dismiss, &QToolButton::clicked, this, [this, task] {
            if (m_onDismiss)
                m_onDismiss(task);
        });
        line->addWidget(dismiss, 0, Qt::AlignVCenter);
    }
    return row;
}
