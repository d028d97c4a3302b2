/*
 * Builds the poetry landing page from one server answer: a banner carousel beside a daily
 * recitation card, then categories, authors, tags and, when the answer has one, a poem of the day.
 * The view shows a loading, an error or a content state, and render() clears the layout and builds
 * the one that m_loading, m_error and m_data call for. A check-in replaces only the "daily" entry
 * of m_data and redraws that card, so the rest of the page stays as it is. Taps leave through
 * callbacks that may destroy the view, so these are copied before the call, and coroutines and
 * handlers test a QPointer first.
 */
#include "pages/poetry/poetry_home_view.h"

#include "base/errors.h"
#include "pages/poetry/poetry_daily_bar.h"
#include "pages/poetry/poetry_daily_parts.h"
#include "pages/poetry/poetry_home_logic.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_view_kit.h"
#include "pages/poetry/poetry_views.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/flow_layout.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kSectionGap = 32;
constexpr int kTopRowGap = 20;
constexpr int kCategoryWidth = 150;
constexpr int kAuthorWidth = 140;
constexpr int kCardGap = 12;
constexpr int kChipGap = 10;
constexpr qreal kBannerRadius = 18;
// The home shows a short strip of each list, with a link to the whole of it: at most this many.
constexpr qsizetype kMostBanners = 8;
constexpr qsizetype kMostCategories = 12;
constexpr qsizetype kMostAuthors = 12;
constexpr qsizetype kMostTags = 24;
// Only the last moments of a drag tell its speed at release.
constexpr qint64 kVelocityWindowMs = 100;
// How far a press may wander and still be a tap.
constexpr double kSlop = 8;
constexpr QRgb kBannerTop = 0xFFF7F9FD;

// Caps a list and keeps its order. With most = 8, a list of 8 is returned as it is, while a list
// of 9 is copied from index 0 to 7.
QJsonArray firstOf(const QJsonArray &list, qsizetype most)
{
    if (list.size() <= most)
        return list;
    QJsonArray first;
    for (qsizetype i = 0; i < most; ++i)
        first.append(list.at(i));
    return first;
}

QString textOf(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1String(key));
}

// Text that lets a press through to the card or carousel under it.
template<class W> W *passThrough(W *widget)
{
    // Qt passes over a widget with this attribute when it looks for the target of a mouse event.
    // The widget's own type is returned so that the call can wrap a `new` expression.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// Used for the banners and for the poem of the day, which both sit on something that can be
// pressed. The text is drawn in a viewport, a child widget with mouse events of its own, so the
// attribute is set on that as well.
PoetryParagraph *excerptParagraph(const QString &text, qreal size, QWidget *parent = nullptr)
{
    auto *paragraph =
        new PoetryParagraph(text, poetrySerif(size, {.height = 1.9, .weight = QFont::Normal}), parent);
    passThrough(paragraph);
    passThrough(paragraph->viewport());
    return paragraph;
}

// A dot of the carousel: wide and solid for the banner shown, small and faint for the others.
class BannerDot : public QAbstractButton
{
public:
    explicit BannerDot(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        // A new dot is unchecked, so it starts at 7 by 7 pixels.
        setFixedSize(sizeHint());
    }
    // The marked dot is 18 pixels wide and the others 7, all of them 7 high. The corner radius of
    // 3.5 in paintEvent() is half that height, which makes the narrow dot a circle and the wide
    // one a pill.
    QSize sizeHint() const override { return {isChecked() ? 18 : 7, 7}; }

protected:
    // Qt calls this from setChecked(). The fixed size has to follow the state here, because the
    // layout takes the dot's width from it.
    void checkStateSet() override
    {
        setFixedSize(sizeHint());
        update();
    }
    // A click on a checkable button normally toggles it through this hook. That would unmark the
    // current dot, and setCurrentIndex() would not mark it again because the index has not
    // changed. The clicked() signal is still sent.
    void nextCheckState() override {} // the carousel decides which dot is marked
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? poetry_colors::link.color() : poetry_colors::link.withOpacity(0.25));
        painter.drawRoundedRect(QRectF(rect()), 3.5, 3.5);
    }
};

} // namespace

