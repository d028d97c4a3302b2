/*
 * Shows the network logger's records as a searchable list and, once one is chosen, as a detail
 * with three tabs. Row clicks, typing and logger notifications all end in refresh(), which alone
 * decides which page of m_body is visible. The list side goes through filtered() into
 * RecordListModel and is painted by RecordRowDelegate. The detail side goes through
 * rebuildDetail(), which replaces its pages only after select() has run or the record's state has
 * changed. The copy actions meet in copyToClipboard(), with URL, cURL and fetch texts built from
 * the record at the moment of the click.
 */
#include "pages/debug_network_page.h"

#include "pages/debug_network_logic.h"
#include "services/api.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/text_beginning.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace debugnet {

namespace {

// The panel's dark palette.
constexpr theme::Argb panelBackground{0xFF1E1E2E};
constexpr theme::Argb panelBorder{0xFF3A3A4E};
constexpr theme::Argb toolbarBackground{0xFF181825};
constexpr theme::Argb textBright{0xFFCDD6F4};
constexpr theme::Argb textDim{0xFF6C6C8A};
constexpr theme::Argb rowLine{0xFF2A2A3C};
constexpr theme::Argb rowHover{0xFF262638};
constexpr theme::Argb fieldBackground{0xFF11111B};
constexpr theme::Argb green{0xFF4EC9B0};
constexpr theme::Argb blue{0xFF569CD6};
constexpr theme::Argb yellow{0xFFDCDCAA};
constexpr theme::Argb softRed{0xFFD16969};
constexpr theme::Argb red{0xFFF14C4C};
constexpr theme::Argb orange{0xFFE5A03A};
constexpr theme::Argb headingColor{0xFF9CDCFE};

// Shared by the toolbar's fixed height and the band paintEvent() fills behind it, so both change
// together.
constexpr int toolbarHeight = 36;
constexpr int rowHeight = 28;

QColor methodColor(const QString &method)
{
    if (method == QLatin1String("GET"))
        return green;
    if (method == QLatin1String("POST"))
        return blue;
    if (method == QLatin1String("PUT"))
        return yellow;
    if (method == QLatin1String("DELETE"))
        return softRed;
    return textDim;
}

QColor toneColor(StatusTone tone)
{
    switch (tone) {
    case StatusTone::Failed:
        return red;
    case StatusTone::Success:
        return green;
    case StatusTone::ClientOrServerError:
        return orange;
    case StatusTone::Neutral:
        break;
    }
    return textDim;
}

QFont mono(qreal pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Pixel sizes are whole numbers in QFont, so 11.5 becomes 12 and 11 stays 11.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

// Qt shows a tooltip as rich text when it looks like markup, so angle brackets are turned into
// entities first.
QString escapedTip(const QString &text)
{
    return text.toHtmlEscaped();
}

QToolButton *iconButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(materialIcon(icon, textBright, IconStyle::Rounded));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(escapedTip(tip));
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(26, 26);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"
                       "QToolButton:hover { background: %1; }")
            .arg(panelBorder.css()));
    return button;
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The default format guesses, and a logged header or error that looks like markup would be
    // rendered instead of shown as it was.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

std::optional<qint64> durationMs(const NetworkRecord &record)
{
    if (const auto d = record.duration())
        return d->count();
    return std::nullopt;
}

} // namespace

// The listed records, newest first.
class RecordListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        // The path is what the model offers through the standard interface; RecordRowDelegate does
        // not use it and takes the whole record from at().
        if (role == Qt::DisplayRole)
            return m_rows.at(index.row())->path();
        return {};
    }

    void setRows(const QList<NetworkRecordPtr> &rows)
    {
        // The rows are swapped as a model reset, which makes existing indexes invalid and can move
        // the view; refresh() saves and restores the scroll value around this call.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // An out-of-range row gives null, including the -1 of an invalid index, so callers can pass an
    // index's row unchecked and test the pointer.
    NetworkRecordPtr at(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr; }
    const QList<NetworkRecordPtr> &rows() const { return m_rows; }

private:
    QList<NetworkRecordPtr> m_rows;
};

