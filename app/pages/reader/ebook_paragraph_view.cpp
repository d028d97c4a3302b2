/*
 * Draws one paragraph of an ebook, English sentences with their Chinese translations, as text laid
 * out and painted by hand instead of as child widgets. buildBlocks() turns the cues into text
 * blocks and records the span of each sentence, word and chip; relayout() breaks the blocks into
 * lines for a width; hit testing, rectangle queries and painting read both. New settings may
 * discard the blocks, and new blocks discard the lines. The cursor and hover notifiers drive the
 * tints, and the paragraph reports the sentence under its own pointer back to the hover one.
 */
#include "pages/reader/ebook_paragraph_view.h"

#include "pages/reader/ebook_screen_logic.h"
#include "services/json.h"
#include "widgets/box_shadow.h"
#include "widgets/line_clamp_label.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLine>
#include <QLabel>

#include <cmath>

namespace {

// Line heights are multiples of each language's font size, rounded in relayout(): at size 20 an
// English line takes 20 * 1.85 = 37, a Chinese one 20 * 0.775 * 1.8 = 27.9, so 28, and in the
// split layout 20 * 0.72 * 1.8 = 25.92, so 26.
constexpr qreal kEnglishLineHeight = 1.85;
constexpr qreal kChineseLineHeight = 1.8;
constexpr qreal kChineseScale = 0.775;
constexpr qreal kSplitChineseScale = 0.72;
constexpr int kSplitMinWidth = 620;
constexpr int kSplitGap = 32;
constexpr int kSentenceRule = 2;
constexpr int kSentenceRuleSpace = 16;
constexpr qreal kWordRadius = 4;
constexpr qreal kBlurRadius = 7; // about a Gaussian of sigma 3.5
constexpr int kChipTipMs = 150;
constexpr int kChipTipHoldMs = 6000;
constexpr int kChipTipWidth = 420;
// A translation on the chip's card shows this many lines at most.
constexpr int kChipTipLines = 8;
constexpr qreal kSavedLineWidth = 2;
constexpr qreal kSavedLineGap = 4;
const QString kChipGlyph = QStringLiteral("译");
// A sentence is laid out, painted and blurred whole: of one longer than any real sentence, this
// many letters' worth is kept (an emoji sequence counts as a thousand).
constexpr qsizetype kSentenceLetters = 4096;

// Keeps a sentence's pieces within kSentenceLetters together: each piece gets what is left.
class SentenceBudget
{
public:
    QString take(const QString &piece, const QFont &font)
    {
        if (m_left <= 0 || piece.isEmpty())
            return {};
        qsizetype cost = 0;
        const QString kept = shownBeginning(piece, font, 64, m_left, &cost);
        // A piece that was cut spends all that is left, so nothing is added after the cut;
        // charging only its cost could let a short later word in behind a missing stretch.
        m_left -= kept.size() < piece.size() ? m_left : cost;
        return kept;
    }

private:
    qsizetype m_left = kSentenceLetters;
};

// Lays out `layout` at `width`, the first line indented; returns its height.
qreal layOut(QTextLayout &layout, qreal width, qreal lineHeight, qreal indent)
{
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const qreal x = first ? indent : 0;
        line.setLineWidth(std::max<qreal>(1, width - x));
        // Centre the glyphs in the taller line.
        line.setPosition(QPointF(x, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
        first = false;
    }
    layout.endLayout();
    return y;
}

// The "译" chips are drawn, not widgets: each is offered to assistive tools as a button of its
// own, named for what it does.
class ChipAccessible : public QAccessibleInterface
{
public:
    ChipAccessible(EbookParagraphView *view, int cue) : m_view(view), m_cue(cue) {}
    // Valid while the view lives and its sentence still shows a chip. A change to a layout without
    // chips empties chipRect(), so an interface still held by an assistive tool turns invalid.
    bool isValid() const override { return m_view && !m_view->chipRect(m_cue).isEmpty(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? QStringLiteral("显示译文") : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->chipRect(m_cue).toAlignedRect();
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_view || !m_view->isVisible();
        return state;
    }

private:
    QPointer<EbookParagraphView> m_view;
    int m_cue;
};

// The paragraph with its chips as children, one for each sentence that shows one.
class ParagraphAccessible : public QAccessibleWidget
{
public:
    explicit ParagraphAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    // Registering handed the interfaces to Qt's cache, so they are removed by id, which deletes
    // them too.
    ~ParagraphAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_chips))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(chipCues().size()); }
    // Each chip's interface is made on first request and kept by cue, so repeated calls return the
    // same object. An id stays in m_chips when its chip goes, and serves again if the chip comes
    // back.
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> cues = chipCues();
        if (index < 0 || index >= cues.size())
            return nullptr;
        const int cue = cues.at(index);
        auto found = m_chips.constFind(cue);
        if (found == m_chips.constEnd())
            found = m_chips.insert(cue,
                                   QAccessible::registerAccessibleInterface(new ChipAccessible(view(), cue)));
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<int> cues = chipCues();
        for (qsizetype i = 0; i < cues.size(); ++i) {
            const auto found = m_chips.constFind(cues.at(i));
            if (found != m_chips.constEnd() && QAccessible::accessibleInterface(*found) == child)
                return int(i);
        }
        return -1;
    }

