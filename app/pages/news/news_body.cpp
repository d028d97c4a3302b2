/*
 * Turns one news entry's JSON into a column of widgets: tags, title, summary, meta line, cover,
 * content blocks, attachments, footer buttons and related entries. buildNewsBody reads the JSON
 * from top to bottom and hands the content blocks to buildNewsBlock, which picks a builder by the
 * block's type. Long server text is cut before a label or document lays it out, and one Budget,
 * passed by reference through the blocks, decides when the rest is left out. Taps and clicks leave
 * through the NewsBodyActions callbacks, which are copied into the widgets, so the caller's struct
 * need not outlive the call.
 */
#include "pages/news/news_body.h"

#include "pages/news/news_logic.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr theme::Argb border{0xFFECE9F5};
constexpr theme::Argb paleAccent = theme::accentTint;
constexpr theme::Argb grey{0xFF6B6B78};
constexpr theme::Argb mutedGrey{0xFF85808F};
constexpr theme::Argb paleGrey{0xFFF0EEF6};
constexpr theme::Argb green{0xFF2F8F6B};
constexpr theme::Argb quoteEnd{0xFFF1EFFC};
constexpr theme::Argb coverStart{0xFF7A6BEA};
constexpr theme::Argb coverEnd{0xFF4436B4};
constexpr theme::Argb relatedStart{0xFF8F84F0};
constexpr theme::Argb relatedEnd{0xFF4C40C4};
constexpr int blockRadius = 14;
// Width over height, so a height is the width divided by it: 820 pixels wide gives 358.75, which
// heightForWidth cuts to 358.
constexpr double coverAspect = 16.0 / 7.0;
// The body column is never wider than this; a text is cut to the lines it would fill there.
constexpr int columnWidth = 820;
// An article shows this many blocks, and this many letters' worth of shaping of their text, then
// says that the rest is left out: every block is laid out at each width the page takes.
constexpr int mostBlocks = 200;
// The starting amount of a Budget. It is checked between blocks and rows, not inside them, so the
// last one begun may go past it.
constexpr qsizetype mostBodyCharacters = 30000;
// Rows of a list or a timeline, chips of the tags and keywords, attachments and related entries.
constexpr int mostRows = 50;
// The limit holds for the tags and the keywords separately. The pinned mark and the category are
// not counted, so the row at the top can hold 1 + 1 + 12 = 14 chips.
constexpr int mostChips = 12;
constexpr int mostAttachments = 20;
constexpr int mostRelated = 20;
// A text on one line is cut to this width at most (a tag, a name, a date).
constexpr int chipWidth = 240;
constexpr int lineWidth = 420;

// The two colours of a chip, which tag() writes into its style sheet.
struct TagTone
{
    theme::Argb text;
    theme::Argb background;
};
constexpr TagTone orangeTone{{0xFFF2793C}, {0xFFFFF0E7}};
constexpr TagTone purpleTone{theme::accent, theme::accentTint};
constexpr TagTone plainTone{{0xFF6F6A7B}, {0xFFF0EEF6}};

// A missing key reaches shownText as an undefined value. Callers test the result with isEmpty() to
// drop optional parts or to choose a default.
QString text(const QJsonObject &o, const char *key)
{
    return shownText(o.value(QLatin1String(key)));
}

// Builders that must cut their text to the font pass an empty string here, then measure with the
// new label's font() and set the text. Wrapping is on by default; one-line labels pass false.
QLabel *label(const QString &content, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent,
              bool wrap = true)
{
    QLabel *l = plainLabel(content, theme::TextStyle{theme::sans(size, weight), color, std::nullopt}, parent);
    l->setWordWrap(wrap);
    return l;
}

// What the body's blocks may still show, in letters' worth of shaping.
class Budget
{
public:
    // The amount may fall below zero: with 100 left, a block costing 400 is still shown whole and
    // leaves -300, and the next check stops.
    bool spent() const { return m_left <= 0; }
    void take(qsizetype cost) { m_left -= cost; }

private:
    qsizetype m_left = mostBodyCharacters;
};

// A chip or a line of the meta shows an emoji sequence, never a row of them.
constexpr qsizetype oneLineAffordable = kFewEmoji / 4;

// `beginning` cut where shaping it would cost more than `affordable` letters; the budget, when
// there is one, pays for what is kept.
QString paidBeginning(const QString &beginning, qsizetype affordable, Budget *budget)
{
    // affordableBeginning reports through this variable what the kept text costs. Without a budget
    // the text is cut just the same, but nothing is charged; the title, the summary and the
    // attachments work that way.
    qsizetype cost = 0;
    QString kept = affordableBeginning(beginning, affordable, &cost);
    if (budget)
        budget->take(cost);
    return kept;
}

