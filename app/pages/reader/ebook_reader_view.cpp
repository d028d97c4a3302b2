/*
 * Builds the reading screen's widgets and keeps them in step with an EbookReaderController, which
 * holds the book, the narration and the settings. Clicks, drags and taps call controller or
 * EbookWords operations, and their signals come back to slots here that read the current state
 * again and redraw. The constructor builds the top bar, body, player bar and overlays in that
 * order, connects the signals, draws the first state by hand and then starts the controller. The
 * player bar and the overlays stand outside the main layout, so they are placed by hand whenever
 * sizes change. Which side panel or settings sheet is open is kept in flags here, while EbookWords
 * knows whether a word card is open.
 */
#include "pages/reader/ebook_reader_view.h"

#include "pages/reader/ebook_column.h"
#include "pages/reader/ebook_paragraph_view.h"
#include "pages/reader/ebook_player_caption.h"
#include "pages/reader/ebook_progress_strip.h"
#include "pages/reader/ebook_screen_logic.h"
#include "pages/reader/ebook_settings_panel.h"
#include "pages/reader/ebook_word_panels.h"
#include "pages/reader/ebook_words_logic.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The values are also the page indexes of m_body: buildBody inserts the pages in this order and
// showChapterState selects them by these names, so a new page has to be added in both places.
enum Body { LoadingBody, MessageBody, ReadingBody };

// 2.0×, 1.25×, 1.0×: one decimal at least.
QString speedText(int index)
{
    // at() throws on an index outside the six speeds, so a bad rate index does not read past the
    // array.
    const double speed = ebook::speeds.at(std::size_t(index));
    // Two decimals are written first and at most one trailing zero is cut: 1.25 stays "1.25", 1.5
    // goes from "1.50" to "1.5", and 2.0 goes from "2.00" to "2.0".
    QString text = QString::number(speed, 'f', 2);
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text + QStringLiteral("×");
}

theme::TextStyle textStyle(const QFont &font, const QColor &color = theme::text)
{
    return theme::TextStyle{font, color, std::nullopt};
}

// Sizes in device-independent pixels. Those shared by two places are named here so that the places
// agree.
constexpr int kTopBarHeight = 64;
constexpr int kPaperSide = 48;
constexpr int kPaperTop = 40;
constexpr int kPaperBottom = 20;
constexpr int kPaperRadius = 16;
constexpr int kFollowRight = 24;
constexpr int kFollowBottom = 16;
constexpr int kPanelEdge = 16;
constexpr int kBarSide = 32;
constexpr int kBarAbove = 4;
// The margin under the player card. placeOverlays takes it off the slot's bottom again, to measure
// the side panels from the card's edge and not from the slot's.
constexpr int kBarBelow = 20;
constexpr int kBarRadius = 16;
// The gap between the tip's lower edge and the caption's upper edge.
constexpr int kCaptionTipAbove = 28;
constexpr int kCaptionTipWidth = 520;
// The chapter's titles and the whole sentence over the caption come from the server: a few lines
// of them at most.
constexpr int kHeadingLines = 3;
constexpr int kCaptionTipLines = 8;
// The least space kept between the tip and either side of the view; it limits both the tip's width
// and its position.
constexpr int kCaptionTipSide = 24;

// The entry of the opened chapter in the book's list, or an empty one.
QJsonObject currentEntry(const EbookReaderController &reader)
{
    // The position is -1 when the opened chapter is not in the list, and at() must not be given
    // that. Callers test the empty object and hide or replace what they would have shown.
    const int position = reader.chapterPosition();
    return position >= 0 ? reader.chapters().at(position) : QJsonObject();
}

// A tool button of the top bar: a small card with an optional icon before its label.
QPushButton *makeToolButton(const QString &label, const QString &tooltip, const QString &icon,
                            QWidget *parent)
{
    auto *button = new QPushButton(buttonText(label), parent);
    button->setToolTip(plainToolTip(tooltip));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::sans(13));
    // styleToolButtons reads this name back and draws the glyph in the theme's colour, so no icon
    // is set here. An empty name gives a button with only its label.
    button->setProperty("iconName", icon);
    button->setIconSize(QSize(17, 17));
    return button;
}

constexpr int kFadeHeight = 40;

// The foot of the column fades into the background; the pointer goes through it.
class ColumnFade : public QWidget
{
public:
    explicit ColumnFade(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        // Both stops use the background colour and differ only in alpha, 0 at the top and full at
        // the foot, so the text dissolves into whatever colour the theme has.
        QColor clear = m_colour;
        clear.setAlpha(0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, m_colour);
        painter.fillRect(rect(), gradient);
    }

private:
    QColor m_colour;
};

constexpr int kBackgroundFadeMs = 200;

// The view's background moves to a new theme's colour over a short fade; the first colour is
// set at once.
void fadeBackground(QWidget *view, const QColor &target)
{
    // The animation, found by its object name among the view's own children, carries the state
    // between calls: having none means that no colour has been set yet, and its end value is the
    // colour last asked for.
    auto *fade = view->findChild<QVariantAnimation *>(QStringLiteral("ebook-background-fade"),
                                                      Qt::FindDirectChildrenOnly);
    // The colour shown at this moment, which may be one from the middle of a fade. Starting the
    // next fade from it avoids a jump when themes are switched quickly.
    const QColor current = view->palette().color(QPalette::Window);
    // The palette is read anew for each step and only its Window role is changed, so other roles
    // set on the view during the fade are kept.
    const auto paint = [view](const QColor &colour) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, colour);
        view->setPalette(palette);
    };
    if (!fade) {
        fade = new QVariantAnimation(view);
        fade->setObjectName(QStringLiteral("ebook-background-fade"));
        fade->setDuration(kBackgroundFadeMs);
        QObject::connect(fade, &QVariantAnimation::valueChanged, view,
                         [paint](const QVariant &value) { paint(value.value<QColor>()); });
        // There is nothing to fade from the first time. The target is still stored as the end
        // value, because the next call compares with it.
        paint(target);
        fade->setEndValue(target);
        return;
    }
    // applySettings also comes here for changes that leave the theme alone, such as the font size.
    // Comparing with the end value and not with the colour shown lets a running fade to the same
    // target go on undisturbed.
    if (fade->endValue().value<QColor>() == target)
        return;
    // start() does nothing on a running animation, so a fade under way is stopped first; the new
    // one then runs its full 200 ms from the current colour.
    fade->stop();
    fade->setStartValue(current);
    fade->setEndValue(target);
    fade->start();
}

