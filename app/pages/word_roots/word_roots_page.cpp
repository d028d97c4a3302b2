/*
 * Shows the word-roots section as either the list of roots or one root's detail view, and swaps
 * the two as the reader moves between them. WordRootsPage keeps the chosen root number and builds
 * a new view at each switch. WordRootsHome fetches the list, then draws a spinner, a failure panel
 * or the full page from its stored error and data. Within the full page, renderGrid() alone reacts
 * to the filter chips, while a width change across the wide limit redraws everything. Old views
 * are hidden and deleted later, because the click that replaces them may come from inside them.
 */
#include "pages/word_roots/word_roots_page.h"

#include "base/errors.h"
#include "pages/word_roots/word_root_detail_view.h"
#include "pages/word_roots/word_root_theme.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"
#include "services/word_root_api.h"
#include "widgets/buttons.h"
#include "widgets/elided_label.h"
#include "widgets/failure_panel.h"
#include "widgets/flow_layout.h"
#include "widgets/lazy_rows.h"
#include "widgets/line_clamp_label.h"
#include "widgets/spinner.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The widest the text column grows; half of it also limits the text of the continue button.
constexpr int maxWidth = 1080;
// The order is left, top, right, bottom: the 12 pixels separate a section heading from what stands
// above it.
const QMargins sectionMargins(0, 12, 0, 0);

// A narrow string, so it goes through QString::fromUtf8() where it is shown.
const char *const creditLine =
    "词根编号、形态、来源与中英释义整理自一部介绍英语词根及其派生词的参考书，例句与讲解为本应用编写。";

// A card with a line border.
class RootCard : public QWidget
{
public:
    RootCard(QColor fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(root_colors::line.color(), 1));
        p.setBrush(m_fill);
        // The half-pixel inset keeps the one-pixel border whole. On a card 100 wide the outline
        // runs from 0.5 to 99.5, so the stroke covers 0 to 100; without the inset its outer half
        // would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QColor m_fill;
};

// Builds one tile of the grid from a root's JSON. The tap handler keeps its own copies of the
// callback and the root number, so it does not depend on the JSON or the list that the tile came
// from. Unpublished roots differ in fill, text colour and progress mark.
QWidget *rootTile(const QJsonObject &root, const WordRootsHome::OpenRoot &onOpen, QWidget *parent)
{
    const bool published = word_roots::isPublished(root);
    const qint64 rootNo = json::integer(root, QLatin1String("root_no"));
    auto *tile = new RootCard(published ? root_colors::paper.color() : QColor(Qt::transparent), parent);
    // A root not yet published is shown but goes nowhere.
    if (published)
        tappable(tile, [onOpen, rootNo] { onOpen(rootNo); });
    tile->setObjectName(QStringLiteral("rootTile"));
    tile->setProperty("rootNo", rootNo);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(
        rootLabel(word_roots::paddedRootNo(rootNo), rootWord(20, root_colors::gold.color()), tile, false));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(
        shownText(root.value(QLatin1String("forms"))),
        rootWord(17, published ? root_colors::ink.color() : root_colors::grey.color()), tile));
    texts->addWidget(new ElidedLabel(shownText(root.value(QLatin1String("meaning_cn"))),
                                     rootText(12, root_colors::grey.color()), tile));
    // The texts take all the spare width, which pushes the progress mark to the right edge.
    row->addLayout(texts, 1);
    QLabel *mark = rootLabel(
        word_roots::progressMark(root),
        rootText(12, published ? root_colors::green.color() : root_colors::grey.color(), QFont::DemiBold),
        tile, false);
    mark->setObjectName(QStringLiteral("rootMark"));
    row->addWidget(mark);
    return tile;
}

// Why roots: three cards side by side when wide, stacked when narrow.
void addReasons(QVBoxLayout *rows, bool wide, QWidget *column)
{
    rows->addWidget(
        rootHeading(QStringLiteral("01"), QStringLiteral("为什么用词根记单词"), sectionMargins, column));
    const QList<std::pair<QString, QString>> reasons{
        {QStringLiteral("以一带多"),
         QStringLiteral("记住 agere「做、驱使」，agent、agenda、agile、action、react、transact "
                        "一并有了着落——它们不是六个孤立的拼写，是一个家族。")},
        {QStringLiteral("见生词能猜"),
         QStringLiteral("counteract 拆成 counter-（相反）+ "
                        "act（行动），不查词典也能推到「抵消」。词缀给方向，词根给核心。")},
        {QStringLiteral("拼写不再靠硬背"),
         QStringLiteral("知道 act 来自 agere 的分词词干 actum，actual、actuary、actuate 的那个 u "
                        "就不再是需要死记的意外。")},
    };
    auto *reasonsBox = new QWidget(column);
    // The casts give both branches of the conditional one type, which two unrelated pointer types
    // would not have. The direction is fixed here; render() builds the cards anew when the width
    // crosses the limit.
    QBoxLayout *reasonsLayout = wide ? static_cast<QBoxLayout *>(new QHBoxLayout(reasonsBox))
                                     : static_cast<QBoxLayout *>(new QVBoxLayout(reasonsBox));
    reasonsLayout->setContentsMargins(0, 0, 0, 0);
    reasonsLayout->setSpacing(12);
    for (const auto &[title, text] : reasons) {
        auto *card = new RootCard(root_colors::paper.color(), reasonsBox);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(18, 16, 18, 16);
        cardColumn->setSpacing(6);
        cardColumn->addWidget(rootLabel(title, rootTitle(16), card));
        cardColumn->addWidget(rootLabel(text, rootText(13, root_colors::muted.color()), card));
        // Side by side, the cards share the height of the tallest, and the stretch keeps the text
        // of the shorter ones at the top.
        cardColumn->addStretch(1);
        reasonsLayout->addWidget(card, 1);
    }
    rows->addWidget(reasonsBox);
}

