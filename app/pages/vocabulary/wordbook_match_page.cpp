/*
 * Draws a matching game in which the player pairs English words with Chinese meanings, and turns
 * clicks into calls on a MatchSession that holds the game's state. A card's click goes to the
 * session's tap(), and the session answers through three signals: boardChanged adds or removes
 * cards, changed repaints states, counts and layers, and ticked updates the clock label. The view
 * keeps no score of its own, just the widgets, the key of the board on show and the choices
 * pending in the settings panel. The session has to exist before the widgets are built, since
 * their handlers connect to it. The settings and result panels are layers laid over the page by
 * hand, so they follow its size in resizeEvent rather than through a layout.
 */
#include "pages/vocabulary/wordbook_match_page.h"

#include "pages/rank/rank_page.h"
#include "pages/vocabulary/study_frame.h"
#include "platform/platform.h"
#include "services/async.h"
#include "services/pronunciation.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/hairline.h"
#include "widgets/pronunciation_button.h"
#include "widgets/study_controls.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace wordmatch;
using namespace studyframe;

namespace {

// The play area stops growing at this width; in a wider window the rest becomes empty margin on
// both sides.
constexpr int boardWidth = 880;
constexpr int cardGap = 10;
// Shared by the constructor, sizeHint() and heightForWidth(), so that a one-line card and a layout
// that asks for less both end up at this height.
constexpr int cardMinHeight = 64;
constexpr int speakerDiameter = 36;
constexpr int fadeMs = 240;
// A matched card stays readable at about a third of its strength until the session takes it off
// the board.
constexpr double fadedOpacity = 0.35;
constexpr int settingsWidth = 440;
constexpr int resultWidth = 460;
// A card shows a word or a short meaning; the server's text may be of any length, and a label
// lays out all it is given, so a card keeps a few screen-wide lines of it.
constexpr int cardTextLines = 3;
// fromRgba() reads the number as alpha, red, green, blue, so the leading FF makes these colours
// opaque.
const QColor violet = QColor::fromRgba(0xFF7C4DFF);
const QColor lavender = QColor::fromRgba(0xFFB9A8F5);
const QColor plainChinese = QColor::fromRgba(0xFFF1F0F6);

const theme::TextTheme &type()
{
    return theme::textTheme();
}

// Works on a copy, so the shared colour constants keep their own alpha. An alpha of 0.14 lets the
// page show through and gives a light tint of the same hue.
QColor pale(const QColor &color, double alpha)
{
    QColor out = color;
    out.setAlphaF(float(alpha));
    return out;
}

QLabel *badge(const QString &text, QWidget *parent)
{
    QLabel *label =
        plainLabel(text, type().labelSmall.withWeight(QFont::Bold).withColor(theme::accent), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(8, 2, 8, 2);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(theme::accentTint.css()));
    return label;
}

// An 8 by 8 label with a corner radius of 4 comes out as a full circle; a change of size needs a
// radius of half the new one. QColor::name() leaves alpha out, so the dot is drawn opaque.
QLabel *dot(const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(8, 8);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
    return label;
}

QPushButton *dialogButton(const QString &text, bool primary, QWidget *parent)
{
    QPushButton *button = makeButton(
        ButtonLook{primary ? ButtonKind::Filled : ButtonKind::Tonal, theme::accent, 44, 14, 18, 14}, text,
        parent);
    // Inside a QDialog an auto-default button can be pressed by Enter; turning that off leaves the
    // choice to a direct press.
    button->setAutoDefault(false);
    return button;
}

} // namespace

