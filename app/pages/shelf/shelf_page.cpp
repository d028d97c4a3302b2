/*
 * Builds the shelf page and runs its traffic with the server: a header, the import bar and a body
 * that switches between spinner, empty state and scrolling rack. A coroutine awaits StudyApi,
 * hands the answer with its ticket to m_list, and render() then shows what the list holds. Taps
 * and menu requests come back from the rack as entries and end in opening something, or in a
 * server call followed by a reload. The page can be destroyed while a coroutine waits, so a
 * QPointer taken before the wait is tested before members are touched again.
 */
#include "pages/shelf/shelf_page.h"

#include "pages/reader/ebook_book_picker.h"
#include "pages/shelf/import_queue_bar.h"
#include "pages/shelf/shelf_rack.h"
#include "services/api_study.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/scroll_watcher.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace {

constexpr QRgb noMoreColour = 0xFFB4B1BF;
// Used in buildHeader() and again in resizeEvent(), since setContentsMargins() replaces all four
// margins at once.
constexpr int headerTop = 28;
constexpr int menuMaxWidth = 640;
constexpr int dialogWidth = 400;

theme::TextStyle look(const QFont &font, QRgb colour)
{
    theme::TextStyle style;
    style.font = font;
    style.color = QColor::fromRgba(colour);
    return style;
}

// A row of the item menu: an icon and a label, the width of the sheet.
QPushButton *menuRow(const QString &icon, IconStyle iconStyle, const QString &label, QRgb colour,
                     QWidget *parent)
{
    auto *row = new QPushButton(buttonText(label), parent);
    row->setCursor(Qt::PointingHandCursor);
    // Keeps Enter from triggering the row should it stand in a QDialog, where push buttons are
    // auto-default unless told otherwise.
    row->setAutoDefault(false);
    row->setFixedHeight(56);
    row->setIcon(materialIcon(icon, QColor::fromRgba(colour), iconStyle));
    row->setIconSize(QSize(22, 22));
    row->setFont(theme::sans(15, QFont::Medium));
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 24px; border: none; "
                                      "background: transparent; color: %1; }"
                                      "QPushButton:hover { background: %2; }"
                                      "QPushButton:pressed { background: %3; }")
                           .arg(theme::Argb{colour}.css(), theme::text.css(0.05), theme::text.css(0.1)));
    return row;
}

} // namespace

// The order matters: m_body must exist before the views that take it as parent, and the scroll
// area before its watcher. The signals are connected before either load starts, so no answer can
// arrive unheard.
ShelfPage::ShelfPage(OpenReader openReader, OpenById openSeries, PageAction openResources, QWidget *parent)
    : QWidget(parent), m_openReader(std::move(openReader)), m_openSeries(std::move(openSeries)),
      m_openResources(std::move(openResources))
{
    setObjectName(QStringLiteral("ShelfPage"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_header = buildHeader();
    m_column->addWidget(m_header);
    m_queueSlot = new QVBoxLayout;
    m_queueSlot->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_queueSlot);
    // The callbacks handed to the bar and the rack hold this guarded pointer, so a call that comes
    // after the page is gone does nothing.
    QPointer self(this);
    // The queue is made only after this bar. The callbacks may still use it, because they read
    // m_queue when they are called, not when they are created.
    m_queueBar = new ImportQueueBar(
        [self](const QJsonObject &task) {
            if (self)
                runDetached(self->retryTask(task), "import retry");
        },
        [self](const QJsonObject &task) {
            if (self)
                runDetached(self->m_queue->dismiss(imports::taskId(task)), "import dismiss");
        },
        this);
    m_queueBar->hide();
    m_queueSlot->addWidget(m_queueBar);
    m_queue = new imports::ImportQueue(this);
    connect(m_queue, &imports::ImportQueue::tasksChanged, this, &ShelfPage::showTasks);
    connect(m_queue, &imports::ImportQueue::bookArrived, this,
            [this] { runDetached(load(), "shelf reload after import"); });

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("shelfBody"));
    m_loadingView = centredSpinner(m_body);
    m_loadingView->setObjectName(QStringLiteral("shelfLoading"));
    m_emptyView = buildEmptyState();

    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    m_rack = new ShelfRack(
        [self](const QJsonObject &entry) {
            if (self)
                runDetached(self->openItem(entry), "shelf open");
        },
        [self](const QJsonObject &entry) {
            if (self)
                runDetached(self->showMenu(entry), "shelf menu");
        },
        content);
    contentColumn->addWidget(m_rack);
    contentColumn->addWidget(buildMoreIndicator());
    m_scroll = new PageScroll(content, {}, m_body);
    m_scroll->setObjectName(QStringLiteral("shelfScroll"));
    // The lined paper shows through (QScrollArea fills its widget's background).
    m_scroll->widget()->setAutoFillBackground(false);

    m_body->addWidget(m_loadingView);
    m_body->addWidget(m_emptyView);
    m_body->addWidget(m_scroll);
    m_column->addWidget(m_body, 1);

    m_nearEnd = new NearEndWatcher(m_scroll, shelf::nearEndDistance, this);
    connect(m_nearEnd, &NearEndWatcher::nearEnd, this, &ShelfPage::onNearEnd);

    // The list counts as loading from the start, so this first call shows the spinner. The load
    // below replaces it when it ends, even in failure.
    render();
    runDetached(load(), "shelf load");
    runDetached(m_queue->load(), "import queue");
}

