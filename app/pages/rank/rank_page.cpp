/*
 * Draws the leaderboard page: a header with board and period tabs, the list of places and the
 * user's own card, and also makes the button that opens this page on a pushed screen. A tab click
 * changes BoardState, redraws and starts load(), which waits for the server and returns the answer
 * under its load number. render() then sets texts and visibility from that state, leaving row data
 * to renderRows() and the card to renderMyCard(). The three build methods fill the widget pointers
 * these use, so they must run before the first render.
 */
#include "pages/rank/rank_page.h"

#include "services/api.h"
#include "services/async.h"
#include "widgets/theme.h"
#include "widgets/avatar_circle.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/gradient_panel.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/overlay_route.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// Colours are held as plain QRgb numbers, alpha byte included, and become QColor through fromRgba,
// which keeps that byte.
constexpr QRgb headerStart = 0xFFF2793C;
constexpr QRgb headerEnd = theme::warmAccentDeep.value;
constexpr QRgb myCardStart = theme::brandGradientStart.value;
constexpr QRgb myCardEnd = theme::brandGradientEnd.value;
constexpr QRgb ownValue = theme::accent.value;
constexpr QRgb ownRowFill = theme::accentTint.value;
constexpr QRgb avatarStart = theme::brandLight.value;
constexpr QRgb avatarEnd = theme::accent.value;
constexpr QRgb caption = theme::captionText.value;
constexpr int boardTabWidth = 80;
// The place column holds two digits at least.
constexpr int narrowPlaceWidth = 34;
constexpr int periodTabWidth = 58;
constexpr int tabHeight = 34;
// Compared with "greater than": a window 600 wide is still narrow, one of 601 is wide.
constexpr int wideBreakpoint = 600;
constexpr int pictureSettleMs = 120;

// The order of the board tabs. A tab's index is its position here, both when a click is turned
// into a board and when render() looks for the tab to mark.
const RankBoard allBoards[] = {RankBoard::Listen, RankBoard::Quiz, RankBoard::Match};

