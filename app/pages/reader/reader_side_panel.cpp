/*
 * Draws the reader's three-tab side panel: the subtitles that follow playback, the track's saved
 * words and the book's quiz board. Subtitle rows hold just a cue index and an active mark and read
 * the cue itself from the controller whenever they restyle. A track change rebuilds the subtitles
 * and saved words, while a cue change restyles and remeasures two rows and then glides the list.
 * Row creation and measuring both read m_activeEntry, so it has to be updated before either
 * happens. Word clicks travel from the sentence through its entry to openWord(); a click elsewhere
 * on an entry selects its cue.
 */
#include "pages/reader/reader_side_panel.h"

#include "pages/reader/cue_sentence_logic.h"
#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_panel_logic.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/line_clamp_label.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPushButton>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kAccent = theme::accent.color();
const QColor kFavoriteLine = QColor::fromRgba(0xFFB7B0F0);
const QColor kActiveInk = QColor::fromRgba(0xFF1A1A22);
const QColor kIdleInk = QColor::fromRgba(0xFF8F8BA0);
const QColor kCardFill = QColor::fromRgba(0xFFF4F2FE);
const QColor kCardBorder = QColor::fromRgba(0xFFD9D4F7);
const QColor kPaleGrey = QColor::fromRgba(0xFFB3B0C0);
const QColor kOwnRow = theme::accentTint.color();
const QColor kOtherRow = QColor::fromRgba(0xFFF7F6FA);
constexpr int kEntryGap = 15;
// The subtitle list's glide to the active sentence.
constexpr int kFollowMs = 260;
// How many further glides may follow the first after one cue change. The limit keeps the list from
// correcting itself endlessly.
constexpr int kFollowCorrections = 3;
// Below this height of the tab stack the empty board shows its texts without the trophy.
constexpr int kTrophyMinHeight = 260;
// A sentence is laid out only as far as this many lines of the widest line reach; a translation
// shows this many lines at most.
constexpr int kSentenceLines = 4;
constexpr int kTranslationLines = 6;

theme::TextStyle grey(qreal size, QFont::Weight weight = QFont::Normal)
{
    return theme::TextStyle{theme::sans(size, weight), theme::captionText, std::nullopt};
}

QLabel *centredNote(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, grey(13), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QScrollArea *listScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, so texts wrap to it and there is nothing to scroll
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport lies wholly on the card and paints the card's white itself: a scroll or a
    // restyled entry then repaints the list alone, not the card and all beneath it.
    QPalette palette = scroll->viewport()->palette();
    palette.setColor(QPalette::Window, QColor(theme::white));
    scroll->viewport()->setPalette(palette);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->verticalScrollBar()->setStyleSheet(slimScrollBarStyleSheet());
    return scroll;
}

QToolButton *iconButton(const QString &icon, const QColor &colour, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(materialIcon(icon, colour, IconStyle::Rounded));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(plainToolTip(tip));
    // The button shows an icon alone, so a screen reader needs the tip as its name.
    button->setAccessibleName(tip);
    return button;
}

// A tab of the panel: its label over an underline, and for 生词 a count badge at its corner.
class PanelTab : public QWidget
{
public:
    PanelTab(const QString &label, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_label(label)
    {
        TapHandler::attach(this, std::move(onTap));
        setFixedHeight(44);
        setAccessibleName(label);
    }
    // The badge rides over the label's upper right corner.
    void setBadge(QWidget *badge) { m_badge = badge; }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(theme::sans(14, m_selected ? QFont::ExtraBold : QFont::DemiBold));
        p.setPen(m_selected ? kActiveInk : kIdleInk);
        // The bottom 3 pixels are left out of the centring, which keeps the label clear of the
        // underline.
        p.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignCenter, m_label);
        const qreal line = m_selected ? 2.5 : 1.0;
        p.fillRect(QRectF(0, height() - line, width(), line), m_selected ? kAccent : QColor(theme::hairline));
    }
    void resizeEvent(QResizeEvent *) override { placeBadge(); }

public:
    void placeBadge()
    {
        if (!m_badge)
            return;
        // Measured in the selected tab's bolder font even when the tab is idle, so the badge does
        // not shift on selection. In a tab 100 wide, a label 28 wide puts the badge at 50 + 14 - 2
        // = 62.
        const int labelWidth = QFontMetrics(theme::sans(14, QFont::ExtraBold)).horizontalAdvance(m_label);
        m_badge->move(width() / 2 + labelWidth / 2 - 2, 3);
    }

private:
    QWidget *m_badge = nullptr;
    QString m_label;
    bool m_selected = false;
};

// The subtitle list's body. The scroll area sizes it by its height for the viewport's width;
// the layout's own size hint would also ask every entry for its height at a second width (the
// widest entry's), and an entry keeps its height for one width only: each cue change would lay
// out the text of every subtitle again, twice. The hint here leaves heights for widths out.
class SubtitleColumn : public QWidget
{
public:
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }
};

} // namespace