// Keeps the reader over the whole of the page it was put on.
class FillParent : public QObject
{
public:
    // The child owns this object, so the filter goes away with the reader and the page is left
    // without one. The geometry is set once here because the page may not be resized for a long
    // time.
    FillParent(QWidget *child, QWidget *parent) : QObject(child), m_child(child)
    {
        parent->installEventFilter(this);
        m_child->setGeometry(parent->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_child)
            m_child->setGeometry(static_cast<QWidget *>(watched)->rect());
        // The event is only observed; the page still handles its own resize.
        return false;
    }

private:
    QPointer<QWidget> m_child;
};

} // namespace

EbookReaderView::EbookReaderView(QJsonObject item, std::function<void()> onExit, QWidget *parent,
                                 EbookReaderOptions options)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EbookReaderView"));
    // The view has to paint its Window colour itself, or the colour that fadeBackground sets would
    // not show.
    setAutoFillBackground(true);
    // The controller comes before the words and before every build step, since EbookWords and the
    // panels take a reference to it and the buttons connect to it.
    m_controller = new EbookReaderController(std::move(item), std::move(onExit), options, this);
    m_words = new EbookWords(*m_controller, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Sibling widgets stack in the order they are made, so the order of these calls decides what
    // lies over what: the body at the bottom, the player bar over it, the overlays on top. It also
    // makes m_words and m_controller available to the panels.
    outer->addWidget(buildTopBar());
    buildBody(outer);
    buildPlayerBar(options);
    outer->addWidget(m_barSlot);
    buildOverlays();
    // Lets the view hold the keyboard focus, which keyPressEvent needs to receive Escape.
    setFocusPolicy(Qt::StrongFocus);
    connect(m_words, &EbookWords::cardChanged, this, &EbookReaderView::showWordCard);
    connect(m_words, &EbookWords::bookWordsChanged, this, &EbookReaderView::showBookWordCount);
    connect(m_words, &EbookWords::message, this, [this](const QString &text, int ms) {
        // A negative duration stands for the snack bar's default.
        showSnackBar(this, text, ms < 0 ? SnackBar::defaultDurationMs : ms);
    });
    // A word can occur in many paragraphs, so every paragraph view is told. They change in place,
    // and the scroll position is not lost to a rebuild.
    connect(m_controller, &EbookReaderController::favoriteMarked, this, [this](const QString &word, bool on) {
        for (EbookParagraphView *view : std::as_const(m_paragraphViews))
            view->setFavorite(word, on);
    });

    EbookReaderController *reader = m_controller;
    connect(reader, &EbookReaderController::bookChanged, this,
            [this] { m_title->setFullText(m_controller->bookTitle()); });
    connect(reader, &EbookReaderController::chapterChanged, this, &EbookReaderView::showChapterState);
    connect(reader, &EbookReaderController::chapterShown, this, &EbookReaderView::fillParagraphs);
    connect(reader, &EbookReaderController::revealRequested, this, &EbookReaderView::revealCue);
    connect(reader, &EbookReaderController::settingsChanged, this, &EbookReaderView::applySettings);
    connect(reader, &EbookReaderController::playingChanged, this, &EbookReaderView::showPlaying);
    connect(reader, &EbookReaderController::audioWaitingChanged, this, &EbookReaderView::showPlaying);
    connect(reader, &EbookReaderController::followingChanged, this, &EbookReaderView::showFollowButton);
    connect(reader, &EbookReaderController::positionChanged, this, &EbookReaderView::showTime);
    connect(reader, &EbookReaderController::durationChanged, this, &EbookReaderView::showTime);
    connect(reader, &EbookReaderController::rateChanged, this,
            [this](int index) { m_rate->setText(speedText(index)); });
    // The loop button's selected look is drawn together with the other glyphs, so the whole set is
    // styled again.
    connect(reader, &EbookReaderController::sentenceLoopChanged, this, [this] { styleToolButtons(); });
    connect(&reader->cursor(), &EbookCursorNotifier::changed, this, &EbookReaderView::showCaption);
    connect(m_column, &EbookColumn::userScrolled, this, [this] { m_controller->setFollowing(false); });

    // The signals report changes only, so the state the controller already has is drawn by hand.
    // It begins as loading, and the spinner is what shows first.
    m_title->setFullText(reader->bookTitle());
    m_rate->setText(speedText(reader->rateIndex()));
    applySettings();
    showChapterState();
    showPlaying();
    showTime();
    // Comes after all the connections, so that no signal sent while the chapter is opening is
    // missed.
    reader->start();
    // The count on the top bar is known from the start, panel open or not.
    QTimer::singleShot(0, this, [this] { runDetached(m_words->loadBookWords(), "ebook book words"); });
}

// The top bar: back, the book's title over the chapter line, and the three panel buttons.
QWidget *EbookReaderView::buildTopBar()
{
    auto *top = new QWidget(this);
    top->setFixedHeight(kTopBarHeight);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(16, 10, 20, 10);
    topLayout->setSpacing(12);
    auto *back = makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), top, 18);
    // Marks the button for styleToolButtons, which redraws its glyph in the theme's colour. The
    // name in the property must be the icon's name.
    back->setProperty("paletteIcon", QStringLiteral("arrow_back"));
    back->setObjectName(QStringLiteral("ebook-back"));
    connect(back, &QToolButton::clicked, this,
            [this] { runDetached(m_controller->exit(), "leaving the ebook"); });
    topLayout->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new ElidedLabel(QString(), textStyle(theme::sans(16, QFont::DemiBold)), top);
    m_chapterLine = new ElidedLabel(QString(), textStyle(theme::sans(12)), top);
    m_title->setObjectName(QStringLiteral("ebook-book-title"));
    m_chapterLine->setObjectName(QStringLiteral("ebook-chapter-line"));
    titles->addWidget(m_title);
    titles->addWidget(m_chapterLine);
    // The titles take all the width the buttons leave, and their labels shorten a text that does
    // not fit.
    topLayout->addLayout(titles, 1);
    m_tocButton =
        makeToolButton(QStringLiteral("目录"), QStringLiteral("章节目录"), QStringLiteral("view_list"), top);
    m_tocButton->setObjectName(QStringLiteral("ebook-toc-button"));
    // A click only flips the flag; showOverlays brings the widgets in line with it. The contents
    // and the vocabulary have separate flags, so both can be open at once.
    connect(m_tocButton, &QPushButton::clicked, this, [this] {
        m_tocOpen = !m_tocOpen;
        showOverlays();
    });
    m_vocabButton = makeToolButton(QStringLiteral("生词本 0"), QStringLiteral("生词本"),
                                   QStringLiteral("star_border"), top);
    m_vocabButton->setObjectName(QStringLiteral("ebook-vocab-button"));
    connect(m_vocabButton, &QPushButton::clicked, this, [this] {
        m_vocabOpen = !m_vocabOpen;
        showOverlays();
        // The words are asked for again on opening but not on closing. The panel is already
        // visible by then and does not wait for the answer.
        if (m_vocabOpen)
            runDetached(m_words->loadBookWords(), "ebook book words on opening");
    });
    m_settingsButton = makeToolButton(QStringLiteral("Aa"), QStringLiteral("阅读设置"), QString(), top);
    m_settingsButton->setObjectName(QStringLiteral("ebook-settings-button"));
    m_settingsButton->setFont(theme::font(theme::Face::Literata, 16, QFont::DemiBold));
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        m_settingsOpen = !m_settingsOpen;
        showOverlays();
    });
    topLayout->addWidget(m_tocButton);
    topLayout->addWidget(m_vocabButton);
    topLayout->addWidget(m_settingsButton);
    return top;
}