// Tabs side by side on a translucent white strip; the chosen one is white with orange text.
class Segmented : public QWidget
{
public:
    Segmented(const QStringList &labels, int tabWidth, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(4);
        for (const QString &label : labels) {
            auto *tab = new QPushButton(buttonText(label), this);
            tab->setFixedSize(tabWidth, tabHeight);
            tab->setCursor(Qt::PointingHandCursor);
            // Keeps the Enter key in a dialog from pressing a tab that merely has the focus.
            tab->setAutoDefault(false);
            tab->setFont(theme::sans(13, QFont::Bold));
            layout->addWidget(tab);
            m_tabs.append(tab);
        }
        // The strip stays at the size its fixed tabs need. Three tabs of 80 with two gaps of 4 and
        // margins of 4 make 256 by 42.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    const QList<QPushButton *> &tabs() const { return m_tabs; }

    // An index that matches no tab, such as -1, leaves all of them unmarked.
    void setChosen(int index)
    {
        for (int i = 0; i < m_tabs.size(); ++i) {
            const bool chosen = i == index;
            m_tabs[i]->setProperty("chosen", chosen);
            m_tabs[i]->setStyleSheet(
                QStringLiteral(
                    "QPushButton { border: none; border-radius: %1px; background: %2; color: %3; }")
                    .arg(tabHeight / 2)
                    .arg(chosen ? QStringLiteral("white") : QStringLiteral("transparent"),
                         chosen ? theme::Argb{headerEnd}.css() : QStringLiteral("white")));
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::white.withOpacity(0.2));
        const qreal radius = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    QList<QPushButton *> m_tabs;
};

// One place of a board; the user's own row sits on a light purple band.
class RankRow : public QWidget
{
public:
    RankRow(const rank::RowView &row, int placeWidth, QWidget *parent)
        : QWidget(parent), m_me(row.me), m_initials(row.initials), m_avatarUrl(row.avatarUrl)
    {
        setObjectName(QStringLiteral("rankRow"));
        setProperty("me", row.me);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 16, 10);
        layout->setSpacing(12);

        auto *place = new QLabel(QString::number(row.place), this);
        place->setObjectName(QStringLiteral("place"));
        place->setAlignment(Qt::AlignCenter);
        // The width comes from the page and is the same for the whole board, so names start at one
        // line whatever the number of digits.
        place->setFixedWidth(placeWidth);
        theme::serif(22, QColor::fromRgba(rank::placeColor(row.place)), std::nullopt, std::nullopt,
                     QFont::Bold)
            .applyTo(place);
        layout->addWidget(place);

        auto *avatar = new AvatarCircle(44, this);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setFill(QColor::fromRgba(avatarStart), QColor::fromRgba(avatarEnd));
        avatar->setInitialsFont(theme::sans(15, QFont::ExtraBold));
        // Given without a picture address on purpose; the address waits in m_avatarUrl until
        // loadPicture().
        avatar->setPerson(row.initials, QString());
        m_avatar = avatar;
        layout->addWidget(avatar);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A learner's name is theirs to choose, at any length: cut to the line.
        auto *name = new ElidedLabel(row.name, theme::look(theme::sans(16, QFont::Bold), theme::text), this);
        name->setObjectName(QStringLiteral("name"));
        auto *line = plainLabel(row.caption, theme::look(theme::sans(12), QColor::fromRgba(caption)), this);
        line->setObjectName(QStringLiteral("caption"));
        texts->addWidget(name);
        texts->addWidget(line);
        // The texts take all spare width, which pushes the value to the right edge and leaves the
        // name as much room as there is before it is cut.
        layout->addLayout(texts, 1);

        auto *value = plainLabel(row.value,
                                 theme::look(theme::sans(18, QFont::ExtraBold),
                                             QColor::fromRgba(row.me ? ownValue : theme::text.value)),
                                 this);
        value->setObjectName(QStringLiteral("value"));
        layout->addWidget(value);
    }

    // The initials stand in until the picture is asked for, once the row has come to rest in
    // sight.
    void loadPicture()
    {
        // The exchange empties the stored address, so a second call does nothing. That matters
        // because the page calls this on every shown row each time scrolling settles.
        if (!m_avatarUrl.isEmpty())
            m_avatar->setPerson(m_initials, std::exchange(m_avatarUrl, QString()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Other rows paint nothing of their own, and the card behind them shows through.
        if (!m_me)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(ownRowFill));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    bool m_me;
    QString m_initials;
    // Empty when the row has no picture or the picture was already asked for.
    QString m_avatarUrl;
    AvatarCircle *m_avatar = nullptr;
};

// The full screen that openQuizBoardButton pushes: a flat bar with the way back, and the board.
PushedScreen *pushRankScreen(QWidget *context, RankBoard board)
{
    auto *screen = new PushedScreen(context);
    // Created without a parent and handed to the screen by setContent() below, once it is complete
    // and before the screen opens.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("rankScreen"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(content);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 0);
    barLayout->setSpacing(4);
    QToolButton *back =
        makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), bar, 22, theme::text);
    back->setObjectName(QStringLiteral("back"));
    barLayout->addWidget(back);
    barLayout->addWidget(plainLabel(QStringLiteral("排行榜"), theme::textTheme().titleLarge, bar));
    barLayout->addStretch(1);
    column->addWidget(bar);
    column->addWidget(new RankPage(board, content), 1);

    // `content` is both the starting point for popRoute and the context of the connection, so the
    // connection ends when the content is destroyed.
    QObject::connect(back, &QToolButton::clicked, content, [content] { popRoute(content); });
    screen->setContent(content);
    screen->open();
    return screen;
}

} // namespace

RankPage::RankPage(RankBoard board, QWidget *parent) : QWidget(parent), m_state(board)
{
    setObjectName(QStringLiteral("RankPage"));
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(24);
    columnLayout->addWidget(buildHeader());

    auto *body = new QWidget(column);
    m_body = new QBoxLayout(QBoxLayout::LeftToRight, body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(24);
    m_listCard = buildList();
    m_myCard = buildMyCard();
    m_listCard->setParent(body);
    m_myCard->setParent(body);
    // The list gets two shares of the width and the card one: of 900 free pixels about 600 and
    // 300, unless a minimum width stands in the way. Top alignment lets each keep its own height
    // instead of stretching to the taller one.
    m_body->addWidget(m_listCard, 2, Qt::AlignTop);
    m_body->addWidget(m_myCard, 1, Qt::AlignTop);
    columnLayout->addWidget(body);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new PageScroll(column, {}, this));

    // The initials on the card come from the user record, so they have to follow changes to it,
    // even when no board is loaded anew.
    connect(&api(), &Api::changed, this, &RankPage::renderMyCard);
    // No answer is held yet and the state counts as loading from the start, so this shows the
    // spinner and an empty list. load() then asks for the first answer.
    render(true);
    runDetached(load(), "leaderboard load");
}

