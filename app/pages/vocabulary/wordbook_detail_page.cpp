/*
 * Builds a wordbook's page once with blank widgets and fills them from a WordbookDetail whenever
 * that signals a change. loaded() leads to render(), which refreshes head card and list;
 * listChanged() refreshes the list alone; wordChanged() repaints single stars. Clicks and
 * scrolling go the other way, into the detail object, and come back as those signals. The list
 * hands its rows to LazyRows, which calls makeRow() with indexes into m_listed. A study mode is
 * stacked over the detail view while m_modeView is set, and closing it renders the patched records
 * and reloads.
 */
#include "pages/vocabulary/wordbook_detail_page.h"

#include "pages/vocabulary/wordbook_detail_logic.h"
#include "pages/vocabulary/wordbook_list_logic.h"
#include "pages/vocabulary/wordbook_settings_dialog.h"
#include "pages/vocabulary/wordbook_widgets.h"
#include "platform/platform.h"
#include "services/async.h"
#include "services/json.h"
#include "services/pronunciation.h"
#include "widgets/one_gesture.h"
#include "widgets/theme.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/line_clamp_label.h"
#include "widgets/painting.h"
#include "widgets/pronunciation_button.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/study_controls.h"
#include "widgets/tappable.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStaticText>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace wordbookdetail;

namespace {

constexpr QSize coverSize{96, 128};
constexpr int headRadius = 24;
constexpr int settingsDiameter = 36;
constexpr int rowRadius = 16;
constexpr int rowSpacing = 12;
constexpr QMargins rowPadding{18, 12, 12, 12};
constexpr int termToMeaning = 3;
constexpr int rowMinimumHeight = 72;
constexpr int buttonSpacing = 8;
constexpr int starDiameter = 36;
constexpr int starGlyph = 22;
const QColor amberText = QColor::fromRgba(0xFFB26A00);
const QColor amberGround = QColor::fromRgba(0xFFFFF4DC);
const QColor paleGrey = QColor::fromRgba(0xFFB9B7C4);

// The page takes its time from the platform's clock here, so the list, the head card and the
// flashcard round are all worked out by the same clock.
QDateTime now()
{
    return platform().clock().now();
}

const theme::TextTheme &type()
{
    return theme::textTheme();
}

} // namespace

namespace wordbookdetailpage {

// A count on the head card: a text with its number in bold.
class MetaChip : public QWidget
{
public:
    explicit MetaChip(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(11, 5, 11, 5);
        row->setSpacing(0);
        const theme::TextStyle plain = type().labelMedium.withColor(theme::onSurfaceVariant);
        m_before = plainLabel(QString(), plain, this);
        m_number = plainLabel(QString(), plain.withWeight(QFont::Bold).withColor(theme::accent), this);
        m_after = plainLabel(QString(), plain, this);
        row->addWidget(m_before);
        row->addWidget(m_number);
        row->addWidget(m_after);
    }

    void setParts(const QString &before, const QString &number, const QString &after)
    {
        m_before->setText(before);
        m_number->setText(number);
        m_after->setText(after);
        // An empty end is hidden so that it takes no room in the row. The row has no spacing, so
        // the gap beside the number comes from the text itself, as in "今日学习 ".
        m_before->setVisible(!before.isEmpty());
        m_after->setVisible(!after.isEmpty());
        setAccessibleName(text());
    }

    QString text() const { return m_before->text() + m_number->text() + m_after->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::accent.withOpacity(0.08));
        // Half the height rounds the ends fully: a chip 28 px high gets a radius of 14.
        const qreal radius = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    QLabel *m_before;
    QLabel *m_number;
    QLabel *m_after;
};

// A study mode: its glyph on a tinted square, its title and caption. Always enabled; a mode
// that is not open yet says so with a small tag.
class ModeCard : public QWidget
{
public:
    ModeCard(const QString &glyph, const QString &title, const QString &caption, std::function<void()> action,
             QWidget *parent)
        : QWidget(parent)
    {
        // The handler sits on the card itself, so the whole surface is one target and the labels
        // inside need no handling of their own.
        TapHandler::attach(this, std::move(action));
        setMinimumHeight(84);
        markAsSurface(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        auto *badge = plainLabel(glyph, type().titleLarge.withColor(theme::accent), this);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(48, 48);
        badge->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 14px;").arg(theme::accent.css(0.1)));
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(plainLabel(title, type().titleMedium.withWeight(QFont::Bold), this));
        m_tag = plainLabel(QStringLiteral("即将开放"), type().labelSmall.withColor(theme::onSurfaceVariant),
                           this);
        m_tag->setObjectName(QStringLiteral("notReadyTag"));
        m_tag->setContentsMargins(6, 1, 6, 1);
        m_tag->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 8px;").arg(theme::surfaceVariant.css()));
        titleRow->addWidget(m_tag);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        texts->addWidget(plainLabel(caption, type().bodySmall.withColor(theme::onSurfaceVariant), this));
        row->addLayout(texts, 1);
    }

    void setReady(bool ready) { m_tag->setVisible(!ready); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(
            QPen(underMouse() ? theme::accent.withOpacity(0.45) : theme::outlineVariant.withOpacity(0.6), 1));
        p.setBrush(underMouse() ? QColor::fromRgba(0xFFFBFAFF) : QColor(Qt::white));
        // A 1 px pen is centred on its path. Moving the path in by half a pixel keeps the whole
        // outline inside the widget and on full pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        // paintEvent() picks its colours by underMouse(), so entering and leaving must each ask
        // for a repaint.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        update();
    }

private:
    QLabel *m_tag;
};

// A row's star: a filled star in the accent colour when the word is starred, else an outlined
// grey one, on a faint disc under the pointer. Drawn here rather than through a style sheet: a
// style sheet per button is a style made and matched for every row that comes into sight.
class StarButton : public QToolButton
{
public:
    explicit StarButton(QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("starButton"));
        setFixedSize(starDiameter, starDiameter);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the disc in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }

    void setStarred(bool starred)
    {
        // The property is the button's only record of its state and paintEvent() reads it back.
        // Setting a dynamic property repaints nothing by itself, hence the update() below.
        setProperty("starred", starred);
        setToolTip(plainToolTip(starred ? QStringLiteral("取消星标") : QStringLiteral("星标")));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (underMouse() || isDown()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(theme::accent.withOpacity(isDown() ? 0.14 : 0.08));
            p.drawEllipse(QRectF(rect()));
        }
        const QPixmap star = glyph(property("starred").toBool(), devicePixelRatioF());
        // Centres the glyph: (36 - 22) / 2 leaves 7 px on each side.
        p.drawPixmap((width() - starGlyph) / 2, (height() - starGlyph) / 2, star);
    }

private:
    // Both glyphs are drawn once and shared by every row.
    static QPixmap glyph(bool starred, qreal ratio)
    {
        // The key carries the pixel ratio, as in "wordbook star 1@2", so a window moved to a
        // screen of another density gets its own sharp pixmap. The cache may evict entries, so
        // each paint looks the glyph up again and redraws it when it is missing.
        const QString key = QStringLiteral("wordbook star %1@%2").arg(starred ? 1 : 0).arg(ratio);
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            pixmap = starred ? iconPixmap(QStringLiteral("star"), starGlyph, theme::accent,
                                          IconStyle::Rounded, ratio)
                             : iconPixmap(QStringLiteral("star_border"), starGlyph, paleGrey,
                                          IconStyle::Rounded, ratio);
            QPixmapCache::insert(key, pixmap);
        }
        return pixmap;
    }
};