// The body's pages (loading, a message, the reading column with its paper) and the button that
// brings the view back to the narration.
void EbookReaderView::buildBody(QVBoxLayout *outer)
{
    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);
    // The pages are made without a parent because the stacked widget takes ownership when they are
    // inserted.
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(32, loading), 0, Qt::AlignCenter);
    m_body->insertWidget(LoadingBody, loading);
    m_message = plainLabel(QString(), textStyle(theme::sans(15)));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("ebook-error"));
    m_body->insertWidget(MessageBody, m_message);

    m_column = new EbookColumn;
    m_column->setObjectName(QStringLiteral("ebook-reading-column"));
    auto *content = new QWidget;
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(32, 4, 32, 48);
    // A sheet with a line border and round corners: the page shows around its corners.
    m_paper = new EbookSheet(kPaperRadius, content);
    m_paper->setObjectName(QStringLiteral("ebook-paper"));
    m_paperLayout = new QVBoxLayout(m_paper);
    m_paperLayout->setContentsMargins(kPaperSide, kPaperTop, kPaperSide, kPaperBottom);
    m_paperLayout->setSpacing(0);
    m_heading =
        new LineClampLabel(QString(), kHeadingLines,
                           textStyle(theme::font(theme::Face::Literata, 30, QFont::DemiBold)), m_paper);
    m_headingTranslation = new LineClampLabel(QString(), kHeadingLines, textStyle(theme::sans(14)), m_paper);
    // 4 below the title; the space goes with the line when a chapter has no translated title.
    m_headingTranslation->setContentsMargins(0, 4, 0, 0);
    QFont kickerFont = theme::font(theme::Face::Literata, 12);
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    m_kicker = plainLabel(QString(), textStyle(kickerFont), m_paper);
    m_kicker->setAlignment(Qt::AlignCenter);
    m_heading->setAlignment(Qt::AlignCenter);
    m_headingTranslation->setAlignment(Qt::AlignCenter);
    // The paper's fixed head is five layout items: the kicker, a space of 8, the heading, the
    // translated title and a space of 36, at indexes 0 to 4. fillParagraphs relies on this count
    // when it clears a chapter, so adding an item here means changing it there.
    m_paperLayout->addWidget(m_kicker);
    m_paperLayout->addSpacing(8);
    m_paperLayout->addWidget(m_heading);
    m_paperLayout->addWidget(m_headingTranslation);
    m_paperLayout->addSpacing(36);
    // Aligned to the top, the paper keeps its own height when a chapter is shorter than the
    // column.
    contentLayout->addWidget(m_paper, 1, Qt::AlignTop);
    m_column->setWidget(content);
    m_body->insertWidget(ReadingBody, m_column);

    // The button and the fade are children of the column itself and not of its content, so they
    // stay put while the text scrolls under them.
    m_follow = makeButton(ButtonKind::Tonal, QStringLiteral("回到朗读位置"), m_column,
                          QStringLiteral("my_location"));
    m_follow->setObjectName(QStringLiteral("ebook-follow"));
    m_follow->setIconSize(QSize(18, 18));
    m_fade = new ColumnFade(m_column);
    // Installed once the button and the fade exist, because the filter places both when the column
    // is resized.
    m_column->installEventFilter(this);
    m_follow->hide();
    connect(m_follow, &QPushButton::clicked, m_controller, &EbookReaderController::followNarration);
}

