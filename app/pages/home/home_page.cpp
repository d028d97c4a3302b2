/*
 * Builds the home dashboard from HomeModel and turns taps into calls on the callbacks given to the
 * constructor. The model's two signals drive it: feedChanged runs renderFeed, continueChanged runs
 * renderContinue. The first renderFeed that gets past the spinner builds the page once; later ones
 * refill the carousel, ticker and curated panel in place and swap new widgets into holders for the
 * rest. Taps on feed entries become a home::Jump, which follow() sends to a callback or the
 * browser, while the play button opens the reader directly.
 */
#include "pages/home/home_page.h"

#include "pages/home/home_model.h"
#include "pages/home/home_panels.h"
#include "pages/poetry/poetry_offers.h"
#include "platform/platform.h"
#include "services/format.h"
#include "pages/library/library_routes_model.h"
#include "pages/poetry/poetry_routes_model.h"
#include "pages/rank/rank_routes_model.h"
#include "pages/shelf/shelf_routes_model.h"
#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/network_image.h"
#include "widgets/spinner.h"
#include "widgets/thin_progress_bar.h"
#include "widgets/text_beginning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int maxWidth = 1180;
constexpr int wideShare = 156;
constexpr int narrowShare = 84;
constexpr int bannerHeight = 272;
constexpr int rowGap = 20;
constexpr theme::Argb errorFill{0xFFFDECEC};
constexpr theme::Argb errorText{0xFFC23A3A};
constexpr theme::Argb cardBorder{0xFFECE9F5};
constexpr theme::Argb readingOrange = theme::warmAccentDeep;
constexpr theme::Argb track{0xFFECE9F5};
constexpr theme::Argb coverTop = theme::brandLight;
constexpr theme::Argb coverBottom = theme::brandGradientEnd;
constexpr theme::Argb paleYellow{0xFFFFE9A8};
constexpr theme::Argb mutedGrey{0xFF8C8A99};

// A row of two columns in the dashboard's 156 : 84 ratio.
QHBoxLayout *twoColumns(QWidget *left, QWidget *right, Qt::Alignment alignment = {})
{
    // At the full width of 1180 the 20 px gap leaves 1160 to share, which the stretch factors
    // split into 754 and 406 as far as the widgets' size limits allow.
    auto *row = new QHBoxLayout;
    row->setSpacing(rowGap);
    row->addWidget(left, wideShare, alignment);
    // Without a right widget an empty stretch of the same weight holds the space, so the left
    // column does not spread over the row.
    if (right)
        row->addWidget(right, narrowShare, alignment);
    else
        row->addStretch(narrowShare);
    return row;
}

