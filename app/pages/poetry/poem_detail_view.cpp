/*
 * Loads one poem and its related poems from PoetryApi, builds the page that shows them, and plays
 * the poem's recording while lighting the character being spoken. load() fills the poem, the
 * timing words, the audio address and the chosen passage, then render() throws the old page away
 * and builds one for the loading, failure or poem state. Clicks and player signals change small
 * parts in place through the update methods and showLit(), working on widget pointers that
 * render() clears and the build methods fill. Both coroutines hold a QPointer to the view and test
 * it after waiting, since the view may be destroyed while a request runs.
 */
#include "pages/poetry/poem_detail_view.h"

#include "pages/poetry/poem_body.h"
#include "pages/poetry/poem_body_model.h"
#include "pages/poetry/poem_detail_widgets.h"
#include "pages/poetry/poetry_passage_tabs.h"
#include "pages/poetry/poetry_text_logic.h"
#include "pages/poetry/poetry_theme.h"
#include "pages/poetry/poetry_theme_logic.h"
#include "pages/poetry/poetry_views.h"
#include "platform/platform.h"
#include "services/api_poetry.h"
#include "services/async.h"
#include "base/errors.h"
#include "widgets/common.h"
#include "widgets/flow_layout.h"
#include "widgets/snack_bar.h"
#include "widgets/text_beginning.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Shared by all views. A change reaches an existing view when its timer next starts, because
// onPlayerState() passes this value to start().
int recitationTickMs = 16;

constexpr int kColumnGap = 28;
// Stretch factors for the two columns. If 1028 pixels are to be had, the gap takes 28 and the rest
// splits into 600 and 400, as far as the columns' minimum widths allow.
constexpr int kLeftShare = 6;
constexpr int kRightShare = 4;
// Related poems shown: as many as PoetryApi::relatedPoems asks for.
constexpr qsizetype kRelatedShown = 6;
constexpr theme::Argb kMastered{0xFF3F7256};
constexpr theme::Argb kDynastyFill{0xFFF2F4F8};

const DetailPill::Colors kRecitePill{QColor(0xDE, 0xD0, 0xE8), QColor(0x6F, 0x54, 0x89),
                                     QColor(0xF0, 0xEA, 0xF5)};
const DetailActionButton::Hue kFavoriteHue{QColor(0xCC, 0xD9, 0xEF), QColor(0x2C, 0x4D, 0x8F),
                                           QColor(0xE7, 0xEE, 0xFB)};
const DetailActionButton::Hue kMemorizeHue{QColor(0xCF, 0xE4, 0xD8), QColor(0x3F, 0x72, 0x56),
                                           QColor(0xEA, 0xF5, 0xEF)};
const DetailActionButton::Hue kCopyHue{QColor(0xE4, 0xD6, 0xE9), QColor(0x6F, 0x54, 0x89),
                                       QColor(0xF0, 0xEA, 0xF5)};

QString text(const QJsonObject &object, const char *key)
{
    return poetry_text::of(object, QLatin1StringView(key));
}