// One 28-pixel row: method, status, path, duration and start time.
class RecordRowDelegate : public QStyledItemDelegate
{
public:
    RecordRowDelegate(RecordListModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model)
    {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The height is the same for each row, which is what lets the list use uniform item sizes
        // and avoid measuring rows one by one.
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const NetworkRecordPtr record = m_model->at(index.row());
        if (!record)
            return;
        p->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, rowHover.color());
        // Drawn after the hover fill, which would otherwise cover it.
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), rowLine.color());

        int x = r.left() + 12;
        // Hands out the next rectangle from the left and moves x past it, so cells must be
        // requested in visual order and exactly once per column.
        const auto cell = [&](int width) {
            const QRect c(x, r.top(), width, r.height());
            x += width;
            return c;
        };

        p->setFont(mono(11.5, QFont::Bold));
        p->setPen(methodColor(record->method()));
        p->drawText(cell(40), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(p->font()).elidedText(record->method(), Qt::ElideRight, 40));

        const bool failed = record->isFailed();
        p->setFont(mono(11.5));
        p->setPen(toneColor(statusTone(failed, record->statusCode())));
        p->drawText(cell(42), Qt::AlignVCenter | Qt::AlignLeft, statusText(failed, record->statusCode()));

        const int timeWidth = 60;
        const auto duration = durationMs(*record);
        // Without a duration its column collapses and the path gets the space.
        const int durationWidth = duration ? 56 : 0;
        // What is left after the fixed columns and a 12-pixel margin. In a row 400 wide starting
        // at 0, x is 94 here, so the path gets 399 - 12 - 60 - 56 - 94 = 177 pixels, or 233
        // without a duration. A very narrow row gives 0 instead of a negative width.
        const int pathWidth = qMax(0, r.right() - 12 - timeWidth - durationWidth - x);
        p->setPen(textBright.color());
        p->drawText(cell(pathWidth), Qt::AlignVCenter | Qt::AlignLeft,
                    elideRight(record->path(), p->font(), pathWidth));

        p->setFont(mono(11));
        if (duration) {
            p->setPen(isSlow(*duration) ? orange.color() : textDim.color());
            p->drawText(cell(durationWidth), Qt::AlignVCenter | Qt::AlignRight, durationText(*duration));
        }
        p->setPen(textDim.withOpacity(0.8));
        p->drawText(cell(timeWidth), Qt::AlignVCenter | Qt::AlignRight, listTime(record->startedAt()));
        p->restore();
    }

private:
    RecordListModel *m_model;
};

} // namespace debugnet

using namespace debugnet;