namespace wordmatchview {

// The side of the card decides its content: an English card shows the term, the phonetic line if
// there is one and, on request, a speaker, while a Chinese card shows just the meaning. m_ipa and
// m_speaker are created conditionally, so code that uses them has to check them first, as
// applyColours() does for m_ipa.
CardButton::CardButton(const MatchCard &card, bool showSpeaker, QWidget *parent)
    : QAbstractButton(parent), m_card(card)
{
    const bool english = card.side == Side::English;
    setObjectName(english ? QStringLiteral("englishCard") : QStringLiteral("chineseCard"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(cardMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, english && showSpeaker ? 12 : 18, 10);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const theme::TextStyle mainStyle = type().titleMedium.withWeight(QFont::Bold);
    // The text is cut before it reaches the label, which keeps a very long term or meaning from
    // making a huge card.
    m_main = plainLabel(
        textBeginning(english ? card.term : card.meaning, mainStyle.font, kWidestLine, cardTextLines),
        mainStyle, this);
    m_main->setObjectName(QStringLiteral("cardText"));
    m_main->setWordWrap(true);
    // The labels cover most of the card and would otherwise be what the mouse hits; letting events
    // through makes a click on the text count as a click on the card. The speaker does not get
    // this attribute, so it can take its own clicks.
    m_main->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_main);
    if (english && !card.ipa.isEmpty()) {
        m_ipa =
            plainLabel(textBeginning(card.ipa, type().bodySmall.font, kWidestLine), type().bodySmall, this);
        m_ipa->setObjectName(QStringLiteral("cardIpa"));
        m_ipa->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_ipa);
    }
    row->addLayout(texts, 1);
    if (english && showSpeaker) {
        m_speaker = new PronunciationButton(card.term, this);
        m_speaker->setAudioUrl(card.audioUrl);
        m_speaker->setAccent(QStringLiteral("en-US"));
        m_speaker->setSpeed(0.85);
        m_speaker->setDiameter(speakerDiameter);
        m_speaker->setOnDark(true);
        row->addWidget(m_speaker, 0, Qt::AlignVCenter);
    }
    // Takes the full term or meaning rather than the shortened label text, so a screen reader is
    // given all of it.
    setAccessibleName(english ? card.term : card.meaning);
    applyColours();
}

// render() passes a state to all the cards on each change of the session, so most calls bring
// nothing new. The early return also protects the fade: without it a matched card would jump back
// to full opacity and fade again at the next change.
void CardButton::setState(MatchSession::CardState state)
{
    if (state == m_state)
        return;
    m_state = state;
    applyColours();
    if (state == MatchSession::CardState::Matched)
        fade();
    update();
}

// Never asks for less than 160 by 64, even for a word of one letter.
QSize CardButton::sizeHint() const
{
    const QSize inner = layout() ? layout()->sizeHint() : QSize();
    return {std::max(inner.width(), 160), std::max(inner.height(), cardMinHeight)};
}

// Wrapped text needs more height as the card narrows, so the layout is asked for this very width.
// If it needs 40 pixels the answer is 64, if it needs 90 the answer is 90. The layout is used
// unchecked because the constructor always installs one.
int CardButton::heightForWidth(int width) const
{
    return std::max(cardMinHeight, layout()->totalHeightForWidth(width));
}

void CardButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free all round so that the antialiased edge and the outline below are not
    // cut off by the widget's border.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool english = m_card.side == Side::English;
    QColor fill;
    // Transparent means no outline; the alpha test further down relies on it, and Selected is the
    // one state that replaces it.
    QColor border = Qt::transparent;
    switch (m_state) {
    case MatchSession::CardState::Matched:
        fill = english ? studyGreen : pale(studyGreen, 0.14);
        break;
    case MatchSession::CardState::Wrong:
        fill = english ? studyRed : pale(studyRed, 0.12);
        break;
    case MatchSession::CardState::Selected:
        // A selected English card keeps the fill it has when plain, so the white ring is all that
        // marks it. A Chinese card gets a tint and an accent outline instead.
        fill = english ? theme::accent.color() : theme::accent.withOpacity(0.10);
        border = english ? QColor(Qt::white) : theme::accent.color();
        break;
    case MatchSession::CardState::Plain:
        fill = english ? theme::accent.color() : plainChinese;
        break;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 16, 16);
    if (border.alpha() > 0) {
        // The English card's ring sits inside its edge.
        const QRectF ring = english ? box.adjusted(4, 4, -4, -4) : box.adjusted(0.5, 0.5, -0.5, -0.5);
        // The pen is 2 wide and centred on the path. The English ring, 4 inside the box, therefore
        // covers 3 to 5 pixels from its edge, and its radius of 12 is the box's 16 less those 4,
        // which keeps both curves parallel.
        p.setPen(QPen(border, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, english ? 12 : 16, english ? 12 : 16);
    }
}

// Colours the text to go with the fill that paintEvent() picks for the same state, so a new state
// needs a case in both places. English cards have a strong fill in all states and keep white text;
// Chinese cards have a pale one and carry the state's colour in the text.
void CardButton::applyColours()
{
    const bool english = m_card.side == Side::English;
    QColor colour = theme::text.color();
    if (english)
        colour = Qt::white;
    else if (m_state == MatchSession::CardState::Matched)
        colour = studyGreen;
    else if (m_state == MatchSession::CardState::Wrong)
        colour = studyRed;
    else if (m_state == MatchSession::CardState::Selected)
        colour = theme::accent.color();
    m_main->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    // HexArgb keeps the alpha that plain name() would drop: white at 0.8 becomes #ccffffff, a
    // little weaker than the word above it.
    if (m_ipa)
        m_ipa->setStyleSheet(QStringLiteral("color: %1;").arg(pale(Qt::white, 0.8).name(QColor::HexArgb)));
}

// Runs once when a card becomes matched. The widget owns the effect and the animation is a child
// of the card, so a card removed halfway through takes both with it; an animation that reaches its
// end deletes itself.
void CardButton::fade()
{
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    // No start value is set, so the animation starts from the opacity at that moment, the 1.0 set
    // above.
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(fadeMs);
    animation->setEndValue(fadedOpacity);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A layer over the whole game: it dims the page, takes every tap beside its panel and holds the
// panel in its middle.
class Layer : public DimmedLayer
{
public:
    Layer(QWidget *panel, int width, QWidget *parent) : DimmedLayer(QColor(20, 18, 40, 110), parent)
    {
        m_card = centreCard(this, panel, 24, QMargins(28, 26, 28, 22), 20);
        m_card->setFixedWidth(width);
        // Hidden explicitly, so that showing the page does not show the layer with it; it appears
        // when the view calls show() or setVisible(true).
        hide();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // Wrapped lines need the height for the panel's own width, not for their preferred one.
        if (QLayout *inner = m_card->layout())
            m_card->setMinimumHeight(inner->totalHeightForWidth(m_card->width()));
        QWidget::showEvent(event);
    }

private:
    // Kept so that each showing can measure the panel again, as its texts may have changed since
    // the last one.
    SectionCard *m_card;
};

// The round's progress across the page.
class ProgressLine : public QWidget
{
public:
    explicit ProgressLine(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("matchProgress"));
        setFixedHeight(4);
    }
    double fraction() const { return m_fraction; }
    // Values outside 0 to 1 are pulled to the nearer end, so the filled part cannot run past the
    // line. An unchanged value costs no repaint, which matters because render() calls this on each
    // change of the session.
    void setFraction(double fraction)
    {
        fraction = std::clamp(fraction, 0.0, 1.0);
        if (fraction == m_fraction)
            return;
        m_fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), theme::hairline.color());
        p.fillRect(QRectF(0, 0, width() * m_fraction, height()), violet);
    }