// A server number that names a character: a whole number within int, else nothing.
std::optional<int> wholeIndex(double value)
{
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 3.0 gives 3, while 2.5, NaN and -2 give nothing. -1 passes, so callers that need
    // a real position must still reject it.
    if (!std::isfinite(value) || value != std::trunc(value) || value < -1 ||
        value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

QLabel *plainText(const QString &content, const theme::TextStyle &style, QWidget *parent = nullptr)
{
    return plainLabel(content, style, parent);
}

// The tinted box round the dynasty.
class ChipBox : public QFrame
{
public:
    explicit ChipBox(QWidget *child)
    {
        setObjectName(QStringLiteral("poemDynastyChip"));
        // The selector names this one object, so the tint and the rounding do not spread to the
        // text inside the box.
        setStyleSheet(QStringLiteral("QFrame#poemDynastyChip { background: %1; border-radius: 6px; }")
                          .arg(kDynastyFill.css()));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 1, 8, 1);
        layout->addWidget(child);
        // The box stays at its size hint, leaving the spare width of the byline to the stretches
        // at both ends.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

} // namespace

void PoemDetailView::setRecitationTickMs(int ms)
{
    // A QTimer with an interval of 0 fires whenever the event loop is idle, so 0 and negative
    // values become 1.
    recitationTickMs = std::max(1, ms);
}

PoemDetailView::PoemDetailView(const QString &slug, OpenSlug onOpenPoem, OpenSlug onOpenAuthor,
                               OpenSlug onOpenTag, QWidget *parent)
    : QWidget(parent), m_slug(slug), m_onOpenPoem(std::move(onOpenPoem)),
      m_onOpenAuthor(std::move(onOpenAuthor)), m_onOpenTag(std::move(onOpenTag)),
      m_player(platform().audio().create()), m_tick(new QTimer(this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("PoemDetailView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The state is read from the player inside onPlayerState(), so this signal and the completed
    // one below can share the same handler.
    connect(m_player.get(), &AudioPlayer::stateChanged, this, [this] { onPlayerState(); });
    connect(m_player.get(), &AudioPlayer::completed, this, [this] {
        m_startPending = false;
        onPlayerState();
    });
    connect(m_player.get(), &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        // Sound is coming: the start went through.
        if (ms > 0)
            m_startPending = false;
        onPosition(ms);
    });
    connect(m_player.get(), &AudioPlayer::errorOccurred, this, [this] {
        // An error is told to the reader only while a start is pending or a recitation is running;
        // at other times nothing was asked for that could have failed.
        if (!m_startPending && !m_recitation.reciting())
            return;
        m_startPending = false;
        snack(QStringLiteral("朗读加载失败，请检查网络后重试"));
    });
    // Between the player's own reports the lit character follows its position at frame pace.
    m_tick->setInterval(recitationTickMs);
    connect(m_tick, &QTimer::timeout, this, [this] { onPosition(m_player->position()); });

    // A QCoro task runs at once up to its first real wait, so the loading page is built and the
    // first rendered() goes out before this constructor returns, too early for a caller to have
    // connected to it.
    runDetached(load(), "poem load");
}

PoemDetailView::~PoemDetailView()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
    // The player goes with us; nothing it says on its way out may reach a half-gone view.
    m_player->disconnect(this);
    m_player->stop();
}

QCoro::Task<> PoemDetailView::load()
{
    QPointer self(this);
    // Each load takes the next number and compares it after each wait. If load 1 gets its answer
    // after load 2 has begun, 1 no longer equals 2 and it leaves without touching what the newer
    // load shows.
    const int generation = ++m_loadGeneration;
    // This copy lives in the coroutine's own frame, so it stays valid during a request even if the
    // view is destroyed meanwhile.
    const QString slug = m_slug;
    m_loading = true;
    m_error.clear();
    // The old timings go before render(), which ends in showLit() and would otherwise look up a
    // word of the previous load.
    m_recitation.setWords({});
    render();
    try {
        m_player->stop();
        const QJsonObject poem = co_await PoetryApi::poem(slug);
        if (!self || generation != m_loadGeneration)
            co_return;
        // The second request starts only after the first has answered. An AppError from either one
        // leads to the failure page.
        const QJsonArray related = co_await PoetryApi::relatedPoems(slug);
        if (!self || generation != m_loadGeneration)
            co_return;
        // Nothing is stored until both answers are in, so a failure of the second request leaves
        // no poem without its related list.
        m_poem = poem;
        m_related = related;
        m_recitation.setWords(poemWords(
            poem.value(QLatin1StringView("audio")).toObject().value(QLatin1StringView("words")).toArray()));
        // Must be set before render(): buildHeader() makes the recitation pill only when this
        // address is not empty.
        m_audioUrl = poem_detail::recitationUrl(poem);
        // Also needed before render(), because buildPassageCard() and updatePassage() look up the
        // passage under this key.
        m_tab = poem_detail::firstPassage(poem);
        m_loading = false;
        render();
    } catch (const AppError &error) {
        // The wait can also end by throwing, so the same two tests are needed here before any
        // member is touched.
        if (!self || generation != m_loadGeneration)
            co_return;
        m_error = error.text();
        m_loading = false;
        render();
    }
}

QCoro::Task<> PoemDetailView::mutate(bool favorite)
{
    // The click handlers test m_busy too, but the test here holds for whoever calls. Without a
    // poem there is no flag to turn round.
    if (m_busy || !m_poem)
        co_return;
    QPointer self(this);
    m_busy = true;
    const char *key = favorite ? "favorited" : "memorizing";
    // The request asks for the opposite of the state held now: a poem that is already a favourite
    // sends false, one that is not sends true.
    const bool wanted = !poem_detail::interactionFlag(*m_poem, QLatin1StringView(key));
    const QString slug = m_slug;
    try {
        QJsonObject answer;
        if (favorite)
            answer = co_await PoetryApi::setPoemFavorite(slug, wanted);
        else
            answer = co_await PoetryApi::setPoemMemorize(slug, wanted);
        if (!self)
            co_return;
        if (m_poem) {
            // The server's whole answer replaces the old interaction object instead of one flag
            // being flipped here. The buttons and the message below are then both worked out from
            // that answer, even where it differs from what was asked.
            m_poem->insert(QStringLiteral("interaction"), answer);
            updateActions();
            // Named after the state the server now holds.
            const bool now = poem_detail::interactionFlag(*m_poem, QLatin1StringView(key));
            if (favorite)
                snack(now ? QStringLiteral("已收藏") : QStringLiteral("已取消收藏"));
            else
                snack(now ? QStringLiteral("已加入背诵") : QStringLiteral("已移出背诵"));
        }
    } catch (const AppError &error) {
        if (self)
            snack(QStringLiteral("操作失败：") + error.text());
    }
    // Reached after success and after an AppError alike, so a failed call does not leave the
    // buttons dead. The early return above happens only when the view, and m_busy with it, is
    // gone.
    if (self)
        m_busy = false;
}

void PoemDetailView::toggleRecite()
{
    // One pill both starts and stops. While reciting, a click takes this branch and returns, so it
    // can never stop and restart in one go.
    if (m_recitation.reciting()) {
        m_startPending = false;
        m_player->stop();
        m_tick->stop();
        // Done here without waiting for the player to report its new state, so that the pill and
        // the highlight change with the click.
        if (m_recitation.setPlaying(false)) {
            updateRecitePill();
            showLit();
        }
        return;
    }
    if (m_audioUrl.isEmpty())
        return;
    // A character still lit from before goes dark now, not when the first new position arrives.
    if (m_recitation.clearLit())
        showLit();
    // Always from the start: there is no pause and no seeking.
    m_startPending = true;
    // The pending flag is already set, because an error may be signalled from within these two
    // calls. Set afterwards, it would let the handler take that error for one nobody is waiting on
    // and stay silent.
    m_player->setSource(QUrl(m_audioUrl));
    m_player->play();
}

void PoemDetailView::copy()
{
    if (!m_poem)
        return;
    QGuiApplication::clipboard()->setText(poem_detail::copyText(*m_poem));
    snack(QStringLiteral("已复制全诗"));
}

void PoemDetailView::selectPassage(const QString &key)
{
    if (key == m_tab)
        return;
    // The key is stored first, since updatePassage() reads m_tab. The page is not rebuilt, so the
    // scroll position and the other widgets stay as they are.
    m_tab = key;
    updatePassage();
}

void PoemDetailView::onPlayerState()
{
    const bool playing = m_player->state() == AudioPlayer::State::Playing;
    if (playing) {
        // Calling start() on a running timer begins its interval again, so repeated reports of the
        // playing state would push the next tick back.
        if (!m_tick->isActive())
            m_tick->start(recitationTickMs);
    } else {
        m_tick->stop();
    }
    // The pill and the highlight are redrawn only when setPlaying() returns true, so a repeated
    // report of the same state costs nothing.
    if (m_recitation.setPlaying(playing)) {
        updateRecitePill();
        showLit();
    }
}

void PoemDetailView::onPosition(qint64 positionMs)
{
    // Both the player's own reports and the timer arrive here, many times a second. The widgets
    // are touched only when setPosition() returns true.
    if (m_recitation.setPosition(positionMs))
        showLit();
}

void PoemDetailView::showLit()
{
    // A null word means nothing is lit. The code below still goes through the header texts and the
    // body, since whichever was lit last has to be cleared.
    const PoemWord *word = m_recitation.litWord();
    // Entry i here belongs to entry i of m_headerTexts, which buildHeader() fills as title,
    // dynasty, author. Changing one order without the other lights the wrong text.
    static const std::array<const QString *, 3> headerSections{&poem_section::title, &poem_section::dynasty,
                                                               &poem_section::author};
    for (int i = 0; i < m_headerTexts.size(); ++i) {
        TimedHeaderText *header = m_headerTexts.at(i);
        // A poem without a dynasty or an author name has a null in that place.
        if (!header)
            continue;
        int lit = -1;
        // Header words carry line -1. A title word with charIndex 2 lights the third character of
        // the title; a charIndex of 2.5 yields no index and falls back to -1, which clears the
        // highlight.
        if (word && word->section == *headerSections.at(i) && word->line == -1)
            lit = wholeIndex(word->charIndex).value_or(-1);
        header->setLit(lit);
    }
    if (m_body) {
        std::optional<int> line, index;
        if (word && word->section == poem_section::body) {
            line = wholeIndex(word->line);
            index = wholeIndex(word->charIndex);
        }
        // Both numbers must be whole and not negative. wholeIndex() lets -1 through, so a body
        // word with line -1 gets this far and is turned into a clear.
        if (line && index && *line >= 0 && *index >= 0)
            m_body->setLit(*line, *index);
        else
            m_body->setLit(-1, -1);
    }
}

// ---- Annotation card ----

void PoemDetailView::showAnnotation(int annotation, const QPoint &windowPos)
{
    // Asking again for the card that is already open leaves it in place instead of closing and
    // rebuilding it.
    if (m_card && m_shownAnnotation == annotation)
        return;
    hideAnnotation();
    // The old card is gone by now, so an index outside the body's annotations just leaves no card
    // open.
    if (!m_body || annotation < 0 || annotation >= m_body->model().annotations.size())
        return;
    const PoemAnnotation &entry = m_body->model().annotations.at(annotation);
    QWidget *frame = window();
    auto *card = new AnnotationCard(entry.term, entry.text, this);

    const poem_detail::CardPlacement placement =
        poem_detail::annotationCardPlacement(windowPos, frame->size());
    // The placement gives a distance from either the window's top or its bottom, and bottom must
    // be set whenever top is not. In a window 800 high, a bottom of 300 and a card 120 high put
    // the top at 800 - 300 - 120 = 380.
    const int top = placement.top ? *placement.top : frame->height() - *placement.bottom - card->height();
    // Placed by the window, kept inside this view so nothing of it is cut off.
    QPoint at = mapFrom(frame, QPoint(placement.left, top));
    // The inner max() keeps the upper bound from falling below 0, which std::clamp does not allow.
    // In a view narrower than the card, x becomes 0.
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - card->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, height() - card->height())));
    card->move(at);
    card->show();
    // The card is a sibling of the page content, so it has to be lifted above it.
    card->raise();
    m_card = card;
    m_shownAnnotation = annotation;
    // Any press anywhere closes the card; we only watch, the press goes where it was going.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