// One word of the list: the term and its meaning, the speaker and the star. The row itself
// takes no tap. It draws its texts itself, with no labels and no layout: rows are made at every
// step of a scroll through thousands of words.
class WordRow : public QWidget
{
public:
    // The record must not be null, as it is read at once. The texts are taken here and stay fixed
    // for the row's life, while the star is read again from the record by refreshStar().
    WordRow(WordRecord word, std::function<void(WordRecord)> toggleStar, QWidget *parent = nullptr)
        : QWidget(parent), m_word(std::move(word))
    {
        setObjectName(QStringLiteral("wordRow"));
        setProperty("word", wordbook::wordKey(*m_word));
        markAsSurface(this);
        setMinimumHeight(rowMinimumHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        const QJsonObject snapshot = wordbook::parseSnapshot(m_word->value(QLatin1StringView("snapshot")));
        m_term = wordbook::displayTerm(*m_word);
        m_meaning = meaningText(*m_word);
        setProperty("term", m_term);
        setProperty("meaning", m_meaning);
        setAccessibleName(m_term);
        // QStaticText guesses the format by default, and a word or meaning that looks like markup
        // would then be rendered as rich text.
        m_termText.setTextFormat(Qt::PlainText);
        m_meaningText.setTextFormat(Qt::PlainText);

        m_speaker = new PronunciationButton(m_term, this);
        m_speaker->setAudioUrl(wordbook::textOr(snapshot, QLatin1StringView("audio_url")));
        m_speaker->setAccent(QStringLiteral("en-US"));
        m_speaker->setSpeed(0.85);
        m_speaker->setDiameter(44);
        m_speaker->setIconSize(13.5);

        m_star = new StarButton(this);
        takeEveryPress(m_star); // a toggle: a double click stars and unstars
        // Passes the record itself, not an index, so the tap still means this word if the list has
        // been reordered since.
        QObject::connect(m_star, &QToolButton::clicked, this,
                         [this, toggleStar = std::move(toggleStar)] { toggleStar(m_word); });
        refreshStar();
    }

    const WordRecord &word() const { return m_word; }

    // The height of every row: the padding, the term and one line of meaning.
    static int heightOfRows()
    {
        const Fonts &fonts = Fonts::get();
        const int texts = fonts.termHeight + termToMeaning + fonts.meaningHeight;
        // With a term line of 36 px and a meaning line of 22 px the texts take 36 + 3 + 22 = 61,
        // and with the padding 85. Smaller fonts fall back to the minimum of 72.
        return std::max(rowMinimumHeight, rowPadding.top() + texts + rowPadding.bottom());
    }

    void refreshStar() { m_star->setStarred(json::flag(*m_word, QLatin1StringView("is_starred"))); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Places things from the right edge inwards. In a row 400 px wide the star starts at 388 -
        // 36 = 352, a speaker 44 px wide at 352 - 8 - 44 = 300, and the texts get 300 - 8 - 18 =
        // 274 px.
        const int right = width() - rowPadding.right();
        m_star->move(right - m_star->width(), (height() - m_star->height()) / 2);
        m_speaker->move(m_star->x() - buttonSpacing - m_speaker->width(),
                        (height() - m_speaker->height()) / 2);
        const Fonts &fonts = Fonts::get();
        // A very narrow row would make this negative; zero keeps the width valid for the eliding.
        const int textWidth = std::max(0, m_speaker->x() - buttonSpacing - rowPadding.left());
        const QString term = elided(m_term, fonts.term, textWidth);
        const QString meaning = elided(m_meaning, fonts.meaning, textWidth);
        m_termText.setText(term);
        m_meaningText.setText(meaning);
        // Every row is as tall as one with a meaning; a term alone stands in the middle.
        const int block = fonts.termHeight + (m_meaning.isEmpty() ? 0 : termToMeaning + fonts.meaningHeight);
        // Found here and not in paintEvent(), as it depends only on the height. A term of 36 px
        // alone in a row of 85 starts at 24; with a meaning of 22 px the block starts at 12.
        m_textTop = (height() - block) / 2;
        // Compares against the full texts, so a text shortened by the length limit in elided()
        // counts as cut as well. Only then does the tooltip offer the whole of it.
        const bool cut = term != m_term || meaning != m_meaning;
        setToolTip(cut ? plainToolTip(m_meaning.isEmpty() ? m_term : m_term + QLatin1Char('\n') + m_meaning)
                       : QString());
    }

    void paintEvent(QPaintEvent *) override
    {
        // The rows share one size: the outlined card is drawn once and copied.
        paintShared(this, QStringLiteral("wordbook word row"), [this](QPainter &p) {
            p.setPen(QPen(theme::outlineVariant.withOpacity(0.55), 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), rowRadius, rowRadius);
        });
        const Fonts &fonts = Fonts::get();
        // Opened after the shared card has been drawn, so that the texts lie on top of it.
        QPainter p(this);
        p.setFont(fonts.term);
        p.setPen(theme::text);
        // The serif face draws its descenders below what its metrics report: its line has room
        // under it.
        p.drawStaticText(rowPadding.left(), m_textTop + fonts.termTop, m_termText);
        if (!m_meaning.isEmpty()) {
            p.setFont(fonts.meaning);
            p.setPen(meaningColor());
            // drawStaticText() takes the top left corner of the text, not its baseline, so the
            // offsets are plain sums of the line heights. The extra 1 is half of the 2 px added to
            // meaningHeight.
            p.drawStaticText(rowPadding.left(), m_textTop + fonts.termHeight + termToMeaning + 1,
                             m_meaningText);
        }
    }

private:
    struct Fonts
    {
        QFont term;
        QFont meaning;
        int termHeight = 0;
        int termTop = 0;
        int meaningHeight = 0;

        static const Fonts &get()
        {
            // Measured once, at the first call, and used by all rows. That call needs a running
            // application for the font metrics, and a later change of the theme's fonts would not
            // reach the rows.
            static const Fonts fonts = [] {
                Fonts made;
                made.term = theme::serif(19).font;
                made.meaning = type().bodyMedium.font;
                const QFontMetrics term(made.term);
                made.termHeight = term.height() + 8;
                // Half of the 8 px added to termHeight goes above the term, which leaves the other
                // half below it for the descenders.
                made.termTop = 4;
                made.meaningHeight = QFontMetrics(made.meaning).height() + 2;
                return made;
            }();
            return fonts;
        }
    };

    static QColor meaningColor() { return type().bodyMedium.withColor(theme::onSurfaceVariant).color; }

    // Only a beginning of a long text is shaped: a row shows one line of it at most.
    static QString elided(const QString &text, const QFont &font, int width)
    {
        constexpr qsizetype shapedAtMost = 200;
        // The added ellipsis shows that something is missing even where the first 200 code units
        // fit the width. A text of 201 units becomes 200 and the ellipsis; one of exactly 200 is
        // passed on whole.
        const QString start = text.size() > shapedAtMost ? text.first(shapedAtMost) + QChar(0x2026) : text;
        return QFontMetrics(font).elidedText(start, Qt::ElideRight, width);
    }

    WordRecord m_word;
    QString m_term;
    QString m_meaning;
    QStaticText m_termText;
    QStaticText m_meaningText;
    int m_textTop = 0;
    PronunciationButton *m_speaker;
    StarButton *m_star;
};

} // namespace wordbookdetailpage

using namespace wordbookdetailpage;