// ---- SentenceView

SentenceView::SentenceView(QWidget *parent) : QWidget(parent)
{
    // Without tracking, move events would arrive only while a button is held, and the hand cursor
    // over words would not appear on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without the document's default margin the text starts at the widget's edge and the measured
    // height is that of the lines alone.
    m_document.setDocumentMargin(0);
}

// Rebuilds the document together with two parallel lists: m_spans holds the character range of
// each tappable word and m_words its record at the same index. wordAt() and wordRect() depend on
// the two staying in step and on the spans being in ascending order.
void SentenceView::setSentence(const QList<readerpanel::SentencePiece> &pieces, bool active)
{
    m_document.clear();
    m_words.clear();
    m_spans.clear();
    QFont font = theme::serif(active ? 20 : 16).font;
    font.setWeight(active ? QFont::Medium : QFont::Normal);
    QTextCharFormat base;
    base.setFont(font);
    base.setForeground(active ? kActiveInk : kIdleInk);
    QTextCharFormat favorite = base;
    favorite.setForeground(kAccent);
    favorite.setUnderlineStyle(QTextCharFormat::DashUnderline);
    favorite.setUnderlineColor(kFavoriteLine);

    // The cut is worked out on the joined text, since it can fall inside any piece.
    QString full;
    for (const auto &piece : pieces)
        full += piece.text;
    // Of emoji sequences, which are looked for in the fonts again at every insertion and layout,
    // only a few.
    const qsizetype kept = affordableLength(
        QStringView(full).left(textBeginningLength(full, font, kWidestLine, kSentenceLines)), kFewEmoji);

    // The text goes in as a few runs, one per change of style: a piece at a time, thousands of
    // words would hold the window for seconds. Words are found by their place, not by anchors.
    QTextCursor cursor(&m_document);
    QTextBlockFormat block;
    block.setLineHeight(active ? 150 : 140, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
    QString run;
    bool runFavorite = false;
    // Inserts the gathered run in the style of runFavorite, so it has to be called before that
    // flag changes.
    const auto flush = [&] {
        if (!run.isEmpty())
            cursor.insertText(run, runFavorite ? favorite : base);
        run.clear();
    };
    // The offset in the joined text. Insertion starts in an empty document, so the same number is
    // the position in the document, and the spans store it.
    qsizetype at = 0;
    for (const auto &piece : pieces) {
        if (at >= kept)
            break;
        // The piece at the cut is shortened but stays tappable: with kept = 10 and at = 8,
        // "garden" becomes "ga" with the span 8 to 10 and still opens the whole word.
        const QString text = piece.text.left(kept - at);
        if (piece.favorite != runFavorite) {
            flush();
            runFavorite = piece.favorite;
        }
        if (piece.word && !text.isEmpty()) {
            m_spans.push_back(WordSpan{int(at), int(at + text.size())});
            m_words.append(piece.word);
        }
        run += text;
        at += text.size();
    }
    // The ellipsis takes the plain style even after a saved word, and lies in no span, so tapping
    // it opens nothing.
    if (kept < full.size()) {
        if (runFavorite) {
            flush();
            runFavorite = false;
        }
        run += QStringLiteral("…");
    }
    flush();
    // The new text may need another height, so the enclosing layout is told to ask again.
    updateGeometry();
    update();
}

// Laying the text out again costs more than anything else in a tick that moves to the next
// sentence, and the list asks every entry for its height: the document is laid out only for a
// width it has not been laid out for.
int SentenceView::heightForWidth(int width) const
{
    // The cast is needed because setting a width is not a const operation. The old width is put
    // back after measuring, so a question about another width leaves the document as it is
    // painted.
    auto *self = const_cast<QTextDocument *>(&m_document);
    const qreal old = self->textWidth();
    if (old == width)
        return qCeil(self->size().height());
    self->setTextWidth(width);
    const int height = qCeil(self->size().height());
    self->setTextWidth(old);
    return height;
}

QSize SentenceView::sizeHint() const
{
    // The floor of 120 keeps a widget that has no real width yet from being measured as a very
    // tall, narrow column.
    const int width = qMax(120, this->width());
    return QSize(width, heightForWidth(width));
}

void SentenceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitText();
}

void SentenceView::fitText()
{
    // Both resizing and painting come through here. Setting a width lays the text out even when it
    // is the same, so an unchanged width is skipped.
    if (m_document.textWidth() != width())
        m_document.setTextWidth(width());
}

void SentenceView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fitText();
    // The default context is enough, because the inserted formats carry their own fonts and
    // colours.
    QAbstractTextDocumentLayout::PaintContext context;
    m_document.documentLayout()->draw(&p, context);
}