QWidget *RankPage::buildHeader()
{
    auto *header = new GradientPanel(QColor::fromRgba(headerStart), QColor::fromRgba(headerEnd), 24);
    header->setObjectName(QStringLiteral("rankHeader"));
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(14);
    auto *tile = new GradientPanel(theme::white.withOpacity(0.2), theme::white.withOpacity(0.2), 14,
                                   GradientPanel::Direction::Diagonal, header);
    tile->setFixedSize(52, 52);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new IconView(QStringLiteral("emoji_events"), 28, Qt::white), 0, Qt::AlignCenter);
    titleRow->addWidget(tile);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(plainLabel(QStringLiteral("学习排行榜"),
                                 theme::look(theme::sans(24, QFont::ExtraBold), Qt::white), header));
    m_scope = plainLabel(QString(),
                         theme::look(theme::sans(13, QFont::Medium), theme::white.withOpacity(0.88)), header);
    m_scope->setObjectName(QStringLiteral("scope"));
    titles->addWidget(m_scope);
    titleRow->addLayout(titles, 1);
    layout->addLayout(titleRow);

    QStringList boardLabels;
    for (RankBoard board : allBoards)
        boardLabels.append(rank::boardTabLabel(board));
    auto *boards = new Segmented(boardLabels, boardTabWidth, header);
    boards->setObjectName(QStringLiteral("boardTabs"));
    // render() casts this pointer back to Segmented without a check, so nothing else may be stored
    // here; the same goes for m_periodRow.
    m_boardRow = boards;
    for (int i = 0; i < boards->tabs().size(); ++i)
        connect(boards->tabs().at(i), &QPushButton::clicked, this, [this, i] { chooseBoard(allBoards[i]); });
    layout->addWidget(boards, 0, Qt::AlignLeft);

    QStringList periodLabels;
    for (const QString &period : rank::periods())
        periodLabels.append(rank::periodTabLabel(period));
    auto *periods = new Segmented(periodLabels, periodTabWidth, header);
    periods->setObjectName(QStringLiteral("periodTabs"));
    m_periodRow = periods;
    // The index is captured by value, and periods() gives the same order as the labels above, so
    // tab i stands for period i.
    for (int i = 0; i < periods->tabs().size(); ++i)
        connect(periods->tabs().at(i), &QPushButton::clicked, this,
                [this, i] { choosePeriod(rank::periods().at(i)); });
    layout->addWidget(periods, 0, Qt::AlignLeft);
    return header;
}

QWidget *RankPage::buildList()
{
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_spinner = new Spinner(30, inner, theme::accent);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);

    // A board can be long (a large class, a whole school): rows are made only in sight.
    m_rows = new LazyRows(
        [this](int index) -> QWidget * {
            // Runs later, when a row comes into sight, and reads the members as they are then.
            // renderRows() therefore updates the row data and the place width before it sets the
            // count.
            return new RankRow(rank::rowView(m_state.board(), m_rowData.at(index).toObject()), m_placeWidth,
                               nullptr);
        },
        inner);
    m_rows->setObjectName(QStringLiteral("rankRows"));
    m_rows->setSpacing(0, 4);
    // Every row is one line of name over one of caption, so one height serves them all; it is
    // measured on a row without a picture, so that measuring fetches nothing.
    {
        const rank::RowView sample =
            rank::rowView(RankBoard::Listen, QJsonObject{{QStringLiteral("name"), QStringLiteral("晴川")}});
        // Lives only inside these braces, so it is gone before any real row is made.
        // ensurePolished() applies the style first; without it the size hint could be measured
        // with the wrong fonts.
        RankRow probe(sample, m_placeWidth, m_rows);
        probe.ensurePolished();
        m_rows->setRowHeight(probe.sizeHint().height());
    }
    // Avatars are asked for only for the rows in sight once the view stops moving: a fast scroll
    // down a long board passes hundreds of rows that are never looked at.
    auto *settle = new QTimer(m_rows);
    settle->setSingleShot(true);
    settle->setInterval(pictureSettleMs);
    // Starting a running timer restarts it, so the timeout comes only after 120 ms without a
    // change in the rows shown.
    connect(m_rows, &LazyRows::shownChanged, settle, qOverload<>(&QTimer::start));
    // The timer is a child of m_rows and m_rows is the context, so the captured pointer is valid
    // whenever this runs. The cast holds because the row maker above returns nothing but RankRow.
    connect(settle, &QTimer::timeout, m_rows, [rows = m_rows] {
        for (QWidget *row : rows->shownWidgets())
            static_cast<RankRow *>(row)->loadPicture();
    });
    layout->addWidget(m_rows);

    m_empty = plainLabel(QString(), theme::look(theme::sans(14), QColor::fromRgba(caption)), inner);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(96);
    layout->addWidget(m_empty);

    auto *card = new SectionCard(inner, QMargins(12, 16, 12, 16), 20);
    card->setObjectName(QStringLiteral("rankList"));
    return card;
}