// ---- PoetryBannerCarousel ----

PoetryBannerCarousel::PoetryBannerCarousel(const QJsonArray &banners, OpenSlug onOpen, QWidget *parent)
    : QWidget(parent), m_banners(firstOf(banners, kMostBanners)), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("poetryBanner"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The drag samples take their times from elapsed(), which needs a started clock.
    m_clock.start();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 26, 28, 22);
    column->setSpacing(0);
    // The title, byline and excerpt start out empty and hold their places in the layout. display()
    // finds each by its pointer, carries over the object names of the first two and swaps in the
    // real texts.
    m_title =
        passThrough(new OneLineText(QString(), poetrySerif(30, {.letterSpacing = 2, .weight = QFont::Bold})));
    m_title->setObjectName(QStringLiteral("poetryBannerTitle"));
    column->addWidget(m_title);
    column->addSpacing(8);
    m_byline = passThrough(new OneLineText(QString(), poetrySans(13, poetry_colors::secondary)));
    m_byline->setObjectName(QStringLiteral("poetryBannerByline"));
    m_byline->setAlignment(Qt::AlignRight);
    column->addWidget(m_byline);
    column->addSpacing(12);
    m_excerpt = excerptParagraph(QString(), 15.5);
    m_excerpt->setMaxLines(3);
    column->addWidget(m_excerpt);
    // Takes up the spare height when the daily card beside the carousel is the taller one, so the
    // dots stay at the bottom edge.
    column->addStretch(1);
    column->addSpacing(16);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    // The dots are made once, in banner order, so a position in m_dots is also a position in
    // m_banners. Later turns only move the mark.
    for (qsizetype i = 0; i < m_banners.size(); ++i) {
        auto *dot = new BannerDot(this);
        dot->setObjectName(QStringLiteral("poetryBannerDot"));
        connect(dot, &QAbstractButton::clicked, this, [this, i] { setCurrentIndex(int(i)); });
        m_dots << dot;
        bottom->addWidget(dot, 0, Qt::AlignVCenter);
    }
    bottom->addStretch(1);
    bottom->addWidget(passThrough(
        new OneLineText(QStringLiteral("开始品读 →"), poetrySans(13, poetry_colors::link, QFont::DemiBold))));
    column->addLayout(bottom);

    // Called directly because m_index already starts at 0, and setCurrentIndex() does nothing for
    // the index it already has.
    display(0);
}

// The way in for dots, swipes and outside callers. The index is clamped before it is compared, so
// a swipe past either end or a click on the marked dot rebuilds nothing.
void PoetryBannerCarousel::setCurrentIndex(int index)
{
    const int clamped = poetry_home::clampIndex(index, count());
    if (clamped != m_index)
        display(clamped);
}