SharedRecord SentenceView::wordAt(const QPoint &pos) const
{
    // The character to the right of the place hit, as anchors are found.
    const int at = m_document.documentLayout()->hitTest(pos, Qt::ExactHit);
    // An exact hit fails beside or below the text, so a tap to the right of a short last line
    // counts as a tap on the entry.
    if (at < 0)
        return nullptr;
    // Finds the first span that starts after the hit; the span before it is the sole candidate.
    // With spans 0 to 3 and 4 to 8, a hit at 5 lands in the second, while a hit at 3, the space
    // between them, passes the end of the first and gives null.
    const auto after =
        std::upper_bound(m_spans.begin(), m_spans.end(), at,
                         [](int position, const WordSpan &span) { return position < span.start; });
    if (after == m_spans.begin())
        return nullptr;
    const auto span = std::prev(after);
    return at < span->end ? m_words[span - m_spans.begin()] : nullptr;
}

// Gives the word's rectangle in this widget's coordinates, or an empty one for an index without a
// span or text that has no line yet.
QRect SentenceView::wordRect(int wordIndex) const
{
    if (wordIndex < 0 || std::size_t(wordIndex) >= m_spans.size())
        return {};
    const WordSpan &span = m_spans[std::size_t(wordIndex)];
    const QTextBlock block = m_document.findBlock(span.start);
    const QTextLayout *layout = block.layout();
    if (!block.isValid() || !layout)
        return {};
    // Text layouts count characters from the start of their block, while spans count from the
    // start of the document.
    const int start = span.start - block.position();
    const QTextLine line = layout->lineForTextPosition(start);
    if (!line.isValid())
        return {};
    const qreal x0 = line.cursorToX(start);
    // The line of the word's first character is the one used, so a word broken over two lines gets
    // the rectangle of its first part.
    const qreal x1 = line.cursorToX(start + span.end - span.start);
    // Line coordinates are relative to the block's layout; adding its position turns them into
    // document coordinates, which are also the widget's, because the document is painted at its
    // origin.
    const QPointF origin = layout->position();
    return QRectF(origin.x() + x0, origin.y() + line.y(), x1 - x0, line.height()).toRect();
}

void SentenceView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(wordAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Passed on, so the enclosing widgets see the movement too.
    event->ignore();
}

void SentenceView::mousePressEvent(QMouseEvent *event)
{
    // A press on a word is kept here. A press elsewhere is ignored and goes on to the entry around
    // the sentence, as does its release, which then selects the cue.
    m_pressed = wordAt(event->position().toPoint());
    if (m_pressed)
        event->accept();
    else
        event->ignore();
}

void SentenceView::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken out of the member before anything else happens, so a finished press cannot be used a
    // second time.
    SharedRecord pressed = std::exchange(m_pressed, nullptr);
    if (!pressed) {
        event->ignore();
        return;
    }
    // Accepted even when the pointer has left the word: dragging off cancels the tap, and the
    // entry must not take the release for a selection of its cue.
    event->accept();
    // The release has to land on the same record as the press. A second occurrence of the same
    // word is another record unless the two share one.
    if (wordAt(event->position().toPoint()) == pressed)
        Q_EMIT wordClicked(pressed);
}

// ---- CueEntry