// The side margins stay 0 here and are set by resizeEvent(). The title takes the stretch, which
// pushes the library button to the right edge.
QWidget *ShelfPage::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("shelfHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, headerTop, 0, 0);
    row->setSpacing(12);
    auto *title = plainLabel(QStringLiteral("书架"), theme::serif(30), header);
    title->setObjectName(QStringLiteral("shelfTitle"));
    row->addWidget(title, 1);
    QPushButton *library =
        makeButton(ButtonKind::Tonal, QStringLiteral("资源库"), header, QStringLiteral("menu_book"));
    library->setObjectName(QStringLiteral("shelf-library-button"));
    connect(library, &QPushButton::clicked, this, &ShelfPage::openResources);
    row->addWidget(library);
    return header;
}

// Equal stretches above and below keep the column in the vertical middle.
QWidget *ShelfPage::buildEmptyState()
{
    auto *view = new QWidget(m_body);
    view->setObjectName(QStringLiteral("shelfEmpty"));
    auto *outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    auto *mark = plainLabel(QStringLiteral("📚"), look(theme::sans(48), theme::text.value), view);
    mark->setAlignment(Qt::AlignCenter);
    column->addWidget(mark);
    auto *heading = plainLabel(QStringLiteral("书架还是空的"), theme::serif(22), view);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *hint = plainLabel(QStringLiteral("去书库挑一本加入书架，或从右上角「资源库」选择资源"),
                            look(theme::sans(14), theme::captionText.value), view);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(10);
    QPushButton *go = makeButton(ButtonKind::Filled, QStringLiteral("去资源库看看"), view);
    go->setObjectName(QStringLiteral("shelfEmptyResources"));
    connect(go, &QPushButton::clicked, this, &ShelfPage::openResources);
    column->addWidget(go, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return view;
}

// Returned without a parent; the layout it is added to gives it one. The ring and the text are
// both created here once, and render() shows at most one of them.
QWidget *ShelfPage::buildMoreIndicator()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("shelfMore"));
    // For MoreIndicator::Gap both children are hidden, and this height still leaves a strip under
    // the last row.
    box->setMinimumHeight(24);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 12);
    m_moreRing = new Spinner(22, box);
    m_moreRing->setObjectName(QStringLiteral("shelfMoreRing"));
    column->addWidget(m_moreRing, 0, Qt::AlignHCenter);
    m_noMore = plainLabel(QStringLiteral("没有更多了"), look(theme::sans(13), noMoreColour), box);
    m_noMore->setObjectName(QStringLiteral("shelfNoMore"));
    m_noMore->setAlignment(Qt::AlignCenter);
    column->addWidget(m_noMore);
    return box;
}