private:
    double m_fraction = 0;
};

} // namespace wordmatchview

using namespace wordmatchview;

// The setup is taken by value, so the gaps filled in below change this copy and not the caller's.
// Whatever the caller did set wins over the context, which lets a caller supply its own words or
// clocks.
WordbookMatchView::WordbookMatchView(const StudyModeContext &context, MatchSession::Setup setup,
                                     QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("wordbookMatchView"));
    // A subclass of QWidget does not paint a style sheet background by itself and needs this
    // attribute. The id selector in the sheet keeps the background from being applied to the child
    // widgets too.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#wordbookMatchView { background: %1; }").arg(theme::background.css()));
    if (setup.wordbookId == 0)
        setup.wordbookId = context.wordbookId;
    if (setup.words.isEmpty())
        setup.words = context.words;
    if (!setup.toStudy)
        setup.toStudy = context.toStudy;
    // Two clocks are supplied: one for the time of day, and a monotonic one that does not jump
    // when the system time is changed.
    if (!setup.now)
        setup.now = [] { return platform().clock().now(); };
    if (!setup.steadyMs)
        setup.steadyMs = [] { return platform().clock().monotonicMs(); };
    // Comes after all the defaults, because the setup is moved away here, and before the build
    // calls, because buildResultLayer() connects a button straight to the session.
    m_session = new MatchSession(std::move(setup), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    m_progress = new ProgressLine(this);
    column->addWidget(m_progress);

    auto *area = new QWidget(this);
    area->setMaximumWidth(boardWidth);
    auto *play = new QVBoxLayout(area);
    play->setContentsMargins(24, 16, 24, 16);
    play->setSpacing(12);
    play->addWidget(buildToolbar());
    play->addWidget(buildBoardHead());
    // The order of the two pages counts: render() picks index 0 for the board and 1 for the empty
    // state.
    m_boardStack = new QStackedWidget(area);
    m_boardStack->addWidget(buildBoard());
    m_boardStack->addWidget(buildEmptyState());
    play->addWidget(m_boardStack, 1);
    play->addWidget(buildHint());
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    // With a stretch of 100 against 1 on either side, the area takes nearly all the width until it
    // reaches its maximum, and the sides share the rest. In a window 1200 wide the area gets 880
    // and each side 160.
    centre->addWidget(area, 100);
    centre->addStretch(1);
    column->addLayout(centre, 1);

    // The layers and the toast are children of the view but in no layout, so they can lie over the
    // page. resizeEvent() and render() use all three without a check, so they have to be created
    // here in the constructor.
    buildSettingsLayer();
    buildResultLayer();
    m_toast = plainLabel(QString(), type().bodyMedium.withColor(Qt::white), this);
    m_toast->setObjectName(QStringLiteral("matchToast"));
    m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toast->setContentsMargins(20, 10, 20, 10);
    m_toast->setStyleSheet(QStringLiteral("background: rgba(26, 26, 34, 0.88); border-radius: 19px;"));
    m_toast->hide();

    connect(m_session, &MatchSession::boardChanged, this, &WordbookMatchView::renderBoard);
    connect(m_session, &MatchSession::changed, this, &WordbookMatchView::render);
    connect(m_session, &MatchSession::ticked, this, &WordbookMatchView::renderClock);
    // The signals report just what happens from now on, so the first picture is drawn by hand. The
    // board goes first because render() sets states on cards that renderBoard() has to create.
    renderBoard();
    render();
    renderClock();
}