QWidget *RankPage::buildMyCard()
{
    auto *card = new GradientPanel(QColor::fromRgba(myCardStart), QColor::fromRgba(myCardEnd), 22);
    card->setObjectName(QStringLiteral("myCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 26, 24, 24);
    layout->setSpacing(8);

    m_myInitials = new AvatarCircle(60, card);
    m_myInitials->setObjectName(QStringLiteral("myInitials"));
    m_myInitials->setFill(theme::white.withOpacity(0.22), theme::white.withOpacity(0.22));
    m_myInitials->setInitialsFont(theme::sans(20, QFont::ExtraBold));
    layout->addWidget(m_myInitials, 0, Qt::AlignHCenter);
    layout->addSpacing(4);

    // Makes the card's centred text lines, empty until renderMyCard() fills them. Wrapping is
    // needed because a tip can be longer than the card is wide.
    const auto line = [card](const char *name, const theme::TextStyle &style) {
        QLabel *label = plainLabel(QString(), style, card);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        return label;
    };
    m_myHeading =
        line("myHeading", theme::look(theme::sans(13, QFont::Medium), theme::white.withOpacity(0.85)));
    m_myPlace = line("myPlace", theme::look(theme::sans(32, QFont::ExtraBold), Qt::white));
    m_myValue = line("myValue", theme::look(theme::sans(13, QFont::Medium), theme::white.withOpacity(0.92)));
    layout->addWidget(m_myHeading);
    layout->addWidget(m_myPlace);
    layout->addWidget(m_myValue);

    auto *divider = new QWidget(card);
    divider->setFixedHeight(1);
    // A plain QWidget does not paint its palette colour by itself; without this the line would be
    // invisible.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, theme::white.withOpacity(0.25));
    divider->setPalette(palette);
    layout->addSpacing(6);
    layout->addWidget(divider);
    layout->addSpacing(6);

    m_myTip = line("myTip", theme::look(theme::sans(13), theme::white.withOpacity(0.92)));
    layout->addWidget(m_myTip);
    return card;
}

void RankPage::chooseBoard(RankBoard board)
{
    // A click on the board already shown asks the server for nothing.
    if (!m_state.chooseBoard(board))
        return;
    // The old answer was dropped, so the rows are cleared at once. load() runs up to its first
    // wait before control returns to the event loop, so the spinner is set before anything is
    // painted.
    render(true);
    runDetached(load(), "leaderboard load");
}

void RankPage::choosePeriod(const QString &period)
{
    m_state.choosePeriod(period);
    // The held answer is unchanged, so the row data needs no rebuilding; tabs, scope line and card
    // heading follow the new period right away.
    render(false);
    runDetached(load(), "leaderboard load");
}

QCoro::Task<> RankPage::load()
{
    // The page can be destroyed while the answer is on its way, and the coroutine would still
    // resume. This pointer turns null in that case and is checked before any member is touched.
    QPointer self(this);
    // Comes before render() so that the loading flag is set and the spinner appears.
    const rank::BoardState::Load request = m_state.beginLoad();
    render(false);
    // Stays empty when the call fails with an AppError. finish() then ends the loading state and
    // keeps the earlier answer. Other exceptions are not caught here and leave the coroutine.
    std::optional<QJsonObject> answer;
    try {
        QCoro::Task<QJsonObject> fetch = rank::fetchBoard(request.board, request.period);
        answer = co_await std::move(fetch);
    } catch (const AppError &) {
        // Silent: the page keeps what it shows.
    }
    if (!self)
        co_return;
    // When a newer load has begun, finish() returns false and nothing is redrawn; the newer load
    // does that when it ends.
    if (m_state.finish(request.number, std::move(answer)))
        render(true);
}

// Brings the page in line with the state. `rowsChanged` is true when the held answer may have
// changed, so that the rows are rebuilt only then. Of spinner, rows and empty text exactly one is
// made visible: the spinner while loading, otherwise the rows if there are any, else the text.
void RankPage::render(bool rowsChanged)
{
    const RankBoard board = m_state.board();
    m_scope->setText(rank::scopeLabel(board, m_state.period()) + rank::ruleText(board));
    const auto chosen = std::find(std::begin(allBoards), std::end(allBoards), board);
    static_cast<Segmented *>(m_boardRow)->setChosen(int(chosen - std::begin(allBoards)));
    // The other boards cover a fixed span of 7 days, so there is no period to choose.
    m_periodRow->setVisible(board == RankBoard::Listen);
    static_cast<Segmented *>(m_periodRow)->setChosen(int(rank::periods().indexOf(m_state.period())));

    const bool loading = m_state.isLoading();
    const QJsonArray rows =
        m_state.answer() ? m_state.answer()->value(QLatin1StringView("rows")).toArray() : QJsonArray();
    m_spinner->setVisible(loading);
    if (rowsChanged)
        renderRows();
    m_rows->setVisible(!loading && !rows.isEmpty());
    m_empty->setText(rank::emptyText(board));
    m_empty->setVisible(!loading && rows.isEmpty());
    renderMyCard();
}

void RankPage::renderRows()
{
    // Kept in a member because rows are built from it long after this method has returned.
    m_rowData =
        m_state.answer() ? m_state.answer()->value(QLatin1StringView("rows")).toArray() : QJsonArray();
    // One place column for the whole board, so that the names stay in line from 999 to 1000. The
    // serif's digits differ in width: the column fits the place's length in the widest of them.
    const QFontMetrics placeFont(theme::serif(22, QColor(), std::nullopt, std::nullopt, QFont::Bold).font);
    int widestDigit = 0;
    for (const QChar digit : QStringLiteral("-0123456789"))
        widestDigit = std::max(widestDigit, placeFont.horizontalAdvance(digit));
    // Two pixels are added to the digits' width. With a widest digit of 13, "1000" gives 4 * 13 +
    // 2 = 54, while "12" gives 28 and is raised to the minimum of 34. The font measured above has
    // to match the one RankRow uses for the place.
    m_placeWidth = std::max(narrowPlaceWidth, int(rank::widestPlace(m_rowData).size()) * widestDigit + 2);
    // Set last, because rows created from here on read the data and the width stored above.
    m_rows->setCount(int(m_rowData.size()));
}

// Reads the state and the user record afresh at each call, so it can serve both render() and the
// Api::changed signal, also while no answer is held.
void RankPage::renderMyCard()
{
    const rank::MyCardView view =
        rank::myCard(m_state.board(), m_state.period(), m_state.answer(), api().user());
    // The own card passes no picture address and so shows initials only.
    m_myInitials->setPerson(view.initials, QString());
    m_myHeading->setText(view.heading);
    m_myPlace->setText(view.place);
    m_myValue->setText(view.valueLine);
    m_myTip->setText(view.tip);
}

// Switches the layout when the window crosses the breakpoint and returns early otherwise, so
// ordinary resizing does not touch it. The narrow layout runs bottom to top because the list was
// added first and would otherwise stand above the card.
void RankPage::applyWidth()
{
    // Measures the whole window, not this page, which may be narrower than the window it sits in.
    const bool wide = window()->width() > wideBreakpoint;
    if (wide == m_wide)
        return;
    m_wide = wide;
    // Wide: the list beside the own card; narrow: the own card above the list.
    m_body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop);
    m_body->setSpacing(wide ? 24 : 16);
}

void RankPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void RankPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing can put the page in a window of another width without resizing the page itself, so
    // the check is repeated here.
    applyWidth();
}