// Paints the lined paper over the whole page. The children are drawn on top, so one that fills its
// own background hides it.
void ShelfPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    ShelfPaperPainter::paint(p, size());
}

// The margins are chosen by the window's width, not the page's; the two can differ whenever the
// page does not fill the window.
void ShelfPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The same side margins as the scrolling body beneath.
    const QMargins padding = PageScroll::paddingForWidth(window()->width());
    m_header->layout()->setContentsMargins(padding.left(), headerTop, padding.right(), 0);
    m_queueSlot->setContentsMargins(padding.left(), 0, padding.right(), 0);
}

// onNearEnd() ignores a hidden page, so a check that fell due meanwhile was lost. Showing the page
// makes up for it.
void ShelfPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    checkNearEnd();
}

// Derives the whole view from m_list, so it can be repeated after each change. isLoading() holds
// only until the first page is answered or fails: later reloads leave the rack in view without a
// spinner, and a failed first load ends in the empty state.
void ShelfPage::render()
{
    const QList<QJsonObject> &items = m_list.items();
    if (m_list.isLoading()) {
        m_body->setCurrentWidget(m_loadingView);
        return;
    }
    if (items.isEmpty()) {
        // The rack is about to be hidden, but it should not hold on to entries the list no longer
        // has.
        m_rack->setItems({});
        m_body->setCurrentWidget(m_emptyView);
        return;
    }
    m_rack->setItems(items);
    const shelf::MoreIndicator more = shelf::moreIndicator(m_list.hasMore(), items.size());
    m_moreRing->setVisible(more == shelf::MoreIndicator::Ring);
    m_noMore->setVisible(more == shelf::MoreIndicator::NoMore);
    m_body->setCurrentWidget(m_scroll);
    checkNearEnd();
}

// A delay of 0 puts the check behind the current call, so the caller has finished its changes
// first. With the page as context object, a timer still pending when the page is destroyed does
// not fire. Several pending checks do not ask twice, as beginMore() gives no second ticket while a
// page is on its way.
void ShelfPage::checkNearEnd()
{
    // A list that changed without changing the scroll range (one that still does not fill the
    // view, a reload of the same height) gets no word from the scroll bar: look once more.
    QTimer::singleShot(0, this, &ShelfPage::onNearEnd);
}

// Content 1500 high in a view of 800 can scroll by 700: at position 300 the distance is 400 and
// the answer is yes, at 299 it is 401 and the answer is no. Content shorter than the view has a
// maximum of 0 and so counts as near the end, which lets further pages come without any scrolling.
bool ShelfPage::isNearEnd() const
{
    // Measured against the height the rack asks for, not the scroll range, which lags behind
    // a page just added until the next layout pass.
    QWidget *content = m_scroll->widget();
    const QSize view = m_body->size();
    // The rack's height depends on its width, so the content is asked for its height at the view's
    // width. The size hint serves only content without that dependence.
    const int height =
        content->hasHeightForWidth() ? content->heightForWidth(view.width()) : content->sizeHint().height();
    const int maximum = std::max(0, height - view.height());
    return maximum - m_scroll->verticalScrollBar()->value() <= shelf::nearEndDistance;
}

// Reached from the watcher's signal and from the timer in checkNearEnd(). By the time the timer
// fires, the page may be hidden or show another view, where the scroll position means nothing.
void ShelfPage::onNearEnd()
{
    if (!isVisible() || m_body->currentWidget() != m_scroll || !isNearEnd())
        return;
    runDetached(loadMore(), "shelf further page");
}

// The ticket is taken before the request goes out, so tickets follow the order of asking. If two
// reloads overlap and ticket 2 is answered first, applyReload() drops the late answer to ticket 1.
// An answer that readPage() cannot read leaves page empty and counts as a failure, just like an
// AppError.
QCoro::Task<> ShelfPage::load()
{
    QPointer self(this);
    const int ticket = m_list.beginReload();
    std::optional<shelf::Page> page;
    try {
        const QJsonObject answer = co_await StudyApi::listShelfPage(0);
        page = shelf::readPage(answer);
    } catch (const AppError &) {
        // A failed load is silent: the shelf keeps what it shows.
    }
    if (!self)
        co_return;
    if (page)
        m_list.applyReload(ticket, *page);
    else
        m_list.reloadFailed(ticket);
    render();
}