// How each root is taught, and the caution under it.
void addSteps(QVBoxLayout *rows, QWidget *column)
{
    rows->addWidget(
        rootHeading(QStringLiteral("02"), QStringLiteral("每个词根怎么学"), sectionMargins, column));
    const QList<std::pair<QString, QString>> steps{
        {QStringLiteral("导言"),
         QStringLiteral(
             "从几个熟悉的同根词引出词根的形态，追溯词源，确定含义，并说明异形根的来源与辨别方法。")},
        {QStringLiteral("解形释义"),
         QStringLiteral("先拆读者熟悉的常用同根词，再扩到次常用词。每个词先给基本词（一次派生词），其相关"
                        "的二次派生词用 ∇ 附在词条之后。")},
        {QStringLiteral("练习"),
         QStringLiteral("四类共十余种标准化题型，既巩固词根，也顺带提供更多同根词的语料。")},
    };
    for (const auto &[label, text] : steps) {
        auto *line = new QWidget(column);
        auto *lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(0);
        // The row has no spacing, so the ideographic space (U+3000) after the label makes the gap.
        // Top alignment keeps the label level with the first line when the text beside it wraps.
        lineRow->addWidget(rootLabel(label + QChar(0x3000),
                                     rootText(14, root_colors::green.color(), QFont::Bold), line, false),
                           0, Qt::AlignTop);
        lineRow->addWidget(rootLabel(text, rootText(14), line), 1);
        rows->addWidget(line);
    }
    rows->addWidget(
        rootLabel(QStringLiteral("词根分析是理解的脚手架，不是词源考证。像 "
                                 "actuary（精算师）、coagulate（凝结）这类词，现代词义经过了历史演变，硬"
                                 "拆反而会误导——书里用〔寻根问底〕单独处理这类情况。"),
                  rootText(12, root_colors::grey.color()), column));
}

} // namespace

// ---- WordRootsHome ----

WordRootsHome::WordRootsHome(OpenRoot onOpen, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("WordRootsHome"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A QCoro task starts at once and runs up to its first suspension, so render() is already
    // called from within this constructor. The layout it fills must therefore exist by now, which
    // the initialiser list sees to.
    runDetached(load(), "word roots");
}

// Fetches the roots and redraws at each stage: first with the error cleared, which shows the
// spinner while there is no data, then with the answer or the failure. The constructor starts it,
// and so does the retry button.
QCoro::Task<> WordRootsHome::load()
{
    QPointer self(this);
    m_error.clear();
    render();
    try {
        const QJsonObject answer = co_await WordRootApi::wordRoots();
        // The view may be deleted while the call is under way, so no member may be touched after
        // the wait until this has been checked. The failure path needs the same check.
        if (!self)
            co_return;
        m_data = answer;
        render();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = QStringLiteral("加载失败：") + word_roots::errorText(error);
        render();
    }
}

void WordRootsHome::setFilter(word_roots::RootFilter filter)
{
    // The filter is stored apart from the widgets, so it survives a full render(), which ends in
    // renderGrid() and applies it again.
    m_filter = filter;
    renderGrid();
}

void WordRootsHome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the full page depends on the width, so the spinner and the failure panel are left
    // alone. Comparing with the layout last built means that a drag of the window edge rebuilds
    // once per crossing, not on each resize event.
    if (m_data && m_error.isEmpty() && (width() >= wideFrom) != m_renderedWide)
        render();
}