// The beginning of server text that `lines` lines across the column show, and no more shaping
// than half a letter per pixel of those lines (a few emoji sequences in a short one).
QString shownBeginning(const QString &text, const QFont &font, int lines, Budget *budget)
{
    // Two cuts, first by the space of the lines and then by shaping cost. For a paragraph's 24
    // lines the second limit is 24 * 820 / 2 = 9840, or kFewEmoji if that is greater, so a single
    // block cannot use up a fresh budget of 30000 while 9840 is the limit.
    return paidBeginning(textBeginning(text, font, columnWidth, lines),
                         std::max<qsizetype>(qsizetype(lines) * columnWidth / 2, kFewEmoji), budget);
}

// Server text wrapped across the column, at most the beginning that `lines` lines show.
QLabel *wrapped(const QString &content, qreal size, QFont::Weight weight, const QColor &color,
                QWidget *parent, int lines, Budget *budget = nullptr)
{
    // The label is made empty because the cut has to measure with the font the label really has.
    // The lines are counted at 820 pixels; in a narrower window the same text wraps to more lines
    // than `lines`.
    QLabel *l = label(QString(), size, weight, color, parent);
    l->setText(shownBeginning(content, l->font(), lines, budget));
    return l;
}

// Server text on one line, cut with "…" at `width` pixels.
QLabel *oneLine(const QString &content, qreal size, QFont::Weight weight, const QColor &color,
                QWidget *parent, int width)
{
    QLabel *l = label(QString(), size, weight, color, parent, false);
    // The order matters: the text is first cut roughly to the width, then to an affordable shaping
    // cost, and elideRight measures only what remains. Done the other way round, a very long
    // server string would be shaped whole to show a few words. Nothing here is charged to a
    // budget.
    l->setText(elideRight(affordableBeginning(textBeginning(content, l->font(), width), oneLineAffordable),
                          l->font(), width));
    return l;
}

// A muted line saying how many more there were than are shown.
QLabel *moreLine(const QString &content, QWidget *parent)
{
    QLabel *l = label(content, 13, QFont::Normal, mutedGrey, parent);
    l->setObjectName(QStringLiteral("newsLeftOut"));
    return l;
}

// A box with a thin border and rounded corners; a tap runs the action (with a pressed tint).
class Box : public QWidget
{
public:
    Box(QWidget *parent, std::function<void()> action = {}, QColor fill = theme::white, bool gradient = false)
        : QWidget(parent), m_fill(fill), m_gradient(gradient)
    {
        // A box without an action gets neither tap handler nor event filter, so it is plain
        // decoration and m_pressed stays false. Callers make a box untappable by passing an empty
        // function.
        if (!action)
            return;
        TapHandler::attach(this, std::move(action));
        // Installed after the tap handler, so it sees the press and release first (the handler
        // takes them): it only tints, and lets go before the action may delete the box.
        installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == this &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The press sets the tint and the release clears it, wherever the release happens.
            // Other mouse buttons are ignored.
            m_pressed = event->type() == QEvent::MouseButtonPress;
            update();
        }
        // The base class returns false, so the event goes on to the tap handler installed earlier.
        // Returning true here would tint the box but swallow the tap.
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the rectangle is moved in by half a pixel. In
        // a box 100 wide the path runs from 0.5 to 99.5 and the border covers 0 to 100 exactly,
        // without being clipped at the edges.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The gradient takes the place of m_fill and runs from left to right. Quotes are the boxes
        // that ask for it.
        if (m_gradient) {
            QLinearGradient g(r.topLeft(), r.topRight());
            g.setColorAt(0, theme::white.color());
            g.setColorAt(1, quoteEnd.color());
            p.setBrush(g);
        } else {
            p.setBrush(m_fill);
        }
        p.setPen(QPen(border.color(), 1));
        p.drawRoundedRect(r, blockRadius, blockRadius);
        // The tint is a second translucent shape over the fill and border, so it works the same on
        // the plain and the gradient background.
        if (m_pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::accent.withOpacity(0.08));
            p.drawRoundedRect(r, blockRadius, blockRadius);
        }
    }

private:
    QColor m_fill;
    bool m_gradient;
    bool m_pressed = false;
};

QLabel *tag(const QString &content, const TagTone &tone, QWidget *parent)
{
    // The text is cut to 240 pixels before the style sheet adds its padding of 10 on both sides,
    // so a full chip is about 260 wide. Changing the padding changes the chip, not the cut.
    QLabel *l = oneLine(content, 12, QFont::ExtraBold, tone.text, parent, chipWidth);
    l->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 11px; padding: 3px 10px; }")
            .arg(tone.background.css(), tone.text.css()));
    return l;
}