WordbookMatchView::~WordbookMatchView()
{
    // Ends a word a card is saying.
    runDetached(wordPronouncer().stop(), "match speech");
}

QWidget *WordbookMatchView::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("matchTopBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#matchTopBar { background: white; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 20, 10);
    row->setSpacing(10);
    QToolButton *back =
        makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回单词本"), bar, 22, theme::text);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QToolButton::clicked, this, &WordbookMatchView::leave);
    row->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(
        plainLabel(QStringLiteral("单词配对"), type().labelSmall.withColor(theme::mutedText), bar));
    auto *name = new ElidedLabel(m_context.name, type().titleMedium.withWeight(QFont::Bold), bar);
    name->setObjectName(QStringLiteral("bookName"));
    titles->addWidget(name);
    row->addLayout(titles, 1);
    row->addWidget(badge(QStringLiteral("⇄ MATCH MODE"), bar));
    return bar;
}

QWidget *WordbookMatchView::buildToolbar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_scope = new QComboBox(bar);
    m_scope->setObjectName(QStringLiteral("scopeBox"));
    // render() selects an entry by the scope's numeric value, so allScopes has to list the scopes
    // in the order of their values, starting at 0.
    for (MatchScope scope : allScopes)
        m_scope->addItem(scopeLabel(scope), int(scope));
    m_scope->setMinimumWidth(160);
    m_scope->setCursor(Qt::PointingHandCursor);
    m_scope->setStyleSheet(
        QStringLiteral("QComboBox { background: white; border: 1px solid %1; border-radius: 12px;"
                       " padding: 6px 12px; font-size: 14px; font-weight: 600; color: %2; }"
                       "QComboBox::drop-down { border: none; width: 28px; }"
                       "QComboBox::down-arrow { image: url(:/icons/outlined/expand_more.svg); width: 18px;"
                       " height: 18px; }")
            .arg(theme::hairline.css(), theme::text.css()));
    // activated is sent for a choice by the user and not for setCurrentIndex(), so render() can
    // set the box without calling back into the session. Choosing the scope already in use is
    // ignored.
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        const auto scope = MatchScope(m_scope->itemData(index).toInt());
        if (scope != m_session->scope())
            m_session->changeScope(scope);
    });
    row->addWidget(m_scope);
    row->addStretch(1);
    // Builds one tile with a fixed label and hands back the value label beside it. The value
    // starts empty; render() fills in the pairs and misses, renderClock() the time.
    const auto chip = [&](const QString &label, const char *name, const QColor &valueColour) {
        auto *tile = new QWidget(bar);
        tile->setObjectName(QStringLiteral("statChip"));
        tile->setAttribute(Qt::WA_StyledBackground);
        tile->setStyleSheet(
            QStringLiteral("#statChip { background: white; border: 1px solid %1; border-radius: 12px; }")
                .arg(theme::hairline.css()));
        auto *line = new QHBoxLayout(tile);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(6);
        line->addWidget(plainLabel(label, type().labelMedium.withColor(theme::mutedText), tile));
        QLabel *value =
            plainLabel(QString(), type().labelLarge.withWeight(QFont::Bold).withColor(valueColour), tile);
        value->setObjectName(QLatin1String(name));
        line->addWidget(value);
        row->addWidget(tile);
        return value;
    };
    m_matchedStat = chip(QStringLiteral("已配对"), "matchedStat", violet);
    m_clockStat = chip(QStringLiteral("用时"), "clockStat", theme::text);
    m_missStat = chip(QStringLiteral("错误"), "missStat", studyRed);
    QToolButton *gear =
        makeIconButton(QStringLiteral("settings"), QStringLiteral("配对设置"), bar, 20, theme::text);
    gear->setObjectName(QStringLiteral("settingsButton"));
    connect(gear, &QToolButton::clicked, this, &WordbookMatchView::openSettings);
    row->addWidget(gear);
    return bar;
}

QWidget *WordbookMatchView::buildBoardHead()
{
    auto *head = new QWidget(this);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(16);
    // Each head takes a stretch of 1 with 16 between them, the same split as the columns in
    // buildBoard(), so the titles line up with the cards. The line is returned so that more can be
    // added behind its stretch, at the right end.
    const auto columnHead = [&](const QString &text, const QColor &colour) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(dot(colour, head), 0, Qt::AlignVCenter);
        line->addWidget(
            plainLabel(text, type().labelLarge.withWeight(QFont::Bold).withColor(theme::labelText), head));
        line->addStretch(1);
        row->addLayout(line, 1);
        return line;
    };
    columnHead(QStringLiteral("英文单词"), violet);
    QHBoxLayout *right = columnHead(QStringLiteral("中文释义"), lavender);
    // Inside the right half, so both heads stay over their columns.
    m_batchCounter = plainLabel(QString(), type().labelMedium.withColor(theme::mutedText), head);
    m_batchCounter->setObjectName(QStringLiteral("batchCounter"));
    right->addWidget(m_batchCounter);
    return head;
}

