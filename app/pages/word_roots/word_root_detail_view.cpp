/*
 * Shows one word root: it loads the record, then puts up a spinner, a failure panel or a frame
 * with a top bar and a scrolled tab. The overview and the saved list are built here, while the two
 * tabs between them come from builders registered by tab number. A star or a learning state is
 * changed in the shared record first and drawn at once, then sent to the server; a failed request
 * is rolled back by its ticket and drawn again. Since the view can be deleted while a request is
 * under way, the coroutines test a QPointer before they touch it afterwards.
 */
#include "pages/word_roots/word_root_detail_view.h"

#include "base/errors.h"
#include "pages/word_roots/word_root_theme.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"
#include "services/pronunciation.h"
#include "services/word_root_api.h"
#include "widgets/one_gesture.h"
#include "widgets/buttons.h"
#include "widgets/elided_label.h"
#include "widgets/failure_panel.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/text_beginning.h"
#include "widgets/thin_progress_bar.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using word_roots::EntryRef;

namespace {

// Widest the content of a tab grows; renderTab() centres it in a wider window.
constexpr int maxWidth = 920;
constexpr int toastMs = 2000;
// Room in pixels for the form itself on a filter chip; the fixed ending after it is not counted.
constexpr int kChipTextWidth = 240;
// A root has a handful of forms: a chip each, or a joined line, for a list of thousands would
// hold the window while they are made.
constexpr qsizetype kMostForms = 24;
// Likewise an entry's derivatives: a card shows the first few dozen as boxes.
constexpr qsizetype kMostDerivatives = 24;
constexpr int kEntryGap = 12;
const QMargins headingMargins(0, 14, 0, 2);
// The place in this list is the tab number used by setTab(), m_tab and the registered builders, so
// 0 is the overview and 3 the saved words. A new label also needs the bound in setTab() and the
// cases in renderTab() changed.
const QStringList tabLabels{QStringLiteral("讲解"), QStringLiteral("卡片"), QStringLiteral("练习"),
                            QStringLiteral("收藏")};

// A static inside the function is made at the first call, so a WordRootTabArea constructed during
// the static initialisation of another source file finds the table ready, in whatever order the
// files are initialised.
QHash<int, WordRootTabBuilder> &tabBuilders()
{
    static QHash<int, WordRootTabBuilder> builders;
    return builders;
}

// A missing key gives an undefined JSON value, which goes through shownText() like a present one,
// so callers need no test of their own.
QString text(const QJsonObject &o, const char *key)
{
    return shownText(o.value(QLatin1String(key)));
}

// The "saved" property holds the state the button currently draws; setStar() compares against it
// to tell whether there is anything to change.
QToolButton *starButton(bool saved, const QString &tooltip, QWidget *parent, int size = 20)
{
    QToolButton *button =
        makeIconButton(saved ? QStringLiteral("star") : QStringLiteral("star_border"), tooltip, parent, size,
                       root_colors::gold.color(), IconStyle::Rounded);
    button->setAccessibleName(tooltip);
    button->setProperty("saved", saved);
    takeEveryPress(button);
    return button;
}

// A kept star turned to the other state: its icon, tip and name.
void setStar(QToolButton *button, bool saved, const QString &tooltip)
{
    // The state alone decides: a new tip for an unchanged state is not taken over, and a refresh
    // of many stars skips those that already look right.
    if (button->property("saved").toBool() == saved)
        return;
    button->setIcon(materialIcon(saved ? QStringLiteral("star") : QStringLiteral("star_border"),
                                 root_colors::gold.color(), IconStyle::Rounded));
    button->setToolTip(plainToolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setProperty("saved", saved);
}

// Takes the child over as its own and returns the box around it, so the caller places and owns
// just the box.
QWidget *boxed(QWidget *child, const QColor &fill, const QColor &border, QWidget *parent,
               const QMargins &margins)
{
    auto *box = new QWidget(parent);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setObjectName(QStringLiteral("rootBox"));
    // The id selector keeps the fill and border on the box; a rule without a selector would pass
    // down to the labels inside. HexArgb writes the alpha too, so a translucent colour stays
    // translucent.
    box->setStyleSheet(
        QStringLiteral("#rootBox { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    child->setParent(box);
    layout->addWidget(child);
    return box;
}

// 01: the source word on the left, the stems it gave English on the right.
QWidget *originRows(const QJsonObject &root)
{
    // Made without a parent; boxed() adopts it in buildOverview().
    auto *origin = new QWidget;
    auto *originRow = new QHBoxLayout(origin);
    originRow->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    QLabel *originLabel =
        rootLabel(text(root, "origin_label"), rootText(12, root_colors::grey.color()), origin);
    originLabel->setAlignment(Qt::AlignCenter);
    left->addWidget(originLabel);
    QLabel *originWord = rootLabel(text(root, "origin_word"), rootWord(22), origin);
    originWord->setAlignment(Qt::AlignCenter);
    left->addWidget(originWord);
    QLabel *gloss = rootLabel(text(root, "origin_gloss"), rootText(13, root_colors::muted.color()), origin);
    gloss->setAlignment(Qt::AlignCenter);
    left->addWidget(gloss);
    // Both columns get stretch 1 and the arrow between them none, so spare width goes to the
    // columns and the arrow stays between them at its own size.
    originRow->addLayout(left, 1);
    originRow->addWidget(
        new IconView(QStringLiteral("arrow_forward"), 24, root_colors::gold, IconStyle::Rounded, origin));
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    QStringList forms;
    QStringList notes;
    // Forms and notes grow together, so the n-th note belongs to the n-th form and one test on the
    // forms limits both. Two forms "ab" and "cd" read "ab- / cd-".
    for (const QJsonValue &value : json::arr(root, QLatin1String("form_list"))) {
        if (forms.size() == kMostForms)
            break;
        forms << text(value.toObject(), "form") + QLatin1Char('-');
        notes << text(value.toObject(), "note");
    }
    QLabel *stemLabel =
        rootLabel(QStringLiteral("进入英语的词干"), rootText(12, root_colors::grey.color()), origin);
    stemLabel->setAlignment(Qt::AlignCenter);
    right->addWidget(stemLabel);
    QLabel *stems = rootLabel(forms.join(QStringLiteral(" / ")), rootWord(22), origin);
    stems->setObjectName(QStringLiteral("rootStems"));
    stems->setAlignment(Qt::AlignCenter);
    right->addWidget(stems);
    QLabel *stemNotes =
        rootLabel(notes.join(QStringLiteral(" / ")), rootText(13, root_colors::muted.color()), origin);
    stemNotes->setAlignment(Qt::AlignCenter);
    right->addWidget(stemNotes);
    originRow->addLayout(right, 1);
    return origin;
}

} // namespace

// Registers by being constructed. QHash::insert replaces, so a second area for the same tab number
// takes the place of the first.
WordRootTabArea::WordRootTabArea(int tab, WordRootTabBuilder builder)
{
    tabBuilders().insert(tab, std::move(builder));
}

// A tab without a registration gives an empty builder, which renderTab() tests before it calls it.
WordRootTabBuilder WordRootTabArea::builder(int tab)
{
    return tabBuilders().value(tab);
}

WordRootDetailView::WordRootDetailView(qint64 rootNo, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_rootNo(rootNo), m_onBack(std::move(onBack)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("WordRootDetailView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // QCoro tasks run at once up to their first wait, so load() has already drawn the spinner and
    // emitted rendered() when this line returns; a caller can't be connected in time for that
    // first signal.
    runDetached(load(), "word root");
    // Reported without waiting; a failed visit shows nothing.
    runDetached(
        [](qint64 no) -> QCoro::Task<> {
            // The number arrives as a parameter because a coroutine copies its parameters into its
            // frame. A capture would sit in the temporary lambda, which is gone by the end of the
            // statement while the request may still be waiting.
            try {
                co_await WordRootApi::visitWordRoot(no);
            } catch (const std::exception &) {
            }
        }(rootNo),
        "word root visit");
}

QCoro::Task<> WordRootDetailView::load()
{
    // The view may be deleted during the wait below, and the frame of the coroutine outlives it.
    // The pointer turns null then, and it has to be tested before m_loads, which is itself a
    // member.
    QPointer self(this);
    // A retry starts another load: only the newest one's answer is shown.
    const int load = ++m_loads;
    // With both error and record empty, render() shows the spinner, so a retry takes the failure
    // panel away before the request starts.
    m_error.clear();
    m_record.reset();
    render();
    try {
        const QJsonObject record = co_await WordRootApi::wordRoot(m_rootNo);
        if (!self || load != m_loads)
            co_return;
        // A fresh object instead of an update in place: a save still waiting for its answer holds
        // the earlier record and rolls back there, without disturbing the one just loaded.
        m_record = std::make_shared<word_roots::RootRecord>(record);
        render();
    } catch (const std::exception &error) {
        // The same test as after a success: the failure of a superseded load must not replace the
        // spinner or the content of a newer one.
        if (!self || load != m_loads)
            co_return;
        m_error = QStringLiteral("加载失败：") + word_roots::errorText(error);
        render();
    }
}

void WordRootDetailView::toast(const QString &message)
{
    // An answer can come in after the user has gone to another page; its message is then dropped.
    if (!isVisible())
        return;
    hideSnackBar(this);
    showSnackBar(this, message, toastMs);
}

void WordRootDetailView::speak(const QString &word)
{
    // A word of nothing but spaces starts no speech. The call is not waited for, so the buttons
    // stay usable while the word is played.
    if (!word.trimmed().isEmpty())
        runDetached(wordPronouncer().speak(word, QStringLiteral("en-US"), QString(), 0.85),
                    "speak a root word");
}

QCoro::Task<> WordRootDetailView::toggleRootSaved()
{
    if (!m_record)
        co_return;
    QPointer self(this);
    // A shared pointer of its own keeps the record alive over the wait and makes the ticket go
    // back to the record that issued it, even when load() has put another one into m_record
    // meanwhile.
    const std::shared_ptr<word_roots::RootRecord> record = m_record;
    // The wanted state is worked out once and sent as a value, so the record and the server are
    // given the same one whatever happens during the wait.
    const bool saved = !record->rootSaved();
    const word_roots::RootRecord::Ticket ticket = record->setRootSaved(saved);
    renderTopBar();
    try {
        co_await WordRootApi::setWordRootSaved(m_rootNo, saved);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The bar is drawn again just when rollBack() reports an undone change; the message is
        // shown in both cases, since the request failed either way.
        if (record->rollBack(ticket))
            renderTopBar();
        toast(QStringLiteral("操作失败：") + word_roots::errorText(error));
    }
}

QCoro::Task<> WordRootDetailView::toggleEntrySaved(EntryRef entry)
{
    if (!m_record)
        co_return;
    QPointer self(this);
    const std::shared_ptr<word_roots::RootRecord> record = m_record;
    const bool saved = !json::flag(record->entry(entry), QLatin1String("is_saved"));
    // Read before the signal and the wait, so that the request below needs nothing but locals.
    const qint64 entryId = record->entryId(entry);
    const word_roots::RootRecord::Ticket ticket = record->setEntrySaved(entry, saved);
    // The view redraws itself before it tells others, so a slot of recordChanged() finds it
    // already showing the new state. The slot may also delete the view, which is why no member is
    // used between the signal and the answer.
    refreshOverview();
    Q_EMIT recordChanged();
    try {
        co_await WordRootApi::setWordRootEntrySaved(entryId, saved);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (record->rollBack(ticket)) {
            refreshOverview();
            Q_EMIT recordChanged();
            // A slot of the signal just emitted may have deleted the view, and toast() would then
            // run on a dead object; the test above the rollback no longer covers this point.
            if (!self)
                co_return;
        }
        toast(QStringLiteral("操作失败：") + word_roots::errorText(error));
    }
}

// Entry and state are taken by value, because the coroutine goes on after its caller has returned.
// With references, they would point at the arguments of a callback that has long ended.
QCoro::Task<> WordRootDetailView::setEntryState(EntryRef entry, QString state)
{
    if (!m_record)
        co_return;
    QPointer self(this);
    const std::shared_ptr<word_roots::RootRecord> record = m_record;
    const qint64 entryId = record->entryId(entry);
    const word_roots::RootRecord::Ticket ticket = record->setEntryState(entry, state);
    // Limited to the overview and the saved list. On another tab refreshOverview() would end in
    // renderTab() and build the tab anew, losing the user's place in it; such a tab can follow the
    // signal below.
    if (m_tab == 0 || m_tab == 3)
        refreshOverview();
    Q_EMIT recordChanged();
    try {
        co_await WordRootApi::setWordRootEntryState(entryId, state);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (record->rollBack(ticket)) {
            // The tab is looked at again, since the user may have changed it while the request was
            // waiting.
            if (m_tab == 0 || m_tab == 3)
                refreshOverview();
            Q_EMIT recordChanged();
            if (!self)
                co_return;
        }
        toast(QStringLiteral("操作失败：") + word_roots::errorText(error));
    }
}

void WordRootDetailView::setTab(int tab)
{
    // Pressing the tab already shown changes nothing: the deck keeps its place and the
    // exercises their unsent picks. Another tab is shown afresh, so the overview's form choice
    // does not outlive a visit elsewhere.
    if (tab < 0 || tab > 3 || tab == m_tab)
        return;
    m_form.clear();
    // Set before the two calls below, which read it to colour the chips and to choose the content.
    m_tab = tab;
    renderTopBar();
    renderTab();
}

void WordRootDetailView::render()
{
    // Hidden at once, deleted later: render() can be running from a click on a button inside this
    // very content, such as the retry button of the failure panel, and that button must survive
    // its own signal.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the content just given up. Null also carries meaning: without m_rootStar
    // the bar is built, and without m_topBar or m_tabScroll the two render functions return
    // without drawing.
    m_topBar = nullptr;
    m_tabScroll = nullptr;
    m_rootStar = nullptr;
    m_tabButtons.clear();
    // The error is looked at before the record, because a failed load leaves the record empty as
    // well and would otherwise show an endless spinner.
    if (!m_error.isEmpty()) {
        // The panel is this view's child: its buttons never outlive the view.
        FailurePanel *panel = rootFailurePanel(
            m_error, QStringLiteral("rootError"), [this] { runDetached(load(), "word root"); }, this);
        panel->addButton(rootButtonLook(ButtonKind::Text), QStringLiteral("返回词根列表"), [this] {
            if (m_onBack)
                m_onBack();
        });
        m_content = panel;
    } else if (!m_record) {
        m_content = centredSpinner(this);
    } else {
        auto *frame = new QWidget(this);
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_topBar = new QWidget(frame);
        m_topBar->setObjectName(QStringLiteral("rootTopBar"));
        // The layout attaches itself to the bar through its parent argument; buildTopBar() fetches
        // it from there and fills it.
        new QHBoxLayout(m_topBar);
        column->addWidget(m_topBar);
        m_tabScroll = new QScrollArea(frame);
        m_tabScroll->setFrameShape(QFrame::NoFrame);
        m_tabScroll->setWidgetResizable(true);
        m_tabScroll->viewport()->setAutoFillBackground(false);
        column->addWidget(m_tabScroll, 1);
        m_content = frame;
        // The bar and the scroll area have to exist by now, or these two calls would do nothing
        // and leave the frame blank.
        renderTopBar();
        renderTab();
    }
    m_layout->addWidget(m_content);
    m_content->show();
    // Sent last, with the new content laid in and shown, so a listener can look for widgets in it.
    // It is sent for the spinner and the failure panel too.
    Q_EMIT rendered();
}

void WordRootDetailView::renderTopBar()
{
    if (!m_topBar || !m_record)
        return;
    // The first call after render() builds the bar; later ones restyle the same buttons, so the
    // button being pressed is not replaced during its click and the tab strip keeps its scroll
    // position.
    if (!m_rootStar)
        buildTopBar();
    // A tab or the root's star changes the bar in place.
    for (int i = 0; i < m_tabButtons.size(); ++i)
        styleRootChip(m_tabButtons[i], i == m_tab);
    const bool saved = m_record->rootSaved();
    // On a bar built a moment ago the star already has this state, and the call changes nothing.
    setStar(m_rootStar, saved, saved ? QStringLiteral("取消收藏词根") : QStringLiteral("收藏词根"));
}

void WordRootDetailView::buildTopBar()
{
    // The cast is unchecked and relies on render() having given the bar a QHBoxLayout. The
    // function also needs a loaded record and runs once for a bar, as a second run would add the
    // buttons again.
    auto *row = static_cast<QHBoxLayout *>(m_topBar->layout());
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(10);
    QPointer self(this);
    QToolButton *back = makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回词根列表"), m_topBar,
                                       22, root_colors::ink.color());
    back->setObjectName(QStringLiteral("rootBack"));
    connect(back, &QToolButton::clicked, this, [self] {
        if (self && self->m_onBack)
            self->m_onBack();
    });
    row->addWidget(back);
    row->addWidget(rootLabel(text(m_record->json(), "forms"), rootWord(22, root_colors::green.color()),
                             m_topBar, false));
    row->addSpacing(12);
    auto *tabs = new QWidget(m_topBar);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(6);
    m_tabButtons.clear();
    for (int i = 0; i < tabLabels.size(); ++i) {
        auto *button = new QPushButton(tabLabels[i], tabs);
        button->setObjectName(QStringLiteral("rootTab%1").arg(i));
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(rootText(14, root_colors::ink.color(), QFont::DemiBold).font);
        styleRootChip(button, i == m_tab);
        // The index is captured by value, so each button keeps the number of its own tab after the
        // loop has moved on.
        connect(button, &QPushButton::clicked, this, [self, i] {
            if (self)
                self->setTab(i);
        });
        tabRow->addWidget(button);
        m_tabButtons.append(button);
    }
    tabRow->addStretch(1);
    // The strip scrolls sideways, so a narrow window cuts into the tabs and leaves the back button
    // and the star in reach.
    auto *tabScroll = new QScrollArea(m_topBar);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setWidget(tabs);
    // The scroll area paints its widget with the window colour: the strip lets the page through.
    tabs->setAutoFillBackground(false);
    tabScroll->setWidgetResizable(true);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Measured after the buttons are in, since the size hint comes from them. Without a fixed
    // height the scroll area would ask for its own default height and make the bar taller.
    tabScroll->setFixedHeight(tabs->sizeHint().height() + 4);
    tabScroll->viewport()->setAutoFillBackground(false);
    tabScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    row->addWidget(tabScroll, 1);
    const bool saved = m_record->rootSaved();
    m_rootStar =
        starButton(saved, saved ? QStringLiteral("取消收藏词根") : QStringLiteral("收藏词根"), m_topBar, 24);
    m_rootStar->setObjectName(QStringLiteral("rootStar"));
    connect(m_rootStar, &QToolButton::clicked, this, [self] {
        if (self)
            runDetached(self->toggleRootSaved(), "save a root");
    });
    row->addWidget(m_rootStar);
}

void WordRootDetailView::renderTab()
{
    if (!m_tabScroll || !m_record)
        return;
    // Read before the content is exchanged; the new widget would bring its own range and the old
    // offset would be lost.
    const int position = m_tabScroll->verticalScrollBar()->value();
    // Forgets the labels, chips and rows of the content being replaced. buildOverview() fills the
    // struct again; on another tab it stays empty, which sends refreshOverview() to a full
    // rebuild.
    m_overview = {};
    QWidget *content = nullptr;
    if (m_tab == 0) {
        content = buildOverview();
    } else if (m_tab == 3) {
        content = buildSaved();
    } else {
        QPointer self(this);
        // What a tab built elsewhere gets to work with: the shared record, so its marks and the
        // overview agree, and callbacks into this view. The callbacks test the view first, so one
        // kept beyond the view's life does nothing.
        WordRootTabContext context;
        context.rootNo = m_rootNo;
        context.record = m_record;
        context.setEntryState = [self](const EntryRef &entry, const QString &state) {
            if (self)
                runDetached(self->setEntryState(entry, state), "mark a root word");
        };
        context.speak = [self](const QString &word) {
            if (self)
                self->speak(word);
        };
        context.toast = [self](const QString &message) {
            if (self)
                self->toast(message);
        };
        context.view = this;
        if (const WordRootTabBuilder builder = WordRootTabArea::builder(m_tab)) {
            // Built without a parent: the holder below adopts it through its layout, like the
            // content of the other tabs.
            content = builder(context, nullptr);
        } else {
            // A tab nobody has registered a builder for shows a short notice in the middle, so its
            // button still leads to something.
            content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->addStretch(1);
            QLabel *soon =
                rootLabel(m_tab == 1 ? QStringLiteral("卡片复习即将开放") : QStringLiteral("练习即将开放"),
                          rootText(14, root_colors::grey.color()), content);
            soon->setAlignment(Qt::AlignCenter);
            column->addWidget(soon);
            column->addStretch(1);
        }
    }
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(24, 8, 24, 40);
    // The content has the sole stretch and takes the width up to its maximum; beyond that the
    // empty stretches at both sides share the rest. In a viewport of 1200 the margins leave 1152,
    // and 1152 - 920 = 232 puts about 116 at each side.
    centre->addStretch(0);
    content->setMaximumWidth(maxWidth);
    centre->addWidget(content, 1);
    centre->addStretch(0);
    // Taken out first, because setWidget() deletes the widget it replaces at once. The star whose
    // click led here may sit in the old content, so that is deleted from the event loop instead.
    QWidget *old = m_tabScroll->takeWidget();
    m_tabScroll->setWidget(holder);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // Put off to the next turn of the event loop, when the new content has been laid out and the
    // scroll bar knows its range. Set now, the value would be clamped to a range not yet fitted to
    // it; a shorter tab still ends up at its own bottom.
    QTimer::singleShot(0, m_tabScroll, [scroll = m_tabScroll, position] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(position);
    });
}

// Head card: the root, its meanings, the summary and how much of it is mastered.
QWidget *WordRootDetailView::buildHero(const QJsonObject &root)
{
    auto *hero = new QWidget;
    auto *heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(8);
    auto *heroTop = new QHBoxLayout;
    const QString codes = text(root, "lang_codes");
    heroTop->addWidget(rootLabel(word_roots::rootLangLabel(codes) + QStringLiteral("词根 · ") + codes,
                                 rootText(12, root_colors::grey.color()), hero, false));
    heroTop->addStretch(1);
    QLabel *number = rootLabel(QStringLiteral("120 个最常用词根 · No. ") +
                                   word_roots::paddedRootNo(json::integer(root, QLatin1String("root_no"))),
                               rootText(12, root_colors::grey.color()), hero, false);
    number->setObjectName(QStringLiteral("rootNumber"));
    heroTop->addWidget(number);
    heroColumn->addLayout(heroTop);
    heroColumn->addWidget(rootLabel(text(root, "forms"), rootWord(40), hero));
    // Full-width semicolons between the meanings become middle dots: "看；见" is shown as "看 · 见".
    heroColumn->addWidget(
        rootLabel(text(root, "meaning_cn").replace(QStringLiteral("；"), QStringLiteral(" · ")),
                  rootTitle(18, root_colors::green.color()), hero));
    heroColumn->addWidget(rootLabel(text(root, "summary"), rootText(14, root_colors::muted.color()), hero));
    // Counts the derived and the main entries alike as the record lists them, so the total can be
    // larger than the number of cards below.
    const int entryCount = int(m_record->allEntries().size());
    const int mastered = m_record->masteredCount();
    auto *masteredRow = new QHBoxLayout;
    masteredRow->addWidget(
        rootLabel(QStringLiteral("已掌握"), rootText(12, root_colors::grey.color()), hero, false));
    masteredRow->addStretch(1);
    QLabel *count = rootLabel(QStringLiteral("%1 / %2").arg(mastered).arg(entryCount),
                              rootText(13, root_colors::green.color(), QFont::Bold), hero, false);
    count->setObjectName(QStringLiteral("rootMastered"));
    masteredRow->addWidget(count);
    heroColumn->addLayout(masteredRow);
    auto *progress = rootProgressBar(hero);
    // A root without entries would divide by zero, so it shows an empty bar; 3 mastered of 12 give
    // 0.25.
    progress->setShare(entryCount == 0 ? 0.0 : double(mastered) / entryCount);
    heroColumn->addWidget(progress);
    // Kept so that refreshOverview() can write new numbers into the same widgets and need not
    // build the head card again.
    m_overview.mastered = count;
    m_overview.progress = progress;
    return hero;
}

// One main entry: the word with its speaker and star, its parts and meanings, the example and
// the derivatives.
QWidget *WordRootDetailView::buildEntryCard(const EntryRef &ref, const QJsonObject &entry, QWidget *parent)
{
    // Runs for a card to be shown and also for one made just to be measured, so it must have no
    // effect beyond the widgets it makes. The same entry has to give the same card, or the
    // measured height would not fit.
    QPointer self(this);
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("rootEntryCard"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 14, 0, 6);
    cardColumn->setSpacing(6);
    auto *rule = new QWidget(card);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(root_colors::line.css()));
    cardColumn->addWidget(rule);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    const QString word = text(entry, "word");
    top->addWidget(rootLabel(word, rootWord(22), card, false));
    QToolButton *speaker = makeIconButton(QStringLiteral("volume_up"), QStringLiteral("朗读 ") + word, card,
                                          18, root_colors::green.color(), IconStyle::Rounded);
    speaker->setObjectName(QStringLiteral("rootSpeak"));
    connect(speaker, &QToolButton::clicked, this, [self, word] {
        if (self)
            self->speak(word);
    });
    top->addWidget(speaker);
    const QString phonetic = text(entry, "phonetic");
    if (!phonetic.isEmpty()) {
        auto *ipa = new ElidedLabel(QLatin1Char('/') + phonetic + QLatin1Char('/'),
                                    rootText(13, root_colors::grey.color()), card);
        // A small minimum lets the phonetic text shrink and be elided, so a long one does not push
        // the star out of the card.
        ipa->setMinimumWidth(10);
        top->addWidget(ipa, 1);
    } else {
        // Takes over the room of the missing phonetic text, so the star stays at the right edge.
        top->addStretch(1);
    }
    const bool saved = json::flag(entry, QLatin1String("is_saved"));
    QToolButton *star = starButton(
        saved, (saved ? QStringLiteral("取消收藏") : QStringLiteral("收藏")) + QLatin1Char(' ') + word, card);
    // refreshOverview() finds the star by this name to turn it on a card in sight; the two names
    // have to stay the same.
    star->setObjectName(QStringLiteral("rootEntryStar"));
    // Capturing ref by value copies the entry reference out of the list it came from, which a
    // change of the form filter overwrites.
    connect(star, &QToolButton::clicked, this, [self, ref] {
        if (self)
            runDetached(self->toggleEntrySaved(ref), "save a root word");
    });
    top->addWidget(star);
    cardColumn->addLayout(top);
    cardColumn->addWidget(rootLabel(text(entry, "parts"), rootWord(16, root_colors::green.color()), card));
    cardColumn->addWidget(rootLabel(QStringLiteral("字面：") + text(entry, "literal_meaning") +
                                        QStringLiteral("　|　") + text(entry, "definition_en"),
                                    rootText(13, root_colors::grey.color()), card));
    cardColumn->addWidget(
        rootLabel(text(entry, "pos") + QLatin1Char(' ') + text(entry, "meaning_cn"), rootText(14), card));
    auto *example = new QWidget(card);
    example->setObjectName(QStringLiteral("rootExample"));
    example->setAttribute(Qt::WA_StyledBackground);
    example->setStyleSheet(
        QStringLiteral("#rootExample { border-left: 3px solid %1; }").arg(root_colors::paleGreen.css()));
    auto *exampleColumn = new QVBoxLayout(example);
    exampleColumn->setContentsMargins(12, 2, 0, 2);
    exampleColumn->setSpacing(2);
    exampleColumn->addWidget(rootLabel(text(entry, "example_en"), rootWord(15), example));
    exampleColumn->addWidget(
        rootLabel(text(entry, "example_cn"), rootText(13, root_colors::muted.color()), example));
    cardColumn->addWidget(example);
    const QJsonArray derivatives = json::arr(entry, QLatin1String("derivatives"));
    // Without derivatives no group is added, which would otherwise leave an extra gap at the foot
    // of the card.
    if (!derivatives.isEmpty()) {
        auto *group = new QWidget(card);
        auto *flow = new FlowLayout(group, 8, 8);
        flow->setContentsMargins(0, 4, 0, 0);
        for (const QJsonValue &value : derivatives) {
            // The layout's own count is the number of boxes so far; derivatives beyond the limit
            // are left out of the card.
            if (flow->count() == kMostDerivatives)
                break;
            const QJsonObject derivative = value.toObject();
            auto *chip = new QWidget(group);
            chip->setObjectName(QStringLiteral("rootDerivative"));
            chip->setAttribute(Qt::WA_StyledBackground);
            chip->setStyleSheet(
                QStringLiteral(
                    "#rootDerivative { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(root_colors::paper.css(), root_colors::line.css()));
            auto *chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(10, 6, 10, 6);
            chipRow->setSpacing(0);
            chipRow->addWidget(rootLabel(text(derivative, "word") + QStringLiteral("  "),
                                         rootWord(14, root_colors::green.color()), chip, false));
            chipRow->addWidget(
                rootLabel(text(derivative, "pos") + QLatin1Char(' ') + text(derivative, "meaning_cn"),
                          rootText(12, root_colors::muted.color()), chip, false));
            flow->addWidget(chip);
        }
        cardColumn->addWidget(group);
    }
    return card;
}

QWidget *WordRootDetailView::buildOverview()
{
    QPointer self(this);
    const QJsonObject root = m_record->json();
    auto *overview = new QWidget;
    overview->setObjectName(QStringLiteral("rootOverview"));
    auto *rows = new QVBoxLayout(overview);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(rootLabel(text(root, "headline"), rootTitle(24), overview));
    rows->addWidget(rootLabel(text(root, "tagline"), rootText(14, root_colors::muted.color()), overview));

    // Head card.
    QWidget *hero = buildHero(root);
    rows->addWidget(boxed(hero, root_colors::headFill.color(), root_colors::line.color(), overview,
                          QMargins(22, 20, 22, 20)));

    // 01: origin.
    rows->addWidget(rootHeading(QStringLiteral("01"), text(root, "section_title"), headingMargins, overview));
    // The boxes are filled first and wrapped afterwards: originRows() and buildHero() give plain
    // contents, and the frame around them is chosen here.
    QWidget *origin = originRows(root);
    rows->addWidget(boxed(origin, root_colors::paper.color(), root_colors::line.color(), overview,
                          QMargins(18, 16, 18, 16)));
    rows->addWidget(rootLabel(text(root, "explanation"), rootText(15), overview));
    QLabel *note = rootLabel(text(root, "note"), rootText(14, root_colors::green.color()), overview);
    rows->addWidget(boxed(note, root_colors::paleGreen.color(), root_colors::paleGreen.color(), overview,
                          QMargins(16, 12, 16, 12)));

    // 02: the words.
    rows->addWidget(
        rootHeading(QStringLiteral("02"), QStringLiteral("把词根放进单词里"), headingMargins, overview));
    const QJsonArray formList = json::arr(root, QLatin1String("form_list"));
    // With a single form a filter would show the same words as no filter, so the chips start at
    // two.
    if (formList.size() >= 2) {
        auto *chips = new QWidget(overview);
        chips->setObjectName(QStringLiteral("rootForms"));
        auto *flow = new FlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        // The empty string stands for "all forms", both here and in m_form, and gives the first
        // chip.
        QStringList choices{QString()};
        for (const QJsonValue &value : formList) {
            // That first choice counts in the size, hence > and not ==: the loop stops at 25,
            // which is the choice for all plus 24 forms.
            if (choices.size() > kMostForms)
                break;
            choices << text(value.toObject(), "form");
        }
        for (const QString &form : choices) {
            // The order matters: the form is cut to width first, then "&" is doubled, since a
            // button takes a single one as a shortcut mark. Doubling first could cut a pair in
            // half and would measure characters that are not drawn. The ending is added last, so
            // it is not cut away.
            auto *chip =
                new QPushButton(form.isEmpty() ? QStringLiteral("全部")
                                               : elideRight(form, rootText(13).font, kChipTextWidth)
                                                         .replace(QLatin1Char('&'), QLatin1String("&&")) +
                                                     QStringLiteral("- 词族"),
                                chips);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setFont(rootText(13).font);
            styleRootChip(chip, form == m_form);
            // The chip holds the full form and not its shortened text, because entriesOfForm()
            // compares for equality.
            connect(chip, &QPushButton::clicked, this, [self, form] {
                if (!self)
                    return;
                self->m_form = form;
                self->refreshOverview();
            });
            flow->addWidget(chip);
            m_overview.forms.append({form, chip});
        }
        rows->addWidget(chips);
    }
    // The rows read the record and the list they were made with, also while a replaced view waits
    // for its deletion.
    const auto shown = std::make_shared<QList<EntryRef>>(entriesOfForm());
    // The same list the row functions below read. refreshOverview() writes a new selection into
    // it, so the rows follow a filter without new functions being set.
    m_overview.shown = shown;
    m_overview.shownForm = m_form;
    const std::shared_ptr<word_roots::RootRecord> record = m_record;
    auto *entries = new LazyRows(
        [this, record, shown](int index) {
            QWidget *card = buildEntryCard(shown->at(index), record->entry(shown->at(index)), nullptr);
            // Marks the card with its place in the list, from which refreshOverview() gets back to
            // the entry of a card in sight.
            card->setProperty("entry", index);
            return card;
        },
        overview);
    entries->setObjectName(QStringLiteral("rootEntries"));
    entries->setSpacing(0, kEntryGap);
    // The height of a row is found by building its card and measuring it at the given width, as
    // wrapped meanings and examples make the cards differ in height.
    entries->setMeasure([this, record, shown, entries](int index, int width) {
        return measuredRowHeight(buildEntryCard(shown->at(index), record->entry(shown->at(index)), nullptr),
                                 entries, width);
    });
    entries->setCount(int(shown->size()));
    // No cards, no gap for them above the source note.
    entries->setVisible(!shown->isEmpty());
    // Null until here, and tested as such in refreshOverview().
    m_overview.entries = entries;
    rows->addWidget(entries);
    rows->addWidget(rootLabel(text(root, "source_note"), rootText(12, root_colors::grey.color()), overview));
    rows->addStretch(1);
    return overview;
}

QList<EntryRef> WordRootDetailView::entriesOfForm() const
{
    QList<EntryRef> shown;
    // Keeps the order of the record's main entries. The comparison is exact, so an entry whose
    // form is written differently from the chip's is left out, and shows up under "全部" alone.
    for (const EntryRef &ref : m_record->mainEntries())
        if (m_form.isEmpty() || text(m_record->entry(ref), "form") == m_form)
            shown << ref;
    return shown;
}

void WordRootDetailView::refreshOverview()
{
    // The in-place update works just on a built overview. The saved list comes through here as
    // well and is built anew, since a word that gains or loses its star changes which rows there
    // are.
    if (m_tab != 0 || !m_record || !m_overview.mastered) {
        renderTab();
        return;
    }
    const int entryCount = int(m_record->allEntries().size());
    const int mastered = m_record->masteredCount();
    // The same sums as in buildHero(), zero case included; a change to one belongs in the other.
    m_overview.mastered->setText(QStringLiteral("%1 / %2").arg(mastered).arg(entryCount));
    m_overview.progress->setShare(entryCount == 0 ? 0.0 : double(mastered) / entryCount);
    for (const auto &[form, chip] : std::as_const(m_overview.forms))
        styleRootChip(chip, form == m_form);
    if (!m_overview.entries)
        return;
    // Another form means other entries behind the same indices, so the rows are counted anew and
    // the star update below is skipped. An unchanged form leaves the rows alone and keeps the
    // cards in sight.
    if (m_form != m_overview.shownForm) {
        *m_overview.shown = entriesOfForm();
        m_overview.shownForm = m_form;
        // Told after the list has been replaced: the row functions index into it with at(), and an
        // old, larger count could reach past the end of a shorter list.
        m_overview.entries->setCount(int(m_overview.shown->size()));
        m_overview.entries->setVisible(!m_overview.shown->isEmpty());
        return;
    }
    // A saved word turns its star on the card in sight; the others are made with the new state.
    for (QWidget *card : m_overview.entries->shownWidgets()) {
        // The entry is read afresh from the record; the card was built from a copy of the JSON
        // that still has the earlier state.
        const QJsonObject entry = m_record->entry(m_overview.shown->at(card->property("entry").toInt()));
        const bool saved = json::flag(entry, QLatin1String("is_saved"));
        if (auto *star = card->findChild<QToolButton *>(QStringLiteral("rootEntryStar")))
            setStar(star, saved,
                    (saved ? QStringLiteral("取消收藏") : QStringLiteral("收藏")) + QLatin1Char(' ') +
                        text(entry, "word"));
    }
}

QWidget *WordRootDetailView::buildSaved()
{
    auto *saved = new QWidget;
    saved->setObjectName(QStringLiteral("rootSaved"));
    auto *rows = new QVBoxLayout(saved);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(0);
    // A snapshot: taking a star away does not shorten it under the row functions. renderTab()
    // makes a new list with the next build.
    const auto entries = std::make_shared<const QList<EntryRef>>(m_record->savedEntries());
    if (entries->isEmpty()) {
        QLabel *empty = rootLabel(QStringLiteral("还没有收藏。在讲解页点单词旁的星标就能收进来。"),
                                  rootText(13, root_colors::grey.color()), saved);
        empty->setObjectName(QStringLiteral("rootSavedEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        // Gives the hint some height, so that its centred text does not stick to the top of an
        // otherwise empty page.
        empty->setMinimumHeight(160);
        rows->addWidget(empty);
    } else {
        const std::shared_ptr<word_roots::RootRecord> record = m_record;
        // The functions hold the record and the list by shared pointer, so rows asked for while
        // this list waits for its deletion still find both.
        auto *list =
            new LazyRows([this, record,
                          entries](int index) { return buildSavedRow(*record, entries->at(index), nullptr); },
                         saved);
        list->setObjectName(QStringLiteral("rootSavedRows"));
        list->setMeasure([this, record, entries, list](int index, int width) {
            return measuredRowHeight(buildSavedRow(*record, entries->at(index), nullptr), list, width);
        });
        list->setCount(int(entries->size()));
        rows->addWidget(list);
    }
    rows->addStretch(1);
    return saved;
}

QWidget *WordRootDetailView::buildSavedRow(const word_roots::RootRecord &record, const EntryRef &ref,
                                           QWidget *parent)
{
    // The entry comes from the record passed in and not from m_record, so a list that is being
    // replaced stays with the record its indices belong to.
    QPointer self(this);
    const QJsonObject entry = record.entry(ref);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("rootSavedRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(
        QStringLiteral("#rootSavedRow { border-bottom: 1px solid %1; }").arg(root_colors::line.css()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString word = text(entry, "word");
    texts->addWidget(rootLabel(word, rootWord(18), row, false));
    texts->addWidget(rootLabel(text(entry, "pos") + QLatin1Char(' ') + text(entry, "meaning_cn"),
                               rootText(13, root_colors::muted.color()), row));
    layout->addLayout(texts, 1);
    // Drawn as on without asking, since an entry is listed here just because it is saved.
    QToolButton *star = starButton(true, QStringLiteral("取消收藏 ") + word, row);
    star->setObjectName(QStringLiteral("rootSavedStar"));
    // A press takes the star away in the record and rebuilds the tab without this row before the
    // server has answered. If the request fails and the change is rolled back, the next rebuild
    // brings the row back.
    connect(star, &QToolButton::clicked, this, [self, ref] {
        if (self)
            runDetached(self->toggleEntrySaved(ref), "save a root word");
    });
    layout->addWidget(star);
    return row;
}