private:
    EbookParagraphView *view() const { return static_cast<EbookParagraphView *>(widget()); }
    // Lists the shown chips in cue order, which sets the child indexes. If cues 10 to 12 belong to
    // the paragraph and 11 has no translation, children 0 and 1 are cues 10 and 12.
    QList<int> chipCues() const
    {
        QList<int> cues;
        const EbookParagraph &paragraph = view()->paragraph();
        for (int cue = paragraph.firstCue; cue <= paragraph.lastCue(); ++cue)
            if (!view()->chipRect(cue).isEmpty())
                cues.append(cue);
        return cues;
    }

    mutable QHash<int, QAccessible::Id> m_chips;
};

// Qt passes the class name of the object; the exact match is what makes the cast in view() valid.
// Null leaves other classes to the other factories.
QAccessibleInterface *paragraphAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("EbookParagraphView") && object && object->isWidgetType())
        return new ParagraphAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

// Keeps only the paragraph's own cues, so m_cues.at(i) is cue firstCue + i; m_sentences follows
// the same order, and one index serves both.
EbookParagraphView::EbookParagraphView(const QList<QJsonObject> &cues, EbookParagraph paragraph,
                                       EbookCursorNotifier &cursor, EbookHoverNotifier &hover,
                                       QWidget *parent)
    : QWidget(parent), m_cues(cues.mid(paragraph.firstCue, paragraph.cueCount)), m_paragraph(paragraph),
      m_cursor(cursor), m_hover(hover)
{
    setObjectName(QStringLiteral("ebook-paragraph"));
    // A static initialiser runs once per process, so the first paragraph installs the factory for
    // all of them.
    static const bool accessible = [] {
        QAccessible::installFactory(paragraphAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    m_chipTip.setSingleShot(true);
    m_chipTip.setInterval(kChipTipMs);
    // Fires 150 ms after the pointer enters a chip, even if it keeps moving inside, since
    // setPeek() ignores an unchanged sentence. Leaving the chip stops the timer first.
    connect(&m_chipTip, &QTimer::timeout, this, [this] {
        if (m_peek < 0 || m_peek >= m_sentences.size())
            return;
        showChipTip(m_peek, QCursor::pos());
    });
    m_chipHold.setSingleShot(true);
    m_chipHold.setInterval(kChipTipHoldMs);
    // Ends the time a tapped card stays up. With the pointer still on a chip the card is left
    // alone, and setPeek(-1) hides it when the pointer goes.
    connect(&m_chipHold, &QTimer::timeout, this, [this] {
        if (m_peek < 0 && m_chipCard)
            m_chipCard->hide();
    });

    m_localCursor = local(m_cursor.value());
    m_localHover = localHover(m_hover.value());
    connect(&m_cursor, &EbookCursorNotifier::changed, this, [this](EbookCursor, EbookCursor current) {
        const EbookCursor next = local(current);
        // Cursors outside the paragraph all become the same empty one, so a move from cue 4 to cue
        // 5 repaints nothing in a paragraph of cues 10 to 14.
        if (next == m_localCursor)
            return;
        m_localCursor = next;
        update();
    });
    connect(&m_hover, &EbookHoverNotifier::changed, this, [this](int, int current) {
        const int next = localHover(current);
        if (next == m_localHover)
            return;
        m_localHover = next;
        update();
    });
    buildBlocks();
}

EbookParagraphView::~EbookParagraphView()
{
    // The card is a child of the window, not of this view, and would otherwise stay behind.
    delete m_chipCard;
}

void EbookParagraphView::showChipTip(int sentence, const QPoint &globalPos)
{
    if (sentence < 0 || sentence >= m_cues.size())
        return;
    const QString text = json::str(m_cues.at(sentence), QLatin1String("translated_text"));
    if (text.isEmpty())
        return;
    // A card in the reader's colours on the window, not the system's tooltip.
    QWidget *host = window();
    if (!m_chipCard) {
        m_chipCard = new QLabel(host);
        m_chipCard->setObjectName(QStringLiteral("ebook-chip-tip"));
        m_chipCard->setTextFormat(Qt::PlainText);
        m_chipCard->setWordWrap(true);
        m_chipCard->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_chipCard->setMaximumWidth(kChipTipWidth);
        m_chipCard->setFont(theme::sans(14));
        markAsSurface(m_chipCard);
    }
    const ebook::Palette &c = m_settings.colours();
    // Set on each showing, not just on creation, so that a card kept from an earlier theme takes
    // the current colours.
    m_chipCard->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border:1px solid %3;"
                                             "border-radius:10px;padding:10px 14px;}")
                                  .arg(theme::css(c.paper), theme::css(c.ink), theme::css(c.line)));
    attachBoxShadow(m_chipCard, BoxShadow{c.shadow, QPointF(0, 8), 24, 10});
    // The label's padding (14 a side) and border come off the width its lines may take.
    m_chipCard->setText(clampLines(text, m_chipCard->font(), kChipTipWidth - 30, kChipTipLines));
    m_chipCard->adjustSize();
    // 16 from the chip, below it where there is room, and 24 clear of the window's sides.
    QPoint at = host->mapFromGlobal(globalPos) + QPoint(-m_chipCard->width() / 2, 16);
    // std::clamp needs a lower bound that is not above the upper one. In a window 800 wide a card
    // of 420 may start between 24 and 356; in one 460 wide the upper bound would be 16, so 24 is
    // used for both.
    at.setX(std::clamp(at.x(), 24, std::max(24, host->width() - m_chipCard->width() - 24)));
    if (at.y() + m_chipCard->height() > host->height() - 24)
        at.setY(host->mapFromGlobal(globalPos).y() - 16 - m_chipCard->height());
    m_chipCard->move(at);
    m_chipCard->show();
    m_chipCard->raise();
}