// m_detail is made in the initialiser list because the builders below it connect buttons to it. As
// a child of the page it is destroyed along with it.
WordbookDetailPage::WordbookDetailPage(qint64 wordbookId, PageAction onBack, QWidget *parent)
    : QWidget(parent), m_onBack(std::move(onBack)), m_detail(new WordbookDetail(wordbookId, this))
{
    setObjectName(QStringLiteral("WordbookDetailPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_loadingView = centredSpinner(m_stack);
    m_stack->addWidget(m_loadingView);
    m_detailView = buildDetailView();
    m_stack->addWidget(m_detailView);

    // Connected before the first reload() below, so no signal of that load can be missed.
    connect(m_detail, &WordbookDetail::loaded, this, &WordbookDetailPage::render);
    connect(m_detail, &WordbookDetail::listChanged, this, &WordbookDetailPage::renderList);
    // The cast relies on makeRow() handing nothing but WordRow to m_rows. Matching by key, not by
    // record, also reaches a second row with the same word.
    connect(m_detail, &WordbookDetail::wordChanged, this, [this](const QString &key) {
        // The rows out of sight read the record when they are made.
        for (QWidget *widget : m_rows->shownWidgets())
            if (auto *row = static_cast<WordRow *>(widget); wordbook::wordKey(*row->word()) == key)
                row->refreshStar();
    });
    // The detail is still loading here, so this only brings up the spinner.
    render();
    m_detail->reload();
}

// A destructor cannot wait for a coroutine, so the stop runs detached and uses nothing of the
// page.
WordbookDetailPage::~WordbookDetailPage()
{
    // Also silences a word that a row's speaker started.
    runDetached(wordPronouncer().stop(), "stop pronunciation");
}

QWidget *WordbookDetailPage::buildDetailView()
{
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(view);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 24, 4);
    barRow->setSpacing(6);
    QToolButton *back =
        makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), bar, 22, theme::text);
    back->setObjectName(QStringLiteral("backButton"));
    barRow->addWidget(back);
    m_title = new ElidedLabel(QString(), type().titleLarge.withWeight(QFont::Bold), bar);
    m_title->setObjectName(QStringLiteral("title"));
    barRow->addWidget(m_title, 1);
    column->addWidget(bar);
    // The action may be an empty std::function, and calling that would throw.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    contentColumn->addWidget(buildHeadCard());
    contentColumn->addSpacing(28);
    contentColumn->addWidget(buildModes());
    contentColumn->addSpacing(28);
    contentColumn->addWidget(buildWordSection());
    contentColumn->addStretch(1);

    // Waits for load() itself instead of starting reload(), so whoever awaits this coroutine
    // learns when the load has ended. A lambda's captures live in the lambda object and not in the
    // coroutine, so `self` is read before the wait and not after it.
    m_scroll = new PageScroll(content, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->m_detail->load();
    });
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    column->addWidget(m_scroll, 1);

    // More words when the user scrolls near the end, or when the words shown do not fill the
    // view. A position that only moved because the list got shorter (20 words again after a
    // segment switch) asks for nothing.
    QScrollBar *scrollBar = m_scroll->verticalScrollBar();
    // Example: the list is scrolled to 1800 and a segment switch shrinks the maximum to 600. The
    // value is still 1800 here, so m_skipClamp is set, and the valueChanged that brings it down to
    // 600 is passed over.
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        // Emitted before the slider pulls its value back within the new range.
        m_skipClamp = scrollBar->value() > maximum;
        // With nothing to scroll the user cannot move the value, so the range change has to ask
        // for more words itself. It waits for the event loop, since adding rows in the middle of a
        // range update would change the layout under the scroll area.
        if (maximum <= 0)
            QTimer::singleShot(0, this, &WordbookDetailPage::showMoreNearEnd);
    });
    connect(scrollBar, &QScrollBar::valueChanged, this, [this] {
        // exchange() clears the flag as it reads it, so one range change silences one value change
        // and the next real scroll counts again.
        if (std::exchange(m_skipClamp, false))
            return;
        showMoreNearEnd();
    });
    return view;
}