// The player: its slot in the layout and the card over it with the progress strip, play, the
// caption and time, the rate and the sentence steps.
void EbookReaderView::buildPlayerBar(const EbookReaderOptions &options)
{
    // The slot only holds the bar's place in the layout. It is made before the bar, so the bar
    // stands over it, and it lets every press and hover through to what lies under it.
    m_barSlot = new QWidget(this);
    m_barSlot->setObjectName(QStringLiteral("ebook-player-slot"));
    m_barSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_barSlot->installEventFilter(this);

    // The bar is a card under the text, as wide as the paper at most. Made after the body and
    // before the panels, shade and word card, so it stands over the text and under those: it is
    // never raised.
    m_barArea = new QWidget(this);
    // Its layout requests are watched, since this area is placed by hand and no outer layout
    // reacts when the card's height changes.
    m_barArea->installEventFilter(this);
    auto *barRow = new QHBoxLayout(m_barArea);
    barRow->setContentsMargins(kBarSide, kBarAbove, kBarSide, kBarBelow);
    auto *barCard = new EbookSheet(kBarRadius, m_barArea);
    barCard->setShadow(8, 30);
    m_bar = barCard;
    m_bar->setObjectName(QStringLiteral("ebook-player"));
    barRow->addWidget(m_bar);
    auto *barColumn = new QVBoxLayout(m_bar);
    // The strip runs across the card inside its border; the card's round corners cut its ends.
    barColumn->setContentsMargins(1, 1, 1, 1);
    barColumn->setSpacing(0);
    m_progress = new EbookProgressStrip(m_bar);
    // The strip lies inside the card's border of 1, so its corner follows the inner curve: 16 - 1
    // = 15.
    m_progress->setCornerRadius(kBarRadius - 1);
    // Dragging sends previews, which change only the time and place shown; letting go sends the
    // seek that moves the narration.
    connect(m_progress, &EbookProgressStrip::previewed, m_controller, &EbookReaderController::previewSeek);
    connect(m_progress, &EbookProgressStrip::seekRequested, m_controller, &EbookReaderController::seekToMs);
    barColumn->addWidget(m_progress);
    auto *barLayout = new QHBoxLayout;
    barLayout->setContentsMargins(14, 8, 14, 12);
    barLayout->setSpacing(0);
    barColumn->addLayout(barLayout);
    m_play = makeIconButton(QStringLiteral("play_arrow"), QStringLiteral("播放"), m_bar, 28);
    m_play->setObjectName(QStringLiteral("ebook-play"));
    connect(m_play, &QToolButton::clicked, m_controller, &EbookReaderController::togglePlay);
    auto *captionBlock = new QVBoxLayout;
    captionBlock->setSpacing(2);
    m_caption = new EbookPlayerCaption(m_bar);
    m_caption->setObjectName(QStringLiteral("ebook-player-caption"));
    m_caption->installEventFilter(this);
    // The wish to see the caption expanded is remembered as it is; styleCaption decides whether
    // the current layout honours it.
    connect(m_caption, &EbookPlayerCaption::tapped, this, [this] {
        m_captionExpanded = !m_captionExpanded;
        styleCaption();
    });
    // Entering the caption starts the timer and leaving stops it, so a pointer that merely crosses
    // the caption shows no tip.
    m_captionTimer.setSingleShot(true);
    m_captionTimer.setInterval(options.captionTipDelay);
    connect(&m_captionTimer, &QTimer::timeout, this, &EbookReaderView::showCaptionTip);
    m_time = new ElidedLabel(QString(), textStyle(theme::sans(11)), m_bar);
    m_time->setObjectName(QStringLiteral("ebook-time"));
    m_time->setFixedHeight(16);
    captionBlock->addWidget(m_caption);
    captionBlock->addWidget(m_time);
    m_rate = makeButton(ButtonKind::Outlined, QString(), m_bar);
    m_rate->setObjectName(QStringLiteral("ebook-rate"));
    m_rate->setToolTip(QStringLiteral("播放速度"));
    m_rate->setMinimumSize(52, 34);
    connect(m_rate, &QPushButton::clicked, m_controller, &EbookReaderController::cycleRate);
    auto *previous = makeIconButton(QStringLiteral("skip_previous"), QStringLiteral("上一句"), m_bar, 22);
    previous->setProperty("paletteIcon", QStringLiteral("skip_previous"));
    previous->setObjectName(QStringLiteral("ebook-previous"));
    // The two step buttons are kept in a list so that showChapterState can disable them for a
    // chapter without cues. The loop button is not among them and stays usable.
    m_steps.append(previous);
    connect(previous, &QToolButton::clicked, this,
            [this] { runDetached(m_controller->stepCue(-1), "ebook previous sentence"); });
    m_loop = makeIconButton(QStringLiteral("repeat_one"), QStringLiteral("单句循环"), m_bar, 22);
    m_loop->setProperty("paletteIcon", QStringLiteral("repeat_one"));
    m_loop->setObjectName(QStringLiteral("ebook-loop"));
    connect(m_loop, &QToolButton::clicked, m_controller, &EbookReaderController::toggleSentenceLoop);
    auto *next = makeIconButton(QStringLiteral("skip_next"), QStringLiteral("下一句"), m_bar, 22);
    next->setProperty("paletteIcon", QStringLiteral("skip_next"));
    next->setObjectName(QStringLiteral("ebook-next"));
    m_steps.append(next);
    connect(next, &QToolButton::clicked, this,
            [this] { runDetached(m_controller->stepCue(+1), "ebook next sentence"); });
    barLayout->addWidget(m_play);
    barLayout->addSpacing(12);
    barLayout->addLayout(captionBlock, 1);
    barLayout->addSpacing(10);
    barLayout->addWidget(m_rate);
    barLayout->addSpacing(6);
    barLayout->addWidget(previous);
    barLayout->addWidget(m_loop);
    barLayout->addWidget(next);
}

// What opens over the text: the two side panels, the settings with their shade, and the word
// card with the barrier under it.
void EbookReaderView::buildOverlays()
{
    // Each panel's area; the sheet inside keeps 16 free on its outer side and below.
    m_toc = new QWidget(this);
    m_toc->setObjectName(QStringLiteral("ebook-toc"));
    m_vocab = new QWidget(this);
    m_vocab->setObjectName(QStringLiteral("ebook-vocab-panel"));
    m_tocSheet = new EbookSheet(16, m_toc);
    m_vocabSheet = new EbookSheet(16, m_vocab);
    m_tocPanel = new EbookTocPanel(*m_controller, m_tocSheet);
    m_vocabPanel = new EbookVocabPanel(*m_words, *m_controller, m_vocabSheet);
    // The panel can only ask to be closed. The flag is changed here, so that the top bar's button
    // loses its active look along with it.
    connect(m_vocabPanel, &EbookVocabPanel::closeRequested, this, [this] {
        m_vocabOpen = false;
        showOverlays();
    });
    for (QWidget *area : {m_toc, m_vocab}) {
        const bool left = area == m_toc;
        auto *outer = new QVBoxLayout(area);
        // The outer margin is on the window's side only: 16 on the left for the contents, 16 on
        // the right for the vocabulary, and 16 below for both. The side facing the text has none.
        outer->setContentsMargins(left ? kPanelEdge : 0, 0, left ? 0 : kPanelEdge, kPanelEdge);
        EbookSheet *sheet = left ? m_tocSheet : m_vocabSheet;
        outer->addWidget(sheet);
        auto *inner = new QVBoxLayout(sheet);
        // Room for the sheet's own border, which the panel would otherwise cover.
        inner->setContentsMargins(1, 1, 1, 1);
        inner->addWidget(left ? static_cast<QWidget *>(m_tocPanel) : m_vocabPanel);
        area->hide();
    }
    // The shade comes before the settings panel and the barrier before the word card, so each
    // catches the presses that miss what stands over it.
    m_settingsShade = new QWidget(this);
    m_settingsShade->setObjectName(QStringLiteral("ebook-settings-shade"));
    m_settingsShade->installEventFilter(this);
    m_settingsShade->hide();
    m_settingsPanel = new EbookSettingsPanel(*m_controller, this);
    m_settingsPanel->hide();
    // While the card is open nothing under it answers; a press anywhere outside closes it.
    m_barrier = new QWidget(this);
    m_barrier->setObjectName(QStringLiteral("ebook-word-barrier"));
    m_barrier->installEventFilter(this);
    m_barrier->hide();
    m_card = new EbookWordCard(*m_words, *m_controller, this);
    m_card->hide();
}