AnnotationCard *PoemDetailView::annotationCard() const
{
    // Defined here and not in the header, where AnnotationCard is only declared: QPointer needs
    // the full type to hand out the pointer.
    return m_card;
}

void PoemDetailView::hideAnnotation()
{
    // Calling this with no card open does no harm. The filter sees the events of the whole
    // application, so it is kept installed only while there is a card to close.
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_card) {
        m_card->hide();
        // Deleted later because this can run from eventFilter() while a press meant for the card
        // is still being delivered.
        m_card->deleteLater();
    }
    m_card = nullptr;
    m_shownAnnotation = -1;
}

bool PoemDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_card)
        hideAnnotation();
    // The base class returns false, so the press goes on to the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

// ---- Page ----

void PoemDetailView::render()
{
    // An open card belongs to an annotation of the old body, so it goes before that body does.
    hideAnnotation();
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // The retry button of the failure page leads here from its own click, through load().
        // Deleting the page at once would destroy that button while its handler still runs.
        m_content->deleteLater();
    }
    // These pointers lead into the page just given up. They are cleared together so that the
    // update methods, which test for null, cannot reach a widget about to be deleted.
    m_body = nullptr;
    m_headerTexts.clear();
    m_recitePill = m_pinyinPill = nullptr;
    m_favoriteButton = m_memorizeButton = m_copyButton = nullptr;
    m_masteredNote = nullptr;
    m_tabs = nullptr;
    m_passageText = nullptr;
    m_passageNote = nullptr;

    if (m_loading) {
        m_content = new PoetryState(QStringLiteral("正在展卷…"), {}, this);
    } else if (!m_error.isEmpty() || !m_poem) {
        QPointer self(this);
        // The failure page also covers an empty error text, as long as no poem has been loaded.
        // Its button calls load() again, which takes a new generation number.
        m_content = new PoetryState(
            QStringLiteral("这首诗暂时读不到：") + m_error,
            [self] {
                if (self)
                    runDetached(self->load(), "poem load");
            },
            this);
    } else {
        m_content = new PageScroll(buildPage(), {}, this);
    }
    m_content->setObjectName(m_loading                     ? QStringLiteral("poemLoading")
                             : m_error.isEmpty() && m_poem ? QStringLiteral("poemPage")
                                                           : QStringLiteral("poemFailure"));
    m_layout->addWidget(m_content);
    m_content->show();
    // The build methods leave default labels and an empty passage behind, and these calls fill in
    // the present state. On the loading and failure pages the widgets are null and the calls do
    // nothing.
    updateActions();
    updateRecitePill();
    updatePassage();
    showLit();
    // Comes last, so a listener finds the page complete.
    Q_EMIT rendered();
}