// m_onClose may be empty; the close button checks it before the call. m_logger refers to the
// shared logger, so clearing it here clears it for its other users too.
DebugNetworkPanel::DebugNetworkPanel(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_logger(NetworkLogger::instance())
{
    setObjectName(QStringLiteral("debugNetworkPanel"));
    // Child widgets inherit these colours unless they set their own. The headers content and the
    // error label are built without a parent and are given this palette explicitly.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelBackground.color());
    palette.setColor(QPalette::Base, panelBackground.color());
    palette.setColor(QPalette::WindowText, textBright.color());
    palette.setColor(QPalette::Text, textBright.color());
    palette.setColor(QPalette::ButtonText, textBright.color());
    palette.setColor(QPalette::PlaceholderText, textDim.color());
    setPalette(palette);

    // Dark scroll bars to match.
    setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
            "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
            "QScrollBar::handle:horizontal { background: %1; border-radius: 2px; min-width: 24px; }")
            .arg(panelBorder.css()));
    auto *column = new QVBoxLayout(this);
    // Room for the two-pixel border along the top.
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setFixedHeight(toolbarHeight);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 0, 8, 0);
    bar->setSpacing(8);
    bar->addWidget(new IconView(QStringLiteral("lan"), 14, textDim, IconStyle::Rounded, toolbar));
    bar->addWidget(plainLabel(QStringLiteral("Network"), theme::sans(12, QFont::Bold), textBright, toolbar));
    m_count = plainLabel(QStringLiteral("0"), mono(11), textDim, toolbar);
    m_count->setObjectName(QStringLiteral("recordCount"));
    bar->addWidget(m_count);

    m_back = iconButton(QStringLiteral("arrow_back"), QStringLiteral("返回列表"), toolbar);
    m_back->setObjectName(QStringLiteral("backToList"));
    connect(m_back, &QToolButton::clicked, this, [this] { select(nullptr); });
    bar->addWidget(m_back);

    m_search = new QLineEdit(toolbar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("搜索..."));
    m_search->setFixedHeight(24);
    m_search->setFont(theme::sans(11.5));
    m_search->addAction(materialIcon(QStringLiteral("search"), textDim, IconStyle::Rounded),
                        QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                           " border-radius: 6px; padding: 0 6px; }")
                                .arg(fieldBackground.css(), textBright.css(), panelBorder.css()));
    // refresh() compares the field with m_query, so the query must be stored first; otherwise the
    // old text would be written back over what was typed.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        refresh();
    });
    bar->addWidget(m_search, 1);
    // Takes over the stretch of the search field while that is hidden, which keeps the clear and
    // close buttons at the right edge.
    m_searchSpacer = new QWidget(toolbar);
    m_searchSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(m_searchSpacer, 1);

    auto *clear = iconButton(QStringLiteral("delete_outline"), QStringLiteral("清空"), toolbar);
    clear->setObjectName(QStringLiteral("clearLog"));
    connect(clear, &QToolButton::clicked, this, [this] {
        // The selection is dropped before the log is emptied, so a refresh() triggered by the
        // logger during clear() already shows the list and not the detail of a removed record.
        m_selected = nullptr;
        m_logger.clear();
        refresh();
    });
    bar->addWidget(clear);
    auto *close = iconButton(QStringLiteral("close"), QStringLiteral("关闭"), toolbar);
    close->setObjectName(QStringLiteral("closePanel"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    bar->addWidget(close);
    column->addWidget(toolbar);

    m_body = new QStackedWidget(this);
    m_model = new RecordListModel(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("recordList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RecordRowDelegate(m_model, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(
        QStringLiteral("QListView { background: %1; border: none; }").arg(panelBackground.css()));
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { select(m_model->at(index.row())); });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_list->indexAt(pos);
        // A press below the last row gives an invalid index, at() returns null, and no menu opens.
        // The position is in viewport coordinates, hence the mapping through the viewport.
        if (const NetworkRecordPtr record = m_model->at(index.row()))
            showContextMenu(record, m_list->viewport()->mapToGlobal(pos));
    });
    m_body->addWidget(m_list);

    m_empty = plainLabel(QStringLiteral("暂无请求记录"), theme::sans(12), textDim, m_body);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_empty);

    m_detail = new QWidget(m_body);
    m_detail->setObjectName(QStringLiteral("recordDetail"));
    auto *detailColumn = new QVBoxLayout(m_detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    m_tabs = new QTabBar(m_detail);
    m_tabs->setObjectName(QStringLiteral("detailTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    // The tab order must match the order in which rebuildDetail() adds its pages, since the
    // connection below passes the index straight across.
    m_tabs->addTab(QStringLiteral("Headers"));
    m_tabs->addTab(QStringLiteral("Request"));
    m_tabs->addTab(QStringLiteral("Response"));
    m_tabs->setFont(theme::sans(11.5, QFont::DemiBold));
    m_tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 6px 14px;"
                       " border: none; border-bottom: 2px solid transparent; }"
                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }")
            .arg(textDim.css(), textBright.css(), blue.color().name()));
    detailColumn->addWidget(m_tabs, 0, Qt::AlignLeft);
    m_tabPages = new QStackedWidget(m_detail);
    detailColumn->addWidget(m_tabPages, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_tabPages, &QStackedWidget::setCurrentIndex);
    m_body->addWidget(m_detail);
    column->addWidget(m_body, 1);

    // Connected last, when each widget that refresh() touches exists. The first refresh() then
    // fills in records logged before the panel was opened.
    connect(&m_logger, &NetworkLogger::changed, this, &DebugNetworkPanel::onUpdate);
    refresh();
}

DebugNetworkPanel::~DebugNetworkPanel() = default;