// beginMore() decides whether there is anything to ask for, so callers need no check of their own.
// The render() after an added page looks at the distance to the end again, so short pages follow
// one another until enough lies below the view.
QCoro::Task<> ShelfPage::loadMore()
{
    const std::optional<shelf::ShelfList::MoreTicket> ticket = m_list.beginMore();
    if (!ticket)
        co_return;
    QPointer self(this);
    render();
    std::optional<shelf::Page> page;
    try {
        const QJsonObject answer = co_await StudyApi::listShelfPage(ticket->offset);
        page = shelf::readPage(answer);
    } catch (const AppError &) {
        // The next scroll near the end asks for the same page again.
    }
    if (!self)
        co_return;
    if (page)
        m_list.applyMore(*ticket, *page);
    // Needed whether the page was used, dropped or failed: otherwise it would still count as on
    // its way, and beginMore() would refuse for the rest of this generation.
    m_list.moreEnded(*ticket);
    render();
}

// The entry is taken by value, as in the other coroutines here: the frame keeps its own copy,
// while a reference could dangle once the slot it came from is replaced. Only the picker case
// suspends; the reader and the series open at once.
QCoro::Task<> ShelfPage::openItem(QJsonObject entry)
{
    const shelf::OpenAction action = shelf::openAction(entry);
    switch (action.kind) {
    case shelf::OpenAction::Kind::Nothing:
        co_return;
    case shelf::OpenAction::Kind::Series:
        if (m_openSeries)
            m_openSeries(action.id);
        co_return;
    case shelf::OpenAction::Kind::Reader:
        if (m_openReader)
            m_openReader(action.id, std::nullopt);
        co_return;
    case shelf::OpenAction::Kind::Picker:
        break;
    }
    QPointer self(this);
    QCoro::Task<std::optional<qint64>> picker = showEbookBookPicker(this, action.volumes, action.title);
    const std::optional<qint64> choice = co_await std::move(picker);
    // self is tested first, because isVisible() needs a living page. An answer that comes after
    // the page was hidden opens nothing.
    if (!self || !isVisible())
        co_return;
    if (const std::optional<qint64> item = shelf::chosenItem(choice); item && m_openReader)
        m_openReader(*item, std::nullopt);
}

// Suspends until the sheet closes. The clicked row passes a string through popRoute(), which run()
// hands back as the choice; without one nothing happens. The strings in the two click handlers
// must match the comparisons at the end.
QCoro::Task<> ShelfPage::showMenu(QJsonObject entry)
{
    QPointer self(this);
    auto *sheet = new ModalBottomSheet(this);
    sheet->setMaximumContentWidth(menuMaxWidth);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("shelfMenu"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);
    const bool pinned = json::flag(entry, QLatin1StringView("is_pinned"));
    QPushButton *pin = pinned ? menuRow(QStringLiteral("push_pin"), IconStyle::Outlined,
                                        QStringLiteral("取消置顶"), theme::text.value, content)
                              : menuRow(QStringLiteral("push_pin"), IconStyle::Rounded,
                                        QStringLiteral("置顶"), theme::text.value, content);
    pin->setObjectName(QStringLiteral("shelfMenuPin"));
    QPushButton *removal = menuRow(QStringLiteral("delete_outline"), IconStyle::Outlined,
                                   QStringLiteral("移除"), theme::failure.value, content);
    removal->setObjectName(QStringLiteral("shelfMenuRemove"));
    column->addWidget(pin);
    column->addWidget(removal);
    connect(pin, &QPushButton::clicked, content, [content] { popRoute(content, QStringLiteral("pin")); });
    connect(removal, &QPushButton::clicked, content,
            [content] { popRoute(content, QStringLiteral("remove")); });
    sheet->setContent(content);

    const std::optional<QVariant> choice = co_await sheet->run();
    if (!self || !choice)
        co_return;
    if (choice->toString() == QLatin1String("pin"))
        co_await togglePin(entry);
    else if (choice->toString() == QLatin1String("remove"))
        co_await remove(entry);
}