QWidget *WordbookMatchView::buildBoard()
{
    m_boardScroll = new QScrollArea(this);
    m_boardScroll->setObjectName(QStringLiteral("matchBoard"));
    // The inner widget follows the width of the viewport, so the cards share the space there is
    // and long texts wrap; the board scrolls up and down, not sideways.
    m_boardScroll->setWidgetResizable(true);
    m_boardScroll->setFrameShape(QFrame::NoFrame);
    m_boardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_boardScroll->setStyleSheet(QStringLiteral("QScrollArea, #boardInner { background: transparent; }"));
    // Needs no parent here, as setWidget() below hands it to the scroll area. It later becomes the
    // parent of the cards.
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("boardInner"));
    auto *columns = new QHBoxLayout(inner);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    m_leftColumn = new QVBoxLayout;
    m_rightColumn = new QVBoxLayout;
    for (QVBoxLayout *column : {m_leftColumn, m_rightColumn}) {
        column->setSpacing(cardGap);
        // This stretch stays last and pushes the cards to the top. syncColumn() inserts at
        // positions 0, 1, 2 and so on, which always lie before it; appending a card would put it
        // below the gap.
        column->addStretch(1);
        columns->addLayout(column, 1);
    }
    m_boardScroll->setWidget(inner);
    return m_boardScroll;
}

QWidget *WordbookMatchView::buildEmptyState()
{
    m_emptyState = new QWidget(this);
    auto *column = new QVBoxLayout(m_emptyState);
    column->addStretch(1);
    QLabel *title = plainLabel(emptyTitle, type().titleLarge.withWeight(QFont::Bold), m_emptyState);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // Left empty because the sentence depends on the scope; render() fills it in.
    m_emptyLine = plainLabel(QString(), type().bodyMedium.withColor(theme::mutedText), m_emptyState);
    m_emptyLine->setObjectName(QStringLiteral("emptyLine"));
    m_emptyLine->setAlignment(Qt::AlignCenter);
    m_emptyLine->setWordWrap(true);
    column->addWidget(m_emptyLine);
    column->addStretch(1);
    return m_emptyState;
}

QWidget *WordbookMatchView::buildHint()
{
    auto *hint = new QWidget(this);
    auto *row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    const theme::TextStyle style = type().labelMedium.withColor(theme::mutedText);
    row->addWidget(badge(QStringLiteral("1"), hint));
    row->addWidget(plainLabel(QStringLiteral("点选左侧单词"), style, hint));
    row->addSpacing(10);
    row->addWidget(badge(QStringLiteral("2"), hint));
    row->addWidget(plainLabel(QStringLiteral("再点右侧对应释义"), style, hint));
    row->addStretch(1);
    return hint;
}