EbookCursor EbookParagraphView::local(EbookCursor cursor) const
{
    return m_paragraph.contains(cursor.cue) ? cursor : EbookCursor{};
}

int EbookParagraphView::localHover(int cue) const
{
    return m_paragraph.contains(cue) ? cue : -1;
}

void EbookParagraphView::setReading(const ebook::ReadingSettings &settings)
{
    // Compared before m_settings is replaced. Layout and font size change the text and its spans,
    // so the blocks are rebuilt and the parent is asked for a new height; a theme change only
    // outdates the blurred images, which hold the palette's colour.
    const bool rebuild = settings.layout != m_settings.layout || settings.fontSize() != m_settings.fontSize();
    const bool recolour =
        settings.theme != m_settings.theme || settings.blurChinese != m_settings.blurChinese;
    m_settings = settings;
    if (rebuild) {
        buildBlocks();
        updateGeometry();
    } else if (recolour) {
        for (Block &block : m_blocks)
            block.blurred = QImage();
    }
    update();
}

// The flag lives in the cues' JSON and paintEvent() reads it from there, so no block is rebuilt. A
// word that occurs several times changes everywhere in the paragraph.
void EbookParagraphView::setFavorite(const QString &normalizedWord, bool favorite)
{
    bool changed = false;
    for (QJsonObject &cue : m_cues) {
        QJsonArray words = json::arr(cue, QLatin1String("words"));
        bool inCue = false;
        for (qsizetype i = 0; i < words.size(); ++i) {
            QJsonObject word = words.at(i).toObject();
            if (json::str(word, QLatin1String("normalized_word")) != normalizedWord ||
                json::flag(word, QLatin1String("is_favorite")) == favorite)
                continue;
            // word and words are local copies; each change is written back one level up, word into
            // array and array into cue, or it would be lost.
            word.insert(QStringLiteral("is_favorite"), favorite);
            words.replace(i, word);
            inCue = true;
        }
        if (inCue) {
            cue.insert(QStringLiteral("words"), words);
            changed = true;
        }
    }
    if (changed)
        update();
}