// The drawn cover of an entry without a picture (or whose picture failed).
class DrawnCover : public QWidget
{
public:
    explicit DrawnCover(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, coverStart.color());
        g.setColorAt(1, coverEnd.color());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 18, 18);
        p.fillPath(path, g);
        const theme::TextStyle style =
            theme::serif(29, theme::white.color(), 1.12, std::nullopt, QFont::ExtraBold);
        p.setFont(style.font);
        p.setPen(theme::white.color());
        const qreal line = style.lineSpacing();
        const qreal left = 28;
        // drawText with a point places the baseline there. In a cover 280 high the second line's
        // baseline is at 254, and the first line's is one line spacing above it, so the two lines
        // keep to the bottom left corner at any height.
        const qreal bottom = height() - 26;
        p.drawText(QPointF(left, bottom - line), QStringLiteral("21 Days"));
        p.drawText(QPointF(left, bottom), QStringLiteral("Reading Challenge"));
    }
};

// The cover: the picture cropped to 16:7, or the drawn cover.
class Cover : public QWidget
{
public:
    // The drawn cover is created first, so the picture lies above it. Without an address no
    // picture is made, and the drawn cover, which nothing hides, stays visible.
    Cover(const QString &url, QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_drawn = new DrawnCover(this);
        if (!url.isEmpty()) {
            m_image = new NetworkImage(this);
            m_image->setObjectName(QStringLiteral("newsCoverImage"));
            m_image->setFit(NetworkImage::Fit::Cover);
            m_image->setCornerRadius(18);
            m_image->setUrl(url);
            // The drawn cover is a fallback for failure, not a placeholder: it stays hidden while
            // the picture is loading. The connection is made after setUrl, so a status already
            // reached by then would be missed without the direct call to sync() below.
            const auto sync = [this] {
                m_drawn->setVisible(m_image->status() == NetworkImage::Status::Failed);
            };
            QObject::connect(m_image, &NetworkImage::statusChanged, this, sync);
            sync();
        }
    }
    // isVisibleTo(this) asks whether the drawn cover would show if this widget did, so the answer
    // is right even before the page is on screen, when isVisible() would still be false.
    bool showsDrawnCover() const { return m_drawn->isVisibleTo(this); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(w / coverAspect); }
    QSize sizeHint() const override { return {640, int(640 / coverAspect)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The two children are in no layout, so their geometry has to follow the cover by hand.
        // Both fill it whole and lie on each other.
        m_drawn->setGeometry(rect());
        if (m_image)
            m_image->setGeometry(rect());
    }

private:
    DrawnCover *m_drawn;
    NetworkImage *m_image = nullptr;
};

// A body picture across the column, as high as the picture; nothing when it fails.
class BodyImage : public QWidget
{
public:
    BodyImage(const QString &url, const QString &caption, Budget &budget, QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_image = new NetworkImage(this);
        m_image->setObjectName(QStringLiteral("newsBodyImage"));
        m_image->setFit(NetworkImage::Fit::Contain);
        m_image->setCornerRadius(14);
        // Hidden until it is ready, so that the layout keeps no room for a picture that is loading
        // or has failed.
        m_image->hide();
        // Connected before the address is set, so that a change of status during setUrl is not
        // lost.
        QObject::connect(m_image, &NetworkImage::statusChanged, this, [this] { sync(); });
        // A picture already in the memory cache is ready as soon as the address is set.
        m_image->setUrl(url);
        sync();
        column->addWidget(m_image);
        if (!caption.isEmpty())
            column->addWidget(wrapped(caption, 12, QFont::Normal, mutedGrey, this, 3, &budget));
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        fitHeight();
    }

private:
    void sync()
    {
        // Visibility follows the status both ways: a picture that leaves the ready state is hidden
        // again, and the layout takes its space back.
        m_image->setVisible(m_image->status() == NetworkImage::Status::Ready);
        fitHeight();
    }
    // Keeps the picture's proportions at the current width: 1600 by 900 in a column of 820 gives
    // int(461.25) = 461. It runs on a status change and on a resize, since either can come first.
    // Setting the height does not change the width, so the resize it causes computes the same
    // value and settles.
    void fitHeight()
    {
        const QImage picture = m_image->image();
        // Without a usable picture the old height stays, which does no harm while the picture is
        // hidden; the width test also guards the division below.
        if (m_image->status() != NetworkImage::Status::Ready || picture.isNull() || picture.width() == 0)
            return;
        m_image->setFixedHeight(int(width() * double(picture.height()) / picture.width()));
    }
    NetworkImage *m_image;
};

// The small square marker of list rows.
class ListMarker : public QWidget
{
public:
    explicit ListMarker(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::accent.color(), 2));
        p.setBrush(paleAccent.color());
        p.drawRoundedRect(QRectF(1, 1, 6, 6), 1.5, 1.5);
    }
};

// The "新" badge of related rows.
class NewBadge : public QWidget
{
public:
    explicit NewBadge(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, relatedStart.color());
        g.setColorAt(1, relatedEnd.color());
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setPen(theme::white.color());
        p.setFont(theme::sans(15, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("新"));
    }
};