// Shows a banner by building three new text widgets and putting each into the layout slot of the
// old one. It works even when the index is unchanged, which the constructor relies on.
void PoetryBannerCarousel::display(int index)
{
    m_index = poetry_home::clampIndex(index, count());
    // Without banners an empty object stands in, and the texts are read from that.
    const QJsonObject banner = m_banners.isEmpty() ? QJsonObject() : m_banners.at(m_index).toObject();
    // Each text replaced in place; the carousel itself stays.
    auto *title = passThrough(new OneLineText(textOf(banner, "title"),
                                              poetrySerif(30, {.letterSpacing = 2, .weight = QFont::Bold})));
    title->setObjectName(m_title->objectName());
    // replaceWidget() returns the layout item of the old widget and passes its ownership to the
    // caller, but leaves the widget itself alive. So both are deleted, and the object name has to
    // be read before that.
    delete layout()->replaceWidget(m_title, title);
    delete m_title;
    m_title = title;
    auto *byline =
        passThrough(new OneLineText(poetry_home::byline(banner), poetrySans(13, poetry_colors::secondary)));
    byline->setObjectName(m_byline->objectName());
    byline->setAlignment(Qt::AlignRight);
    delete layout()->replaceWidget(m_byline, byline);
    delete m_byline;
    m_byline = byline;
    PoetryParagraph *excerpt = excerptParagraph(textOf(banner, "excerpt"), 15.5);
    // The line limit belongs to the paragraph, so each new one needs it again.
    excerpt->setMaxLines(3);
    delete layout()->replaceWidget(m_excerpt, excerpt);
    delete m_excerpt;
    m_excerpt = excerpt;
    // Sets every dot rather than just the two that change, so the marks agree with m_index
    // whatever they were before.
    for (qsizetype i = 0; i < m_dots.size(); ++i)
        m_dots.at(i)->setChecked(i == m_index);
}

void PoetryBannerCarousel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel puts the middle of the one-pixel border on pixel centres, so the
    // line is crisp and its outer half is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor::fromRgba(kBannerTop));
    fill.setColorAt(1, poetry_colors::blue.background.color());
    painter.setPen(QPen(poetry_colors::cardBorder.color(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kBannerRadius, kBannerRadius);
}

// Starts a gesture and clears what the last one left behind. m_pressed says a left press is under
// way, m_moved that it went too far to be a tap, and m_dragging that it is a sideways swipe. The
// release decides from these three.
void PoetryBannerCarousel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the event, so another button's press travels on to the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_moved = false;
    m_dragging = false;
    m_pressAt = event->position();
    m_dragDx = 0;
    // The press is the first sample, so a quick flick with a single move event still has two
    // points to measure between.
    m_samples = {{m_clock.elapsed(), event->position().x()}};
    event->accept();
}

void PoetryBannerCarousel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF at = event->position();
    if (!m_moved) {
        // The kind of gesture is settled once, on the first move past the slop, and holds until
        // the release. With two or more banners, a move of (9, 4) starts a swipe; (4, 9) is
        // neither swipe nor tap; (5, 7) may still become a tap.
        const QPointF moved = at - m_pressAt;
        if (std::abs(moved.x()) < kSlop && std::abs(moved.y()) < kSlop)
            return;
        // Past the slop it is no tap; a drag only when mostly sideways and with somewhere to go.
        m_moved = true;
        m_dragging = count() >= 2 && std::abs(moved.x()) >= std::abs(moved.y());
    }
    if (!m_dragging)
        return;
    // Measured from the press and not from where the slop was passed, and negative towards the
    // left. Nothing is drawn from it during the drag; it only counts at the release.
    m_dragDx = at.x() - m_pressAt.x();
    const qint64 now = m_clock.elapsed();
    m_samples << Sample{now, at.x()};
    // Drops samples that are too old but keeps at least two, so that widely spaced events can
    // still be measured. With samples at 0, 40, 90 and 130 ms and now = 130, the first goes (130 >
    // 100) and the one at 40 stays (90).
    while (m_samples.size() > 2 && now - m_samples.first().ms > kVelocityWindowMs)
        m_samples.removeFirst();
}

// The mean speed in pixels per second over the samples kept, negative towards the left. From x =
// 200 at 40 ms to x = 155 at 130 ms it is -45 * 1000 / 90 = -500.
double PoetryBannerCarousel::releaseVelocity() const
{
    if (m_samples.size() < 2)
        return 0;
    const Sample &first = m_samples.first();
    const Sample &last = m_samples.last();
    const qint64 span = last.ms - first.ms;
    // A span of 0 would divide by zero. If the last sample is 150 ms old, the pointer has stood
    // still since, and its earlier speed is not reported.
    if (span <= 0 || m_clock.elapsed() - last.ms > kVelocityWindowMs)
        return 0; // no time measured, or the pointer rested before letting go
    return (last.x - first.x) * 1000.0 / double(span);
}