// Builds the strings, spans and blocks from the cues. The sentence layout gets an English block
// and, if translated, a Chinese one for each sentence, so spans restart at 0 in each. The other
// layouts join all sentences into one English block, put first, and at most one Chinese block
// after it; relayout() finds them by that order. No lines are broken here.
void EbookParagraphView::buildBlocks()
{
    const ebook::Layout mode = m_settings.layout;
    const int size = m_settings.fontSize();
    const QFont english = theme::font(theme::Face::Literata, size);
    const QFont chinese = theme::font(
        theme::Face::Literata, size * (mode == ebook::Layout::Split ? kSplitChineseScale : kChineseScale));
    m_blocks.clear();
    m_sentences.clear();
    // No real width equals -1, so the next relayout() runs even at the old width.
    m_laidOutWidth = -1;

    QString englishText;
    QString chineseText;
    QList<QTextLayout::FormatRange> englishFormats;
    // Turns the text gathered so far into a block and returns its index. Clearing the text makes
    // the next sentence's spans start from 0 in a block of its own.
    const auto finishBlock = [&](QString &text, bool isChinese,
                                 QList<QTextLayout::FormatRange> formats = {}) {
        Block block;
        block.chinese = isChinese;
        block.layout = std::make_unique<QTextLayout>(text, isChinese ? chinese : english);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        block.layout->setTextOption(wrap);
        // Keeps the shaped glyphs after the layout ends; painting and hit testing ask for them
        // again and again.
        block.layout->setCacheEnabled(true);
        if (!formats.isEmpty())
            block.layout->setFormats(formats);
        m_blocks.push_back(std::move(block));
        text.clear();
        return int(m_blocks.size()) - 1;
    };
    const bool perSentence = mode == ebook::Layout::Sentence;

    for (qsizetype i = 0; i < m_cues.size(); ++i) {
        const QJsonObject &cue = m_cues.at(i);
        Sentence sentence;
        sentence.cue = m_paragraph.firstCue + int(i);
        const QString source = json::str(cue, QLatin1String("source_text"));
        const QString translated =
            SentenceBudget().take(json::str(cue, QLatin1String("translated_text")).trimmed(), chinese);
        const QJsonArray words = json::arr(cue, QLatin1String("words"));
        const int begin = int(englishText.size());
        SentenceBudget budget;
        if (words.isEmpty()) {
            englishText += budget.take(source, english);
        } else {
            QStringList texts;
            texts.reserve(words.size());
            for (const QJsonValue &value : words)
                texts.append(json::str(value.toObject(), QLatin1String("text")));
            const QStringList gaps = ebook::wordGaps(source, texts);
            for (qsizetype k = 0; k < texts.size(); ++k) {
                if (k > 0)
                    englishText += budget.take(gaps.at(k - 1), english);
                const QString word = budget.take(texts.at(k), english);
                // The span is stored even when the budget is spent and the word is empty, because
                // the index in sentence.words must match the one in the cue's JSON for taps, saved
                // lines and narration.
                sentence.words.append(Span{int(englishText.size()), int(word.size())});
                englishText += word;
            }
        }
        // The English span leaves out the chip and the spaces around it. For a first sentence
        // "Hi." in the pure layout it is start 0, length 3; the chip stands at 4 and the next
        // sentence starts at 6.
        sentence.english = {begin, int(englishText.size()) - begin};
        if (mode == ebook::Layout::Pure && !translated.isEmpty()) {
            englishText += QLatin1Char(' ');
            sentence.chip = {int(englishText.size()), int(kChipGlyph.size())};
            englishText += kChipGlyph;
            QTextCharFormat small;
            small.setFont(theme::font(theme::Face::Sans, std::max(0.5 * size, 11.0)));
            englishFormats.append({sentence.chip.start, sentence.chip.length, small});
        }
        // The space after a sentence is not tinted with it.
        englishText += QLatin1Char(' ');
        // In the pure layout the translation is left out of the text and shown only on the chip's
        // card. In a shared block the Chinese sentences are joined with nothing between them.
        if (!translated.isEmpty() && mode != ebook::Layout::Pure) {
            sentence.chinese = {int(chineseText.size()), int(translated.size())};
            chineseText += translated;
        }
        if (perSentence) {
            sentence.englishBlock = finishBlock(englishText, false);
            if (!chineseText.isEmpty())
                sentence.chineseBlock = finishBlock(chineseText, true);
        }
        m_sentences.append(sentence);
    }
    // Shared blocks exist only once all sentences are joined, so their indexes are filled in
    // afterwards. An untranslated sentence is given no Chinese block.
    if (!perSentence) {
        const int englishBlock = finishBlock(englishText, false, englishFormats);
        const int chineseBlock = chineseText.isEmpty() ? -1 : finishBlock(chineseText, true);
        for (Sentence &sentence : m_sentences) {
            sentence.englishBlock = englishBlock;
            if (sentence.chinese.length > 0)
                sentence.chineseBlock = chineseBlock;
        }
    }
}