QPushButton *openQuizBoardButton(const QString &label, RankBoard board, QWidget *parent)
{
    ButtonLook look;
    look.kind = ButtonKind::Text;
    look.accent = QColor::fromRgba(ownValue);
    look.height = 36;
    look.fontSize = 13;
    QPushButton *button = makeButton(look, label, parent, QStringLiteral("emoji_events"));
    button->setObjectName(QStringLiteral("openQuizBoard"));
    button->setFont(theme::sans(13, QFont::ExtraBold));
    button->setIconSize(QSize(17, 17));
    // Shared by the click handler and the closed handler, so both see the same slot and it lives
    // as long as either connection. The QPointer inside also turns null when the screen is deleted
    // without having reported its closing.
    auto screen = std::make_shared<QPointer<PushedScreen>>();
    QObject::connect(button, &QPushButton::clicked, button, [button, board, screen] {
        // A second press while the screen is up (a double click) pushes nothing more.
        if (*screen)
            return;
        PushedScreen *pushed = pushRankScreen(button, board);
        *screen = pushed;
        // Clears the slot as soon as the screen closes, even if the object still exists for a
        // while, so the next press opens a new one. With the button as context, the handler goes
        // away together with it.
        QObject::connect(pushed, &OverlayRoute::closed, button, [screen] { *screen = nullptr; });
    });
    return button;
}