// Ends the gesture as a swipe, a tap or nothing. A release that does not belong to a left press
// seen here is ignored.
void PoetryBannerCarousel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        // afterSwipe() weighs distance and speed to choose the banner. If it stays with the
        // current one, setCurrentIndex() leaves the texts alone.
        setCurrentIndex(poetry_home::afterSwipe(m_index, count(), m_dragDx, releaseVelocity()));
        return;
    }
    // A press close to the edge can leave the widget without passing the slop. Let go outside, it
    // opens nothing.
    if (m_moved || !rect().contains(event->position().toPoint()) || m_banners.isEmpty() || !m_onOpen)
        return;
    const OpenSlug open = m_onOpen; // opening replaces the view this carousel sits in
    // The slug is read before the call begins, and no member may be touched after it, since the
    // carousel may be gone by then.
    open(textOf(m_banners.at(m_index).toObject(), "slug"));
}

// ---- PoetryHomeView ----

PoetryHomeView::PoetryHomeView(Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoetryHomeView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // A QCoro task starts at once and runs to its first wait, so the loading state is already in
    // the layout when the constructor returns.
    runDetached(load(), "poetry home");
}

// Runs at creation and again from the error state's retry. Only a successful answer replaces
// m_data, so after a later failure data() still returns the earlier answer while the page shows
// the error.
QCoro::Task<> PoetryHomeView::load()
{
    // The view can be deleted while the request is under way. Both the normal path and the catch
    // block test this pointer before they touch a member.
    QPointer self(this);
    m_loading = true;
    m_error.clear();
    render();
    try {
        const QJsonObject answer = co_await PoetryApi::poetryHome();
        if (!self)
            co_return;
        m_data = answer;
        m_loading = false;
        render();
    } catch (const AppError &error) {
        if (!self)
            co_return;
        m_error = error.text();
        m_loading = false;
        render();
    }
}

// Skips a callback that was not set. `target` refers to a member of m_callbacks, which dies with
// the view, so the function is copied to the stack before it runs.
void PoetryHomeView::open(const OpenSlug &target, const QString &slug)
{
    if (target) {
        const OpenSlug call = target; // the call replaces this view
        call(slug);
    }
}

void PoetryHomeView::render()
{
    clearPoetryLayout(m_layout);
    // The accessors must not hand out widgets of the state just cleared. The three pointers are
    // set again only while the content is built, so they are null during loading and after an
    // error.
    m_carousel = nullptr;
    m_dailyHolder = nullptr;
    m_dailyButton = nullptr;
    QPointer self(this);
    // Loading is tested before the error and the error before the data, so an earlier answer still
    // held in m_data never covers up a new failure.
    if (m_loading) {
        auto *state = new PoetryState(QStringLiteral("正在为你翻检诗卷…"));
        state->setObjectName(QStringLiteral("poetryHomeLoading"));
        m_layout->addWidget(state);
        return;
    }
    if (!m_error.isEmpty()) {
        auto *state = new PoetryState(QStringLiteral("诗卷暂时打不开：") + m_error, [self] {
            if (self)
                runDetached(self->load(), "poetry home");
        });
        state->setObjectName(QStringLiteral("poetryHomeError"));
        m_layout->addWidget(state);
        return;
    }
    m_layout->addWidget(buildContent());
}