// Breaks the blocks into lines for the width and sets their origins and the total height. It is
// const and cached by width, so readers of line geometry can call it first and pay only when the
// width has changed.
void EbookParagraphView::relayout(int width) const
{
    if (width == m_laidOutWidth)
        return;
    m_laidOutWidth = width;
    const qreal size = m_settings.fontSize();
    const qreal englishLine = std::round(size * kEnglishLineHeight);
    const ebook::Layout mode = m_settings.layout;
    const qreal chineseLine = std::round(
        size * (mode == ebook::Layout::Split ? kSplitChineseScale : kChineseScale) * kChineseLineHeight);
    const qreal indent = 2 * size;
    m_sideBySide = false;
    qreal height = 0;
    // The blurred images show the old line breaks; makeBlurred() draws them again when needed.
    for (Block &block : m_blocks)
        block.blurred = QImage();

    if (mode == ebook::Layout::Sentence) {
        const qreal left = kSentenceRule + kSentenceRuleSpace;
        const qreal inner = std::max<qreal>(1, width - left);
        for (qsizetype i = 0; i < m_sentences.size(); ++i) {
            const Sentence &sentence = m_sentences.at(i);
            if (i > 0)
                height += 12;
            Block &english = m_blocks.at(std::size_t(sentence.englishBlock));
            english.origin = QPointF(left, height);
            english.height = layOut(*english.layout, inner, englishLine, 0);
            height += english.height;
            if (sentence.chineseBlock >= 0) {
                Block &chinese = m_blocks.at(std::size_t(sentence.chineseBlock));
                height += 2;
                chinese.origin = QPointF(left, height);
                chinese.height = layOut(*chinese.layout, inner, chineseLine, 0);
                height += chinese.height;
            }
        }
        // 24 of empty space end the paragraph; paintEvent() subtracts the same 24 from the rule's
        // length, so the two must change together.
        m_height = int(std::ceil(height)) + 24;
        return;
    }

    // buildBlocks() adds the English block in these layouts even without a cue, so front() exists.
    Block &english = m_blocks.front();
    Block *chinese = m_blocks.size() > 1 ? &m_blocks.back() : nullptr;
    const qreal englishIndent = indent;
    if (mode == ebook::Layout::Split && chinese && width >= kSplitMinWidth) {
        m_sideBySide = true;
        // Three fifths go to the English: at width 832, 800 is shared as 480 and 320, and the
        // Chinese starts at 512.
        const qreal englishWidth = (width - kSplitGap) * 3.0 / 5.0;
        const qreal chineseWidth = width - kSplitGap - englishWidth;
        english.origin = QPointF(0, 0);
        english.height = layOut(*english.layout, englishWidth, englishLine, englishIndent);
        chinese->origin = QPointF(englishWidth + kSplitGap, 4);
        chinese->height = layOut(*chinese->layout, chineseWidth, chineseLine, indent);
        height = std::max(english.height, 4 + chinese->height);
    } else {
        english.origin = QPointF(0, 0);
        english.height = layOut(*english.layout, width, englishLine, englishIndent);
        height = english.height;
        if (chinese) {
            height += 6;
            chinese->origin = QPointF(0, height);
            chinese->height = layOut(*chinese->layout, width, chineseLine, indent);
            height += chinese->height;
        }
    }
    m_height = int(std::ceil(height)) + 22;
}

int EbookParagraphView::heightForWidth(int width) const
{
    // Qt may ask about widths the widget never gets, and the lines then stay broken for the last
    // one asked. That is why painting, hit testing and the rectangle queries call
    // relayout(width()) again.
    relayout(std::max(1, width));
    return m_height;
}

QSize EbookParagraphView::sizeHint() const
{
    const int width = m_laidOutWidth > 0 ? m_laidOutWidth : 600;
    return {width, heightForWidth(width)};
}

void EbookParagraphView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout(width());
}

bool EbookParagraphView::sideBySide() const
{
    relayout(width());
    return m_sideBySide;
}

// Gives one rectangle for each line the span touches, in widget coordinates. A span of start 8 and
// length 6, with a first line of characters 0 to 9, gives 8 to 9 there and 10 to 13 on the next.
// The lines must be laid out before the call.
QList<QRectF> EbookParagraphView::spanRects(const Block &block, Span span) const
{
    QList<QRectF> rects;
    if (span.length <= 0)
        return rects;
    const QTextLayout &layout = *block.layout;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = std::max(span.start, line.textStart());
        const int to = std::min(span.start + span.length, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        // In right-to-left text the end of a span lies left of its start, hence the minimum and
        // the absolute width.
        rects.append(QRectF(block.origin.x() + std::min(x1, x2), block.origin.y() + line.y(),
                            std::abs(x2 - x1), line.height()));
    }
    return rects;
}

// Lays out first, so the lines read through the result fit the current width. Null for a cue
// outside the paragraph.
const EbookParagraphView::Sentence *EbookParagraphView::sentenceOf(int cue) const
{
    relayout(width());
    const int i = cue - m_paragraph.firstCue;
    return i >= 0 && i < m_sentences.size() ? &m_sentences.at(i) : nullptr;
}

// Where a span of a block is first drawn; nothing without the block.
QRectF EbookParagraphView::firstRect(int block, Span span) const
{
    if (block < 0)
        return {};
    const QList<QRectF> rects = spanRects(m_blocks.at(std::size_t(block)), span);
    return rects.isEmpty() ? QRectF() : rects.first();
}

QRectF EbookParagraphView::wordRect(int cue, int word) const
{
    const Sentence *s = sentenceOf(cue);
    return s && word >= 0 && word < s->words.size() ? firstRect(s->englishBlock, s->words.at(word))
                                                    : QRectF();
}

QRectF EbookParagraphView::chineseRect(int cue) const
{
    const Sentence *s = sentenceOf(cue);
    return s ? firstRect(s->chineseBlock, s->chinese) : QRectF();
}

QRectF EbookParagraphView::chipRect(int cue) const
{
    const Sentence *s = sentenceOf(cue);
    return s ? firstRect(s->englishBlock, s->chip) : QRectF();
}

bool EbookParagraphView::chineseBlurred(int cue) const
{
    if (!m_settings.blurChinese || !m_settings.blurOffered())
        return false;
    return m_localCursor.cue != cue && m_localHover != cue;
}