// The controls write to the two pending fields and redraw from them. The session hears of the
// choices when the save button is pressed, so closing or cancelling leaves the running round
// alone.
void WordbookMatchView::buildSettingsLayer()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("matchSettings"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->addLayout(settingsTitles(m_context.name, QStringLiteral("配对设置"), panel), 1);
    QToolButton *close =
        makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), panel, 20, theme::text);
    close->setObjectName(QStringLiteral("settingsClose"));
    connect(close, &QToolButton::clicked, this, &WordbookMatchView::closeSettings);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    const SettingRowLook rowLook{QMargins(), -1, 2, true};
    const auto settingRow = [&](const QString &title, const QString &hint, QWidget *control) {
        addSettingRow(column, title, hint, control, rowLook, panel);
    };

    auto *counts = new QWidget(panel);
    counts->setObjectName(QStringLiteral("countOptions"));
    counts->setAttribute(Qt::WA_StyledBackground);
    counts->setStyleSheet(QStringLiteral("#countOptions { background: %1; border-radius: 12px; }")
                              .arg(theme::surfaceContainer.css()));
    auto *segments = new QHBoxLayout(counts);
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(2);
    // The buttons are stored in the order of pairCounts, and renderSettings() matches the two
    // lists by index. The count is captured by value because the loop variable is gone by the time
    // of a click.
    for (int count : pairCounts) {
        auto *option = new QPushButton(QStringLiteral("%1 组").arg(count), counts);
        option->setObjectName(QStringLiteral("countOption%1").arg(count));
        option->setCursor(Qt::PointingHandCursor);
        option->setAutoDefault(false);
        connect(option, &QPushButton::clicked, this, [this, count] {
            m_pendingPairCount = count;
            renderSettings();
        });
        segments->addWidget(option);
        m_countOptions << option;
    }
    settingRow(QStringLiteral("题量"), QStringLiteral("本轮配对的单词组数"), counts);

    column->addWidget(hairlineRule(panel));

    m_speakerSwitch = new PillSwitch(QStringLiteral("发音"), panel);
    m_speakerSwitch->setObjectName(QStringLiteral("speakerSwitch"));
    // The pending field holds the truth: the click flips it and renderSettings() passes it on to
    // the switch, so both are set from one place.
    connect(m_speakerSwitch, &PillSwitch::clicked, this, [this] {
        m_pendingShowSpeaker = !m_pendingShowSpeaker;
        renderSettings();
    });
    settingRow(QStringLiteral("发音"), QStringLiteral("英文卡片显示喇叭图标，点击才朗读"), m_speakerSwitch);

    auto *noteBox = new QWidget(panel);
    noteBox->setObjectName(QStringLiteral("settingsNote"));
    noteBox->setAttribute(Qt::WA_StyledBackground);
    noteBox->setStyleSheet(
        QStringLiteral("#settingsNote { background: %1; border-radius: 10px; }").arg(theme::softFill.css()));
    auto *noteLayout = new QVBoxLayout(noteBox);
    noteLayout->setContentsMargins(12, 10, 12, 10);
    QLabel *note =
        plainLabel(QStringLiteral("配对只做练习，不改变单词的复习排期。词量不足时按实际可用组数开始。"),
                   type().bodySmall.withColor(theme::labelText), noteBox);
    note->setWordWrap(true);
    noteLayout->addWidget(note);
    column->addWidget(noteBox);

    QPushButton *cancel = dialogButton(QStringLiteral("取消"), false, panel);
    cancel->setObjectName(QStringLiteral("settingsCancel"));
    connect(cancel, &QPushButton::clicked, this, &WordbookMatchView::closeSettings);
    QPushButton *save = dialogButton(QStringLiteral("保存并重新开始"), true, panel);
    save->setObjectName(QStringLiteral("settingsSave"));
    connect(save, &QPushButton::clicked, this, &WordbookMatchView::saveSettings);
    column->addLayout(buttonPair(cancel, save, 10, 2));

    m_settingsLayer = new Layer(panel, settingsWidth, this);
    m_settingsLayer->setObjectName(QStringLiteral("settingsLayer"));
}

// Builds the panel once with empty figures; render() fills them in when a round is finished and
// decides whether the layer is seen.
void WordbookMatchView::buildResultLayer()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("matchResult"));
    QVBoxLayout *column = bareColumn(panel);

    QLabel *check =
        plainLabel(QStringLiteral("✓"), theme::TextStyle{theme::sans(30, QFont::Bold), Qt::white, {}}, panel);
    check->setAlignment(Qt::AlignCenter);
    check->setFixedSize(64, 64);
    check->setStyleSheet(QStringLiteral("background: %1; border-radius: 32px;").arg(studyGreen.name()));
    column->addWidget(check, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    m_summary = addResultHeading(column, QStringLiteral("配对完成"), 28, QString(), panel);
    m_summary->setObjectName(QStringLiteral("resultSummary"));
    column->addSpacing(20);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    StatTileLook look;
    look.objectName = QStringLiteral("resultTile");
    look.radius = 14;
    look.padding = QMargins(8, 12, 8, 12);
    look.valueSize = 26;
    look.initialValue = QString();
    const auto tile = [&](const QString &label, const char *name, const QColor &colour) {
        return addStatTile(tiles, label, name, colour, look, panel);
    };
    m_resultTime = tile(QStringLiteral("用时"), "resultTime", theme::text);
    m_resultPairs = tile(QStringLiteral("配对组数"), "resultPairs", theme::text);
    m_resultMisses = tile(QStringLiteral("错误次数"), "resultMisses", studyRed);
    column->addLayout(tiles);
    column->addSpacing(22);

    QPushButton *back = dialogButton(QStringLiteral("返回单词本"), false, panel);
    back->setObjectName(QStringLiteral("resultBack"));
    connect(back, &QPushButton::clicked, this, &WordbookMatchView::leave);
    QPushButton *again = dialogButton(QStringLiteral("再来一轮"), true, panel);
    again->setObjectName(QStringLiteral("resultAgain"));
    // Goes to the session directly and does not hide the layer. The layer closes when render()
    // next runs and finds the round no longer finished.
    connect(again, &QPushButton::clicked, m_session, &MatchSession::startRound);
    column->addLayout(buttonPair(back, again, 10, 2));
    column->addSpacing(8);
    column->addWidget(openQuizBoardButton(QStringLiteral("查看配对排行榜"), RankBoard::Match, panel), 0,
                      Qt::AlignHCenter);

    m_resultLayer = new Layer(panel, resultWidth, this);
    m_resultLayer->setObjectName(QStringLiteral("resultLayer"));
}