// The bands repeat the layout: two pixels for the column's top margin, then toolbarHeight for the
// toolbar, which sets no background of its own. A change to the margin must be made in both
// places.
void DebugNetworkPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), panelBackground.color());
    p.fillRect(QRect(0, 0, width(), 2), panelBorder.color());
    p.fillRect(QRect(0, 2, width(), toolbarHeight), toolbarBackground.color());
}

QList<NetworkRecordPtr> DebugNetworkPanel::filtered() const
{
    QList<NetworkRecordPtr> out;
    for (const NetworkRecordPtr &record : m_logger.records()) {
        if (matchesQuery(record->method(), record->path(), record->statusCode(), m_query))
            out << record;
    }
    return out;
}

void DebugNetworkPanel::select(const NetworkRecordPtr &record)
{
    m_selected = record;
    // The snapshot holds only state and no identity. Two pending records both give -1|-1| and so,
    // without this, choosing the second could leave the first one's pages up.
    m_detailSnapshot.clear();
    if (record)
        m_tabs->setCurrentIndex(0);
    refresh();
}

void DebugNetworkPanel::onUpdate()
{
    // Notifications arrive synchronously; the panel redraws only while it is on screen.
    refresh();
}

void DebugNetworkPanel::refresh()
{
    // Filtered even while the detail is open, because the counter in the toolbar stays visible
    // there.
    const QList<NetworkRecordPtr> rows = filtered();
    m_count->setText(QString::number(rows.size()));
    m_back->setVisible(m_selected != nullptr);
    m_search->setVisible(m_selected == nullptr);
    m_searchSpacer->setVisible(m_selected != nullptr);
    // Guarded because setText() with a different text emits textChanged, whose handler calls
    // refresh() again.
    if (m_search->text() != m_query)
        m_search->setText(m_query);

    // The list keeps its old rows while it is hidden; it catches up in the refresh() that
    // select(nullptr) makes.
    if (m_selected) {
        rebuildDetail();
        m_body->setCurrentWidget(m_detail);
        return;
    }
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    m_model->setRows(rows);
    if (m_list->verticalScrollBar())
        m_list->verticalScrollBar()->setValue(scroll);
    // No rows can mean an empty log or a query without a match; both show the same text. The cast
    // gives the two branches a common type.
    m_body->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

// Needs a non-null m_selected, which refresh() checks. Keeping the pages when nothing changed
// preserves their scroll position and text selection while other requests are being logged.
void DebugNetworkPanel::rebuildDetail()
{
    const NetworkRecord &record = *m_selected;
    // Only a change of the exchange's state shows anything new in the detail.
    const QString snapshot = QStringLiteral("%1|%2|%3")
                                 .arg(record.statusCode().value_or(-1))
                                 .arg(record.duration() ? record.duration()->count() : -1)
                                 .arg(record.error().value_or(QString()));
    // A pending record reads -1|-1| and a 200 after 85 ms reads 200|85|. An emptied snapshot never
    // matches, as the real ones contain the two bars; that is how select() forces a rebuild.
    if (snapshot == m_detailSnapshot && m_tabPages->count() == 3)
        return;
    m_detailSnapshot = snapshot;
    // Removing pages changes the current page of m_tabPages but not the tab of m_tabs, so the
    // chosen tab is read here and restored at the end.
    const int tab = m_tabs->currentIndex();
    while (m_tabPages->count() > 0) {
        QWidget *page = m_tabPages->widget(0);
        m_tabPages->removeWidget(page);
        // removeWidget() does not delete the page. deleteLater() waits for the event loop, so a
        // page whose signal is still being handled is not destroyed under it.
        page->deleteLater();
    }
    // addWidget() makes the stack the owner of each page. Only the response page is given the
    // error, so the request body stays readable after a failure.
    m_tabPages->addWidget(buildHeadersTab(record));
    m_tabPages->addWidget(buildBodyTab(record.requestBody(), std::nullopt));
    m_tabPages->addWidget(buildBodyTab(record.responseBody(), record.error()));
    m_tabPages->setCurrentIndex(qMax(0, tab));
}

QWidget *DebugNetworkPanel::buildHeadersTab(const NetworkRecord &record)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("headersTab"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(panelBackground.css()));
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(palette());
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(12, 8, 12, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, 120);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // The row counter is shared with addHeading and the chips, so the parts appear in the order of
    // the calls.
    const auto addRow = [&](const QString &key, const QString &value, const QColor &valueColor = textBright) {
        auto *keyLabel = plainLabel(key, mono(11.5), textDim, content);
        keyLabel->setFixedWidth(120);
        auto *valueLabel = plainLabel(value, mono(11.5), valueColor, content);
        valueLabel->setWordWrap(true);
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        grid->addWidget(keyLabel, row, 0, Qt::AlignTop);
        grid->addWidget(valueLabel, row, 1, Qt::AlignTop);
        ++row;
    };
    const auto addHeading = [&](const QString &text) {
        auto *heading = plainLabel(text, theme::sans(11.5, QFont::Bold), headingColor, content);
        heading->setContentsMargins(0, 10, 0, 2);
        grid->addWidget(heading, row++, 0, 1, 2);
    };

    addRow(QStringLiteral("URL"), fullUrl(record));
    addRow(QStringLiteral("Method"), record.method(), methodColor(record.method()));
    // An error comes first, even when a status is known, then the status, then pending. That is
    // why statusTone() gets false: the error case has already been taken.
    if (record.error())
        addRow(QStringLiteral("Status"), *record.error(), red);
    else if (record.statusCode())
        addRow(QStringLiteral("Status"), QString::number(*record.statusCode()),
               toneColor(statusTone(false, record.statusCode())));
    else
        addRow(QStringLiteral("Status"), QStringLiteral("pending"), textDim);
    const auto duration = durationMs(record);
    addRow(QStringLiteral("Duration"), duration ? durationText(*duration) : QStringLiteral("-"));
    addRow(QStringLiteral("Time"), detailTime(record.startedAt()));

    addHeading(QStringLiteral("Request Headers"));
    for (const auto &[name, value] : record.requestHeaders())
        addRow(name, value);

    addHeading(QStringLiteral("Copy"));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The text is passed as a function so that it is built at the click. It and the label are
    // captured by value because the parameters are gone by then.
    const auto chip = [&](const QString &label, std::function<QString()> text) {
        auto *button = new QPushButton(label, content);
        button->setObjectName(QStringLiteral("copy-") + label);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(mono(11));
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                             " border-radius: 10px; padding: 3px 10px; }"
                                             "QPushButton:hover { background: %3; }")
                                  .arg(fieldBackground.css(), textBright.css(), panelBorder.css()));
        connect(button, &QPushButton::clicked, this, [this, label, text] { copyToClipboard(text(), label); });
        chips->addWidget(button);
    };
    // The buttons hold their own copy of the pointer: m_selected may be null or another record by
    // the time one runs.
    const NetworkRecordPtr held = m_selected;
    chip(QStringLiteral("URL"), [held] { return fullUrl(*held); });
    chip(QStringLiteral("cURL"), [held] { return toCurl(*held); });
    chip(QStringLiteral("fetch"), [held] { return toFetch(*held); });
    chips->addStretch(1);
    grid->addLayout(chips, row++, 0, 1, 2);
    // The counter is now one past the last used row; giving that row the stretch collects spare
    // height at the bottom and keeps the lines together.
    grid->setRowStretch(row, 1);
    scroll->setWidget(content);
    return scroll;
}