QWidget *WordbookDetailPage::buildHeadCard()
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto *row = new QHBoxLayout;
    row->setSpacing(22);
    // Colours and texts are blank until renderHead() calls setCover().
    m_cover = new DrawnCover(QColor(), QColor(), QString(), QString(), inner);
    m_cover->setObjectName(QStringLiteral("cover"));
    m_cover->setFixedSize(coverSize);
    row->addWidget(m_cover, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    // The settings button floats over the card's top right corner outside any layout. This margin
    // of 36 + 8 = 44 px keeps the texts from running under it.
    texts->setContentsMargins(0, 0, settingsDiameter + 8, 0);
    texts->setSpacing(8);
    QFont eyebrowFont = type().labelSmall.withWeight(QFont::Bold).font;
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    auto *eyebrow =
        plainLabel(QStringLiteral("MY WORDBOOK"), type().labelSmall.withColor(theme::accent), inner);
    eyebrow->setFont(eyebrowFont);
    texts->addWidget(eyebrow);
    // The user's own name for the book: wrapped even where no word breaks it, at most three lines.
    m_name = new LineClampLabel(QString(), 3, theme::serif(26), inner);
    m_name->setObjectName(QStringLiteral("bookName"));
    texts->addWidget(m_name);
    m_description =
        new ClampedLabel(QString(), type().bodyMedium.withColor(theme::onSurfaceVariant), 2, inner);
    m_description->setObjectName(QStringLiteral("description"));
    texts->addWidget(m_description);
    auto *chips = new QWidget(inner);
    auto *flow = new FlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    // renderHead() fills the chips by position, so the order here is fixed: words, study, review,
    // limit.
    for (const char *name : {"chipWords", "chipStudy", "chipReview", "chipLimit"}) {
        auto *chip = new MetaChip(chips);
        chip->setObjectName(QLatin1String(name));
        flow->addWidget(chip);
        m_chips << chip;
    }
    texts->addWidget(chips);
    m_banner = plainLabel(QStringLiteral("复习积压较多，今日暂停新词，先清复习"),
                          type().bodySmall.withWeight(QFont::DemiBold).withColor(amberText), inner);
    m_banner->setObjectName(QStringLiteral("backlogBanner"));
    m_banner->setContentsMargins(12, 7, 12, 7);
    m_banner->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(amberGround.name()));
    texts->addWidget(m_banner, 0, Qt::AlignLeft);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addLayout(row);

    auto *panel = new QWidget(inner);
    panel->setObjectName(QStringLiteral("progressPanel"));
    // The id selector limits the background to the panel. Without it the style would also apply to
    // the labels and the button inside.
    panel->setStyleSheet(QStringLiteral("#progressPanel { background: %1; border-radius: 16px; }")
                             .arg(theme::accent.css(0.05)));
    auto *panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(18, 14, 14, 14);
    panelRow->setSpacing(18);
    auto *progressColumn = new QVBoxLayout;
    progressColumn->setSpacing(10);
    auto *progressHead = new QHBoxLayout;
    progressHead->addWidget(plainLabel(QStringLiteral("学习进度"), type().labelLarge, panel));
    progressHead->addStretch(1);
    m_progressText = plainLabel(QStringLiteral("0%"),
                                type().labelLarge.withWeight(QFont::Bold).withColor(theme::accent), panel);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    progressHead->addWidget(m_progressText);
    progressColumn->addLayout(progressHead);
    m_progress = new RoundProgressBar(panel);
    m_progress->setFixedHeight(8);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    progressColumn->addWidget(m_progress);
    panelRow->addLayout(progressColumn, 1);
    auto *start = makeButton(ButtonLook{ButtonKind::Filled, theme::accent, 44, 14, 28},
                             QStringLiteral("开始学习"), panel);
    start->setObjectName(QStringLiteral("startButton"));
    panelRow->addWidget(start, 0, Qt::AlignVCenter);
    // Takes the same way in as the flashcards card, with the same checks and refusals.
    connect(start, &QPushButton::clicked, this, [this] { openMode(StudyMode::Flashcards); });
    column->addWidget(panel);

    auto *card = new SectionCard(inner, QMargins(24, 22, 24, 22), headRadius);
    card->setObjectName(QStringLiteral("headCard"));
    m_headCard = card;
    // A child of the card but in no layout: eventFilter() moves it whenever the card is resized.
    m_settingsButton = makeIconButton(QStringLiteral("settings"), QStringLiteral("每日新词设置"), card, 20,
                                      theme::onSurfaceVariant);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setFixedSize(settingsDiameter, settingsDiameter);
    // A radius of half the fixed 36 px makes the button a circle, so the two sizes have to change
    // together.
    m_settingsButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                       "QToolButton:hover { background: %3; }")
            .arg(theme::accent.css(0.07))
            .arg(settingsDiameter / 2)
            .arg(theme::accent.css(0.14)));
    card->installEventFilter(this);
    connect(m_settingsButton, &QToolButton::clicked, this, &WordbookDetailPage::openSettings);
    return card;
}

QWidget *WordbookDetailPage::buildModes()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(QStringLiteral("学习方式"), theme::serif(22), section));
    column->addWidget(plainLabel(QStringLiteral("选择一种方式开始练习"),
                                 type().bodyMedium.withColor(theme::onSurfaceVariant), section));
    column->addSpacing(12);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    struct Mode
    {
        StudyMode mode;
        const char *name;
        QString glyph;
        QString caption;
    };
    // renderHead() walks m_modeCards with a list of modes of its own in this same order. A mode
    // added or moved here must be added or moved there too.
    const Mode modes[] = {
        {StudyMode::Flashcards, "modeFlashcards", QStringLiteral("▣"), QStringLiteral("翻卡片快速记忆")},
        {StudyMode::Quiz, "modeQuiz", QStringLiteral("✓"), QStringLiteral("检查单词掌握情况")},
        {StudyMode::Matching, "modeMatching", QStringLiteral("⇄"), QStringLiteral("匹配单词与释义")},
    };
    for (int i = 0; i < 3; ++i) {
        // Copied out of the array, which is gone by the time the card is tapped.
        const StudyMode mode = modes[i].mode;
        auto *card = new ModeCard(
            modes[i].glyph, StudyModes::title(mode), modes[i].caption, [this, mode] { openMode(mode); },
            section);
        card->setObjectName(QLatin1String(modes[i].name));
        // Fills the two columns row by row: cards 0 and 1 land in the first row, card 2 in the
        // second row on the left.
        grid->addWidget(card, i / 2, i % 2);
        m_modeCards << card;
    }
    column->addLayout(grid);
    return section;
}