// Returns a copy of the list, but the cards still belong to the view. The pointers may go stale at
// the next renderBoard(), which can remove cards.
QList<CardButton *> WordbookMatchView::englishCards() const
{
    return m_leftCards;
}

QList<CardButton *> WordbookMatchView::chineseCards() const
{
    return m_rightCards;
}

bool WordbookMatchView::showsSettings() const
{
    // Asks whether the layer itself was hidden rather than isVisible(), which would also be false
    // while the page around it is not on screen.
    return !m_settingsLayer->isHidden();
}

bool WordbookMatchView::showsResult() const
{
    return !m_resultLayer->isHidden();
}

// The pair of generation and batch index tells one board from another. While it stays the same,
// cards can only be dropped or rebuilt by comparison with the session's lists; once it differs,
// both columns are emptied first.
void WordbookMatchView::renderBoard()
{
    // Another round or batch builds both columns afresh (with or without speakers), even when
    // its cards happen to equal the ones shown.
    const auto layout = std::make_pair(m_session->generation(), m_session->batchIndex());
    if (layout != m_boardLayout) {
        m_boardLayout = layout;
        // An empty wanted list removes the cards and builds none, so the calls below start from
        // nothing. Otherwise equal cards would be kept along with their faded look and their old
        // speaker setting.
        syncColumn(m_leftColumn, m_leftCards, {});
        syncColumn(m_rightColumn, m_rightCards, {});
    }
    syncColumn(m_leftColumn, m_leftCards, m_session->left());
    syncColumn(m_rightColumn, m_rightCards, m_session->right());
}

void WordbookMatchView::syncColumn(QVBoxLayout *column, QList<CardButton *> &cards,
                                   const QList<MatchCard> &wanted)
{
    // A pair leaving takes its two cards away; the others stay as they are. A new batch or
    // round builds the column again.
    QList<CardButton *> kept;
    // Walks both lists at once, with next pointing at the wanted card still to be found. Shown A B
    // C D and wanted A C D: A matches, B is passed over, C and D match, next ends at 3 and B alone
    // is removed. Wanted A C B: B is passed over before it is due, next ends at 2 of 3, and the
    // column is rebuilt.
    qsizetype next = 0;
    for (CardButton *card : std::as_const(cards)) {
        if (next < wanted.size() && card->card() == wanted.at(next)) {
            kept << card;
            ++next;
        }
    }
    // Some wanted card is missing or out of order, so keeping a part would give a wrong column;
    // all go and are built again. An empty wanted list does not come here, as 0 equals 0, and
    // nothing was kept anyway.
    if (next != wanted.size())
        kept.clear();
    for (CardButton *card : std::as_const(cards)) {
        if (kept.contains(card))
            continue;
        column->removeWidget(card);
        card->hide();
        // A tap runs inside the clicked signal of the card itself, and deleting the card at once
        // could destroy it in the middle of its own call. Deletion waits for the event loop, and
        // hide() keeps the card from being seen until then.
        card->deleteLater();
    }
    cards = kept;
    // Cards that were kept match the wanted list exactly, so there is nothing to add.
    if (!cards.isEmpty() || wanted.isEmpty())
        return;
    QWidget *host = m_boardScroll->widget();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        auto *card = new CardButton(wanted.at(i), m_session->showSpeaker(), host);
        // The click handler outlives this call and the list it was given, so it holds its own copy
        // of the card's data instead of a reference or an index.
        const MatchCard data = wanted.at(i);
        connect(card, &CardButton::clicked, m_session, [session = m_session, data] { session->tap(data); });
        column->insertWidget(int(i), card);
        // A fresh card is given its state here, so it looks right even if no render() follows.
        card->setState(m_session->stateOf(data));
        cards << card;
    }
}