// Builds the scrolling page from m_data, top to bottom, and returns the area for render() to
// place. The category, author and tag sections keep their headings even when their lists are
// empty, while the carousel and the poem of the day are left out when there is nothing to show.
QWidget *PoetryHomeView::buildContent()
{
    const QJsonObject data = m_data.value_or(QJsonObject());
    const PoetryScrollColumn scroll = poetryScrollColumn(QStringLiteral("poetryHomeScroll"), nullptr);
    QVBoxLayout *column = scroll.column;
    QPointer self(this);
    // Makes a slug handler from a pointer to a member of Callbacks. The callback is looked up at
    // the tap, through `self`, so a handler that outlives the view does nothing.
    const auto opener = [self](OpenSlug Callbacks::*which) {
        return [self, which](const QString &slug) {
            if (self)
                self->open(self->m_callbacks.*which, slug);
        };
    };

    // Featured poems beside today's recitation, both as tall as the taller.
    auto *topRow = new QHBoxLayout;
    topRow->setSpacing(kTopRowGap);
    const QJsonArray banners = poetry_home::listOf(data, QLatin1String("banners"));
    if (!banners.isEmpty()) {
        m_carousel = new PoetryBannerCarousel(banners, opener(&Callbacks::onOpenPoem));
        // The factors 3 and 2 share out the width, so 1000 pixels become about 600 and 400.
        // Without banners the daily card has the row to itself.
        topRow->addWidget(m_carousel, 3);
    }
    // Keeps its place in the row while renderDaily() changes the card inside it, so a check-in
    // does not disturb the rest of the page.
    m_dailyHolder = new QWidget;
    m_dailyHolder->setObjectName(QStringLiteral("poetryDailyHolder"));
    auto *holderLayout = new QVBoxLayout(m_dailyHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    topRow->addWidget(m_dailyHolder, 2);
    column->addLayout(topRow);
    // Has to come after the holder has its layout, because the card is put into that layout.
    renderDaily();

    // Returns the box together with its layout, since the caller needs both: cards go into the
    // flow, and the box goes into the page column.
    const auto flowOf = [](const QString &name, int gap) {
        auto *box = new QWidget;
        box->setObjectName(name);
        auto *flow = new FlowLayout(box, gap, gap);
        flow->setContentsMargins(0, 0, 0, 0);
        return std::pair{box, flow};
    };

    column->addSpacing(kSectionGap);
    column->addWidget(new PoetrySectionHead(QStringLiteral("按类寻诗"), QStringLiteral("全部分类 ›"), [self] {
        if (self)
            self->open(self->m_callbacks.onOpenCategory, QString());
    }));
    const auto [categories, categoryFlow] = flowOf(QStringLiteral("poetryHomeCategories"), kCardGap);
    for (const QJsonValue &value :
         firstOf(poetry_home::listOf(data, QLatin1String("categories")), kMostCategories)) {
        // An entry that is not an object turns into an empty one here, and it still gets a card.
        const QJsonObject category = value.toObject();
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new PoetryGlyph(poetry_home::categoryGlyphText(category), 40,
                                       poetry_colors::blue.background, poetry_colors::blue.foreground),
                       0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(
            new OneLineText(textOf(category, "name"), poetrySans(14, poetry_colors::title, QFont::Bold)));
        texts->addWidget(
            new OneLineText(poetry_home::poemCount(category), poetrySans(12, poetry_colors::secondary)));
        row->addLayout(texts, 1);
        auto *card = new PoetryCard(content, QMargins(14, 12, 12, 12), 14);
        card->setObjectName(QStringLiteral("poetryHomeCategory"));
        card->setFixedWidth(kCategoryWidth);
        // The handler holds its own copy of the slug, because `category` lasts only for this turn
        // of the loop.
        card->setOnTap(
            [open = opener(&Callbacks::onOpenCategory), slug = textOf(category, "slug")] { open(slug); });
        categoryFlow->addWidget(card);
    }
    column->addWidget(categories);

    column->addSpacing(kSectionGap);
    column->addWidget(new PoetrySectionHead(QStringLiteral("热门诗人"), QStringLiteral("更多诗人 ›"), [self] {
        if (self && self->m_callbacks.onMoreAuthors) {
            // This callback takes no slug and so cannot go through open(). The same two
            // precautions are repeated by hand: the test for an unset callback, and the copy that
            // outlives the view.
            const Action call = self->m_callbacks.onMoreAuthors;
            call();
        }
    }));
    const auto [authors, authorFlow] = flowOf(QStringLiteral("poetryHomeAuthors"), kCardGap);
    for (const QJsonValue &value :
         firstOf(poetry_home::listOf(data, QLatin1String("hot_authors")), kMostAuthors)) {
        const QJsonObject author = value.toObject();
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new PoetryGlyph(textOf(author, "name"), 40, poetry_colors::purple.background,
                                       poetry_colors::purple.foreground),
                       0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new OneLineText(textOf(author, "name"), poetrySerif(15, {.weight = QFont::Bold})));
        auto *caption =
            new OneLineText(poetry_home::authorCaption(author), poetrySans(12, poetry_colors::secondary));
        caption->setObjectName(QStringLiteral("poetryHomeAuthorCaption"));
        texts->addWidget(caption);
        row->addLayout(texts, 1);
        auto *card = new PoetryCard(content, QMargins(14, 12, 12, 12), 14);
        card->setObjectName(QStringLiteral("poetryHomeAuthor"));
        card->setFixedWidth(kAuthorWidth);
        card->setOnTap(
            [open = opener(&Callbacks::onOpenAuthor), slug = textOf(author, "slug")] { open(slug); });
        authorFlow->addWidget(card);
    }
    column->addWidget(authors);

    column->addSpacing(kSectionGap);
    column->addWidget(new PoetrySectionHead(QStringLiteral("热门标签"), QStringLiteral("更多标签 ›"), [self] {
        if (self && self->m_callbacks.onMoreTags) {
            // Copied for the same reason as the authors' link above.
            const Action call = self->m_callbacks.onMoreTags;
            call();
        }
    }));
    const auto [tags, tagFlow] = flowOf(QStringLiteral("poetryHomeTags"), kChipGap);
    for (const QJsonValue &value : firstOf(poetry_home::listOf(data, QLatin1String("hot_tags")), kMostTags)) {
        const QJsonObject tag = value.toObject();
        auto *chip = new PoetryChip(
            QStringLiteral("# ") + textOf(tag, "name"),
            [open = opener(&Callbacks::onOpenTag), slug = textOf(tag, "slug")] { open(slug); });
        chip->setObjectName(QStringLiteral("poetryHomeTag"));
        tagFlow->addWidget(chip);
    }
    column->addWidget(tags);

    // When summaryOf() finds no poem, the gap, the heading and the card are all left out.
    if (const std::optional<QJsonObject> poem = poetry_home::summaryOf(data, QLatin1String("daily_poem"))) {
        column->addSpacing(kSectionGap);
        // The caption is only a caption.
        column->addWidget(
            new PoetrySectionHead(QStringLiteral("今日诗笺"), QStringLiteral("每天认识一首好诗"), {}));
        auto *content = new QWidget;
        auto *lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        lines->addWidget(new OneLineText(textOf(*poem, "title"), poetrySerif(20, {.weight = QFont::Bold})));
        lines->addWidget(
            new OneLineText(poetry_home::byline(*poem), poetrySans(13, poetry_colors::secondary)));
        lines->addWidget(excerptParagraph(textOf(*poem, "excerpt"), 15));
        auto *card = new PoetryCard(content, QMargins(20, 20, 20, 20), 18);
        card->setObjectName(QStringLiteral("poetryHomeVerse"));
        card->setOnTap([open = opener(&Callbacks::onOpenPoem), slug = textOf(*poem, "slug")] { open(slug); });
        column->addWidget(card);
    }
    // Takes the height left over on a short page, so the sections stay together at the top.
    column->addStretch(1);
    return scroll.area;
}