// The continue card's cover: picture, else two discs and the title over a violet gradient.
class ContinueCover : public QWidget
{
public:
    ContinueCover(const QString &url, const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
    {
        setFixedSize(82, 108);
        if (!url.isEmpty()) {
            m_picture = new NetworkImage(this);
            m_picture->setGeometry(rect());
            m_picture->setFit(NetworkImage::Fit::Cover);
            m_picture->setCornerRadius(14);
            // Three times the 82 by 108 widget in each direction, which leaves detail for screens
            // with a high pixel ratio while bounding the memory of a large cover.
            m_picture->setMaxDecodeSize(QSize(246, 324));
            m_picture->setUrl(url);
            // paintEvent depends on the picture's status, so a failed download must trigger a
            // repaint to bring up the discs and the title.
            connect(m_picture, &NetworkImage::statusChanged, this, [this] { update(); });
        }
    }
    // A picture still loading does not count: until it arrives or fails, only the gradient shows,
    // so the title does not flash up before the cover.
    bool showsPlaceholder() const
    {
        return !m_picture || m_picture->status() == NetworkImage::Status::Failed;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The same 14 px radius as the picture's corners, so the gradient does not show outside
        // them when the picture lies on top.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 14, 14);
        p.setClipPath(clip);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, coverTop.color());
        g.setColorAt(1, coverBottom.color());
        p.fillRect(rect(), g);
        if (!showsPlaceholder())
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(theme::white.withOpacity(0.16));
        p.drawEllipse(QPointF(width() - 8, 10), 30, 30);
        p.setBrush(QColor(0x3A, 0x2F, 0xA8));
        p.drawEllipse(QPointF(22, 34), 11, 11);
        p.setBrush(paleYellow.color());
        // Drawn 3 px up and left of the dark disc of the same size, so only a crescent of that one
        // stays visible at the lower right.
        p.drawEllipse(QPointF(19, 31), 11, 11);
        const theme::TextStyle style = theme::serif(15, theme::white.color());
        p.setFont(style.font);
        p.setPen(theme::white.color());
        // In the 82 by 108 cover this is 66 px wide and starts at y 56, leaving the upper half to
        // the discs.
        const QRectF textBox(8, height() - 52, width() - 16, 46);
        const QFontMetrics metrics(style.font);
        // At most two lines, the second cut with an ellipsis.
        QString first;
        // Fills the first line character by character, breaking anywhere and not just at spaces.
        // With glyphs 15 px wide, four take 60 of the 66 px and the fifth would need 75, so i
        // stops at 4 and the second line starts there.
        int i = 0;
        for (; i < m_title.size(); ++i) {
            if (metrics.horizontalAdvance(first + m_title.at(i)) > textBox.width())
                break;
            first += m_title.at(i);
        }
        // When the whole title fitted, i equals its length, mid(i) is empty and no second line is
        // drawn.
        const QString second = elideRight(m_title.mid(i), style.font, int(textBox.width()));
        p.drawText(QRectF(textBox.left(), textBox.top(), textBox.width(), metrics.height()), Qt::AlignLeft,
                   first);
        if (!second.isEmpty())
            p.drawText(
                QRectF(textBox.left(), textBox.top() + metrics.height(), textBox.width(), metrics.height()),
                Qt::AlignLeft, second);
    }

private:
    QString m_title;
    NetworkImage *m_picture = nullptr;
};

// The rounded progress bar of the continue card.
ThinProgressBar *progressLine(double value, QWidget *parent)
{
    auto *bar = new ThinProgressBar({track.color(), theme::accent.color(), 8, 4}, parent);
    bar->setObjectName(QStringLiteral("continueProgress"));
    bar->setShare(value);
    return bar;
}

QLabel *label(const QString &content, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return plainLabel(content, theme::TextStyle{theme::sans(size, weight), color, std::nullopt}, parent);
}

} // namespace

