/*
 * Provides a search line with a floating panel of earlier searches under it. Gaining focus, typing
 * and a freshly loaded history all end in sync, which alone decides whether the panel shows and
 * then builds, fills and places it in that order. While the panel is up, a filter on the whole
 * application watches for presses elsewhere, and hidePanel takes it off again. Picking an entry or
 * pressing return closes the panel, gives up focus and calls the search callback.
 */
#include "pages/poetry/poetry_search_field.h"

#include "pages/poetry/poetry_navigation_logic.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "base/errors.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/common.h"
#include "widgets/lazy_rows.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kPanelGap = 6;
// This limit covers the whole panel, header and margins included; a longer list scrolls inside it.
constexpr int kPanelMaxHeight = 300;
constexpr int kPanelRadius = 12;

// The floating panel: white, rounded, bordered.
class HistoryPanel : public QWidget
{
public:
    explicit HistoryPanel(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("poetrySearchHistoryPanel"));
        markAsSurface(this);
        attachBoxShadow(this, BoxShadow{QColor::fromRgba(0x1A1C2840), QPointF(0, 8), 24, kPanelRadius});
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(poetry_colors::hairline), 1));
        p.setBrush(QColor(poetry_colors::white));
        // A 1 pixel pen is centred on its path, so moving the path in by half a pixel keeps the
        // border whole inside the widget and sharp along the straight edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
    }
};

// One entry of the panel: the history glyph and the text, tappable as a whole.
class HistoryRow : public QAbstractButton
{
public:
    HistoryRow(const QString &entry, QWidget *parent = nullptr) : QAbstractButton(parent), m_entry(entry)
    {
        setObjectName(QStringLiteral("poetrySearchHistoryRow"));
        setAccessibleName(entry);
        setCursor(Qt::PointingHandCursor);
        // A click on a row must leave focus in the field, since sync hides the panel when the
        // field has none.
        setFocusPolicy(Qt::NoFocus);
        // Makes the row repaint as the mouse enters and leaves, which the painting below relies
        // on.
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(8);
        row->addWidget(new IconView(QStringLiteral("history"), 16, poetry_colors::hint));
        row->addWidget(new OneLineText(entry, poetrySans(13.5, poetry_colors::title)), 1);
    }

    QString entry() const { return m_entry; }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At rest nothing is painted and the panel's white shows through.
        if (!underMouse() && !isDown())
            return;
        QPainter p(this);
        // A factor of 100 leaves the colour as it is for a pressed row; 103 makes it slightly
        // lighter under the mouse.
        p.fillRect(rect(), QColor(poetry_colors::blue.background).lighter(isDown() ? 100 : 103));
    }

private:
    QString m_entry;
};

} // namespace

PoetrySearchField::PoetrySearchField(Search onSearch, QWidget *parent)
    : QLineEdit(parent), m_onSearch(std::move(onSearch))
{
    setObjectName(QStringLiteral("poetrySearchField"));
    setPlaceholderText(QStringLiteral("搜索诗词、诗人或名句"));
    setFont(theme::sans(14));
    addAction(materialIcon(QStringLiteral("search"), poetry_colors::muted), QLineEdit::LeadingPosition);
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, poetry_colors::hint);
    palette.setColor(QPalette::Text, poetry_colors::title);
    setPalette(palette);
    setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px;"
                       " padding: 10px 10px 10px 4px; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(poetry_colors::white.css(), poetry_colors::hairline.css(), poetry_colors::focus.css()));

    connect(this, &QLineEdit::textChanged, this, [this] {
        // A text set by code while the field is not focused must not open the panel.
        if (hasFocus())
            sync();
    });
    connect(this, &QLineEdit::returnPressed, this, &PoetrySearchField::submit);
}

PoetrySearchField::~PoetrySearchField()
{
    qApp->removeEventFilter(this);
    // The panel lives in the window, not in the field.
    delete m_panel;
}

QStringList PoetrySearchField::visibleHistory() const
{
    return visibleSearchHistory(m_history, text());
}

bool PoetrySearchField::isPanelShown() const
{
    return m_panel && m_panel->isVisible();
}

void PoetrySearchField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The request is only started here. The sync that follows shows the history already held, and
    // loadHistory syncs again when the new one arrives.
    runDetached(loadHistory(), "poetry search history");
    sync();
}

QCoro::Task<> PoetrySearchField::loadHistory()
{
    QPointer self(this);
    // Both a newer load and clearHistory raise this number, and either one makes the answer
    // awaited here outdated.
    const int generation = ++m_historyGeneration;
    QJsonArray entries;
    try {
        entries = co_await PoetryApi::poetrySearchHistory();
    } catch (const AppError &) {
        co_return; // the panel keeps what it had
    }
    // The field is checked first, because the comparison after it reads a member.
    if (!self || generation != m_historyGeneration)
        co_return;
    QStringList history;
    for (const QJsonValue &entry : entries)
        history << poetry_text::of(entry);
    m_history = history;
    sync();
}

void PoetrySearchField::clearHistory()
{
    hidePanel();
    m_history.clear();
    // Without this step a load still under way could bring the cleared entries back: if it started
    // as 3, the counter is now 4 and its answer is dropped.
    ++m_historyGeneration;
    runDetached(sendClear(), "poetry search history clear");
}

QCoro::Task<> PoetrySearchField::sendClear()
{
    try {
        co_await PoetryApi::clearPoetrySearchHistory();
    } catch (const AppError &) {
        // The list stays empty: the user asked for it to go.
    }
}