// Changes the recitation card alone, first for buildContent() and later after a check-in. While
// the loading or error state is shown there is no holder and nothing is drawn; the new figures
// then stay in m_data.
void PoetryHomeView::renderDaily()
{
    if (!m_dailyHolder)
        return;
    clearPoetryLayout(m_dailyHolder->layout());
    m_dailyButton = nullptr;
    QWidget *card = buildDailyCard();
    m_dailyHolder->layout()->addWidget(card);
    card->show(); // at once: the row keeps its height between the two cards
}

// Reads m_data afresh on each call and makes one of two cards. With a poem to recite the button
// checks it in; without one it leads to a category where a poem can be chosen.
QWidget *PoetryHomeView::buildDailyCard()
{
    const QJsonObject daily = poetry_home::dailyOf(m_data.value_or(QJsonObject()));
    const poetry_home::ViewCount count = poetry_home::viewCount(daily);
    const std::optional<QJsonObject> poem = poetry_home::recitedPoem(daily);
    QPointer self(this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new OneLineText(QStringLiteral("今日背诵"), poetrySans(16, poetry_colors::title, QFont::Bold)));
    header->addStretch(1);
    header->addWidget(new OneLineText(QStringLiteral("本周计划"), poetrySans(12.5, poetry_colors::muted)));
    column->addLayout(header);
    column->addSpacing(14);
    column->addWidget(
        new PoetryDailyBar(poetry_home::progress(double(count.learnedToday), double(count.weeklyTarget))));
    // The stretch takes the extra height when the carousel is taller, which keeps the poem lines
    // and the button at the bottom of the card.
    column->addStretch(1);
    column->addSpacing(18);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    addPoetryDailyLines(texts, poem, QString::number(count.learnedToday), 17, QStringLiteral("poetryDaily"));
    row->addLayout(texts, 1);

    m_dailyButton = makePoetryDailyButton(poem.has_value());
    m_dailyButton->setObjectName(QStringLiteral("poetryDailyButton"));
    if (poem) {
        connect(m_dailyButton, &QPushButton::clicked, this, [self] {
            if (self)
                runDetached(self->completeOne(), "poetry daily check-in");
        });
    } else {
        connect(m_dailyButton, &QPushButton::clicked, this, [self] {
            // "bibei" is a fixed slug sent through the category callback, so the receiver has to
            // handle it beside the slugs from the answer.
            if (self)
                self->open(self->m_callbacks.onOpenCategory, QStringLiteral("bibei"));
        });
    }
    row->addWidget(m_dailyButton, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto *card = new PoetryCard(content, QMargins(22, 20, 22, 20), 18);
    card->setObjectName(QStringLiteral("poetryDailyCard"));
    // Lets the card grow to the full height of its holder, so it ends level with the carousel.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return card;
}

// Checks in one poem and shows the daily figures the server answers with. They replace the old
// "daily" entry, so a later buildDailyCard() sees them too and the whole page need not be fetched
// again.
QCoro::Task<> PoetryHomeView::completeOne()
{
    QPointer self(this);
    try {
        const QJsonObject daily = co_await PoetryApi::completePoetryDaily();
        if (!self)
            co_return;
        if (m_data)
            m_data->insert(QStringLiteral("daily"), daily);
        renderDaily();
    } catch (const AppError &error) {
        if (!self)
            co_return;
        // The card and m_data are unchanged after a failure, so the button is still there for
        // another try.
        showSnackBar(this, QStringLiteral("打卡失败：") + error.text());
    }
}

namespace {

// Being a namespace-scope object, it is constructed during static initialisation and needs no call
// from elsewhere. The factory only maps the context's functions onto the view's callbacks.
const PoetryViewArea area([](PoetryViewRegistry &r) {
    r.add(poetry_route::home, [](const PoetryViewContext &context, QWidget *parent) -> QWidget * {
        return new PoetryHomeView({.onOpenPoem = context.openPoem,
                                   .onOpenAuthor = context.openAuthor,
                                   .onOpenTag = context.openTag,
                                   .onOpenCategory = context.openCategory,
                                   .onMoreAuthors = context.openAuthorList,
                                   .onMoreTags = context.openTagList},
                                  parent);
    });
});

} // namespace