// Shows one of three states. Loading is tested first, so an error still held from before does not
// show while a chapter is opening.
void EbookReaderView::showChapterState()
{
    if (m_controller->loading()) {
        m_body->setCurrentIndex(LoadingBody);
        // Both have to be hidden: the slot gives its height back to the body through the layout,
        // but the bar itself is outside that layout and would stay on the screen.
        m_barSlot->hide();
        m_barArea->hide();
        return;
    }
    if (const auto &error = m_controller->error()) {
        m_message->setText(*error);
        m_body->setCurrentIndex(MessageBody);
        m_barSlot->hide();
        m_barArea->hide();
        return;
    }
    const QJsonObject entry = currentEntry(*m_controller);
    m_chapterLine->setFullText(entry.isEmpty() ? QString() : ebook::chapterLine(entry));
    m_chapterLine->setVisible(!entry.isEmpty());
    showCaption();
    for (QToolButton *step : std::as_const(m_steps))
        step->setEnabled(!m_controller->chapterCues().isEmpty());
    m_body->setCurrentIndex(ReadingBody);
    m_barSlot->show();
    m_barArea->show();
    // Has to follow the two show() calls, because placeBar returns at once while both the bar and
    // its slot are invisible. The placing that showCaption asked for above may have been skipped
    // for that reason.
    placeBar();
}

void EbookReaderView::fillParagraphs()
{
    // Deleting a widget also takes it out of its layout. With 12 paragraphs the layout holds 5 +
    // 12 + 1 items, and after this line only the head's five and the closing stretch are left; the
    // loop below removes the stretch.
    qDeleteAll(m_paragraphViews);
    m_paragraphViews.clear();
    // Past the kicker, the heading, the title's line and the space between them.
    while (m_paperLayout->count() > 5)
        delete m_paperLayout->takeAt(5);
    const QList<QJsonObject> &cues = m_controller->chapterCues();
    const std::optional<QJsonObject> &chapter = m_controller->chapterItem();
    const QJsonObject entry = currentEntry(*m_controller);
    const QString translated = json::str(entry, QLatin1String("translated_title"));
    QString title = json::str(entry, QLatin1String("title"));
    // A chapter that is missing from the book's list, or has no title there, takes the title from
    // its own record.
    if (title.isEmpty() && chapter)
        title = json::str(*chapter, QLatin1String("title"));
    const QString kicker = ebook::chapterKicker(entry);
    setShownText(m_kicker, kicker);
    m_kicker->setVisible(!kicker.isEmpty());
    m_heading->setFullText(title);
    m_headingTranslation->setFullText(translated);
    m_headingTranslation->setVisible(!translated.isEmpty());
    for (const EbookParagraph &paragraph : m_controller->paragraphs()) {
        // The views get the controller's cursor and hover notifiers themselves, so a moving word
        // mark does not have to be passed on through this class.
        auto *view = new EbookParagraphView(cues, paragraph, m_controller->cursor(),
                                            m_controller->hoveredCue(), m_paper);
        connect(view, &EbookParagraphView::wordChosen, this,
                [this](int cue, int word, const QPoint &at) { m_words->openWord(cue, word, at); });
        connect(view, &EbookParagraphView::cueTapped, this,
                [this](int cue) { runDetached(m_controller->seekToCue(cue), "ebook sentence tap"); });
        // A new view takes the current layout, theme and font here; applySettings reaches only the
        // views that exist when the settings change.
        view->setReading(m_controller->settings());
        m_paperLayout->addWidget(view);
        // One view for each paragraph, in the same order: revealCue uses the paragraph's index to
        // find its view.
        m_paragraphViews.append(view);
    }
    // Takes up any spare height under the last paragraph, so that the paragraphs are not spread
    // apart.
    m_paperLayout->addStretch(1);
    m_column->jumpToTop();
}

void EbookReaderView::revealCue(int cue)
{
    // The index is checked against the views as well as for -1, because the controller's
    // paragraphs and the views made from them are two separate lists. A column that is not on the
    // screen is not scrolled.
    const int index = m_controller->paragraphOfCue(cue);
    if (index < 0 || index >= m_paragraphViews.size() || !m_column->isVisible())
        return;
    EbookParagraphView *view = m_paragraphViews.at(index);
    // Measured inside the scrolled content and not the viewport, so the result does not depend on
    // the current scroll position; revealScrollTarget gets that position separately.
    const int top = view->mapTo(m_column->widget(), QPoint(0, 0)).y();
    const QScrollBar *bar = m_column->verticalScrollBar();
    const std::optional<int> target = ebook::revealScrollTarget(
        top, view->height(), m_column->viewport()->height(), bar->value(), bar->maximum());
    if (target)
        m_column->animateTo(*target);
}

// Runs once from the constructor and again after every change of a setting. It redraws everything
// that depends on the theme, layout, font or paper width, without asking which of them changed.
void EbookReaderView::applySettings()
{
    const ebook::ReadingSettings &settings = m_controller->settings();
    const ebook::Palette &colours = settings.colours();
    // The copy keeps the Window colour now shown. That role is left to fadeBackground, since
    // setting it here would skip the fade.
    QPalette page = palette();
    page.setColor(QPalette::WindowText, colours.ink);
    page.setColor(QPalette::Base, colours.background);
    setPalette(page);
    fadeBackground(this, colours.background);
    QPalette paper = m_paper->palette();
    paper.setColor(QPalette::Window, colours.paper);
    paper.setColor(QPalette::WindowText, colours.ink);
    m_paper->setPalette(paper);
    static_cast<EbookSheet *>(m_paper)->setColours(colours.paper, colours.line, colours.shadow);
    m_bar->setPalette(paper);
    static_cast<EbookSheet *>(m_bar)->setColours(colours.paper, colours.line, colours.shadow);
    // The same limit as the paper's, so the card is never wider than the sheet of text above it.
    m_bar->setMaximumWidth(settings.paperMaxWidth());
    for (QLabel *label : {m_kicker}) {
        QPalette muted = label->palette();
        muted.setColor(QPalette::WindowText, colours.muted);
        label->setPalette(muted);
    }
    m_progress->setColours(colours.line, colours.accent);
    static_cast<ColumnFade *>(m_fade)->setColour(colours.background);
    styleToolButtons();
    showPlaying();
    // The paper's width decides how much room the side panels get and whether they cover it.
    // placeOverlays reads the width from the settings, so it may run before the paper itself is
    // given its new maximum.
    placeOverlays();
    for (QLabel *label :
         {static_cast<QLabel *>(m_chapterLine), static_cast<QLabel *>(m_headingTranslation), m_message}) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, colours.secondary);
        label->setPalette(secondary);
    }
    for (QWidget *label : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_heading),
                           static_cast<QWidget *>(m_caption)}) {
        QPalette ink = label->palette();
        ink.setColor(QPalette::WindowText, colours.ink);
        label->setPalette(ink);
    }
    m_paper->setMaximumWidth(settings.paperMaxWidth());
    for (EbookParagraphView *view : std::as_const(m_paragraphViews))
        view->setReading(settings);
    // The layout setting decides the caption's wording as well as its font, so the text is set
    // again and the bar is placed anew.
    showCaption();
    m_tocPanel->refresh();
    m_vocabPanel->refresh();
    // A hidden card can wait, since showWordCard refreshes it when it opens.
    if (m_card->isVisible())
        m_card->refresh();
}