// Brings all but the clock and the set of cards in line with the session. It reads everything anew
// and keeps no record of what changed, so it can be called at any time after the constructor has
// built the widgets.
void WordbookMatchView::render()
{
    const int total = m_session->totalPairs();
    m_progress->setFraction(m_session->progress());
    m_matchedStat->setText(QStringLiteral("%1/%2").arg(m_session->matchedCount()).arg(total));
    m_missStat->setText(QString::number(m_session->misses()));
    // Needed when the scope was changed by something other than this box; it does not send
    // activated.
    m_scope->setCurrentIndex(int(m_session->scope()));
    const qsizetype batches = m_session->batches().size();
    // A round that fits on one board needs no counter. The index counts from 0, so the first of
    // three batches is passed on as 1 and 3.
    m_batchCounter->setVisible(batches > 1);
    m_batchCounter->setText(batchCounterText(m_session->batchIndex() + 1, batches));
    m_boardStack->setCurrentIndex(m_session->isEmpty() ? 1 : 0);
    m_emptyLine->setText(emptyLine(m_session->scope()));
    for (CardButton *card : std::as_const(m_leftCards))
        card->setState(m_session->stateOf(card->card()));
    for (CardButton *card : std::as_const(m_rightCards))
        card->setState(m_session->stateOf(card->card()));

    // The texts are set before the layer is shown, because Layer measures the height of its panel
    // as it appears and would otherwise size it for the old ones.
    if (m_session->isFinished()) {
        m_summary->setText(summaryText(total, m_session->misses()));
        m_resultTime->setText(m_session->elapsedText());
        m_resultPairs->setText(QString::number(total));
        m_resultMisses->setText(QString::number(m_session->misses()));
    }
    m_resultLayer->setVisible(m_session->isFinished());

    const std::optional<QString> toast = m_session->toast();
    m_toast->setVisible(bool(toast));
    if (toast) {
        // The text has to be in place first, since placeToast() centres the label by its measured
        // width.
        m_toast->setText(*toast);
        placeToast();
    }
    // From below: settings, result, toast.
    m_settingsLayer->raise();
    m_resultLayer->raise();
    m_toast->raise();
}

// Kept apart from render() so that a tick changes one label and does not go through all the cards
// and layers.
void WordbookMatchView::renderClock()
{
    m_clockStat->setText(m_session->elapsedText());
}

// Shows the pending choices, not those of the session. If a pending count is not among pairCounts,
// no option is marked.
void WordbookMatchView::renderSettings()
{
    for (int i = 0; i < m_countOptions.size(); ++i) {
        const bool chosen = pairCounts[i] == m_pendingPairCount;
        // The look comes from the style text built below; the property just records the choice on
        // the button.
        m_countOptions.at(i)->setProperty("selected", chosen);
        m_countOptions.at(i)->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 9px;"
                           " min-height: 32px; padding: 0 12px; font-size: 13px; font-weight: %3; }")
                .arg(chosen ? theme::accent.css() : QStringLiteral("transparent"),
                     chosen ? QStringLiteral("white") : theme::onSurfaceVariant.css(),
                     chosen ? QStringLiteral("700") : QStringLiteral("500")));
    }
    // The second argument is false when openSettings() calls this, as the layer is not shown yet,
    // and true for a click inside the visible panel.
    m_speakerSwitch->setOn(m_pendingShowSpeaker, m_settingsLayer->isVisible());
}

// No layout sizes the toast, so it is fitted to its text first. In a view of 1000 by 700, a toast
// of 200 by 38 lands at x 400 and y 590, centred and 72 above the bottom edge.
void WordbookMatchView::placeToast()
{
    m_toast->adjustSize();
    m_toast->move((width() - m_toast->width()) / 2, height() - m_toast->height() - 72);
}

// The layers are stretched over the whole view at each new size; otherwise part of the page would
// stay uncovered and clickable beside an open panel. The toast is placed again even while hidden.
void WordbookMatchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_settingsLayer->setGeometry(rect());
    m_resultLayer->setGeometry(rect());
    placeToast();
}

// Starts from the session's present settings each time, so choices left over from a cancelled
// visit are dropped.
void WordbookMatchView::openSettings()
{
    m_pendingPairCount = m_session->pairCount();
    m_pendingShowSpeaker = m_session->showSpeaker();
    renderSettings();
    m_settingsLayer->setGeometry(rect());
    m_settingsLayer->show();
    // Called for its last step, which puts the layers in order: the settings above the page, with
    // the result and the toast above them.
    render();
}

void WordbookMatchView::closeSettings()
{
    m_settingsLayer->hide();
}

// Passes on both values in one call, even if neither was changed. The view updates through the
// session's signals, not from here.
void WordbookMatchView::saveSettings()
{
    m_settingsLayer->hide();
    m_session->saveSettings(m_pendingPairCount, m_pendingShowSpeaker);
}

void WordbookMatchView::leave()
{
    // The action may well close this page and destroy the view together with m_context; the local
    // copy keeps the function alive until it returns. An empty action makes the back buttons do
    // nothing.
    const PageAction onBack = m_context.onBack;
    if (onBack)
        onBack();
}

namespace {

// Has the plain function form that StudyModeArea takes. The empty setup makes the constructor draw
// on the context and the platform clocks for what it lacks.
QWidget *buildMatchView(const StudyModeContext &context, QWidget *parent)
{
    return new WordbookMatchView(context, {}, parent);
}

// A global object, constructed while the program's static data is set up, which ties the matching
// mode to its builder; no other line here refers to it.
const StudyModeArea area(StudyMode::Matching, &buildMatchView);

} // namespace