EbookParagraphView::Hit EbookParagraphView::hitAt(const QPointF &point) const
{
    relayout(width());
    for (qsizetype b = 0; b < qsizetype(m_blocks.size()); ++b) {
        const Block &block = m_blocks.at(std::size_t(b));
        const QTextLayout &layout = *block.layout;
        const QPointF at = point - block.origin;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (at.y() < line.y() || at.y() >= line.y() + line.height())
                continue;
            // Beside this block's line: side by side, the other column may stand there.
            if (at.x() < line.x() || at.x() > line.x() + line.naturalTextWidth())
                break;
            // CursorOnCharacter gives the character under the point; the nearest gap would count
            // the right half of a word's last letter as the position after it, outside its span.
            const int position = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
            for (qsizetype s = 0; s < m_sentences.size(); ++s) {
                const Sentence &sentence = m_sentences.at(s);
                if (block.chinese) {
                    if (sentence.chineseBlock == b && sentence.chinese.contains(position))
                        return {HitKind::Chinese, int(s), -1};
                    continue;
                }
                if (sentence.englishBlock != b)
                    continue;
                if (sentence.chip.contains(position))
                    return {HitKind::Chip, int(s), -1};
                for (qsizetype k = 0; k < sentence.words.size(); ++k)
                    if (sentence.words.at(k).contains(position))
                        return {HitKind::Word, int(s), int(k)};
            }
            return {};
        }
    }
    return {};
}

// Hover ---------------------------------------------------------------------------------------

void EbookParagraphView::setPointerCue(int cue)
{
    if (cue == m_pointerCue)
        return;
    const int left = m_pointerCue;
    m_pointerCue = cue;
    if (left >= 0) {
        // Cleared after this event unless the pointer has entered another span of ours since:
        // moving between two words of one sentence never flickers.
        const int generation = ++m_hoverGeneration;
        QPointer self(this);
        QMetaObject::invokeMethod(
            this,
            [this, self, generation, left] {
                // If another paragraph has set its own cue meanwhile, the value no longer equals
                // left and must be kept.
                if (self && generation == m_hoverGeneration && m_hover.value() == left)
                    m_hover.set(-1);
            },
            Qt::QueuedConnection);
    }
    if (cue >= 0) {
        // Makes a pending clear out of date. From sentence 3 to a gap and straight back, the clear
        // queued at the gap finds a newer generation and does nothing.
        ++m_hoverGeneration;
        m_hover.set(cue);
    }
}

void EbookParagraphView::setPeek(int sentence)
{
    if (sentence == m_peek)
        return;
    m_peek = sentence;
    if (sentence >= 0) {
        m_chipHold.stop();
        m_chipTip.start();
    } else {
        m_chipTip.stop();
        // A tapped chip's translation outlives the pointer for a while.
        if (m_chipCard && !m_chipHold.isActive())
            m_chipCard->hide();
    }
    update();
}