void EbookReaderView::showPlaying()
{
    const bool playing = m_controller->playing();
    const ebook::Palette &c = m_controller->settings().colours();
    m_play->setIcon(
        materialIcon(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), c.onAccent));
    m_play->setIconSize(QSize(26, 26));
    m_play->setFixedSize(44, 44);
    // A radius of 22 on a button of 44 by 44 makes a full circle.
    m_play->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:none;border-radius:22px;}")
                              .arg(theme::css(c.accent)));
    // The words name what a press will do and not the present state: while playing, the button
    // offers to pause.
    const QString action = playing ? QStringLiteral("暂停") : QStringLiteral("播放");
    m_play->setToolTip(action);
    m_play->setAccessibleName(action);
    // The narration waits for the network: a ring turns round the button until it plays on.
    if (!m_playWaiting) {
        // Made on the first call and kept. It has the button's size and lets presses through, so
        // the narration can still be paused while it waits.
        m_playWaiting = new Spinner(44, m_play, c.onAccent);
        m_playWaiting->setObjectName(QStringLiteral("ebook-audio-waiting"));
        m_playWaiting->setStrokeWidth(2);
        m_playWaiting->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_playWaiting->setGeometry(0, 0, 44, 44);
    }
    // Set on every call, because the ring outlives a change of theme.
    m_playWaiting->setColor(c.onAccent);
    m_playWaiting->setVisible(m_controller->audioWaiting());
    // The follow button depends on playing too, so it is brought up to date here.
    showFollowButton();
}

void EbookReaderView::showTime()
{
    const qint64 duration = m_controller->durationMs();
    // A preview wins over the real position while the strip is dragged. The upper limit is at
    // least 1, which keeps the clamp's range valid and the strip's maximum above zero before the
    // duration is known: with duration 0, a position of 500 is shown as 1 of 1.
    const qint64 shown = std::clamp<qint64>(m_controller->previewMs().value_or(m_controller->positionMs()), 0,
                                            std::max<qint64>(duration, 1));
    m_progress->setValue(double(shown), double(std::max<qint64>(duration, 1)));
    // The sentence count follows the narrated cue even during a drag; only the clock and the strip
    // follow the preview.
    const int cue = m_controller->cursorValue().cue;
    const QString text =
        ebook::playerCount(m_controller->chapterCues(), m_controller->paragraphOfCue(cue), cue) +
        QStringLiteral(" · ") + ebook::clockText(shown) + QStringLiteral(" / ") + ebook::clockText(duration);
    // Most ticks do not change the second shown.
    if (text == m_timeText)
        return;
    // The last text set. The strip above has already moved by now, so leaving early on an equal
    // text skips only the label's work.
    m_timeText = text;
    m_time->setFullText(text);
}

void EbookReaderView::showCaption()
{
    const int cue = m_controller->cursorValue().cue;
    m_caption->setFullText(
        ebook::playerCaption(m_controller->chapterCues(), cue, m_controller->settings().layout));
    // The style depends on whether a cue is narrated, which may have changed with the cursor. The
    // time line carries the sentence count, so it is renewed as well.
    styleCaption();
    showTime();
}

void EbookReaderView::styleCaption()
{
    const QList<QJsonObject> &cues = m_controller->chapterCues();
    const int cue = m_controller->cursorValue().cue;
    // The cue is -1 before the narration has reached a sentence. The upper bound also covers a
    // cursor that does not fit the current cue list.
    const bool narrating = cue >= 0 && cue < cues.size();
    const bool pure = m_controller->settings().layout == ebook::Layout::Pure;
    // The English sentence is set like the page; the hint and the Chinese lines like the interface.
    const QFont font = !narrating || pure ? theme::sans(14) : theme::font(theme::Face::Literata, 14);
    m_caption->setLook(font, !narrating || pure ? 21 : 0, pure ? 2 : 1);
    // Only a narrated sentence in the Pure layout can be expanded; a tap on the hint or in another
    // layout has no use.
    m_caption->setTappable(pure && narrating);
    // The flag itself is not cleared in other layouts, so returning to Pure brings the expanded
    // caption back.
    m_caption->setExpanded(pure && m_captionExpanded);
    // A new font or more lines change the card's height.
    placeBar();
}

// Sizes the slot for the collapsed caption and lays the bar over it with the lower edges together.
// If the bar needs 150 and an expanded caption accounts for 42 of that, the slot gets 108 and the
// bar starts 42 above it, over the text. The text column therefore keeps its height when the
// caption is expanded.
void EbookReaderView::placeBar()
{
    if (!m_barArea->isVisible() && !m_barSlot->isVisible())
        return;
    // The slot takes the bar's collapsed height; an expanded caption adds its extra lines above it.
    QLayout *bar = m_barArea->layout();
    // The slot gives the width, because the layout sizes the slot and not the bar.
    const int width = m_barSlot->width();
    const int shown =
        bar->hasHeightForWidth() ? bar->totalHeightForWidth(width) : bar->totalSizeHint().height();
    const int captionWidth = m_caption->width();
    // Not below 0, so a caption that needs less than its collapsed height does not make the slot
    // taller than the bar.
    const int extra = std::max(0, m_caption->heightForWidth(captionWidth) - m_caption->collapsedHeight());
    const int collapsed = shown - extra;
    // Changing the height resizes the slot, and the event filter then calls this method again. The
    // test lets that second call pass without another change, which ends the round.
    if (m_barSlot->height() != collapsed || m_barSlot->minimumHeight() != collapsed)
        m_barSlot->setFixedHeight(collapsed);
    const QRect slot = m_barSlot->geometry();
    // The top is worked out from the new collapsed height and not from the slot's geometry, which
    // may still be the old one until the layout runs. The slot's move or resize then places the
    // bar once more.
    m_barArea->setGeometry(slot.left(), slot.top() + collapsed - shown, width, shown);
}

void EbookReaderView::showFollowButton()
{
    // The button is offered only while the narration runs and the view has stopped following it;
    // with the narration paused it stays hidden.
    const bool show = !m_controller->following() && m_controller->playing();
    if (show == m_follow->isVisible())
        return;
    m_follow->setVisible(show);
    if (show) {
        // A hidden button is not moved when the column is resized, so it is placed each time it
        // appears, and raised to stand over the fade.
        placeFollowButton();
        m_follow->raise();
    }
}