CueEntry::CueEntry(ReaderController &controller, int cueIndex, bool wordsTappable, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_cueIndex(cueIndex), m_wordsTappable(wordsTappable)
{
    auto *column = new QVBoxLayout(this);
    m_sentence = new SentenceView(this);
    column->addWidget(m_sentence);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_translation = new LineClampLabel(QString(), kTranslationLines, grey(14), this);
    row->addWidget(m_translation, 1);
    // The active entry's buttons come and go together: showing a widget lays out what holds it
    // and asks the window system where the pointer is, so there is one widget to show.
    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    m_loop = iconButton(QStringLiteral("repeat_one"), kIdleInk, QStringLiteral("单句循环播放"), m_actions);
    m_speak = iconButton(QStringLiteral("volume_up"), kAccent, QStringLiteral("朗读本句"), m_actions);
    actions->addWidget(m_loop);
    actions->addWidget(m_speak);
    row->addWidget(m_actions, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // The sentence knows nothing of cues, so the entry adds its index, read at the time of the
    // click because setCue() can change it.
    connect(m_sentence, &SentenceView::wordClicked, this,
            [this](SharedRecord word) { Q_EMIT wordClicked(word, m_cueIndex); });
    connect(m_loop, &QToolButton::clicked, this, [this] {
        // Looked up on the click and not captured, because the controller's cues may have been
        // replaced since the entry was made.
        if (const ReaderCue *c = cue())
            runDetached(m_controller.toggleSentenceLoop(*c), "toggling the sentence loop");
    });
    connect(m_speak, &QToolButton::clicked, this, [this] {
        if (const ReaderCue *c = cue())
            runDetached(m_controller.playCue(*c), "reading a sentence aloud");
    });
    setCursor(Qt::PointingHandCursor);
    // Comes last because it fills the sentence, the translation and the buttons created above.
    restyle();
}

// Points into the controller's own list, so the result is for immediate use and must not be
// stored. An index past the end, possible when the track has changed, gives null; a negative index
// is not checked for and must not be passed.
const ReaderCue *CueEntry::cue() const
{
    const auto &cues = m_controller.cues();
    return m_cueIndex < cues.size() ? &cues[m_cueIndex] : nullptr;
}

// Restyles even when nothing seems to have changed, unlike setActive(): the measuring entry is
// reused across tracks, where the same index means another text.
void CueEntry::setCue(int cueIndex, bool active)
{
    m_cueIndex = cueIndex;
    m_active = active;
    restyle();
}

void CueEntry::setActive(bool active)
{
    // Restyling replaces the sentence's document and makes it lay out again, so a repeated state
    // is dropped here.
    if (m_active == active)
        return;
    m_active = active;
    restyle();
}

// Reads the cue and the loop state afresh and rebuilds the entry's look from them, so callers
// change the state first and then call this. When the cue is gone, the old look stays.
void CueEntry::restyle()
{
    const ReaderCue *c = cue();
    if (!c)
        return;
    auto pieces = readerpanel::sentencePieces(*c);
    // Without records the sentence gets no spans: saved words keep their colour and underline, but
    // a tap on them falls through to the entry.
    if (!m_wordsTappable) {
        for (auto &piece : pieces)
            piece.word = nullptr;
    }
    m_sentence->setSentence(pieces, m_active);
    (m_active ? grey(14) : theme::TextStyle{theme::sans(13), kPaleGrey, std::nullopt}).applyTo(m_translation);
    m_translation->setFullText(c->translatedText);
    m_actions->setVisible(m_active);
    // The loop button is hidden on idle entries, so its colour is brought up to date just for the
    // active one.
    if (m_active) {
        const bool looping = m_controller.sentenceLoopCueId() == c->id;
        m_loop->setIcon(
            materialIcon(QStringLiteral("repeat_one"), looping ? kAccent : kIdleInk, IconStyle::Rounded));
    }
    // The margins and spacing, like the sentence's font size, depend on the active mark. The
    // entry's height changes with it, and the list has to measure the row again after a switch.
    layout()->setContentsMargins(m_active ? QMargins(16, 14, 12, 12) : QMargins(4, 0, 4, 0));
    layout()->setSpacing(m_active ? 8 : 2);
    update();
}

void CueEntry::paintEvent(QPaintEvent *event)
{
    if (m_active) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kCardBorder, 1.5));
        p.setBrush(kCardFill);
        // Inset by half of the 1.5 pen, so the border is drawn wholly inside the widget and is not
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 15, 15);
    }
    QFrame::paintEvent(event);
}

void CueEntry::mouseReleaseEvent(QMouseEvent *event)
{
    // The release arrives here even if the pointer has moved off since the press; letting go
    // outside cancels the selection.
    if (!rect().contains(event->position().toPoint()))
        return;
    if (const ReaderCue *c = cue())
        m_controller.selectCue(*c);
}

// ---- ReaderSidePanel

ReaderSidePanel::ReaderSidePanel(ReaderController &controller, WordOpener openWord, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_openWord(std::move(openWord)), m_tab(readerpanel::subTab)
{
    // The board belongs to the item and not to a track, so one loader serves the panel for its
    // lifetime. Nothing is fetched until the 排行 tab is selected.
    m_quizBoard = new QuizBoardLoader(controller.itemId(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    auto *card = new SectionCard(inner, QMargins(), 20, this);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 6, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildTabs());
    m_stack = new QStackedWidget(inner);
    m_subScroll = listScroll(m_stack);
    m_follow = new QPropertyAnimation(m_subScroll->verticalScrollBar(), "value", this);
    m_follow->setDuration(kFollowMs);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    // An ease-out curve: the glide sets off at speed and slows to rest.
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_follow->setEasingCurve(easeOut);
    // The cues passed on the way are measured as they come into sight, and the one heard may
    // have moved meanwhile: a glide that ends off its place goes on to it.
    connect(m_follow, &QAbstractAnimation::finished, this, [this] {
        // followActiveCue() fills the count, and each finished glide spends one to start another.
        // It goes to the entry active now, which may differ from the one the glide set out for.
        if (m_followAgain > 0) {
            --m_followAgain;
            scrollToEntry(m_activeEntry);
        }
    });
    m_vocabScroll = listScroll(m_stack);
    m_rankScroll = listScroll(m_stack);
    m_stack->addWidget(m_subScroll);
    m_stack->addWidget(m_vocabScroll);
    m_stack->addWidget(m_rankScroll);
    column->addWidget(m_stack, 1);
    // The trophy depends on the height of the stack, so the stack's own resizes are watched.
    m_stack->installEventFilter(this);

    // What the lists were built from is remembered as a weak reference, which does not keep
    // replaced content alive. Once that content is freed the reference gives null, which does not
    // match the new content, and the lists are rebuilt.
    connect(&controller, &ReaderController::trackChanged, this, [this] {
        // The same track starting again (a list of one in loop, or drawn again by shuffle)
        // keeps its lists as they are.
        if (m_controller.content().get() == m_builtContent.lock().get() &&
            m_controller.trackIndex() == m_builtTrack)
            return;
        buildSubtitles();
        buildVocab();
    });
    connect(&controller, &ReaderController::activeCueChanged, this, &ReaderSidePanel::followActiveCue);
    // Just the active entry shows the loop button. If it has no widget at the moment, nothing is
    // lost, since makeEntry() styles it from the current state later.
    connect(&controller, &ReaderController::sentenceLoopChanged, this, [this] {
        if (CueEntry *entry = cueEntry(m_activeEntry))
            entry->restyle();
    });
    connect(m_quizBoard, &QuizBoardLoader::changed, this, &ReaderSidePanel::buildRank);
    // The first builds need the badge and tabs from buildTabs() as well as the three scroll areas,
    // so they come after all of these.
    buildSubtitles();
    buildVocab();
    buildRank();
    showTabs();
}

QWidget *ReaderSidePanel::buildTabs()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order matters beyond the looks: the badge code takes the tab at index 1 to be 生词.
    const std::pair<QString, QString> tabs[] = {{readerpanel::subTab, QStringLiteral("字幕")},
                                                {readerpanel::vocTab, QStringLiteral("生词")},
                                                {readerpanel::rankTab, QStringLiteral("排行")}};
    for (const auto &[key, label] : tabs) {
        auto *tab = new PanelTab(
            label, [this, key] { selectTab(key); }, row);
        // showTabs() finds the selected tab by comparing this name with m_tab.
        tab->setObjectName(key);
        m_tabs.append(tab);
        layout->addWidget(tab, 1);
    }
    // The count sits over the upper right of the 生词 label.
    m_badge = new QLabel(m_tabs[1]);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(theme::sans(10, QFont::Bold));
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; "
                                          "padding: 0 5px; }")
                               .arg(kAccent.name()));
    // Twice the 8 pixel corner radius. With the minimum width of 16 set in buildVocab(), a single
    // digit sits in a circle.
    m_badge->setFixedHeight(16);
    static_cast<PanelTab *>(m_tabs[1])->setBadge(m_badge);
    return row;
}