void EbookParagraphView::mouseMoveEvent(QMouseEvent *event)
{
    const Hit hit = hitAt(event->position());
    const bool over = hit.kind == HitKind::Word || hit.kind == HitKind::Chinese;
    setPointerCue(over ? m_sentences.at(hit.sentence).cue : -1);
    setPeek(hit.kind == HitKind::Chip ? hit.sentence : -1);
    setCursor(hit.kind == HitKind::None ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void EbookParagraphView::leaveEvent(QEvent *event)
{
    setPointerCue(-1);
    setPeek(-1);
    QWidget::leaveEvent(event);
}

void EbookParagraphView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? hitAt(event->position()) : Hit{};
    QWidget::mousePressEvent(event);
}

void EbookParagraphView::mouseReleaseEvent(QMouseEvent *event)
{
    const Hit pressed = m_pressed;
    m_pressed = {};
    if (event->button() != Qt::LeftButton || pressed.kind == HitKind::None)
        return;
    const Hit hit = hitAt(event->position());
    // Press and release must meet the same word, chip or translation; sliding off cancels the tap.
    if (hit.kind != pressed.kind || hit.sentence != pressed.sentence || hit.word != pressed.word)
        return;
    const Sentence &sentence = m_sentences.at(hit.sentence);
    const QJsonObject &cue = m_cues.at(hit.sentence);
    switch (hit.kind) {
    case HitKind::Word:
        Q_EMIT wordTapped(json::arr(cue, QLatin1String("words")).at(hit.word).toObject(), cue,
                          event->globalPosition().toPoint());
        Q_EMIT wordChosen(sentence.cue, hit.word, event->globalPosition().toPoint());
        break;
    case HitKind::Chinese:
        Q_EMIT cueTapped(sentence.cue);
        break;
    case HitKind::Chip: {
        // setPeek() comes first because it stops the hold timer when the sentence changes; a hold
        // started before it would be lost. The card then opens at once, without the 150 ms wait.
        setPeek(hit.sentence);
        showChipTip(hit.sentence, event->globalPosition().toPoint());
        m_chipHold.start();
        break;
    }
    case HitKind::None:
        break;
    }
}

// Painting ------------------------------------------------------------------------------------

void EbookParagraphView::makeBlurred(Block &block) const
{
    const qreal ratio = devicePixelRatioF();
    const QRectF bounds = block.layout->boundingRect();
    // A margin of 12 on each side leaves room for the blur to spread; the text is drawn at (12,
    // 12), and paintEvent() shifts the image back by the same amount.
    const QSize size((bounds.width() + 24) * ratio, (block.height + 24) * ratio);
    if (size.isEmpty())
        return;
    QPixmap sharp(size);
    sharp.setDevicePixelRatio(ratio);
    sharp.fill(Qt::transparent);
    {
        QPainter painter(&sharp);
        painter.setPen(m_settings.colours().secondary);
        block.layout->draw(&painter, QPointF(12, 12));
    }
    QGraphicsScene scene;
    // The item owns the effect and, once added, the scene owns the item, so both go with the scene
    // at the end of the function.
    auto *item = new QGraphicsPixmapItem(sharp);
    auto *blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(kBlurRadius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    block.blurred = QImage(size, QImage::Format_ARGB32_Premultiplied);
    block.blurred.fill(Qt::transparent);
    QPainter painter(&block.blurred);
    scene.render(&painter, QRectF(0, 0, size.width(), size.height()),
                 QRectF(0, 0, size.width(), size.height()));
    painter.end();
    block.blurred.setDevicePixelRatio(ratio);
}

// The formats are selections over the block's own formats; they recolour glyphs without a new
// layout. paintEvent() must have set m_paintArea before.
void EbookParagraphView::paintBlock(QPainter &painter, const Block &block,
                                    const QList<QTextLayout::FormatRange> &formats) const
{
    // Only the lines in the area being painted: a long paragraph is drawn a screenful at a time.
    block.layout->draw(&painter, block.origin, formats, m_paintArea);
}

// Paints in layers, later over earlier: the rule, the English with its tints, saved lines, chips,
// the narrated word's accent block, then the Chinese. Narration and hover change only colours and
// blur here, never the line breaks.
void EbookParagraphView::paintEvent(QPaintEvent *event)
{
    ++m_paints;
    m_paintArea = event->rect();
    relayout(width());
    const ebook::Palette &colours = m_settings.colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ebook::Layout mode = m_settings.layout;

    if (mode == ebook::Layout::Sentence) {
        painter.fillRect(QRectF(0, 0, kSentenceRule, m_height - 24),
                         m_localCursor.cue >= 0 ? colours.accent : colours.line);
    }

    const auto tintOf = [&](const Sentence &sentence, qsizetype index) -> QColor {
        // Narrated or peeked wins over hovered; an invalid colour means no tint.
        if (m_localCursor.cue == sentence.cue || m_peek == index)
            return colours.activeTint;
        if (m_localHover == sentence.cue)
            return colours.hoverTint;
        return {};
    };

    // English.
    std::vector<QList<QTextLayout::FormatRange>> englishFormats(m_blocks.size());
    std::vector<QList<QTextLayout::FormatRange>> chineseFormats(m_blocks.size());
    for (qsizetype s = 0; s < m_sentences.size(); ++s) {
        const Sentence &sentence = m_sentences.at(s);
        const QColor tint = tintOf(sentence, s);
        if (tint.isValid()) {
            QTextCharFormat format;
            format.setBackground(tint);
            englishFormats.at(std::size_t(sentence.englishBlock))
                .append({sentence.english.start, sentence.english.length, format});
            if (sentence.chineseBlock >= 0)
                chineseFormats.at(std::size_t(sentence.chineseBlock))
                    .append({sentence.chinese.start, sentence.chinese.length, format});
        }
        if (sentence.chineseBlock >= 0 &&
            (m_localCursor.cue == sentence.cue || m_localHover == sentence.cue) &&
            !chineseBlurred(sentence.cue)) {
            QTextCharFormat ink;
            ink.setForeground(colours.ink);
            chineseFormats.at(std::size_t(sentence.chineseBlock))
                .append({sentence.chinese.start, sentence.chinese.length, ink});
        }
    }
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        const Block &block = m_blocks.at(b);
        if (block.chinese)
            continue;
        painter.setPen(colours.ink);
        paintBlock(painter, block, englishFormats.at(b));
    }

    // Saved words: a dotted accent line 2 px thick under each, below the baseline.
    QPen dotted(colours.accent, kSavedLineWidth, Qt::DotLine, Qt::FlatCap);
    painter.setPen(dotted);
    for (qsizetype s = 0; s < m_sentences.size(); ++s) {
        const Sentence &sentence = m_sentences.at(s);
        const Block &block = m_blocks.at(std::size_t(sentence.englishBlock));
        // Read afresh on each paint, so setFavorite() only has to ask for an update.
        const QJsonArray words = json::arr(m_cues.at(s), QLatin1String("words"));
        for (qsizetype k = 0; k < sentence.words.size(); ++k) {
            if (!json::flag(words.at(k).toObject(), QLatin1String("is_favorite")))
                continue;
            const Span word = sentence.words.at(k);
            const QTextLayout &layout = *block.layout;
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const int from = std::max(word.start, line.textStart());
                const int to = std::min(word.start + word.length, line.textStart() + line.textLength());
                if (from >= to)
                    continue;
                // line.y() + line.ascent() is the baseline. With y 6 and ascent 19 the dots run 29
                // below the block's origin; a word split over two lines is marked on both.
                const qreal y = block.origin.y() + line.y() + line.ascent() + kSavedLineGap;
                painter.drawLine(QPointF(block.origin.x() + line.cursorToX(from), y),
                                 QPointF(block.origin.x() + line.cursorToX(to), y));
            }
        }
    }

    // Translation chips.
    for (qsizetype s = 0; s < m_sentences.size(); ++s) {
        const Sentence &sentence = m_sentences.at(s);
        if (sentence.chip.length == 0)
            continue;
        const bool peeked = m_peek == s;
        for (const QRectF &rect : spanRects(m_blocks.at(std::size_t(sentence.englishBlock)), sentence.chip)) {
            // The glyph's rectangle is widened by 4 on each side and trimmed by 22% at top and
            // bottom: a height of 20 loses 4.4 twice and leaves a box 11.2 high.
            const QRectF box = rect.adjusted(-4, rect.height() * 0.22, 4, -rect.height() * 0.22);
            painter.setPen(QPen(peeked ? colours.accent : colours.line, 1));
            painter.setBrush(peeked ? QBrush(colours.activeTint) : Qt::NoBrush);
            painter.drawRoundedRect(box, 4, 4);
        }
        QTextCharFormat glyph;
        glyph.setForeground(peeked ? colours.accent : colours.secondary);
        // With no pen the rest of the block is not drawn a second time; the glyph's range brings
        // its own colour.
        painter.setPen(Qt::NoPen);
        paintBlock(painter, m_blocks.at(std::size_t(sentence.englishBlock)),
                   {{sentence.chip.start, sentence.chip.length, glyph}});
    }

    // The narrated word: an accent block under its own glyphs.
    const qsizetype active = m_localCursor.cue - m_paragraph.firstCue;
    // active is the cue's index here, such as 2 for cue 42 when firstCue is 40. The word index
    // comes from the notifier and is checked against the list, which may be empty.
    if (m_localCursor.cue >= 0 && active < m_sentences.size() && m_localCursor.word >= 0 &&
        m_localCursor.word < m_sentences.at(active).words.size()) {
        const Sentence &sentence = m_sentences.at(active);
        const Span word = sentence.words.at(m_localCursor.word);
        const Block &block = m_blocks.at(std::size_t(sentence.englishBlock));
        for (const QRectF &rect : spanRects(block, word)) {
            const QRectF box = rect.adjusted(-3, 1, 3, -1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours.accent);
            painter.drawRoundedRect(box, kWordRadius, kWordRadius);
            painter.save();
            // The accent block covers the glyphs painted earlier, so they are drawn again in
            // onAccent, clipped to the box so that nothing outside it is touched.
            painter.setClipRect(box);
            QTextCharFormat onAccent;
            onAccent.setForeground(colours.onAccent);
            paintBlock(painter, block, {{word.start, word.length, onAccent}});
            painter.restore();
        }
    }

    // Chinese, the blurred sentences from the block's cached blurred image.
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        Block &block = m_blocks.at(b);
        if (!block.chinese)
            continue;
        QRegion blurredArea;
        for (const Sentence &sentence : std::as_const(m_sentences))
            if (sentence.chineseBlock == int(b) && chineseBlurred(sentence.cue))
                for (const QRectF &rect : spanRects(block, sentence.chinese))
                    blurredArea += rect.toAlignedRect();
        painter.setPen(colours.secondary);
        if (blurredArea.isEmpty()) {
            paintBlock(painter, block, chineseFormats.at(b));
            continue;
        }
        painter.save();
        // Sharp text is kept out of the blurred area, or it would show through the translucent
        // blur.
        painter.setClipRegion(QRegion(rect()) - blurredArea);
        paintBlock(painter, block, chineseFormats.at(b));
        painter.restore();
        // Made on first need, for the whole block, and kept until the lines, text or colours
        // change, so moving the hover only changes the clip.
        if (block.blurred.isNull())
            makeBlurred(block);
        painter.save();
        painter.setClipRegion(blurredArea);
        painter.drawImage(block.origin - QPointF(12, 12), block.blurred);
        painter.restore();
    }
}