void WordRootsHome::render()
{
    // A retry click calls this from the button's own handler, so the old content cannot be deleted
    // on the spot. It is hidden now because deletion waits for the event loop.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_shownRoots.clear();
    // The label belongs to the content being dropped. While this is null, renderGrid() returns
    // without doing anything.
    m_none = nullptr;
    QPointer self(this);
    // An error takes precedence over stored data, and the spinner stands for having neither.
    if (!m_error.isEmpty()) {
        // The panel is this view's child: its button never outlives the view.
        m_content = rootFailurePanel(
            m_error, QStringLiteral("rootsError"), [this] { runDetached(load(), "word roots"); }, this);
    } else if (!m_data) {
        m_content = centredSpinner(this);
        m_content->setObjectName(QStringLiteral("rootsLoading"));
    } else {
        const QJsonObject data = *m_data;
        // Remembered for resizeEvent() to compare with and for renderGrid() to choose the number
        // of columns.
        m_renderedWide = width() >= wideFrom;
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // The viewport and the holder paint no background, so the page's paper colour shows
        // through.
        scroll->viewport()->setAutoFillBackground(false);
        auto *holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto *centre = new QHBoxLayout(holder);
        centre->setContentsMargins(32, 28, 32, 40);
        // The column takes the width first; once it reaches its maximum, the two stretches share
        // the rest equally and centre it. With 1400 pixels, 64 go to the margins and 1080 to the
        // column, which leaves 128 on each side.
        centre->addStretch(0);
        auto *column = new QWidget(holder);
        column->setMaximumWidth(maxWidth);
        centre->addWidget(column, 1);
        centre->addStretch(0);
        auto *rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(14);

        // Head card.
        rows->addWidget(buildHead(data, column));
        // Section 01.
        addReasons(rows, m_renderedWide, column);
        // Section 02.
        addSteps(rows, column);
        // Section 03: filters and grid.
        rows->addWidget(rootHeading(QStringLiteral("03"),
                                    shownText(data.value(QLatin1String("total"))) + QStringLiteral(" 个词根"),
                                    sectionMargins, column));
        rows->addWidget(buildFilters(column));
        // A long list of roots costs what a screenful does: tiles are made as they come near.
        m_grid = new LazyRows(
            [this](int index) { return rootTile(m_shownRoots.at(index), m_onOpen, nullptr); }, column);
        m_grid->setObjectName(QStringLiteral("rootGrid"));
        m_grid->setSpacing(12, 12);
        rows->addWidget(m_grid);
        QLabel *none = rootLabel(QStringLiteral("这个筛选下还没有词根"),
                                 rootText(13, root_colors::grey.color()), column);
        none->setObjectName(QStringLiteral("rootsNone"));
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(80);
        // Starts hidden; renderGrid() shows it in place of the grid when no root passes the
        // filter.
        none->hide();
        m_none = none;
        rows->addWidget(none);
        QLabel *credit =
            rootLabel(QString::fromUtf8(creditLine), rootText(11, root_colors::grey.color()), column);
        credit->setObjectName(QStringLiteral("rootsCredit"));
        rows->addWidget(credit);
        rows->addStretch(1);
        // The scroll area takes ownership of the holder, which was made without a parent.
        scroll->setWidget(holder);
        m_content = scroll;
        // Must come after the chips, the grid and the empty note have been made, since it returns
        // early if one of them is missing.
        renderGrid();
    }
    m_layout->addWidget(m_content);
    m_content->show();
    // Sent for the spinner and the failure panel as well as for the full page, but not for a
    // filter change, which goes straight to renderGrid().
    Q_EMIT rendered();
}

// The section's name, its promise, the count and the start or continue button.
QWidget *WordRootsHome::buildHead(const QJsonObject &data, QWidget *parent)
{
    QPointer self(this);
    auto *head = new RootCard(root_colors::headFill.color(), parent);
    head->setObjectName(QStringLiteral("rootsHead"));
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(28, 24, 28, 24);
    headColumn->setSpacing(8);
    headColumn->addWidget(
        rootLabel(QStringLiteral("词根手札"), rootText(13, root_colors::grey.color(), QFont::Bold), head));
    headColumn->addWidget(rootLabel(QStringLiteral("从词根出发，把单词连成网络。"), rootTitle(26), head));
    // The counts are the server's to write: the line is clamped, so that whatever they hold is
    // shaped only as far as three lines reach.
    auto *counts =
        new LineClampLabel(QStringLiteral("与其一个一个背，不如一族一族记。已收录 ") +
                               shownText(data.value(QLatin1String("published"))) + QStringLiteral(" / ") +
                               shownText(data.value(QLatin1String("total"))) + QStringLiteral(" 个词根。"),
                           3, rootText(14, root_colors::muted.color()), head);
    headColumn->addWidget(counts);
    // Empty exactly when there is no target, as the label otherwise holds at least its fixed
    // words. That is what allows continueTarget() to be dereferenced below without a check.
    const QString continueText = word_roots::continueLabel(data);
    if (!continueText.isEmpty()) {
        // A button is as wide as its text: the root's forms are cut to a width the card has.
        QPushButton *go = makeButton(rootButtonLook(ButtonKind::Filled), QString(), head);
        // Polishing applies the style to the button, so that font() returns the font the text will
        // be drawn in. Measured earlier, the text could be cut at the wrong place.
        go->ensurePolished();
        // The limit is 1080 / 2 = 540 pixels of text.
        go->setText(buttonText(elideRight(continueText, go->font(), maxWidth / 2)));
        go->setObjectName(QStringLiteral("rootsContinue"));
        // Read now and captured as a number, so the click does not depend on the answer still
        // being there.
        const qint64 target = json::integer(*word_roots::continueTarget(data), QLatin1String("root_no"));
        connect(go, &QPushButton::clicked, this, [self, target] {
            if (self && self->m_onOpen)
                self->m_onOpen(target);
        });
        headColumn->addSpacing(6);
        headColumn->addWidget(go, 0, Qt::AlignLeft);
    }
    return head;
}