QWidget *PoemDetailView::buildPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setSpacing(kColumnGap);
    // Aligned to the top so that the shorter column is not stretched or centred beside the taller
    // one.
    row->addWidget(buildLeftColumn(), kLeftShare, Qt::AlignTop);
    row->addWidget(buildRightColumn(), kRightShare, Qt::AlignTop);
    column->addLayout(row);

    if (!m_related.isEmpty()) {
        column->addSpacing(32);
        column->addWidget(new PoetrySectionHead(QStringLiteral("相关诗词")));
        // As many as are asked for: a row each for thousands sent would hold the window.
        for (qsizetype i = 0; i < std::min(m_related.size(), kRelatedShown); ++i) {
            const QJsonObject related = m_related.at(i).toObject();
            const QString slug = text(related, "slug");
            // The callback and the slug are copied into the handler, so it does not reach back
            // into the view. The test is needed because calling an empty std::function throws.
            auto *poemRow = new PoemRow(related, [open = m_onOpenPoem, slug] {
                if (open)
                    open(slug);
            });
            poemRow->setObjectName(QStringLiteral("poemRelatedRow"));
            column->addWidget(poemRow);
        }
    }
    return page;
}

QWidget *PoemDetailView::buildHeader()
{
    const QJsonObject &poem = *m_poem;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("poemHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addStretch(1);
    // Without a recording there is no pill; m_recitePill stays null and updateRecitePill() returns
    // at once.
    if (!m_audioUrl.isEmpty()) {
        m_recitePill = new DetailPill(QStringLiteral("▶ 朗读"), kRecitePill, header);
        m_recitePill->setObjectName(QStringLiteral("poemRecitePill"));
        connect(m_recitePill, &QAbstractButton::clicked, this, [this] { toggleRecite(); });
        pills->addWidget(m_recitePill);
    }
    m_pinyinPill = new DetailPill(QStringLiteral("拼音"), header);
    m_pinyinPill->setObjectName(QStringLiteral("poemPinyinPill"));
    // The choice is kept in the view, not in the pill, so a rebuilt page opens with pinyin as the
    // reader left it.
    m_pinyinPill->setOn(m_showPinyin);
    connect(m_pinyinPill, &QAbstractButton::clicked, this, [this] {
        m_showPinyin = !m_showPinyin;
        m_pinyinPill->setOn(m_showPinyin);
        if (m_body)
            m_body->setShowPinyin(m_showPinyin);
    });
    pills->addWidget(m_pinyinPill);
    column->addLayout(pills);

    auto *title = new TimedHeaderText(text(poem, "title"), poetrySerif(30, {.weight = QFont::Bold}), header);
    title->setObjectName(QStringLiteral("poemTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);

    const QString dynastyName = text(poem, "dynasty_name");
    const QString authorName = text(poem, "author_name");
    TimedHeaderText *dynasty = nullptr;
    TimedHeaderText *author = nullptr;
    auto *byline = new QHBoxLayout;
    byline->setSpacing(8);
    byline->addStretch(1);
    if (!dynastyName.isEmpty()) {
        dynasty = new TimedHeaderText(dynastyName, poetrySans(13, poetry_colors::muted));
        dynasty->setObjectName(QStringLiteral("poemDynasty"));
        byline->addWidget(new ChipBox(dynasty), 0, Qt::AlignVCenter);
    }
    if (!dynastyName.isEmpty() && !authorName.isEmpty())
        byline->addWidget(plainText(QStringLiteral("·"), poetrySans(13, poetry_colors::hint)), 0,
                          Qt::AlignVCenter);
    if (!authorName.isEmpty()) {
        author = new TimedHeaderText(authorName, poetrySans(14, poetry_colors::link, QFont::Medium));
        author->setObjectName(QStringLiteral("poemAuthor"));
        const QString authorSlug = text(poem, "author_slug");
        // An author without a slug is shown as plain text, with no tap and no dotted underline.
        if (!authorSlug.isEmpty())
            author->setOnTap([open = m_onOpenAuthor, authorSlug] {
                if (open)
                    open(authorSlug);
            });
        byline->addWidget(author, 0, Qt::AlignVCenter);
    }
    byline->addStretch(1);
    column->addLayout(byline);
    // Nulls keep their places: without a dynasty the list is title, null, author, so the author
    // stays at index 2 where showLit() expects it.
    m_headerTexts = {title, dynasty, author};

    const QJsonValue rhythmic = poem.value(QLatin1StringView("rhythmic"));
    // value() gives undefined for a key that is not there, and the server may also send null; in
    // both cases the tune line is left out.
    if (!rhythmic.isUndefined() && !rhythmic.isNull()) {
        QLabel *tune = plainText(QStringLiteral("词牌 · ") + poetry_text::of(rhythmic),
                                 poetrySans(12.5, poetry_colors::hint), header);
        tune->setObjectName(QStringLiteral("poemTune"));
        tune->setAlignment(Qt::AlignHCenter);
        column->addWidget(tune);
    }
    return header;
}

QWidget *PoemDetailView::buildLeftColumn()
{
    auto *left = new QWidget;
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addSpacing(18);

    PoemBodyActions actions;
    QPointer self(this);
    actions.showAnnotation = [self](int annotation, const QPoint &windowPos) {
        if (self)
            self->showAnnotation(annotation, windowPos);
    };
    // Only the annotation now shown may be closed. If the card of annotation 2 has replaced that
    // of 1, a late request to hide 1 is ignored.
    actions.hideAnnotation = [self](int annotation) {
        if (self && self->m_shownAnnotation == annotation)
            self->hideAnnotation();
    };
    actions.tapVariant = [self](const QString &variant) {
        if (self)
            self->snack(QStringLiteral("校记 · ") + variant);
    };
    m_body = new PoemBody(buildPoemBody(*m_poem), m_showPinyin, std::move(actions));
    auto *card = new PoetryCard(m_body, QMargins(20, 24, 20, 24), 18);
    card->setObjectName(QStringLiteral("poemCard"));
    column->addWidget(card);
    column->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The labels given here are those of the off state; updateActions() sets the real ones when
    // render() finishes.
    m_favoriteButton = new DetailActionButton(QStringLiteral("♡ 收藏"), kFavoriteHue);
    m_favoriteButton->setObjectName(QStringLiteral("poemFavoriteButton"));
    m_memorizeButton = new DetailActionButton(QStringLiteral("加入背诵"), kMemorizeHue);
    m_memorizeButton->setObjectName(QStringLiteral("poemMemorizeButton"));
    m_copyButton = new DetailActionButton(QStringLiteral("复制全诗"), kCopyHue);
    m_copyButton->setObjectName(QStringLiteral("poemCopyButton"));
    // While a favourite or recitation-list call runs, none of the three reacts.
    connect(m_favoriteButton, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            runDetached(mutate(true), "poem favourite");
    });
    connect(m_memorizeButton, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            runDetached(mutate(false), "poem recitation list");
    });
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            copy();
    });
    buttons->addWidget(m_favoriteButton, 1);
    buttons->addWidget(m_memorizeButton, 1);
    buttons->addWidget(m_copyButton, 1);
    column->addLayout(buttons);

    m_masteredNote = plainText(QStringLiteral("这首已标记为掌握"), poetrySans(12, kMastered));
    m_masteredNote->setObjectName(QStringLiteral("poemMasteredNote"));
    m_masteredNote->setAlignment(Qt::AlignHCenter);
    m_masteredNote->setContentsMargins(0, 10, 0, 0);
    // Added for each poem, and shown or hidden by updateActions(), so a changed answer from the
    // server needs no rebuild.
    column->addWidget(m_masteredNote);
    return left;
}