void ReaderSidePanel::selectTab(const QString &key)
{
    m_tab = key;
    showTabs();
    // Asked on each selection of the tab; the loader ignores the call while it is loading or once
    // it has the board, so in effect this repeats failed loads.
    if (key == readerpanel::rankTab)
        m_quizBoard->request();
}

void ReaderSidePanel::showTabs()
{
    for (QWidget *tab : m_tabs)
        static_cast<PanelTab *>(tab)->setSelected(tab->objectName() == m_tab);
    if (m_tab == readerpanel::vocTab)
        m_stack->setCurrentWidget(m_vocabScroll);
    else if (m_tab == readerpanel::rankTab)
        m_stack->setCurrentWidget(m_rankScroll);
    else
        m_stack->setCurrentWidget(m_subScroll);
}

bool ReaderSidePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_stack && event->type() == QEvent::Resize)
        fitTrophy();
    // The resize is observed and not consumed, so the stack still handles it.
    return QWidget::eventFilter(watched, event);
}

// The board's trophy shows only where the panel has room for it (again on every resize).
void ReaderSidePanel::fitTrophy()
{
    if (m_trophy)
        m_trophy->setVisible(m_stack->height() >= kTrophyMinHeight);
}

// Restyles the entries that exist now and rebuilds the saved words with their count. Rows without
// a widget need nothing, because they read the marks when they are made.
void ReaderSidePanel::refreshWords()
{
    // A saved mark changes the look of a word, not its size: the heights stand.
    for (CueEntry *entry : cueEntries())
        entry->restyle();
    buildVocab();
}

QList<CueEntry *> ReaderSidePanel::cueEntries() const
{
    QList<CueEntry *> entries;
    // The rows' widgets all come from makeEntry(), which is what makes the cast valid.
    if (m_cueRows)
        for (QWidget *widget : m_cueRows->shownWidgets())
            entries << static_cast<CueEntry *>(widget);
    return entries;
}

// Callers check for null: a track without cues has no rows, and a row far from view has no widget.
CueEntry *ReaderSidePanel::cueEntry(int index) const
{
    return m_cueRows ? static_cast<CueEntry *>(m_cueRows->widgetAt(index)) : nullptr;
}

CueEntry *ReaderSidePanel::makeEntry(int index)
{
    auto *entry = new CueEntry(m_controller, index, bool(m_openWord));
    // A row can be made long after its cue became active, so its first look is taken from
    // m_activeEntry and does not wait for the next cue change.
    entry->setActive(index == m_activeEntry);
    connect(entry, &CueEntry::wordClicked, this, &ReaderSidePanel::openWord);
    return entry;
}