// The filter chips; the grid under them is filled by renderGrid().
QWidget *WordRootsHome::buildFilters(QWidget *parent)
{
    QPointer self(this);
    m_chips = new QWidget(parent);
    m_chips->setObjectName(QStringLiteral("rootFilters"));
    auto *chipFlow = new FlowLayout(m_chips, 8, 8);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    // The chips are made in the order of filters(), which renderGrid() relies on to tell which
    // chip belongs to which filter.
    for (const word_roots::RootFilter filter : word_roots::filters()) {
        auto *chip = new QPushButton(word_roots::filterLabel(filter), m_chips);
        chip->setCursor(Qt::PointingHandCursor);
        // The style sheet from styleRootChip() sets no font, so the font is given here, once.
        chip->setFont(rootText(13).font);
        connect(chip, &QPushButton::clicked, this, [self, filter] {
            if (self)
                self->setFilter(filter);
        });
        chipFlow->addWidget(chip);
    }
    return m_chips;
}

// Brings the chips, the list of shown roots and the grid into line with the current filter,
// without rebuilding the rest of the page. Both setFilter() and render() end here.
void WordRootsHome::renderGrid()
{
    if (!m_grid || !m_none || !m_chips || !m_data)
        return;
    const QList<word_roots::RootFilter> &all = word_roots::filters();
    const QList<QPushButton *> chips = m_chips->findChildren<QPushButton *>();
    // Chips and filters are paired by position; the double bound keeps the index inside both
    // lists.
    for (int i = 0; i < chips.size() && i < all.size(); ++i)
        styleRootChip(chips[i], all[i] == m_filter);
    // The grid's builder looks roots up in this list by index, so the list has to be complete
    // before setCount() tells the grid how many there are.
    m_shownRoots.clear();
    for (const QJsonValue &value : json::arr(*m_data, QLatin1String("items"))) {
        const QJsonObject root = value.toObject();
        if (word_roots::matches(root, m_filter))
            m_shownRoots.append(root);
    }
    m_grid->setColumns(m_renderedWide ? 3 : 1);
    m_grid->setCount(int(m_shownRoots.size()));
    // Exactly one of the two is visible: the grid, or the note that nothing passes the filter.
    m_grid->setVisible(!m_shownRoots.isEmpty());
    m_none->setVisible(m_shownRoots.isEmpty());
}

// ---- WordRootsPage ----

WordRootsPage::WordRootsPage(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("WordRootsPage"));
    // Without this a plain QWidget would not paint the Window colour set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, root_colors::page.color());
    setPalette(palette);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // No root has been chosen yet, so this opens the list.
    rebuild();
}

void WordRootsPage::showRoot(qint64 rootNo)
{
    m_rootNo = rootNo;
    rebuild();
}

void WordRootsPage::showList()
{
    // An empty number stands for the list. rebuild() then makes a new WordRootsHome, which fetches
    // the roots again instead of showing the earlier answer.
    m_rootNo.reset();
    ++m_listGeneration;
    rebuild();
}

// Replaces the current view with the one that m_rootNo calls for. The constructor, showRoot() and
// showList() all set their state first and then call this.
void WordRootsPage::rebuild()
{
    if (m_current) {
        // The old view may be the one whose button brought us here.
        m_current->hide();
        m_current->deleteLater();
    }
    // The views keep these callbacks, and the guarded pointer turns a call into nothing once the
    // page is gone.
    QPointer self(this);
    if (m_rootNo) {
        m_current = new WordRootDetailView(
            *m_rootNo,
            [self] {
                if (self)
                    self->showList();
            },
            this);
    } else {
        m_current = new WordRootsHome(
            [self](qint64 rootNo) {
                if (self)
                    self->showRoot(rootNo);
            },
            this);
    }
    m_layout->addWidget(m_current);
    // A child added to a parent that is already on screen starts out hidden, so it is shown
    // explicitly.
    m_current->show();
}