QWidget *heading(const QString &content, Budget &budget, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    // The top margin adds to the column's spacing of 16, so a heading stands 14 + 16 = 30 pixels
    // below the block before it and nearer to the text it introduces.
    layout->setContentsMargins(0, 14, 0, 0);
    layout->setSpacing(10);
    auto *bar = new QWidget(row);
    bar->setFixedSize(4, 18);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(theme::accent.css()));
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    layout->addWidget(wrapped(content, 20, QFont::ExtraBold, theme::text, row, 3, &budget), 1);
    return row;
}

// Body text with a generous line height, laid out from the plain text (never read as markup).
class Paragraph : public QWidget
{
public:
    Paragraph(const QString &text, Budget &budget, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("newsParagraph"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_document.setDocumentMargin(0);
        // The font has to be set before the text is cut, because shownBeginning measures with it.
        m_document.setDefaultFont(theme::sans(16));
        // The document is laid out whole at every width: a long paragraph shows its beginning.
        const QString content = shownBeginning(text, m_document.defaultFont(), paragraphLines, &budget);
        // Plain text, so markup in server text appears as its letters. It replaces the whole
        // content of the document, so the line height and colour have to be merged in after it.
        m_document.setPlainText(content);
        QTextCursor cursor(&m_document);
        // A line break in the text makes a further block in the document; selecting everything
        // gives all of them the same line height.
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        // Proportional height is a percentage: 190 means 1.9 times the font's own line height.
        format.setLineHeight(190, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(format);
        QTextCharFormat colour;
        colour.setForeground(theme::text.color());
        cursor.mergeCharFormat(colour);
        // The class declares no text property of its own, so this dynamic one lets code holding a
        // plain QObject read what is shown, after the cut.
        setProperty("text", content);
    }
    QString text() const { return m_document.toPlainText(); }
    bool hasHeightForWidth() const override { return true; }
    // The layout asks for heights at widths it may not use, and each question lays the document
    // out again at that width. The height is rounded up so that a fraction, such as 100.2, does
    // not clip the last line.
    int heightForWidth(int width) const override
    {
        m_document.setTextWidth(width);
        return int(std::ceil(m_document.size().height()));
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The document keeps the width of the last height question, for example 400 from sizeHint,
        // so the real width has to be set again before drawing.
        m_document.setTextWidth(width());
        m_document.drawContents(&p);
    }

private:
    // Counted at 820 pixels. At half that width the same text takes about twice as many lines, and
    // the whole of it is still shown.
    static constexpr int paragraphLines = 24;
    // Mutable because heightForWidth is const but has to change the document's text width to
    // measure it.
    mutable QTextDocument m_document;
};

QWidget *listBlock(const QJsonArray &items, Budget &budget, QWidget *parent)
{
    auto *box = new Box(parent);
    box->setObjectName(QStringLiteral("newsListBlock"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    int shown = 0;
    for (const QJsonValue &item : items) {
        // Checked before a row is begun, so the row that uses up the budget is still shown whole.
        // It can stop at once here because every item counts as a row, and the rest is a
        // subtraction: 60 items with 50 shown leave 10.
        if (shown == mostRows || budget.spent())
            break;
        ++shown;
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        // At the height of the first line.
        auto *markerColumn = new QVBoxLayout;
        // The marker is 8 high, so this margin puts it at 7 to 15 from the top of the row, and the
        // stretch below keeps it there when the text wraps.
        markerColumn->setContentsMargins(0, 7, 0, 0);
        markerColumn->addWidget(new ListMarker(box));
        markerColumn->addStretch(1);
        row->addLayout(markerColumn);
        row->addWidget(wrapped(shownText(item), 15, QFont::Normal, theme::text, box, 6, &budget), 1);
        column->addLayout(row);
    }
    if (shown < items.size())
        column->addWidget(moreLine(QStringLiteral("还有 %1 项未显示").arg(items.size() - shown), box));
    return box;
}

QWidget *linkLine(const QString &linkText, QWidget *parent)
{
    QLabel *l = label(QString(), 14, QFont::Bold, theme::accent, parent, false);
    // The arrow is added after the cut, so a long link text cannot push it out; the line may then
    // be wider than 420 by the arrow's width.
    l->setText(
        elideRight(affordableBeginning(textBeginning(linkText, l->font(), lineWidth), oneLineAffordable),
                   l->font(), lineWidth) +
        QStringLiteral(" ›"));
    return l;
}

QWidget *quoteBlock(const QJsonObject &block, const std::function<void(const QString &)> &openHref,
                    Budget &budget, QWidget *parent)
{
    const QString href = text(block, "href");
    // Stays empty without an address, which makes the box untappable and leaves out the link line
    // below. The callback and address are captured by copy because the tap comes after this
    // function has returned.
    std::function<void()> action;
    if (!href.isEmpty())
        action = [openHref, href] { openHref(href); };
    // The action is copied rather than moved, as it is tested again below.
    auto *box = new Box(parent, action, theme::white, true);
    box->setObjectName(QStringLiteral("newsQuoteBlock"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(18, 14, 18, 16);
    row->setSpacing(12);
    QLabel *mark = plainLabel(QStringLiteral("“"),
                              theme::serif(44, theme::accent.color(), 1.0, std::nullopt, QFont::Black), box);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel *body = label(QString(), 16, QFont::Normal, theme::text, box);
    // Italic letters have other widths, so the font is set on the label first and the same font is
    // used to cut the text.
    QFont italic = body->font();
    italic.setItalic(true);
    body->setFont(italic);
    body->setText(shownBeginning(text(block, "text"), italic, 12, &budget));
    column->addWidget(body);
    const QString cite = text(block, "cite");
    if (!cite.isEmpty())
        column->addWidget(wrapped(cite, 12, QFont::Normal, mutedGrey, box, 2, &budget));
    if (action) {
        QString linkText = text(block, "link_text");
        // The default words stand in for an absent key alone. A key that is present keeps its own
        // value, even an empty one.
        if (!block.contains(QLatin1String("link_text")))
            linkText = QStringLiteral("查看详情");
        column->addWidget(linkLine(linkText, box));
    }
    row->addLayout(column, 1);
    return box;
}

QWidget *linkRow(const QJsonObject &block, const std::function<void(const QString &)> &openHref,
                 Budget &budget, QWidget *parent)
{
    const QString href = text(block, "href");
    std::function<void()> action;
    if (!href.isEmpty())
        action = [openHref, href] { openHref(href); };
    // The same scheme as in quoteBlock: an empty action gives a plain row without the pill, and
    // the action is copied because it is tested again below.
    auto *box = new Box(parent, action);
    box->setObjectName(QStringLiteral("newsLinkRow"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(18, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(wrapped(text(block, "text"), 15, QFont::DemiBold, theme::text, box, 4, &budget), 1);
    if (action) {
        QString linkText = text(block, "link_text");
        if (!block.contains(QLatin1String("link_text")))
            linkText = QStringLiteral("查看详情");
        QLabel *pill = oneLine(linkText, 13, QFont::Bold, theme::accent, box, chipWidth);
        pill->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 12px; padding: 4px 12px; }")
                .arg(paleAccent.css()));
        row->addWidget(pill, 0, Qt::AlignVCenter);
    }
    return box;
}

QWidget *timelineBlock(const QJsonArray &rows, Budget &budget, QWidget *parent)
{
    auto *box = new Box(parent);
    box->setObjectName(QStringLiteral("newsTimelineBlock"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);
    int shown = 0;
    int left = 0;
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            continue;
        // Goes on counting instead of stopping, because entries that are not objects must not be
        // reported as left out. Of 60 entries with 4 that are not objects, 50 are shown and the
        // line below says 6.
        if (shown == mostRows || budget.spent()) {
            ++left;
            continue;
        }
        ++shown;
        const QJsonObject entry = value.toObject();
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        QLabel *time = wrapped(text(entry, "time"), 14, QFont::Bold, theme::text, box, 3, &budget);
        // A fixed width makes the texts of all rows begin at the same place, whatever the length
        // of the time.
        time->setFixedWidth(120);
        row->addWidget(time, 0, Qt::AlignTop);
        row->addWidget(wrapped(text(entry, "text"), 14, QFont::Normal, theme::text, box, 6, &budget), 1);
        row->addWidget(oneLine(text(entry, "state"), 12, QFont::Bold, green, box, chipWidth), 0,
                       Qt::AlignTop);
        column->addLayout(row);
    }
    if (left > 0)
        column->addWidget(moreLine(QStringLiteral("还有 %1 项未显示").arg(left), box));
    return box;
}

QWidget *disclaimer(const QString &content, Budget &budget, QWidget *parent)
{
    // The ten lines are counted at 820 pixels, but the padding takes 16 on either side, so even at
    // full width the text has 788 and may wrap a little further.
    QLabel *l = wrapped(content, 12, QFont::Normal, mutedGrey, parent, 10, &budget);
    l->setObjectName(QStringLiteral("newsDisclaimer"));
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; padding: 12px 16px; }")
                         .arg(paleGrey.css()));
    return l;
}

// Attachments take nothing from the budget, so a long article cannot crowd them out; their number
// and the lines of their labels are what limits them.
QWidget *attachment(const QJsonObject &entry, const std::function<void(const QString &)> &openHref,
                    QWidget *parent)
{
    const QString url = text(entry, "url");
    auto *box = new Box(parent, [openHref, url] { openHref(url); });
    box->setObjectName(QStringLiteral("newsAttachment"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 16, 12);
    row->setSpacing(12);
    auto *icon = new IconView(QStringLiteral("description"), 22, theme::accent, IconStyle::Outlined, box);
    auto *iconHolder = new QWidget(box);
    iconHolder->setFixedSize(40, 40);
    iconHolder->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(paleAccent.css()));
    auto *iconLayout = new QHBoxLayout(iconHolder);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    row->addWidget(iconHolder);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(wrapped(text(entry, "name"), 14, QFont::Bold, theme::text, box, 3));
    QStringList details;
    // Joined from the parts that are there: a size of "2 MB" and a description of "Slides" give "2
    // MB · Slides", and one part alone has no separator.
    for (const char *key : {"size", "description"}) {
        const QString value = text(entry, key);
        if (!value.isEmpty())
            details << value;
    }
    column->addWidget(wrapped(details.join(QStringLiteral(" · ")), 12, QFont::Normal, mutedGrey, box, 2));
    row->addLayout(column, 1);
    row->addWidget(label(QStringLiteral("下载 ↓"), 13, QFont::Bold, theme::accent, box, false));
    return box;
}

QPushButton *footButton(const QString &icon, const QString &text, bool active, std::function<void()> action,
                        QWidget *parent)
{
    ButtonLook look;
    look.kind = ButtonKind::Outlined;
    look.accent = active ? theme::accent.color() : grey.color();
    look.height = 36;
    look.horizontalPadding = 14;
    look.fontSize = 13;
    QPushButton *button = makeButton(look, text, parent, icon);
    // Added to the button's style sheet instead of replacing it, so the look that makeButton gave
    // stays and the background changes. The colours are fixed at this moment; nothing here updates
    // them after a click.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { background: %1; }")
                                                     .arg(active ? paleAccent.css() : theme::white.css()));
    // The button is also the context of the connection, so the copied action goes away with it.
    // The action must be set: calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

QWidget *related(const QJsonObject &entry, const std::function<void(qint64)> &openRelated, QWidget *parent)
{
    const QJsonValue id = entry.value(QLatin1String("id"));
    auto *box = new Box(parent, [openRelated, id] {
        // A tap opens an entry only if its id is a JSON number. With a missing id or one written
        // as a string, the row still shows but the tap does nothing.
        if (id.isDouble())
            openRelated(json::integer(id));
    });
    box->setObjectName(QStringLiteral("newsRelated"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new NewBadge(box));
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // The label cuts the title to its width; what it is given costs a few emoji sequences at most.
    const QFont titleFont = theme::sans(15, QFont::Bold);
    auto *title = new ElidedLabel(shownBeginning(text(entry, "title"), titleFont, 1, kFewEmoji / 2),
                                  theme::TextStyle{titleFont, theme::text.color(), std::nullopt}, box);
    title->setObjectName(QStringLiteral("relatedTitle"));
    column->addWidget(title);
    const QJsonValue reads = entry.value(QLatin1String("read_count"));
    // A missing or null count reads as 0; another value is written out by jsonText, not by
    // news::number as in the meta line.
    const QString readText = reads.isUndefined() || reads.isNull() ? QStringLiteral("0") : jsonText(reads);
    column->addWidget(oneLine(text(entry, "category") + QStringLiteral(" · 阅读 ") + readText, 12,
                              QFont::Normal, mutedGrey, box, columnWidth));
    row->addLayout(column, 1);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 22, mutedGrey, IconStyle::Outlined, box));
    return box;
}

QWidget *rule(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(border.css()));
    return line;
}

// The pinned mark, the category and the item's tags.
QWidget *newsTags(const QJsonObject &detail, QWidget *parent)
{
    auto *tags = new QWidget(parent);
    tags->setObjectName(QStringLiteral("newsTags"));
    auto *tagFlow = new FlowLayout(tags, 8, 8);
    tagFlow->setContentsMargins(0, 0, 0, 0);
    if (json::flag(detail, QLatin1String("is_pinned")))
        tagFlow->addWidget(tag(QStringLiteral("置顶"), orangeTone, tags));
    const QString category = text(detail, "category");
    // The category chip is always present, with a general name when the entry has none, so the row
    // of tags is not empty.
    tagFlow->addWidget(tag(category.isEmpty() ? QStringLiteral("平台公告") : category, purpleTone, tags));
    const QJsonArray values = json::arr(detail, QLatin1String("tags"));
    // The type is named because size() and the int limit differ, and std::min needs both arguments
    // of one type.
    for (qsizetype i = 0; i < std::min<qsizetype>(values.size(), mostChips); ++i)
        tagFlow->addWidget(tag(shownText(values.at(i)), plainTone, tags));
    return tags;
}

// Source, editor, date, reads and shares.
QWidget *metaLine(const QJsonObject &detail, QWidget *parent)
{
    auto *meta = new QWidget(parent);
    meta->setObjectName(QStringLiteral("newsMeta"));
    auto *metaFlow = new FlowLayout(meta, 14, 6);
    metaFlow->setContentsMargins(0, 0, 0, 0);
    const QString source = text(detail, "source");
    if (!source.isEmpty())
        metaFlow->addWidget(oneLine(source, 13, QFont::Bold, theme::text, meta, lineWidth));
    const QString editor = text(detail, "editor");
    if (!editor.isEmpty())
        metaFlow->addWidget(
            oneLine(QStringLiteral("编辑：") + editor, 13, QFont::Normal, mutedGrey, meta, lineWidth));
    const QString published = text(detail, "publish_at");
    if (!published.isEmpty())
        metaFlow->addWidget(oneLine(news::date(published), 13, QFont::Normal, mutedGrey, meta, lineWidth));
    // When metrics are absent, news::number gets undefined values; the reads and shares labels are
    // added all the same, unlike the optional parts above.
    const QJsonObject metrics = json::obj(detail, QLatin1String("metrics"));
    metaFlow->addWidget(label(QStringLiteral("阅读 ") + news::number(metrics.value(QLatin1String("reads"))),
                              13, QFont::Normal, mutedGrey, meta, false));
    metaFlow->addWidget(label(QStringLiteral("分享 ") + news::number(metrics.value(QLatin1String("shares"))),
                              13, QFont::Normal, mutedGrey, meta, false));
    return meta;
}

// The keywords and the like, favourite and share buttons.
QHBoxLayout *footer(const QJsonObject &detail, const NewsBodyActions &actions, QWidget *parent)
{
    const QJsonObject metrics = json::obj(detail, QLatin1String("metrics"));
    // The layout has no owner until the caller adds it to its column, while the widgets are
    // children of `parent` from the start.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(12);
    auto *keywords = new QWidget(parent);
    keywords->setObjectName(QStringLiteral("newsKeywords"));
    auto *keywordFlow = new FlowLayout(keywords, 8, 8);
    keywordFlow->setContentsMargins(0, 0, 0, 0);
    const QJsonArray values = json::arr(detail, QLatin1String("keywords"));
    for (qsizetype i = 0; i < std::min<qsizetype>(values.size(), mostChips); ++i)
        keywordFlow->addWidget(tag(QStringLiteral("# ") + shownText(values.at(i)), plainTone, keywords));
    // Takes the spare width even when there are no keywords, which keeps the three buttons at the
    // right.
    footer->addWidget(keywords, 1);
    const QJsonObject interaction = json::obj(detail, QLatin1String("interaction"));
    const bool liked = json::flag(interaction, QLatin1String("liked"));
    const bool favorited = json::flag(interaction, QLatin1String("favorited"));
    QPushButton *like =
        footButton(liked ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                   news::number(metrics.value(QLatin1String("likes"))), liked, actions.like, parent);
    like->setObjectName(QStringLiteral("newsLikeButton"));
    QPushButton *favorite = footButton(favorited ? QStringLiteral("star") : QStringLiteral("star_border"),
                                       QStringLiteral("收藏"), favorited, actions.favorite, parent);
    favorite->setObjectName(QStringLiteral("newsFavoriteButton"));
    QPushButton *share =
        footButton(QStringLiteral("share"), QStringLiteral("分享"), false, actions.share, parent);
    share->setObjectName(QStringLiteral("newsShareButton"));
    footer->addWidget(like, 0, Qt::AlignTop);
    footer->addWidget(favorite, 0, Qt::AlignTop);
    footer->addWidget(share, 0, Qt::AlignTop);
    return footer;
}

// One content block; null for a type the body does not know (it takes no space).
QWidget *buildNewsBlock(const QJsonObject &block, const std::function<void(const QString &)> &openHref,
                        Budget &budget, QWidget *parent)
{
    const QString type = text(block, "type");
    if (type == QLatin1String("heading"))
        return heading(text(block, "text"), budget, parent);
    if (type == QLatin1String("paragraph"))
        return new Paragraph(text(block, "text"), budget, parent);
    if (type == QLatin1String("list"))
        return listBlock(json::arr(block, QLatin1String("items")), budget, parent);
    // A quote comes in two forms: the layout "row" gives a compact line with a pill, and another
    // value or none gives the full quote with its mark and source.
    if (type == QLatin1String("quote"))
        return text(block, "layout") == QLatin1String("row") ? linkRow(block, openHref, budget, parent)
                                                             : quoteBlock(block, openHref, budget, parent);
    if (type == QLatin1String("timeline"))
        return timelineBlock(json::arr(block, QLatin1String("rows")), budget, parent);
    if (type == QLatin1String("image"))
        return new BodyImage(text(block, "url"), text(block, "caption"), budget, parent);
    if (type == QLatin1String("disclaimer"))
        return disclaimer(text(block, "text"), budget, parent);
    // The caller skips a null and does not count it towards the 200 blocks, so unknown types do
    // not use up the article's room.
    return nullptr;
}

} // namespace

// The returned widget belongs to `parent`, and everything built here belongs to it, so deleting
// the body frees the whole article. `compact` changes the title's size and nothing else.
QWidget *buildNewsBody(const QJsonObject &detail, bool compact, const NewsBodyActions &actions,
                       QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("newsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 24, 0, 40);
    column->setSpacing(16);

    // Tags.
    column->addWidget(newsTags(detail, body));

    // Title.
    const QString titleText = text(detail, "title");
    QLabel *title = label(QString(), compact ? 27 : 34, QFont::ExtraBold, theme::text, body);
    title->setObjectName(QStringLiteral("newsTitle"));
    QFont titleFont = title->font();
    // Spacing of 98 percent draws the letters slightly closer, which changes where lines break, so
    // it is set before the text is cut with this font.
    titleFont.setLetterSpacing(QFont::PercentageSpacing, 98);
    title->setFont(titleFont);
    title->setText(titleText.isEmpty() ? QStringLiteral("无标题")
                                       : shownBeginning(titleText, titleFont, 6, nullptr));
    column->addWidget(title);

    // Summary.
    const QString summary = text(detail, "summary");
    if (!summary.isEmpty()) {
        QLabel *box = wrapped(summary, 15, QFont::DemiBold, grey, body, 8);
        box->setObjectName(QStringLiteral("newsSummary"));
        box->setStyleSheet(QStringLiteral("QLabel { background: white; border-left: 4px solid %1;"
                                          " border-top-right-radius: 14px; border-bottom-right-radius: 14px;"
                                          " padding: 14px 18px; }")
                               .arg(theme::accent.css()));
        column->addWidget(box);
    }

    // Meta line.
    column->addWidget(metaLine(detail, body));

    // Cover.
    column->addWidget(rule(body));
    auto *cover = new Cover(text(detail, "cover_url"), body);
    cover->setObjectName(QStringLiteral("newsCover"));
    column->addWidget(cover);
    const QString caption = text(detail, "cover_caption");
    if (!caption.isEmpty())
        column->addWidget(wrapped(caption, 12, QFont::Normal, mutedGrey, body, 3));

    // Content blocks, up to the most an article shows.
    const QJsonArray blocks = json::arr(detail, QLatin1String("body"));
    // Begins here, so the title, summary and cover caption above cost the content blocks nothing.
    Budget budget;
    int shown = 0;
    qsizetype next = 0;
    // `next` moves past every entry, while `shown` counts the blocks really built, so the limit
    // applies to visible blocks. The budget is checked before a block is begun, and the block that
    // spends it is kept.
    for (; next < blocks.size() && shown < mostBlocks && !budget.spent(); ++next) {
        const QJsonValue value = blocks.at(next);
        if (!value.isObject())
            continue;
        if (QWidget *block = buildNewsBlock(value.toObject(), actions.openHref, budget, body)) {
            column->addWidget(block);
            ++shown;
        }
    }
    // True only when the loop stopped early. With 250 short blocks of known types it stops at
    // `next` = 200 and reports 50; the remainder is counted as it stands, without looking at the
    // types.
    if (next < blocks.size()) {
        QLabel *end = label(QStringLiteral("正文较长，后面 %1 段未显示").arg(blocks.size() - next), 13,
                            QFont::Normal, mutedGrey, body);
        end->setObjectName(QStringLiteral("newsBodyEnd"));
        end->setAlignment(Qt::AlignHCenter);
        column->addWidget(end);
    }

    // Attachments.
    const QJsonArray attachments = json::arr(detail, QLatin1String("attachments"));
    // The limit is on positions in the array, so an entry that is not an object uses up a place
    // without showing anything.
    for (qsizetype i = 0; i < std::min<qsizetype>(attachments.size(), mostAttachments); ++i) {
        if (attachments.at(i).isObject())
            column->addWidget(attachment(attachments.at(i).toObject(), actions.openHref, body));
    }

    // Footer: keywords and the three buttons.
    column->addWidget(rule(body));
    column->addLayout(footer(detail, actions, body));

    // Related entries.
    const QJsonArray relatedList = json::arr(detail, QLatin1String("related"));
    if (!relatedList.isEmpty()) {
        QLabel *relatedHeading = label(QStringLiteral("相关新闻"), 18, QFont::ExtraBold, theme::text, body);
        relatedHeading->setObjectName(QStringLiteral("newsRelatedHeading"));
        column->addWidget(relatedHeading);
        for (qsizetype i = 0; i < std::min<qsizetype>(relatedList.size(), mostRelated); ++i) {
            if (relatedList.at(i).isObject())
                column->addWidget(related(relatedList.at(i).toObject(), actions.openRelated, body));
        }
    }
    // Takes the height left over when the page is taller than the article, so the parts stay
    // together at the top instead of spreading out.
    column->addStretch(1);
    return body;
}