// Measures a row without creating its widget: one hidden entry is given the cue and asked for its
// height. The active row is measured in its card form, so m_activeEntry has to be right before
// rows are remeasured.
int ReaderSidePanel::entryHeight(int index, int width)
{
    if (!m_probe) {
        m_probe = new CueEntry(m_controller, index, bool(m_openWord), this);
        m_probe->hide();
        // A widget that is never shown is not polished by itself, and its first measurements could
        // be made before the style is applied.
        m_probe->ensurePolished();
    }
    m_probe->setCue(index, index == m_activeEntry);
    return m_probe->heightForWidth(width);
}

// Taps on subtitle words and on the 生词 chips both end here. Without an opener the entries get no
// tappable words and the chips stay hidden.
void ReaderSidePanel::openWord(const SharedRecord &word, int cueIndex)
{
    if (m_openWord)
        m_openWord(word, cueIndex);
}

void ReaderSidePanel::buildSubtitles()
{
    // Forgets the old track's row, so that followActiveCue() at the end sees a change even when
    // the new track's active cue has the same index.
    m_activeEntry = -1;
    m_builtContent = m_controller.content();
    m_builtTrack = m_controller.trackIndex();
    auto *body = new SubtitleColumn;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 4, 8);
    column->setSpacing(0);
    const auto &cues = m_controller.cues();
    // The old rows are destroyed with their body further down, so the pointer is dropped here. For
    // a track without cues it stays null, and the methods that use it test for that.
    m_cueRows = nullptr;
    if (cues.isEmpty()) {
        column->addWidget(centredNote(QStringLiteral("这条音频还没有字幕"), body), 1);
    } else {
        // A track of thousands of cues costs what a screenful does: entries are made as they
        // come near, and every cue is measured with one entry that is never shown.
        m_cueRows = new LazyRows([this](int index) { return makeEntry(index); }, body);
        m_cueRows->setObjectName(QStringLiteral("cueRows"));
        m_cueRows->setSpacing(0, kEntryGap);
        m_cueRows->setMeasure([this](int index, int width) { return entryHeight(index, width); });
        m_cueRows->setCount(int(cues.size()));
        column->addWidget(m_cueRows);
        column->addStretch(1);
    }
    // A running glide is heading for a place in the old list and would drag the new one along.
    m_follow->stop();
    // Taking the widget out hands its ownership back, so it has to be deleted here; its rows and
    // entries go with it.
    delete m_subScroll->takeWidget();
    // The scroll area has the list fill its background, with the card's white from the viewport:
    // an opaque list scrolls by moving its pixels, and paints only the rows that come into view.
    m_subScroll->setWidget(body);
    followActiveCue();
}

// Translates the controller's cue id into a row. The result is -1 when no cue is active or the id
// is not among this track's cues.
int ReaderSidePanel::activeCueIndex() const
{
    if (const auto id = m_controller.activeCueId()) {
        const auto &cues = m_controller.cues();
        for (int i = 0; i < cues.size(); ++i)
            if (cues[i].id == *id)
                return i;
    }
    return -1;
}

void ReaderSidePanel::followActiveCue()
{
    const int index = activeCueIndex();
    // A repeated signal for the same cue starts no new glide, so a list the user has scrolled by
    // hand stays where it is.
    if (index == m_activeEntry)
        return;
    // Set before the rows are touched, because entryHeight() decides by it which row to measure as
    // a card.
    const int previous = std::exchange(m_activeEntry, index);
    if (!m_cueRows)
        return;
    // The card is taller than the row: both entries are measured again, and those in sight
    // restyled in place.
    for (const int changed : {previous, index}) {
        // Either side can be -1: on the move from row 4 to no cue, row 4 shrinks and nothing
        // grows.
        if (changed < 0 || changed >= m_cueRows->count())
            continue;
        if (CueEntry *entry = cueEntry(changed))
            entry->setActive(changed == index);
        m_cueRows->remeasure(changed, changed);
    }
    // With no active cue the list stays at its present position.
    if (index < 0 || index >= m_cueRows->count())
        return;
    m_followAgain = kFollowCorrections;
    // Once the list has its new height.
    QMetaObject::invokeMethod(
        this,
        [this, index] {
            // The call is queued, and another cue may have become active before it runs; that cue
            // has queued a glide of its own.
            if (index == m_activeEntry)
                scrollToEntry(index);
        },
        Qt::QueuedConnection);
}

// The entry glides to 0.3 of the list's height (its top at 0.3 of the room the viewport has
// beyond it), as far as the list can scroll.
void ReaderSidePanel::scrollToEntry(int index)
{
    QWidget *body = m_subScroll->widget();
    // Queued calls and finished glides can arrive after the list was replaced or emptied. mapTo()
    // also requires the body to be an ancestor of the rows.
    if (!m_cueRows || !body || !body->isAncestorOf(m_cueRows) || index < 0 || index >= m_cueRows->count())
        return;
    const QRect item = m_cueRows->itemRect(index);
    // With a viewport of 500 and a row of 100 the room is 400, so a row whose top is at 900 aims
    // for the scroll value 900 - 120 = 780. A row taller than the viewport makes the room
    // negative, and its top ends slightly above the visible part.
    const int room = m_subScroll->viewport()->height() - item.height();
    glideScrollBar(*m_follow, m_cueRows->mapTo(body, item.topLeft()).y() - qRound(0.3 * room));
}