QWidget *PoemDetailView::buildRightColumn()
{
    auto *right = new QWidget;
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QJsonArray tags = m_poem->value(QLatin1StringView("tags")).toArray();
    if (!tags.isEmpty()) {
        auto *tagBlock = new QWidget;
        tagBlock->setObjectName(QStringLiteral("poemTags"));
        auto *block = new QVBoxLayout(tagBlock);
        block->setContentsMargins(0, 0, 0, 20);
        block->setSpacing(10);
        block->addWidget(
            plainText(QStringLiteral("标签"), poetrySans(13, poetry_colors::muted, QFont::DemiBold)));
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(chips, 8, 8);
        for (const QJsonValue &value : tags) {
            const QJsonObject tag = value.toObject();
            const QString slug = text(tag, "slug");
            auto *chip = new PoetryChip(text(tag, "name"), [open = m_onOpenTag, slug] {
                if (open)
                    open(slug);
            });
            chip->setObjectName(QStringLiteral("poemTagChip"));
            flow->addWidget(chip);
        }
        block->addWidget(chips);
        column->addWidget(tagBlock);
    }
    if (QWidget *passages = buildPassageCard())
        column->addWidget(passages);
    return right;
}

QWidget *PoemDetailView::buildPassageCard()
{
    const QStringList keys = poem_detail::availablePassages(*m_poem);
    const QJsonValue selected = m_poem->value(m_tab);
    // With nothing to show there is no card. m_passageText then stays null, which makes
    // updatePassage() return early. A selected passage that is an object still gets a card, even
    // with no tabs above it.
    if (keys.isEmpty() && !selected.isObject())
        return nullptr;

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!keys.isEmpty()) {
        PoetryPassageTabs::Labels labels;
        // Going through the fixed list of tabs, not the keys found, keeps the tabs in the same
        // order for each poem.
        for (const poem_detail::PassageTab &tab : poem_detail::passageTabs())
            if (keys.contains(tab.key))
                labels.append({tab.key, tab.label});
        QPointer self(this);
        m_tabs = new PoetryPassageTabs(labels, m_tab, [self](const QString &key) {
            if (self)
                self->selectPassage(key);
        });
        auto *strip = new QWidget;
        auto *stripLayout = new QHBoxLayout(strip);
        stripLayout->setContentsMargins(8, 0, 8, 0);
        stripLayout->addWidget(m_tabs);
        column->addWidget(strip);
    }
    auto *passage = new QWidget;
    auto *passageColumn = new QVBoxLayout(passage);
    passageColumn->setContentsMargins(20, 16, 20, 18);
    passageColumn->setSpacing(10);
    m_passageText = new SpacedText(QString(), poetrySans(14, poetry_colors::title), 1.95, true);
    m_passageText->setObjectName(QStringLiteral("poemPassageText"));
    passageColumn->addWidget(m_passageText);
    m_passageNote = plainText(QString(), poetrySans(12, poetry_colors::hint));
    m_passageNote->setObjectName(QStringLiteral("poemPassageNote"));
    m_passageNote->setAlignment(Qt::AlignRight);
    passageColumn->addWidget(m_passageNote);
    column->addWidget(passage);

    auto *card = new PoetryCard(content, QMargins(0, 0, 0, 0), 18);
    card->setObjectName(QStringLiteral("poemPassageCard"));
    return card;
}