QWidget *WordbookDetailPage::buildWordSection()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *heading = new QHBoxLayout;
    auto *headingTexts = new QVBoxLayout;
    headingTexts->setSpacing(4);
    headingTexts->addWidget(plainLabel(QStringLiteral("词语"), theme::serif(22), section));
    m_summary = plainLabel(QString(), type().bodySmall.withColor(theme::onSurfaceVariant), section);
    m_summary->setObjectName(QStringLiteral("summary"));
    headingTexts->addWidget(m_summary);
    heading->addLayout(headingTexts, 1);
    // Original is the order a new WordbookDetail starts with; renderList() keeps the text current
    // from then on.
    m_orderChip = makeChip(orderChipText(Order::Original), false, true, section);
    m_orderChip->setObjectName(QStringLiteral("orderChip"));
    heading->addWidget(m_orderChip, 0, Qt::AlignBottom);
    connect(m_orderChip, &QPushButton::clicked, this, [this] { m_detail->toggleOrder(); });
    column->addLayout(heading);
    column->addSpacing(14);

    auto *bar = new QWidget(section);
    bar->setObjectName(QStringLiteral("segmentBar"));
    bar->setStyleSheet(
        QStringLiteral("#segmentBar { background: %1; border-radius: 14px; }").arg(theme::accent.css(0.07)));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 4, 4, 4);
    barRow->setSpacing(4);
    struct SegmentButton
    {
        Segment segment;
        const char *name;
    };
    // styleSegmentButtons() pairs the buttons with segments by position, so this order and the
    // array there must agree.
    for (const SegmentButton &entry :
         {SegmentButton{Segment::Study, "segmentStudy"}, SegmentButton{Segment::Review, "segmentReview"},
          SegmentButton{Segment::All, "segmentAll"}}) {
        auto *button = new QPushButton(segmentLabel(entry.segment), bar);
        button->setObjectName(QLatin1String(entry.name));
        button->setCursor(Qt::PointingHandCursor);
        // A copy for the lambda, because `entry` refers to an element of a temporary list.
        const Segment segment = entry.segment;
        connect(button, &QPushButton::clicked, this, [this, segment] { m_detail->setSegment(segment); });
        barRow->addWidget(button, 1);
        m_segmentButtons << button;
    }
    column->addWidget(bar);
    column->addSpacing(16);

    m_listHost = new QWidget(section);
    m_listHost->setObjectName(QStringLiteral("wordList"));
    // eventFilter() picks the number of columns from this widget's width at each resize.
    m_listHost->installEventFilter(this);
    auto *listColumn = new QVBoxLayout(m_listHost);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(16);
    // A book holds thousands of words: rows are made only for those in sight.
    m_rows = new LazyRows([this](int index) { return makeRow(index); }, m_listHost);
    m_rows->setObjectName(QStringLiteral("wordRows"));
    m_rows->setSpacing(rowSpacing, rowSpacing);
    // One height serves all rows because WordRow cuts both its texts to a single line.
    m_rows->setRowHeight(WordRow::heightOfRows());
    listColumn->addWidget(m_rows);
    m_empty = plainLabel(QStringLiteral("暂无单词"), type().bodyMedium.withColor(theme::onSurfaceVariant),
                         m_listHost);
    m_empty->setObjectName(QStringLiteral("emptyWords"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 36, 0, 36);
    listColumn->addWidget(m_empty);
    m_footer = plainLabel(QString(), type().bodySmall.withColor(theme::onSurfaceVariant), m_listHost);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setAlignment(Qt::AlignCenter);
    listColumn->addWidget(m_footer);
    column->addWidget(m_listHost);
    return section;
}

void WordbookDetailPage::showMoreNearEnd()
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // With a maximum of 1000 this holds from position 880 on. A maximum of 0 always passes, which
    // is how a list too short to scroll gets more. Nothing is added while a study mode covers the
    // list.
    if (!m_detail->isLoading() && !m_modeView && bar->value() >= bar->maximum() - nearEndDistance)
        m_detail->showMore(now());
}

QList<QWidget *> WordbookDetailPage::wordRows() const
{
    // Holds the rows made at the moment, which can be far fewer than listedCount().
    return m_rows->shownWidgets();
}

int WordbookDetailPage::listedCount() const
{
    return m_rows->count();
}

void WordbookDetailPage::render()
{
    // While a mode is open the stack is left on it, but the head and list behind it are still
    // refreshed. A first load that failed also ends isLoading(), so the detail view then comes up
    // with an empty book.
    if (!m_modeView)
        m_stack->setCurrentWidget(m_detail->isLoading() ? m_loadingView : m_detailView);
    if (m_detail->isLoading())
        return;
    renderHead();
    renderList();
}