void ReaderSidePanel::buildVocab()
{
    const auto &cues = m_controller.cues();
    const auto words = readerpanel::favoriteWords(cues);
    m_badge->setVisible(!words.isEmpty());
    m_badge->setText(QString::number(words.size()));
    // The size follows the new text, and placing comes after it so that the badge is already
    // complete when it is moved.
    m_badge->adjustSize();
    m_badge->setMinimumWidth(16);
    static_cast<PanelTab *>(m_tabs[1])->placeBadge();
    m_badge->raise();

    m_vocabBody = new QWidget;
    auto *column = new QVBoxLayout(m_vocabBody);
    column->setContentsMargins(0, 4, 4, 8);
    column->setSpacing(10);
    if (words.isEmpty()) {
        column->addWidget(centredNote(QStringLiteral("点击字幕中的单词即可加入生词"), m_vocabBody), 1);
    }
    const auto content = m_controller.content();
    const SharedRecord dictionary = content ? content->dictionary() : nullptr;
    for (const auto &favorite : words) {
        // Bound by reference into the record, which the list of saved words keeps alive for the
        // whole loop.
        const QJsonObject &word = *favorite.word;
        // Drawing reads the item's dictionary only; it never asks the server.
        const QJsonObject entry =
            dictionary ? dictionary->value(json::str(word, QLatin1String("normalized_word"))).toObject()
                       : QJsonObject();
        auto *card = new QFrame(m_vocabBody);
        card->setObjectName(QStringLiteral("vocabCard"));
        card->setStyleSheet(QStringLiteral("QFrame#vocabCard { background: white; border: 1px solid %1; "
                                           "border-radius: 14px; }")
                                .arg(theme::hairline.css()));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(14, 12, 14, 12);
        cardColumn->setSpacing(6);
        auto *first = new QHBoxLayout;
        first->setSpacing(8);
        // The dictionary's form of the word comes first. A word without an entry has an empty
        // object here and is shown as it is written in the subtitle.
        QString headword = json::str(entry, QLatin1String("word"));
        if (headword.isEmpty())
            headword = json::str(word, QLatin1String("text"));
        first->addWidget(plainLabel(headword, theme::serif(19), card), 0, Qt::AlignBaseline);
        first->addWidget(plainLabel(json::str(entry, QLatin1String("phonetic")), grey(12), card), 0,
                         Qt::AlignBaseline);
        // The readable label is preferred, with the plain field as its substitute.
        QString pos = json::str(entry, QLatin1String("part_of_speech_label"));
        if (pos.isEmpty())
            pos = json::str(entry, QLatin1String("part_of_speech"));
        auto posStyle = grey(12);
        posStyle.font.setItalic(true);
        first->addWidget(new ElidedLabel(pos, posStyle, card), 1, Qt::AlignBaseline);
        auto *chip = new QPushButton(QStringLiteral("生词"), card);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(theme::sans(12, QFont::Bold));
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                           "border-radius: 10px; padding: 3px 10px; }")
                                .arg(kAccent.name(), theme::accentTint.css()));
        // Copied for the click handler, which runs long after the list of saved words is gone.
        const SharedRecord record = favorite.word;
        const int cueIndex = favorite.cueIndex;
        connect(chip, &QPushButton::clicked, this, [this, record, cueIndex] { openWord(record, cueIndex); });
        chip->setVisible(bool(m_openWord));
        first->addWidget(chip, 0, Qt::AlignVCenter);
        cardColumn->addLayout(first);
        QStringList translations;
        // Empty and non-text entries are skipped, so the joined line has no doubled separators.
        for (const QJsonValue &t : json::arr(entry, QLatin1String("translations")))
            if (t.isString() && !t.toString().isEmpty())
                translations.append(t.toString());
        if (!translations.isEmpty()) {
            auto *meaning =
                plainLabel(translations.join(QStringLiteral("；")),
                           theme::TextStyle{theme::sans(13), theme::labelText, std::nullopt}, card);
            meaning->setWordWrap(true);
            cardColumn->addWidget(meaning);
        }
        auto quoteStyle =
            theme::serif(13, theme::captionText, std::nullopt, QFont::StyleItalic, QFont::Normal);
        // The sentence is limited twice: its text is cut to about two of the widest lines before
        // layout, and the label's height is then capped at two lines for the width it really has.
        // The index is valid because the saved words came from these same cues.
        auto *quote = plainLabel(
            QStringLiteral("“") +
                textBeginning(cuesentence::sentence(cues[cueIndex]), quoteStyle.font, kWidestLine, 2) +
                QStringLiteral("”"),
            quoteStyle, card);
        quote->setWordWrap(true);
        quote->setMaximumHeight(qCeil(QFontMetricsF(quoteStyle.font).lineSpacing() * 2) + 1);
        cardColumn->addWidget(quote);
        column->addWidget(card);
    }
    // Keeps a few cards at the top. The note shown without words takes the stretch itself.
    if (!words.isEmpty())
        column->addStretch(1);
    delete m_vocabScroll->takeWidget();
    m_vocabScroll->setWidget(m_vocabBody);
}