void EbookReaderView::placeFollowButton()
{
    m_follow->adjustSize();
    // Counted from the column's lower right corner: in a column of 900 by 600, a button of 160 by
    // 40 goes to x = 900 - 160 - 24 = 716 and y = 600 - 40 - 16 = 544.
    m_follow->move(m_column->width() - m_follow->width() - kFollowRight,
                   m_column->height() - m_follow->height() - kFollowBottom);
}

void EbookReaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_follow->isVisible())
        placeFollowButton();
    // The overlays belong to no layout, so they do not follow the window by themselves.
    placeOverlays();
}

void EbookReaderView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape is used up here even when nothing is open; it does not reach the page and does
        // not leave the book.
        dismissOverlays();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool EbookReaderView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column && event->type() == QEvent::Resize) {
        // Keeps the fade on the lowest 40 pixels of the column. It is raised first and the follow
        // button after it, so the button is not veiled.
        m_fade->setGeometry(0, m_column->height() - kFadeHeight, m_column->width(), kFadeHeight);
        m_fade->raise();
        if (m_follow->isVisible()) {
            placeFollowButton();
            m_follow->raise();
        }
    }
    // A view shown with its chapter already open places the bar on the slot's show: the slot's
    // first resize comes before it counts as visible.
    if (watched == m_barSlot &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        placeBar();
    // The card's new height reaches the bar's own layout only on its next layout request (a
    // caption that changed its look places the bar before that, from the old one): placed again
    // there, the bar is never left squeezing the caption into its old height.
    if (watched == m_barArea && event->type() == QEvent::LayoutRequest)
        placeBar();
    if (watched == m_caption) {
        if (event->type() == QEvent::Enter) {
            m_captionTimer.start();
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            // A caption that is hidden under the pointer counts as left too; otherwise the tip
            // could open or stay without its caption.
            m_captionTimer.stop();
            if (m_captionTip)
                m_captionTip->hide();
        }
    }
    if (watched == m_barrier && event->type() == QEvent::MouseButtonPress) {
        m_words->closeWord();
        // The press ends here: it closes the card but does not also act on what lies beneath.
        return true;
    }
    // A press anywhere outside the settings panel closes it.
    if (watched == m_settingsShade && event->type() == QEvent::MouseButtonPress) {
        m_settingsOpen = false;
        showOverlays();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Closes one thing at a time: with a word card open, Escape closes only the card, and the settings
// wait for the next press. The side panels are not touched; their buttons close them.
void EbookReaderView::dismissOverlays()
{
    if (m_words->cardOpen()) {
        m_words->closeWord();
        return;
    }
    if (m_settingsOpen) {
        m_settingsOpen = false;
        showOverlays();
    }
}

// The single place where the open flags reach the widgets. Code that changes a flag has to call
// this, or the screen and the flags disagree.
void EbookReaderView::showOverlays()
{
    m_toc->setVisible(m_tocOpen);
    m_vocab->setVisible(m_vocabOpen);
    m_settingsShade->setVisible(m_settingsOpen);
    m_settingsPanel->setVisible(m_settingsOpen);
    styleToolButtons();
    placeOverlays();
    if (m_settingsOpen) {
        // The shade goes over everything first and the panel over the shade; the other way round,
        // the shade would take the panel's presses.
        m_settingsShade->raise();
        m_settingsPanel->raise();
    }
}

void EbookReaderView::placeOverlays()
{
    const QRect body = m_body->geometry();
    // With the slot's last row at 799 this gives 799 - 20 - 96 = 683, and with a body starting at
    // 64 the panels are 619 high. Without the bar the body's own bottom is used and the card's
    // margin is not taken off.
    const int bottom =
        (m_barSlot->isVisible() ? m_barSlot->geometry().bottom() - kBarBelow : body.bottom()) - 96;
    const ebook::BodyGeometry geometry =
        ebook::bodyGeometry(body.width(), m_controller->settings().paperMaxWidth());
    // A very low window would give a negative height.
    const int height = std::max(0, bottom - body.top());
    m_toc->setGeometry(0, body.top(), geometry.tocWidth, height);
    // QRect::right() is the last column inside the rectangle, hence the + 1: for a body 1200 wide
    // from 0 and a panel of 300, the left edge is 1199 + 1 - 300 = 900.
    m_vocab->setGeometry(body.right() + 1 - geometry.vocabWidth, body.top(), geometry.vocabWidth, height);
    // A panel that covers part of the paper floats over it with a shadow.
    m_tocSheet->setRaised(geometry.tocCoversPaper);
    m_vocabSheet->setRaised(geometry.vocabCoversPaper);
    m_settingsShade->setGeometry(rect());
    // At most 320 wide, with 16 free on each side in a narrow window: a view of 300 gives a panel
    // of 268 with its left edge at 16.
    const int panelWidth = std::min(320, width() - 32);
    // The width is fixed before adjustSize(), so that the height is worked out for that width.
    m_settingsPanel->setFixedWidth(panelWidth);
    m_settingsPanel->adjustSize();
    // 64 is the top bar's height, so the panel hangs directly under it.
    m_settingsPanel->move(width() - 16 - panelWidth, 64);
    m_barrier->setGeometry(rect());
    if (m_card->isVisible())
        placeWordCard();
}

void EbookReaderView::showWordCard()
{
    const bool open = m_words->cardOpen();
    // The settings and the word card are not shown together; opening a word closes the settings.
    if (open && m_settingsOpen) {
        m_settingsOpen = false;
        showOverlays();
    }
    m_barrier->setVisible(open);
    m_card->setVisible(open);
    if (!open) {
        // The focus may have been inside the card. Taking it back keeps Escape working.
        setFocus();
        return;
    }
    // Refreshed before it is placed, because the placement depends on the height of the new
    // content.
    m_card->refresh();
    placeWordCard();
    // Barrier first, card second, so the card alone remains within reach.
    m_barrier->raise();
    m_card->raise();
}

void EbookReaderView::placeWordCard()
{
    const std::optional<QPoint> at = m_words->selectedAt();
    // The word's place is kept in screen coordinates and turned into the view's own only here, so
    // it is right wherever the view now stands. With no place known, wordCardPlacement decides
    // without an anchor.
    const std::optional<QPoint> anchor = at ? std::optional(mapFromGlobal(*at)) : std::nullopt;
    const ebook::CardPlacement placement = ebook::wordCardPlacement(size(), anchor);
    m_card->adjustSize();
    // For a card above the word, y is where its lower edge goes: y = 400 and a height of 180 give
    // a top of 220. Below the word, y is the top itself. The height must be current, hence
    // adjustSize() before this.
    const int top = placement.above ? placement.y - m_card->height() : placement.y;
    m_card->move(placement.left, top);
}

void EbookReaderView::showCaptionTip()
{
    // Nothing narrated yet: the caption holds the hint, and there is no sentence to show whole.
    const int cue = m_controller->cursorValue().cue;
    const QString text = cue >= 0 ? m_caption->fullText() : QString();
    // The caption can have been hidden or emptied while the timer ran, so this is checked when the
    // tip is about to show.
    if (!m_caption->isVisible() || text.isEmpty()) {
        if (m_captionTip)
            m_captionTip->hide();
        return;
    }
    const ebook::Palette &c = m_controller->settings().colours();
    // Built the first time it is needed and reused after that. It ignores the mouse, so it does
    // not draw the pointer away from the caption.
    if (!m_captionTip) {
        m_captionTip = new EbookSheet(10, this);
        m_captionTip->setObjectName(QStringLiteral("ebook-player-caption-full"));
        m_captionTip->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_captionTip->setShadow(8, 24);
        auto *layout = new QVBoxLayout(m_captionTip);
        layout->setContentsMargins(14, 10, 14, 10);
        m_captionTipText = plainLabel(QString(), textStyle(theme::sans(14)), m_captionTip);
        m_captionTipText->setWordWrap(true);
        layout->addWidget(m_captionTipText);
    }
    m_captionTip->setColours(c.paper, c.line, c.shadow);
    QPalette ink = m_captionTipText->palette();
    ink.setColor(QPalette::WindowText, c.ink);
    m_captionTipText->setPalette(ink);
    // As wide as the text needs, up to the limit; a longer sentence wraps, to a few lines.
    const QMargins margins = m_captionTip->layout()->contentsMargins();
    const QFont tipFont = m_captionTipText->font();
    // The width of the text on a single line, plus the side margins and 2 for the border: a line
    // of 300 gives 300 + 14 + 14 + 2 = 330.
    const int natural =
        m_captionTipText->fontMetrics().horizontalAdvance(textBeginning(text, tipFont, kWidestLine)) +
        margins.left() + margins.right() + 2;
    // In a view 500 wide the limit is 500 - 48 = 452 and not 520; in a very narrow one it stops at
    // 0.
    const int widest = std::max(0, std::min(kCaptionTipWidth, width() - 2 * kCaptionTipSide));
    m_captionTipText->setText(
        clampLines(text, tipFont, std::max(1, widest - margins.left() - margins.right()), kCaptionTipLines));
    const int tipWidth = std::min(natural, widest);
    m_captionTip->setFixedWidth(tipWidth);
    // adjustSize() would measure the wrapped text at its own guess of a width, not this one.
    m_captionTip->resize(tipWidth, m_captionTip->layout()->totalHeightForWidth(tipWidth));
    const QPoint captionTop = m_caption->mapTo(this, QPoint(0, 0));
    // Starts level with the caption and is pushed left if it would run into the right margin. The
    // inner max keeps the upper bound from falling below the lower one in a narrow window, which
    // std::clamp does not allow.
    const int x = std::clamp(captionTop.x(), kCaptionTipSide,
                             std::max(kCaptionTipSide, width() - kCaptionTipSide - m_captionTip->width()));
    // The tip grows upwards: with the caption's top at 700 and a tip 60 high, it goes to 700 - 28
    // - 60 = 612.
    m_captionTip->move(x, captionTop.y() - kCaptionTipAbove - m_captionTip->height());
    m_captionTip->show();
    m_captionTip->raise();
}

void EbookReaderView::showBookWordCount()
{
    m_vocabButton->setText(QStringLiteral("生词本 %1").arg(m_words->bookWords().size()));
}

void EbookReaderView::styleToolButtons()
{
    const ebook::Palette &c = m_controller->settings().colours();
    const QList<std::pair<QPushButton *, bool>> buttons{
        {m_tocButton, m_tocOpen}, {m_vocabButton, m_vocabOpen}, {m_settingsButton, m_settingsOpen}};
    for (const auto &[button, active] : buttons) {
        // An open panel's button takes the accent colour, for its border as well. Of the closed
        // ones, the settings button uses the ink colour and the other two the weaker secondary
        // one.
        const QColor text = active ? c.accent : button == m_settingsButton ? c.ink : c.secondary;
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;"
                           "padding:7px 12px;color:%3;}")
                .arg(theme::css(c.paper), theme::css(active ? c.accent : c.line), theme::css(text)));
        const QString icon = button->property("iconName").toString();
        if (!icon.isEmpty())
            button->setIcon(materialIcon(icon, text));
    }
    // The transport's and the back button's glyphs; the loop is selected while it is on.
    for (QToolButton *button : findChildren<QToolButton *>()) {
        // The search covers the tool buttons of the whole view, the panels' included. The property
        // picks out those styled here; the play button lacks it, because showPlaying colours that
        // one.
        const QString icon = button->property("paletteIcon").toString();
        if (icon.isEmpty())
            continue;
        const bool selected = button == m_loop && m_controller->sentenceLoop();
        const QColor glyph = icon == QLatin1String("arrow_back") ? c.ink : selected ? c.accent : c.secondary;
        button->setIcon(materialIcon(icon, glyph));
        // An empty style sheet takes away the tint that a loop switched off again would otherwise
        // keep.
        button->setStyleSheet(selected ? QStringLiteral("QToolButton{background:%1;border-radius:8px;}")
                                             .arg(theme::css(c.activeTint))
                                       : QString());
    }
    {
        QPalette muted = m_time->palette();
        muted.setColor(QPalette::WindowText, c.muted);
        m_time->setPalette(muted);
    }
    m_rate->setStyleSheet(
        QStringLiteral("QPushButton{border:1px solid %1;border-radius:8px;color:%2;padding:0 10px;"
                       "background:transparent;font-weight:600;}")
            .arg(theme::css(c.line), theme::css(c.ink)));
    for (EbookSheet *sheet : {m_tocSheet, m_vocabSheet})
        sheet->setColours(c.paper, c.line, c.shadow);
}

// Puts a reader over the given page and returns it. The page is its parent and owns it, so the
// returned pointer is for use only.
EbookReaderView *showEbookReader(QWidget *page, QJsonObject item, std::function<void()> onExit)
{
    auto *view = new EbookReaderView(std::move(item), std::move(onExit), page);
    // Not leaked: it makes itself a child of the view. It also gives the view the page's size
    // before the view is first shown.
    new FillParent(view, page);
    view->show();
    view->raise();
    // Without the focus, Escape would go to another widget until the reader is clicked.
    view->setFocus();
    return view;
}