HomePage::HomePage(OpenReader openReader, OpenById openSeries, OpenById openNews, GoToRoute go,
                   PageAction openResources, QWidget *parent)
    : QWidget(parent), m_openReader(std::move(openReader)), m_openSeries(std::move(openSeries)),
      m_openNews(std::move(openNews)), m_go(std::move(go)), m_openResources(std::move(openResources)),
      m_model(new HomeModel(this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("HomePage"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Connected before load() is called, because load() emits feedChanged itself before any answer
    // arrives.
    connect(m_model, &HomeModel::feedChanged, this, &HomePage::renderFeed);
    connect(m_model, &HomeModel::continueChanged, this, &HomePage::renderContinue);
    // The model starts out as loading with an empty feed, so this first call puts up the spinner.
    // Without an access token load() emits nothing for the feed, and the spinner stays until a
    // later load.
    renderFeed();
    m_model->load();
}

HomePage::~HomePage() = default;

// Brings the page in line with the model and may run any number of times: it shows the spinner
// alone, or builds the page if needed and refreshes its parts.
void HomePage::renderFeed()
{
    const HomeModel::Feed &feed = m_model->feed();
    // Loading with nothing to recommend yet (the first load, or a retry after a failed one):
    // the page is the spinner alone; what was built stays, hidden, for the answer.
    if (m_model->isLoading() && feed.recommendations.isEmpty()) {
        // Repeated calls while loading reuse the one spinner; it is set back to null below once
        // the page takes over.
        if (!m_spinner) {
            m_spinner = centredSpinner(this);
            m_spinner->setObjectName(QStringLiteral("homeLoading"));
            m_layout->addWidget(m_spinner);
        }
        if (m_scroll)
            m_scroll->hide();
        // Leaves before the rendered() signal, so that one is emitted for a filled page and not
        // for the spinner.
        return;
    }
    if (m_spinner) {
        m_spinner->hide();
        m_spinner->deleteLater();
        m_spinner = nullptr;
    }
    if (m_scroll)
        m_scroll->show();
    // The callbacks handed to the panels hold this guarded pointer and not a bare this, so a call
    // after the page is gone does nothing.
    QPointer self(this);
    // Built once. m_scroll doubles as the mark that the members set in this block exist, so the
    // code after it can use them unchecked.
    if (!m_scroll) {
        auto *column = new QWidget;
        column->setObjectName(QStringLiteral("homeColumn"));
        column->setMaximumWidth(maxWidth);
        auto *rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(rowGap);

        // Error banner.
        m_errorBanner = new QWidget(column);
        m_errorBanner->setObjectName(QStringLiteral("homeErrorBanner"));
        // The id selector limits the fill and rounding to the banner itself; a bare declaration
        // would pass down to the label and the button.
        m_errorBanner->setStyleSheet(
            QStringLiteral("#homeErrorBanner { background: %1; border-radius: 14px; }").arg(errorFill.css()));
        m_errorBanner->setAttribute(Qt::WA_StyledBackground);
        auto *bannerRow = new QHBoxLayout(m_errorBanner);
        bannerRow->setContentsMargins(14, 8, 8, 8);
        bannerRow->addWidget(
            new IconView(QStringLiteral("error"), 20, errorText, IconStyle::Outlined, m_errorBanner));
        QLabel *errorLabel = label(QString(), 13, QFont::DemiBold, errorText.color(), m_errorBanner);
        // The label is not kept in a member: the refresh below finds it by this name, so both
        // places must change together.
        errorLabel->setObjectName(QStringLiteral("homeErrorText"));
        errorLabel->setWordWrap(true);
        bannerRow->addWidget(errorLabel, 1);
        QPushButton *retry = makeButton(ButtonKind::Text, QStringLiteral("重试"), m_errorBanner);
        // A retry goes through load(), which emits feedChanged first; with no recommendations at
        // hand the page turns back into the spinner at once.
        connect(retry, &QPushButton::clicked, this, [this] { m_model->load(); });
        bannerRow->addWidget(retry);
        rows->addWidget(m_errorBanner);

        // Hero row.
        auto *left = new QWidget(column);
        auto *leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        leftColumn->setSpacing(12);
        m_carousel = new BannerCarousel(
            bannerHeight,
            [self](const QJsonObject &banner) {
                if (self)
                    self->openJump(banner);
            },
            left);
        leftColumn->addWidget(m_carousel);
        m_ticker = new NoticeTicker(
            [self](const QJsonObject &notice) {
                if (self)
                    self->openJump(notice);
            },
            left);
        leftColumn->addWidget(m_ticker);
        leftColumn->addStretch(1);
        auto *right = new QWidget(column);
        auto *rightColumn = new QVBoxLayout(right);
        rightColumn->setContentsMargins(0, 0, 0, 0);
        rightColumn->setSpacing(12);
        // A holder keeps a fixed place in the rows while its content is thrown away and rebuilt.
        // The layout created with it as parent installs itself, which is what holder->layout()
        // relies on later.
        m_continueHolder = new QWidget(right);
        new QVBoxLayout(m_continueHolder);
        m_continueHolder->layout()->setContentsMargins(0, 0, 0, 0);
        // The continue card takes the spare height of the right column, so the rank entry below
        // keeps its own size.
        rightColumn->addWidget(m_continueHolder, 1);
        m_rankHolder = new QWidget(right);
        new QVBoxLayout(m_rankHolder);
        m_rankHolder->layout()->setContentsMargins(0, 0, 0, 0);
        rightColumn->addWidget(m_rankHolder);
        rows->addLayout(twoColumns(left, right));

        // Quick entries.
        m_quickHolder = new QWidget(column);
        new QVBoxLayout(m_quickHolder);
        m_quickHolder->layout()->setContentsMargins(0, 0, 0, 0);
        rows->addWidget(m_quickHolder);

        // Curated and hot.
        m_curated = new CuratedPanel(
            [self](const QJsonObject &item) {
                if (self)
                    self->openRecommendation(item);
            },
            [self] {
                if (self && self->m_go)
                    self->m_go(routes::library);
            },
            column);
        m_hotHolder = new QWidget(column);
        new QVBoxLayout(m_hotHolder);
        m_hotHolder->layout()->setContentsMargins(0, 0, 0, 0);
        rows->addLayout(twoColumns(m_curated, m_hotHolder, Qt::AlignTop));

        // Poetry.
        QWidget *entry = buildPoetryEntry([self] {
            if (self && self->m_go)
                self->m_go(routes::poetry);
        });
        // The empty widget on the right keeps this panel as wide as the left column of the rows
        // above.
        rows->addLayout(twoColumns(buildHomePoetryPanel(entry, column), new QWidget(column)));
        rows->addStretch(1);

        auto *centre = new QWidget;
        auto *centreRow = new QHBoxLayout(centre);
        centreRow->setContentsMargins(0, 0, 0, 0);
        // The column has the only stretch factor and grows first. Once it reaches its maximum the
        // rest goes to the two sides: a row of 1400 leaves 110 px on each.
        centreRow->addStretch(0);
        centreRow->addWidget(column, 1);
        centreRow->addStretch(0);
        m_scroll = new PageScroll(centre, {}, this);
        m_scroll->setObjectName(QStringLiteral("homeScroll"));
        m_layout->addWidget(m_scroll);
        renderContinue();
    }

    // A failed load does not clear the feed, so the banner appears above the content of the last
    // good answer, or above an empty page when there was none.
    m_errorBanner->setVisible(m_model->error().has_value());
    if (auto *errorLabel = m_errorBanner->findChild<QLabel *>(QStringLiteral("homeErrorText")))
        errorLabel->setText(m_model->error().value_or(QString()));
    m_carousel->setBanners(feed.banners);
    m_ticker->setNotices(feed.notices);

    // Empties a holder and puts in new content, or nothing for null. takeAt() gives up only the
    // layout item, so the widget is removed separately: hidden at once so that old and new do not
    // overlap, and deleted later because one of its own handlers may still be running.
    const auto replaceIn = [](QWidget *holder, QWidget *content) {
        QLayout *layout = holder->layout();
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        // Adding to the installed layout makes the holder the parent, and so the owner, of content
        // that was built without one.
        if (content)
            layout->addWidget(content);
    };
    replaceIn(m_rankHolder, buildRankEntry(feed.myRank, [self] {
                  if (self && self->m_go)
                      self->m_go(routes::rank);
              }));
    // Hiding the holder matters as well as emptying it: a visible empty row would still cost a
    // second 20 px gap.
    m_quickHolder->setVisible(!feed.shortcuts.isEmpty());
    replaceIn(m_quickHolder, feed.shortcuts.isEmpty()
                                 ? nullptr
                                 : buildQuickEntries(feed.shortcuts, [self](const QJsonObject &e) {
                                       if (self)
                                           self->openJump(e);
                                   }));
    // The curated panel stays the same widget and only gets new items, unlike the hot panel below,
    // which is built anew.
    m_curated->setItems(feed.recommendations);
    replaceIn(m_hotHolder, buildHotPanel(
                               feed.hot,
                               [self](const QJsonObject &item) {
                                   if (self)
                                       self->openRecommendation(item);
                               },
                               [self] {
                                   if (self && self->m_go)
                                       self->m_go(routes::shelf);
                               }));
    // The continue card falls back on the first recommendation.
    renderContinue();
    Q_EMIT rendered();
}

void HomePage::renderContinue()
{
    // The record can change while the spinner is still alone and the holder not yet built. Nothing
    // is lost, since the card reads the model when the page is built.
    if (!m_continueHolder)
        return;
    const home::ContinueCard card =
        home::continueCard(m_model->continueRecord(), m_model->feed().recommendations);
    // The card is rebuilt from scratch at each change, so nothing outside may keep a pointer to
    // its widgets. The old one is deleted later because its play button may be what led here.
    QLayout *layout = m_continueHolder->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    auto *box = new QWidget(m_continueHolder);
    box->setObjectName(QStringLiteral("continueCard"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#continueCard { background: white; border: 1px solid %1; border-radius: 22px; }")
            .arg(cardBorder.css()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(16);
    row->addWidget(new ContinueCover(card.coverUrl, card.title, box), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->addStretch(1);
    // Without a record there is no reading line and no gap for it; the title moves up between the
    // two stretches.
    if (card.readingLine) {
        QLabel *reading = label(*card.readingLine, 12, QFont::Bold, readingOrange.color(), box);
        reading->setObjectName(QStringLiteral("continueReading"));
        column->addWidget(reading);
    }
    auto *title = new ElidedLabel(card.title, theme::serif(19), box);
    title->setObjectName(QStringLiteral("continueTitle"));
    column->addWidget(title);
    column->addWidget(progressLine(card.progress, box));
    auto *bottom = new QHBoxLayout;
    QLabel *caption = label(card.caption, 12, QFont::DemiBold, mutedGrey.color(), box);
    // The stretch of 1 gives the caption the free width and pushes the play button to the right
    // edge.
    caption->setObjectName(QStringLiteral("continueCaption"));
    bottom->addWidget(caption, 1);
    auto *play = new QPushButton(box);
    play->setObjectName(QStringLiteral("continuePlay"));
    play->setAccessibleName(QStringLiteral("继续播放"));
    play->setToolTip(QStringLiteral("继续播放"));
    play->setCursor(Qt::PointingHandCursor);
    // The 19 px radius in the style below is half this size, which makes the button a circle;
    // change both together.
    play->setFixedSize(38, 38);
    play->setIcon(materialIcon(QStringLiteral("play_arrow"), theme::white.color(), IconStyle::Rounded));
    play->setIconSize(QSize(22, 22));
    play->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 19px; }")
                            .arg(theme::accent.css()));
    QPointer self(this);
    connect(play, &QPushButton::clicked, this, [self] {
        if (self)
            self->playContinue();
    });
    bottom->addWidget(play);
    column->addLayout(bottom);
    column->addStretch(1);
    row->addLayout(column, 1);
    layout->addWidget(box);
}

// Works out the card again from the model and does not capture it at render time, so the click
// follows the model's current record. An item id of 0 means there is nothing to open, and the
// click does nothing.
void HomePage::playContinue()
{
    const home::ContinueCard card =
        home::continueCard(m_model->continueRecord(), m_model->feed().recommendations);
    if (card.itemId > 0 && m_openReader)
        m_openReader(card.itemId, card.trackId);
}

// Serves banners, notices and quick entries, whose target sits in their jump object.
void HomePage::openJump(const QJsonObject &object)
{
    follow(home::jumpForObject(object));
}

// Serves the curated and hot items, which open in the reader when they carry no jump path, so they
// must not go through openJump().
void HomePage::openRecommendation(const QJsonObject &item)
{
    follow(home::jumpForRecommendation(item));
}

// The one place where a decided jump is carried out. A kind whose callback was not given is
// dropped silently, and only the fields belonging to the kind are read.
void HomePage::follow(const home::Jump &jump)
{
    using Kind = home::Jump::Kind;
    switch (jump.kind) {
    case Kind::Go:
        if (m_go)
            m_go(jump.route);
        break;
    case Kind::Browser:
        // Web addresses go to the platform and not to a callback, so this page alone decides how
        // they open.
        platform().links().open(jump.url);
        break;
    case Kind::Resources:
        if (m_openResources)
            m_openResources();
        break;
    case Kind::News:
        if (m_openNews)
            m_openNews(jump.id);
        break;
    case Kind::Series:
        if (m_openSeries)
            m_openSeries(jump.id);
        break;
    case Kind::Reader:
        // A feed entry names an item but no track, hence the empty track; playContinue() passes
        // the one from its card.
        if (m_openReader)
            m_openReader(jump.id, std::nullopt);
        break;
    // Listed in place of a default, so that a compiler that checks enum switches can point out a
    // kind added later.
    case Kind::None:
        break;
    }
}