// Runs once at construction and on each signal of the loader, and draws one of three states: a
// spinner during a load, the empty view, or the rows. A failed load leaves no board and therefore
// shows the same view as a board without rows.
void ReaderSidePanel::buildRank()
{
    const auto &board = m_quizBoard->board();
    // The old tile is deleted with the old body below. Unless the empty view makes a new one,
    // fitTrophy() must find null here.
    m_trophy = nullptr;
    m_rankBody = new QWidget;
    auto *column = new QVBoxLayout(m_rankBody);
    column->setContentsMargins(0, 4, 4, 8);
    column->setSpacing(8);
    const QJsonArray rows = board ? json::arr(*board, QLatin1String("rows")) : QJsonArray();
    if (m_quizBoard->loading() && !board) {
        column->addWidget(new Spinner(32, m_rankBody), 1, Qt::AlignCenter);
    } else if (rows.isEmpty()) {
        // This stretch and the equal one after the note centre the group vertically.
        column->addStretch(1);
        auto *tile = new QLabel(m_rankBody);
        tile->setObjectName(QStringLiteral("trophy"));
        tile->setFixedSize(74, 74);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(
            materialIcon(QStringLiteral("emoji_events"), kAccent, IconStyle::Rounded).pixmap(34, 34));
        tile->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 24px; }").arg(theme::accentTint.css()));
        m_trophy = tile;
        // A new tile has missed the earlier resizes, so it is fitted to the present height at
        // once.
        fitTrophy();
        column->addWidget(tile, 0, Qt::AlignHCenter);
        column->addSpacing(6);
        auto *title =
            plainLabel(QStringLiteral("还没有人上榜"),
                       theme::TextStyle{theme::sans(15, QFont::Bold), theme::text, std::nullopt}, m_rankBody);
        column->addWidget(title, 0, Qt::AlignHCenter);
        column->addWidget(
            centredNote(QStringLiteral("本书检测榜统计近 7 天成绩\n做一次单词检测就能上榜"), m_rankBody));
        column->addStretch(1);
    } else {
        column->addWidget(
            plainLabel(QStringLiteral("本书检测榜 · 近 7 天"), grey(12, QFont::Bold), m_rankBody));
        // The board can be dereferenced here, because rows are taken from it and are not empty in
        // this branch.
        column->addWidget(plainLabel(readerpanel::myRankLine(json::integer(*board, QLatin1String("my_rank"))),
                                     theme::TextStyle{theme::sans(13), theme::labelText, std::nullopt},
                                     m_rankBody));
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            // Marks the user's own row, which gets the tinted background and the accent colour for
            // its score.
            const bool me = json::flag(row, QLatin1String("me"));
            auto *box = new QFrame(m_rankBody);
            box->setObjectName(QStringLiteral("rankRow"));
            box->setStyleSheet(QStringLiteral("QFrame#rankRow { background: %1; border-radius: 12px; }")
                                   .arg((me ? kOwnRow : kOtherRow).name()));
            auto *line = new QHBoxLayout(box);
            line->setContentsMargins(10, 8, 12, 8);
            line->setSpacing(10);
            const qint64 rank = json::integer(row, QLatin1String("rank"));
            auto *rankLabel = plainLabel(
                QString::number(rank),
                theme::TextStyle{theme::sans(14, QFont::Bold), readerpanel::rankColour(rank), std::nullopt},
                box);
            // A fixed width lines up the names whatever the number of digits.
            rankLabel->setFixedWidth(22);
            rankLabel->setAlignment(Qt::AlignCenter);
            line->addWidget(rankLabel);
            auto *names = new QVBoxLayout;
            names->setSpacing(2);
            names->addWidget(new ElidedLabel(
                json::str(row, QLatin1String("name")),
                theme::TextStyle{theme::sans(13, QFont::Bold), theme::text, std::nullopt}, box));
            names->addWidget(plainLabel(readerpanel::rowDetail(row), grey(11), box));
            // The names take all spare width, which pushes the score to the right edge and leaves
            // long names to be elided.
            line->addLayout(names, 1);
            const qint64 score = json::integer(row, QLatin1String("score"));
            line->addWidget(plainLabel(QString::number(score) + QStringLiteral(" 分"),
                                       theme::TextStyle{theme::sans(14, QFont::Bold),
                                                        me ? kAccent : QColor(theme::text), std::nullopt},
                                       box));
            column->addWidget(box);
        }
        column->addStretch(1);
    }
    // The new body is complete before the old one is removed, so the scroll area goes straight
    // from one state to the next.
    delete m_rankScroll->takeWidget();
    m_rankScroll->setWidget(m_rankBody);
}