void PoetrySearchField::pick(const QString &entry)
{
    // Changing the text of a focused field runs sync, which can show the panel again, so hiding it
    // has to come after this.
    setText(entry);
    hidePanel();
    clearFocus();
    // The callback is copied because it may lead to this field being destroyed; the copy keeps the
    // function alive until the call returns.
    const Search onSearch = m_onSearch;
    if (onSearch)
        onSearch(entry);
}

void PoetrySearchField::submit()
{
    hidePanel();
    clearFocus();
    const Search onSearch = m_onSearch;
    // The text is passed on as typed, even when it is empty.
    if (onSearch)
        onSearch(text());
}

void PoetrySearchField::sync()
{
    const QStringList entries = visibleHistory();
    // The panel needs both focus and at least one entry left after matching against the typed
    // text.
    if (!hasFocus() || entries.isEmpty()) {
        hidePanel();
        return;
    }
    ensurePanel();
    // Filling comes before placing, because the panel's height is worked out from its rows.
    fillPanel(entries);
    placePanel();
    m_panel->show();
    m_panel->raise();
    // The filter sits on the application so that presses on any widget are seen. Installing it
    // again on each sync does not add a second one, as Qt just moves a filter that is already
    // there.
    qApp->installEventFilter(this);
}

void PoetrySearchField::ensurePanel()
{
    // The panel is a child of the window, so when the field has moved to another window the old
    // panel is deleted and the filter changes over before a new panel is made.
    if (m_window != window()) {
        if (m_window)
            m_window->removeEventFilter(this);
        delete m_panel;
        m_window = window();
        m_window->installEventFilter(this);
    }
    if (m_panel)
        return;

    // As a child of the window rather than the field, the panel can reach below the field and lie
    // over its neighbours.
    auto *panel = new HistoryPanel(m_window);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 0, 8, 0);
    auto *title = new QLabel(QStringLiteral("历史搜索"));
    title->setTextFormat(Qt::PlainText);
    poetrySans(12.5, poetry_colors::muted, QFont::DemiBold).applyTo(title);
    header->addWidget(title);
    header->addStretch(1);
    ButtonLook look;
    look.kind = ButtonKind::Text;
    look.accent = poetry_colors::link;
    look.height = 28;
    look.fontSize = 12.5;
    auto *clear = makeButton(look, QStringLiteral("清空"));
    clear->setObjectName(QStringLiteral("poetrySearchHistoryClear"));
    // Like the rows, this button must not take focus away from the field.
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QPushButton::clicked, this, &PoetrySearchField::clearHistory);
    header->addWidget(clear);
    column->addLayout(header);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->verticalScrollBar()->setStyleSheet(slimScrollBarStyleSheet());
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Rows only for the entries in sight: a history may be thousands long.
    m_rows = new LazyRows([this](int index) {
        auto *row = new HistoryRow(m_entries.at(index));
        // The handler keeps the text and not the index, since m_entries is replaced at each fill
        // and the index could then point to a different entry.
        connect(row, &QAbstractButton::clicked, this, [this, entry = m_entries.at(index)] { pick(entry); });
        return row;
    });
    rows->addWidget(m_rows);
    rows->addStretch(1);
    m_scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget() turned it on; the panel is the background
    column->addWidget(m_scroll);
    m_panel = panel;
}

void PoetrySearchField::fillPanel(const QStringList &entries)
{
    // The entries are replaced before the count is set, because the row builder reads them by
    // index.
    m_entries = entries;
    m_rows->setCount(int(m_entries.size()));
}

void PoetrySearchField::placePanel()
{
    if (!m_panel || !m_window)
        return;
    // The panel's top left corner in window coordinates: the field's left edge, 6 pixels below its
    // bottom.
    const QPoint corner = mapTo(m_window, QPoint(0, height() + kPanelGap));
    // Asked of the rows at once: the list's own hint lags behind a refill until its next layout
    // pass.
    const int listHeight = m_rows->heightForWidth(width());
    // The cast relies on ensurePanel giving the panel a QVBoxLayout with the header as its first
    // item.
    auto *column = static_cast<QVBoxLayout *>(m_panel->layout());
    const QMargins margins = column->contentsMargins();
    const int header = column->itemAt(0)->sizeHint().height() + column->spacing();
    const int wanted = margins.top() + header + listHeight + margins.bottom();
    // For a header 28 high and rows of 90, the sum is 8 + 28 + 2 + 90 + 8 = 136. Rows of 400 would
    // make 446, which is cut to 300.
    m_panel->setGeometry(corner.x(), corner.y(), width(), std::min(kPanelMaxHeight, wanted));
}

void PoetrySearchField::hidePanel()
{
    // This runs even when no panel exists; removing a filter that is not installed does nothing.
    qApp->removeEventFilter(this);
    if (m_panel)
        m_panel->hide();
}

bool PoetrySearchField::eventFilter(QObject *watched, QEvent *event)
{
    // No layout manages the panel, so it has to be placed again whenever the window is resized or
    // asks for a new layout.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        if (isPanelShown())
            placePanel();
    } else if (event->type() == QEvent::MouseButtonPress && isPanelShown()) {
        // A press anywhere but on the field or the panel closes the panel.
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        // The press may have gone to any widget, so its global position is mapped into the field
        // and the panel in turn.
        const bool onField = rect().contains(mapFromGlobal(global));
        const bool onPanel = m_panel->rect().contains(m_panel->mapFromGlobal(global));
        if (!onField && !onPanel)
            hidePanel();
    }
    // The event is passed on, so a press that closes the panel still reaches the widget under it.
    return QLineEdit::eventFilter(watched, event);
}