// Nothing is flipped locally: the rack changes only when the reload brings the new state. The flag
// is set after the call has returned, so a failed request causes no reload.
QCoro::Task<> ShelfPage::togglePin(QJsonObject entry)
{
    QPointer self(this);
    bool sent = false;
    try {
        co_await StudyApi::toggleShelfPin(json::integer(entry, QLatin1StringView("id")));
        sent = true;
    } catch (const AppError &) {
        // Silent: the rack stays as it is.
    }
    if (self && sent)
        co_await load();
}

// True only for the confirm button. Cancel passes false, and a dialog that ends without a value
// counts as a no too. No member is used after the wait, so this coroutine needs no guard of its
// own.
QCoro::Task<bool> ShelfPage::confirmRemoval(QJsonObject entry)
{
    auto *dialog = new ModalDialog(this);
    dialog->setMaximumContentWidth(dialogWidth);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("shelfRemoveDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    column->addWidget(plainLabel(QStringLiteral("移除确认"), theme::textTheme().titleLarge, content));
    auto *question = plainLabel(shelf::removalQuestion(entry), theme::textTheme().bodyMedium, content);
    question->setObjectName(QStringLiteral("shelfRemoveQuestion"));
    question->setWordWrap(true);
    column->addWidget(question);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    ButtonLook text;
    text.kind = ButtonKind::Text;
    text.horizontalPadding = 14;
    QPushButton *cancel = makeButton(text, QStringLiteral("取消"), content);
    cancel->setObjectName(QStringLiteral("shelfRemoveCancel"));
    // Changed after the cancel button is made, so that only the confirm button is asked for in the
    // failure colour.
    text.accent = QColor::fromRgba(theme::failure.value);
    QPushButton *confirm = makeButton(text, QStringLiteral("移除"), content);
    confirm->setObjectName(QStringLiteral("shelfRemoveConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, content, [content] { popRoute(content, false); });
    connect(confirm, &QPushButton::clicked, content, [content] { popRoute(content, true); });
    dialog->setContent(content);

    const std::optional<QVariant> answer = co_await dialog->run();
    co_return answer && answer->toBool();
}

// Asks first, then tells the server, and only then changes the list. Taking the entry out by hand
// makes it vanish at once, even if the reload that follows fails.
QCoro::Task<> ShelfPage::remove(QJsonObject entry)
{
    QPointer self(this);
    QCoro::Task<bool> question = confirmRemoval(entry);
    const bool yes = co_await std::move(question);
    if (!self || !yes)
        co_return;
    const qint64 id = json::integer(entry, QLatin1StringView("id"));
    bool removed = false;
    try {
        co_await StudyApi::removeFromShelf(id);
        removed = true;
    } catch (const AppError &) {
        // Silent: the entry stays on the rack.
    }
    if (!self || !removed)
        co_return;
    // With 20 entries loaded and one removed, the server's entry at offset 20 moves to 19, so a
    // further page read at offset 20 would skip it. The new generation started here makes the list
    // drop such a page.
    m_list.remove(id);
    render();
    co_await load();
}

// Both buttons connect here and not to the callback itself, which may be empty.
void ShelfPage::openResources()
{
    if (m_openResources)
        m_openResources();
}

// A hidden bar takes no room in the layout, so without tasks the body moves up to the header.
void ShelfPage::showTasks()
{
    const QList<QJsonObject> &tasks = m_queue->tasks();
    m_queueBar->setTasks(tasks);
    m_queueBar->setVisible(!tasks.isEmpty());
}

// Only a retry that answers with a text is reported. The snack bar is shown on the page, which may
// be gone by then.
QCoro::Task<> ShelfPage::retryTask(QJsonObject task)
{
    QPointer self(this);
    const std::optional<QString> failure = co_await m_queue->retry(imports::taskId(task));
    if (self && failure)
        showSnackBar(this, *failure);
}