void PoemDetailView::updateActions()
{
    // One button is tested for all: buildLeftColumn() makes the two buttons and the note together,
    // so they are null or set together.
    if (!m_poem || !m_favoriteButton)
        return;
    const bool favorited = poem_detail::interactionFlag(*m_poem, QLatin1StringView("favorited"));
    const bool memorizing = poem_detail::interactionFlag(*m_poem, QLatin1StringView("memorizing"));
    m_favoriteButton->setOn(favorited);
    m_favoriteButton->setLabel(favorited ? QStringLiteral("♥ 已收藏") : QStringLiteral("♡ 收藏"));
    m_memorizeButton->setOn(memorizing);
    m_memorizeButton->setLabel(memorizing ? QStringLiteral("已加入背诵") : QStringLiteral("加入背诵"));
    m_masteredNote->setVisible(poem_detail::interactionFlag(*m_poem, QLatin1StringView("mastered")));
}

void PoemDetailView::updateRecitePill()
{
    if (!m_recitePill)
        return;
    const bool on = m_recitation.reciting();
    m_recitePill->setOn(on);
    m_recitePill->setLabel(on ? QStringLiteral("⏸ 停止朗读") : QStringLiteral("▶ 朗读"));
}

void PoemDetailView::updatePassage()
{
    if (!m_poem || !m_passageText)
        return;
    // A key the poem does not have gives undefined, which is not an object, so the text is emptied
    // and both labels are hidden.
    const QJsonValue value = m_poem->value(m_tab);
    const QJsonObject passage = value.toObject();
    const bool shown = value.isObject();
    m_passageText->setVisible(shown);
    m_passageText->setText(shown ? indentPoetryPassage(text(passage, "text")) : QString());
    const QString note = shown ? poem_detail::passageNote(passage) : QString();
    m_passageNote->setText(shownBeginning(note, m_passageNote->font(), 2));
    m_passageNote->setVisible(!note.isEmpty());
}

void PoemDetailView::snack(const QString &message)
{
    showSnackBar(this, message);
}

namespace {

QWidget *buildPoemDetailView(const PoetryViewContext &context, QWidget *parent)
{
    // A route without a slug gives an empty one, which load() requests like any other.
    return new PoemDetailView(context.route.slug.value_or(QString()), context.openPoem, context.openAuthor,
                              context.openTag, parent);
}

const PoetryViewArea area([](PoetryViewRegistry &r) { r.add(poetry_route::detail, &buildPoemDetailView); });

} // namespace