void WordbookDetailPage::renderHead()
{
    // Read once, so that the review count and the backlog banner are judged at the same moment.
    const QDateTime at = now();
    const wordbook::StudyPlan plan = m_detail->plan();
    const QString name = m_detail->name();
    m_title->setFullText(name);
    m_name->setFullText(name);
    m_name->setVisible(!name.isEmpty());
    m_description->setText(m_detail->description());
    m_description->setVisible(!m_detail->description().isEmpty());
    const wordbook::CoverGradient colors = wordbook::coverGradient(m_detail->wordbookId());
    m_cover->setCover(colors.start, colors.end, coverKindLabel(name), wordbooklist::coverTitle(name));

    m_chips.at(0)->setParts({}, QString::number(plan.words.size()), QStringLiteral(" 个单词"));
    m_chips.at(1)->setParts(QStringLiteral("今日学习 "), QString::number(plan.toStudyCount()), {});
    m_chips.at(2)->setParts(QStringLiteral("今日复习 "), QString::number(plan.toReviewCount(at)), {});
    m_chips.at(3)->setParts(QStringLiteral("每天新学 "), wordbook::dailyLimitText(plan.dailyNewLimit()), {});
    m_banner->setVisible(plan.backlogPaused(at));

    // Counted once: a book holds thousands of words.
    const qint64 total = plan.words.size();
    const qint64 mastered = wordbook::masteredCount(plan.words);
    m_progressText->setText(QStringLiteral("%1%").arg(wordbook::roundedPercent(mastered, total)));
    // An empty book would divide by zero, so its bar is set to 0. With 30 of 120 words mastered
    // the fraction is 0.25.
    m_progress->setFraction(total == 0 ? 0.0 : double(mastered) / double(total));

    // In the order buildModes() made the cards. Readiness is asked for at each render, so a mode
    // registered later loses its tag the next time round.
    const StudyMode modes[] = {StudyMode::Flashcards, StudyMode::Quiz, StudyMode::Matching};
    for (int i = 0; i < m_modeCards.size(); ++i)
        m_modeCards.at(i)->setReady(StudyModes::instance().has(modes[i]));
}

void WordbookDetailPage::renderList()
{
    if (m_detail->isLoading())
        return;
    const WordList filtered = m_detail->filteredWords(now());
    // visibleCount() can exceed the list, for instance 60 for 45 words. Both the texts and first()
    // below need the true number, here 45.
    const qsizetype visible = std::min<qsizetype>(m_detail->visibleCount(), filtered.size());
    m_summary->setText(summaryLine(m_detail->segment(), m_detail->order(), visible, filtered.size()));
    m_orderChip->setText(buttonText(orderChipText(m_detail->order())));
    styleSegmentButtons();
    // The placeholder and the pair of rows and footer exclude each other.
    m_empty->setVisible(filtered.isEmpty());
    m_rows->setVisible(!filtered.isEmpty());
    m_footer->setVisible(!filtered.isEmpty());
    m_footer->setText(footerText(visible, filtered.size()));
    syncRows(filtered.first(visible));
}

void WordbookDetailPage::styleSegmentButtons()
{
    // A style sheet set is a style made and every button polished again: only when the choice
    // changed, not at each step of the list.
    if (m_styledSegment == m_detail->segment())
        return;
    m_styledSegment = m_detail->segment();
    // Must match the order in which buildWordSection() made the buttons.
    const Segment segments[] = {Segment::Study, Segment::Review, Segment::All};
    for (int i = 0; i < m_segmentButtons.size(); ++i) {
        const bool chosen = segments[i] == m_detail->segment();
        m_segmentButtons.at(i)->setProperty("selected", chosen);
        m_segmentButtons.at(i)->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 11px;"
                           " min-height: 36px; font-size: 14px; font-weight: %3; }"
                           "QPushButton:hover { color: %4; }")
                .arg(chosen ? theme::white.css() : QStringLiteral("transparent"),
                     chosen ? theme::accent.css() : theme::onSurfaceVariant.css(),
                     chosen ? QStringLiteral("700") : QStringLiteral("500"), theme::accent.css()));
    }
}

void WordbookDetailPage::syncRows(const WordList &words)
{
    // Rows already showing the same records stay (and keep their speaker state); only what
    // differs is made again, so showing 20 more words adds rows only where they come into sight.
    qsizetype kept = 0;
    // Going from 20 words to 40 with the same beginning, `kept` reaches 20 and nothing is remade.
    // After a change of order that differs from the third word on, `kept` stops at 2 and the rows
    // from index 2 are remade.
    const qsizetype common = std::min(m_listed.size(), words.size());
    while (kept < common && m_listed.at(kept) == words.at(kept))
        ++kept;
    // Replaced before m_rows is told anything, because the calls below may run makeRow(), which
    // reads m_listed.
    m_listed = words;
    m_rows->setCountKeeping(int(m_listed.size()));
    // When `kept` equals `common` the lists differ at most in length, and the new count alone
    // settles that.
    if (kept < common)
        m_rows->remake(int(kept), int(m_listed.size()) - 1);
}

QWidget *WordbookDetailPage::makeRow(int index)
{
    // The row's callback checks that the page still exists before using m_detail. The index must
    // lie within m_listed, which syncRows() ensures by giving m_rows that same count.
    QPointer self(this);
    return new WordRow(m_listed.at(index), [self](WordRecord word) {
        if (self)
            runDetached(self->m_detail->toggleStar(std::move(word)), "wordbook star");
    });
}