// Picks one of three pages: the error if there is one, even with a body present, then a
// placeholder for a missing or empty body, then the text. The page has no parent until the caller
// adds it to the stack.
QWidget *DebugNetworkPanel::buildBodyTab(const std::optional<QString> &body,
                                         const std::optional<QString> &error)
{
    if (error) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *label = plainLabel(*error, mono(11.5), red, nullptr);
        label->setObjectName(QStringLiteral("bodyError"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        label->setContentsMargins(12, 10, 12, 10);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setAutoFillBackground(true);
        label->setPalette(palette());
        scroll->setWidget(label);
        return scroll;
    }
    if (!body || body->isEmpty()) {
        auto *empty = plainLabel(QStringLiteral("(empty)"), mono(11.5), textDim, nullptr);
        empty->setObjectName(QStringLiteral("bodyEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    // Kept for the copy button too, so it copies the indented text as displayed, while Copy
    // Response in the context menu takes the body as logged.
    const QString shown = prettyBody(*body);
    auto *holder = new QWidget;
    auto *layout = new QGridLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QPlainTextEdit(holder);
    text->setObjectName(QStringLiteral("bodyText"));
    text->setReadOnly(true);
    text->setPlainText(shown);
    text->setFont(mono(11.5));
    text->setFrameShape(QFrame::NoFrame);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; padding: 6px 8px; }")
                            .arg(panelBackground.css(), textBright.css()));
    layout->addWidget(text, 0, 0);
    auto *copy = iconButton(QStringLiteral("content_copy"), QStringLiteral("复制"), holder);
    copy->setObjectName(QStringLiteral("copyBody"));
    connect(copy, &QToolButton::clicked, this,
            [this, shown] { copyToClipboard(shown, QStringLiteral("内容")); });
    // Placed in the same cell as the editor; created after it, the button lies on top in the
    // corner and takes no width from the text.
    layout->addWidget(copy, 0, 0, Qt::AlignTop | Qt::AlignRight);
    return holder;
}

// The menu outlives this call, so it is made on the heap and deletes itself on closing. The
// actions capture the record pointer and not a row number, which may shift while the menu is open.
void DebugNetworkPanel::showContextMenu(const NetworkRecordPtr &record, const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("recordMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }"
                       "QMenu::item { color: %3; min-height: 32px; max-height: 32px;"
                       " padding: 0 16px; border-radius: 6px; }"
                       "QMenu::item:selected { background: %2; }")
            .arg(toolbarBackground.css(), panelBorder.css(), textBright.css()));
    // The value is stored as the action's data, an identifier that does not depend on the visible
    // label. The panel is the receiver, so a handler is not run once the panel is destroyed.
    const auto item = [&](const QString &value, const QString &label, std::function<void()> run) {
        QAction *action = menu->addAction(label);
        action->setData(value);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    item(QStringLiteral("copy_url"), QStringLiteral("Copy URL"),
         [this, record] { copyToClipboard(fullUrl(*record), QStringLiteral("URL")); });
    item(QStringLiteral("copy_curl"), QStringLiteral("Copy as cURL"),
         [this, record] { copyToClipboard(toCurl(*record), QStringLiteral("cURL")); });
    item(QStringLiteral("copy_fetch"), QStringLiteral("Copy as fetch"),
         [this, record] { copyToClipboard(toFetch(*record), QStringLiteral("fetch")); });
    // Whether the item is offered is decided when the menu opens; the body itself is read again at
    // the click.
    if (record->responseBody()) {
        item(QStringLiteral("copy_response"), QStringLiteral("Copy Response"), [this, record] {
            copyToClipboard(record->responseBody().value_or(QString()), QStringLiteral("Response"));
        });
    }
    // Not exec(): the menu runs in the window's own event loop.
    menu->popup(globalPos);
}

void DebugNetworkPanel::copyToClipboard(const QString &text, const QString &label)
{
    // The text is copied in any case; only the notice depends on the panel being visible.
    QGuiApplication::clipboard()->setText(text);
    if (isVisible())
        showSnackBar(this, label + QStringLiteral(" 已复制"), 1000);
}

// The server address is read at the time of the call and is not taken from the record. The two
// parts are joined as they are, with no slash added between.
QString DebugNetworkPanel::fullUrl(const NetworkRecord &record)
{
    return api().serverUrl() + record.path();
}

// Filled by position: method and url are both strings, so swapping them would still compile. An
// absent body stays absent, and curlCommand() and fetchCall() then leave it out.
static CopySource copySource(const NetworkRecord &record)
{
    return {record.method(), DebugNetworkPanel::fullUrl(record), record.requestHeaders(),
            record.requestBody()};
}

QString DebugNetworkPanel::toCurl(const NetworkRecord &record)
{
    return curlCommand(copySource(record));
}

QString DebugNetworkPanel::toFetch(const NetworkRecord &record)
{
    return fetchCall(copySource(record));
}