void WordbookDetailPage::applyListWidth()
{
    // Exactly 600 px still gives one column; 601 gives two.
    m_rows->setColumns(m_listHost->width() > twoColumnWidth ? 2 : 1);
}

bool WordbookDetailPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event goes on to the base class, so the widgets still handle their own
    // resize. In a card 800 px wide the settings button lands at x = 800 - 36 - 14 = 750.
    if (event->type() == QEvent::Resize) {
        if (watched == m_listHost)
            applyListWidth();
        else if (watched == m_headCard)
            m_settingsButton->move(m_headCard->width() - settingsDiameter - 14, 14);
    }
    return QWidget::eventFilter(watched, event);
}

void WordbookDetailPage::openMode(StudyMode mode)
{
    // One mode at a time: a second tap while one is open does nothing. Before the first load has
    // ended there are no words to study.
    if (m_modeView || m_detail->isLoading())
        return;
    StudyModeContext context;
    switch (mode) {
    case StudyMode::Flashcards:
        // The round is drawn up here and handed over in the context, so the mode studies exactly
        // the words this check was made on.
        context.round = m_detail->flashcardRound(now());
        if (!context.round) {
            showSnackBar(this, m_detail->noFlashcardsText());
            return;
        }
        break;
    case StudyMode::Quiz:
        if (const std::optional<QString> refusal = m_detail->quizRefusal()) {
            showSnackBar(this, *refusal);
            return;
        }
        break;
    case StudyMode::Matching:
        if (const std::optional<QString> refusal = m_detail->matchRefusal()) {
            showSnackBar(this, *refusal);
            return;
        }
        break;
    }
    // Asked after the checks on the words, so a book with too few of them gets that message even
    // when the mode is not available.
    if (!StudyModes::instance().has(mode)) {
        showSnackBar(this, StudyModes::notReadyText(mode));
        return;
    }

    QPointer self(this);
    // onBack needs the widget that build() returns, yet has to exist before build() is called. The
    // shared slot bridges this: it is null during the build, so an early onBack does nothing, and
    // it is filled right after. Being a QPointer, it goes back to null if the view is destroyed.
    auto view = std::make_shared<QPointer<QWidget>>();
    context.detail = m_detail;
    context.wordbookId = m_detail->wordbookId();
    context.name = m_detail->displayName();
    // The list is handed over but the records in it are the page's own, so a mastery change made
    // in the mode shows in the page's list later.
    context.words = m_detail->words();
    context.toStudy = m_detail->toStudy();
    context.onBack = [self, view] {
        if (self && *view)
            self->closeMode(*view);
    };
    // The result is not needed: the list is hidden behind the mode, and closeMode() renders it
    // again anyway.
    context.onMasteryChanged = [self](const QString &word, const QJsonObject &reply) {
        if (self)
            self->m_detail->applyMasteryReply(word, reply);
    };
    // Nothing of the page has changed up to here, so when no widget comes back the detail view
    // simply stays.
    QWidget *built = StudyModes::instance().build(mode, context, m_stack);
    if (!built)
        return;
    *view = built;
    // From here on render() leaves the stack alone and showMoreNearEnd() is quiet, until
    // closeMode() clears this.
    m_modeView = built;
    m_stack->addWidget(built);
    m_stack->setCurrentWidget(built);
}

void WordbookDetailPage::closeMode(QWidget *view)
{
    // Makes closing repeatable: a second onBack from the same view finds m_modeView cleared or set
    // to another view and is ignored.
    if (!view || view != m_modeView)
        return;
    // Cleared before render() is called below, which otherwise would not touch the stack.
    m_modeView = nullptr;
    m_stack->setCurrentWidget(m_detailView);
    m_stack->removeWidget(view);
    view->hide();
    // The call can come from a click handler inside the view itself, so the view may only be
    // destroyed once control is back in the event loop.
    view->deleteLater();
    // The mode patched the shared records: show them now, and what the server says next.
    m_detail->recordsPatched();
    // Comes after recordsPatched(), since otherwise the list would be drawn from the cached
    // selection made before the session.
    render();
    m_detail->reload();
}

void WordbookDetailPage::openSettings()
{
    // A click handler cannot wait, so the dialog and the save run as a detached coroutine.
    runDetached(editDailyLimit(), "wordbook daily limit");
}

QCoro::Task<> WordbookDetailPage::editDailyLimit()
{
    // The page can be closed while the dialog or the save is waiting, so `self` is tested after
    // each wait before any member is used.
    QPointer self(this);
    const QPointer<QWidget> context(this);
    const QString name = m_detail->name();
    const qint64 current = m_detail->plan().dailyNewLimit();
    const std::optional<int> limit = co_await showWordbookSettingsDialog(context, name, current);
    // An empty result means no limit was chosen, and nothing is sent.
    if (!self || !limit)
        co_return;
    // Returns a text for failure as well as success, so a single snack bar serves both. On success
    // the detail object has already started its reload by now.
    const WordbookDetail::SaveResult result = co_await m_detail->saveDailyLimit(*limit);
    if (self)
        showSnackBar(this, result.text);
}
