/*
 * Builds the word card, the saved-word list and the table of contents, and colours them from the
 * reader's current palette. Each panel has a refresh() that reads the reader and word state
 * afresh: the card and the vocabulary delete their old content widget and build another, while the
 * contents keeps one lazy column and updates its rows. Clicks do not edit the widgets; they start
 * a detached coroutine on EbookWords or the reader, and the display follows when that state is
 * read again. The vocabulary and the contents connect themselves to change signals, but the card
 * does not, so its owner has to call refresh() on it.
 */
#include "pages/reader/ebook_word_panels.h"

#include "pages/reader/ebook_reader_logic.h"
#include "pages/reader/ebook_words_logic.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/lazy_rows.h"
#include "widgets/pronunciation_button.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/tappable.h"
#include "widgets/text_beginning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardRadius = 14;
constexpr int kSaveHeight = 42;

// The colour is put in the palette's WindowText role, the same role that colour() rewrites, so the
// panels can recolour a label in place when the theme changes. Pass `wrap` as false for labels
// that share a line with others.
QLabel *text(const QString &value, const QFont &font, const QColor &colour, QWidget *parent, bool wrap = true)
{
    auto *label = plainLabel(value, theme::TextStyle{font, colour, std::nullopt}, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setWordWrap(wrap);
    return label;
}

// A sentence or a title from the server, cut to what a few of the widest lines can show: a
// wrapped label shapes all the text it is given at every layout.
QString bounded(const QString &value, const QFont &font)
{
    return textBeginning(value, font, kWidestLine, 3);
}

// A column of rows in `scroll` that `make` makes only for those in sight; each is measured off a
// row made for it alone.
LazyRows *lazyColumn(QScrollArea *scroll, const QString &name, const std::function<QWidget *(int)> &make)
{
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 6, 0);
    rows->setSpacing(0);
    auto *lazy = new LazyRows(make, list);
    lazy->setObjectName(name);
    lazy->setSpacing(0, 2);
    // The measured row comes from the same maker as the shown one, so margins, wrapped text and
    // optional lines all count towards the height. `make` can therefore run more than once for an
    // index and must do nothing but build a widget.
    lazy->setMeasure(
        [make, lazy](int index, int width) { return measuredRowHeight(make(index), lazy, width); });
    rows->addWidget(lazy);
    // The stretch takes the height left over, which keeps a short list at the top of the area.
    rows->addStretch(1);
    // The scroll area takes ownership of `list`, which has had no parent until now.
    scroll->setWidget(list);
    // This has to follow setWidget(), which switches the background fill of its widget on; done
    // earlier, it would be undone and the list would cover the panel's paper.
    list->setAutoFillBackground(false);
    return lazy;
}

QFont reading(qreal size, QFont::Weight weight = QFont::Normal)
{
    return theme::font(theme::Face::Literata, size, weight);
}

// Changes only the text colour of an existing label and leaves the rest of its palette alone, so
// refresh() can follow the theme without making the fixed labels again.
void colour(QLabel *label, const QColor &c)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

QToolButton *crossButton(const QString &tooltip, const QColor &glyph, int size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Qt shows a tooltip that looks like markup as rich text, and the vocabulary puts a saved word
    // into this one, so the text goes through plainToolTip first.
    button->setToolTip(plainToolTip(tooltip));
    button->setIcon(materialIcon(QStringLiteral("close"), glyph));
    button->setIconSize(QSize(size, size));
    return button;
}

// A row that answers a click (the vocabulary's words, the chapters).
class ClickRow : public QWidget
{
public:
    ClickRow(std::function<void()> onClick, QWidget *parent) : QWidget(parent)
    {
        TapHandler::attach(this, std::move(onClick));
    }
    void setTint(const QColor &tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A QColor made by default is invalid, so a row that was never given a tint paints nothing
        // and the panel shows through it.
        if (!m_tint.isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor m_tint;
};

// The content follows the width of the viewport and there is no horizontal bar, so long text has
// to wrap or be cut. Both the area and its viewport leave their background unpainted, and
// lazyColumn() does the same for the widget inside.
QScrollArea *plainScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    return scroll;
}

} // namespace

// Sheet ---------------------------------------------------------------------------------------

EbookSheet::EbookSheet(int radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    // Its paper is opaque in every palette: a shadow need not be drawn under it.
    markAsSurface(this);
}

// The shadow holds its own copy of the colour, so a raised sheet has to attach it again here;
// update() alone would repaint the paper and leave the old shadow beneath.
void EbookSheet::setColours(const QColor &fill, const QColor &border, const QColor &shadow)
{
    m_fill = fill;
    m_border = border;
    m_shadow = shadow;
    if (m_raised)
        showShadow();
    update();
}

// Giving a shadow also raises the sheet, so later setColours() calls keep that shadow in step with
// the palette.
void EbookSheet::setShadow(int offset, int blur)
{
    m_shadowOffset = offset;
    m_shadowBlur = blur;
    m_raised = true;
    showShadow();
}

// Asking for the state the sheet is already in changes nothing, so a shadow of 6 and 24 set
// through setShadow() survives setRaised(true). Lowering the sheet and raising it again gives 8
// and 24 instead.
void EbookSheet::setRaised(bool raised)
{
    if (raised == m_raised)
        return;
    if (raised) {
        setShadow(8, 24);
    } else {
        // With the flag cleared, a later setColours() does not bring the shadow back.
        m_raised = false;
        removeBoxShadow(this);
    }
}

// A plate beneath the sheet rather than a graphics effect: an effect renders the whole sheet
// again (and blurs it) whenever anything on it repaints, such as the player's moving progress.
void EbookSheet::showShadow()
{
    attachBoxShadow(this,
                    BoxShadow{m_shadow, QPointF(0, m_shadowOffset), qreal(m_shadowBlur), qreal(m_radius)});
}

void EbookSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_fill);
    // The pen is one pixel wide and centred on the path, so the path is drawn half a pixel inside.
    // For a sheet 100 wide it runs from 0.5 to 99.5, and the line covers exactly the first and the
    // last pixel instead of being clipped or smeared over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

// Word card -----------------------------------------------------------------------------------

EbookWordCard::EbookWordCard(EbookWords &words, EbookReaderController &reader, QWidget *parent)
    : EbookSheet(kCardRadius, parent), m_words(words), m_reader(reader)
{
    setObjectName(QStringLiteral("ebook-word-card"));
    // wordCardPlacement() works with this same width when it keeps the card inside the window, so
    // the two must stay equal.
    setFixedWidth(ebook::wordCardWidth);
    // The palette's shadow colour is not known yet. The sheet counts as raised from here on, so
    // the first refresh() sets the colour and attaches the shadow again.
    setShadow(6, 24);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
}

// Rebuilds the whole card from the selected word, its entry and its cue. The outer layout holds a
// single content widget, so replacing that one widget replaces everything on the card.
void EbookWordCard::refresh()
{
    const ebook::Palette &c = m_reader.settings().colours();
    setColours(c.paper, c.line, c.shadow);
    // The save button goes with the old content and m_save is set again below, so a pointer taken
    // from saveButton() is good only until the next refresh. On the first call the pointer is null
    // and the delete does nothing.
    delete m_content;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // While a lookup runs, or after it has failed, there is no entry. An empty object stands in
    // for it, so the fields below read as empty and the headword falls back to the word as it
    // stands in the text.
    const QJsonObject e = m_words.selectedEntry().value_or(QJsonObject());
    const QJsonObject w = m_words.selectedWord();
    const QString head = ebook::headword(e, w);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel *headLabel = text(head, reading(26, QFont::DemiBold), c.ink, m_content, false);
    headLabel->setObjectName(QStringLiteral("ebook-word-head"));
    // An unwrapped label otherwise demands the full width of its text. With an explicit minimum a
    // long headword can be squeezed, rather than forcing the phonetic and the sound button out of
    // a card of fixed width.
    headLabel->setMinimumWidth(40);
    header->addWidget(headLabel, 0, Qt::AlignBaseline);
    const QString phonetic = json::str(e, QLatin1String("phonetic"));
    if (!phonetic.isEmpty())
        header->addWidget(text(QLatin1Char('/') + phonetic + QLatin1Char('/'), theme::sans(13), c.secondary,
                               m_content, false),
                          0, Qt::AlignBaseline);
    header->addStretch(1);
    auto *sound = new PronunciationButton(head, m_content);
    sound->setAudioUrl(json::str(e, QLatin1String("audio_url")));
    sound->setAccent(QStringLiteral("en-US"));
    sound->setSpeed(0.85);
    sound->setDiameter(30);
    sound->setIconSize(18);
    sound->setOnDark(false);
    header->addWidget(sound, 0, Qt::AlignVCenter);
    column->addLayout(header);

    const QString original = ebook::originalLine(head, w);
    if (!original.isEmpty()) {
        QLabel *line = text(original, theme::sans(12), c.muted, m_content);
        line->setObjectName(QStringLiteral("ebook-word-original"));
        column->addWidget(line);
    }
    if (m_words.entryLoading()) {
        auto *bar = new QProgressBar(m_content);
        // An equal minimum and maximum of zero put the bar in Qt's busy state, which suits a
        // lookup with no measurable progress.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;background:%1;}"
                                          "QProgressBar::chunk{background:%2;}")
                               .arg(theme::css(c.activeTint), theme::css(c.accent)));
        column->addWidget(bar);
    }

    // The part of speech in the reading face, then the meaning, on one wrapped line.
    const QString pos = ebook::partOfSpeech(e);
    auto *meaningRow = new QHBoxLayout;
    meaningRow->setSpacing(0);
    QLabel *meaning = text(ebook::meaningText(e, m_words.entryLoading()), theme::sans(15), c.ink, m_content);
    meaning->setObjectName(QStringLiteral("ebook-word-meaning"));
    if (!pos.isEmpty()) {
        QLabel *partOfSpeech = text(pos + QStringLiteral("  "), reading(13), c.muted, m_content, false);
        partOfSpeech->setObjectName(QStringLiteral("ebook-word-pos"));
        // The smaller label stands on the meaning's first baseline, not at its top.
        const int drop = QFontMetrics(meaning->font()).ascent() - QFontMetrics(partOfSpeech->font()).ascent();
        // With ascents of 16 for the meaning and 14 for the part of speech, the smaller label gets
        // a top margin of 2 and both baselines meet. The floor of zero keeps the margin from going
        // negative when the reading face has the taller ascent.
        partOfSpeech->setContentsMargins(0, std::max(0, drop), 0, 0);
        meaningRow->addWidget(partOfSpeech, 0, Qt::AlignTop);
    }
    meaningRow->addWidget(meaning, 1, Qt::AlignTop);
    column->addLayout(meaningRow);

    // Only the first definition is shown. Reading index 0 of an empty array gives an undefined
    // value, which turns into an empty string, so no separate length check is needed.
    const QString definition = json::arr(e, QLatin1String("definitions")).at(0).toString();
    if (!definition.isEmpty())
        column->addWidget(text(definition, theme::sans(12.5), c.secondary, m_content));

    const QJsonObject cue = m_words.selectedCue();
    const QString source = json::str(cue, QLatin1String("source_text"));
    if (!source.isEmpty()) {
        auto *box = new EbookSheet(10, m_content);
        // The fill and the border share one colour, so no edge shows. The box is never raised, so
        // its empty shadow colour is not used.
        box->setColours(c.background, c.background, QColor());
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(12, 10, 12, 10);
        boxColumn->setSpacing(4);
        // The text is cut with the font it is shown in; measuring with another would keep too many
        // or too few characters for the three lines.
        boxColumn->addWidget(text(bounded(source, reading(13)), reading(13), c.secondary, box));
        const QString translated = json::str(cue, QLatin1String("translated_text"));
        if (!translated.isEmpty())
            boxColumn->addWidget(
                text(bounded(translated, theme::sans(12)), theme::sans(12), c.secondary, box));
        column->addWidget(box);
    }

    // The saved mark belongs to the word in the chapter, not to its dictionary entry, so the
    // button is right even while the entry is still loading.
    const bool saved = json::flag(w, QLatin1String("is_favorite"));
    ButtonLook look;
    look.kind = saved ? ButtonKind::Outlined : ButtonKind::Filled;
    look.accent = c.accent;
    look.height = kSaveHeight;
    look.radius = 10;
    m_save = makeButton(look, saved ? QStringLiteral("已在生词本 · 移除") : QStringLiteral("加入生词本"),
                        m_content);
    m_save->setObjectName(QStringLiteral("ebook-word-save"));
    // Saving emits a card change when it starts and another when it ends, so a refresh at each one
    // disables the button and then enables it again.
    m_save->setEnabled(!m_words.favoriteBusy());
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(m_words.toggleSelectedFavorite(), "ebook word card save"); });
    column->addSpacing(4);
    column->addWidget(m_save);
    // Shown now, not at the next turn of the event loop, so that the card's size counts it.
    m_content->show();
    // The layout is worked out at once because adjustSize() reads its size hint; otherwise the
    // card could keep the height of the previous word.
    layout()->activate();
    adjustSize();
}

// Vocabulary ----------------------------------------------------------------------------------

EbookVocabPanel::EbookVocabPanel(EbookWords &words, EbookReaderController &reader, QWidget *parent)
    : QWidget(parent), m_words(words), m_reader(reader)
{
    // The header, rule and footer are built once, and refresh() only recolours them. The colours
    // given here are placeholders that the refresh() at the end of the constructor replaces.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 10, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_title = text(QStringLiteral("生词本"), theme::sans(15, QFont::DemiBold), theme::text, this, false);
    m_count = text(QString(), theme::sans(12), theme::text, this, false);
    m_count->setObjectName(QStringLiteral("ebook-vocab-count"));
    header->addWidget(m_title);
    header->addSpacing(8);
    header->addWidget(m_count);
    header->addStretch(1);
    m_close = new QPushButton(this);
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("收起生词本"));
    m_close->setObjectName(QStringLiteral("ebook-vocab-close"));
    connect(m_close, &QPushButton::clicked, this, &EbookVocabPanel::closeRequested);
    header->addWidget(m_close);
    column->addLayout(header);
    // A slot for one widget: refresh() puts the spinner, the error, the hint or the list here, and
    // the stretch gives it the height left between header and footer.
    m_body = new QVBoxLayout;
    column->addLayout(m_body, 1);
    m_rule = new QWidget(this);
    m_rule->setFixedHeight(1);
    m_rule->setAutoFillBackground(true);
    column->addWidget(m_rule);
    m_footer = text(QStringLiteral("点词条跳到正文所在句"), theme::sans(12), theme::text, this);
    column->addWidget(m_footer);
    // This signal covers changes to the words only. A change of palette reaches the panel when its
    // owner calls refresh().
    connect(&m_words, &EbookWords::bookWordsChanged, this, &EbookVocabPanel::refresh);
    refresh();
}

void EbookVocabPanel::refresh()
{
    const ebook::Palette &c = m_reader.settings().colours();
    colour(m_title, c.ink);
    colour(m_count, c.muted);
    colour(m_footer, c.muted);
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, c.line);
    m_rule->setPalette(rule);
    m_close->setIcon(materialIcon(QStringLiteral("close"), c.secondary));
    m_count->setText(QStringLiteral("本书 %1 词").arg(m_words.bookWords().size()));

    // Deleting the body also takes it out of m_body. The scroll position is lost with it, so a
    // refreshed list starts at the top.
    delete m_bodyContent;
    m_bodyContent = nullptr;
    const QList<QJsonObject> &records = m_words.bookWords();
    // The spinner is for a first load. During a reload the earlier words are still in `records`,
    // so the list stays in view.
    if (m_words.bookWordsLoading() && records.isEmpty()) {
        m_bodyContent = centredSpinner(this);
    } else if (const auto &error = m_words.bookWordsError()) {
        // An error comes before the records: after a failed reload the message and the retry
        // button replace the list, although the earlier words are still held.
        m_bodyContent = new QWidget(this);
        auto *column = new QVBoxLayout(m_bodyContent);
        column->addStretch(1);
        QLabel *message = text(*error, theme::sans(13), c.secondary, m_bodyContent);
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        auto *retry = makeButton(ButtonKind::Outlined, QStringLiteral("重试"), m_bodyContent);
        connect(retry, &QPushButton::clicked, this,
                [this] { runDetached(m_words.loadBookWords(), "ebook book words retry"); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (records.isEmpty()) {
        m_bodyContent = new QWidget(this);
        auto *column = new QVBoxLayout(m_bodyContent);
        QLabel *hint = text(QStringLiteral("还没有生词。点正文里的单词，在释义卡上点“加入生词本”。"),
                            theme::sans(13), c.muted, m_bodyContent);
        hint->setObjectName(QStringLiteral("ebook-vocab-hint"));
        column->addWidget(hint);
        column->addStretch(1);
    } else {
        // The book's words may be thousands: rows are made for those in sight.
        QScrollArea *scroll = plainScroll(this);
        // The column starts without rows, and setCount() gives it its length once the maker and
        // the measure are in place.
        lazyColumn(scroll, QStringLiteral("ebook-vocab-rows"), [this](int index) {
            return makeWordRow(index);
        })->setCount(int(records.size()));
        m_bodyContent = scroll;
    }
    m_body->addWidget(m_bodyContent);
}

// Returns a row without a parent, for the lazy column to place or to measure.
QWidget *EbookVocabPanel::makeWordRow(int index)
{
    const ebook::Palette &c = m_reader.settings().colours();
    // Both click handlers capture this copy and not the index, because a reload can change the
    // list and the same index could then mean another word.
    const QJsonObject record = m_words.bookWords().at(index);
    // The chapter's dictionary fills in what the saved record lacks, so one word may show more
    // detail in a chapter that contains it.
    const ebook::VocabRow row = ebook::vocabRow(record, m_reader.chapterDictionary());
    auto *widget = new ClickRow(
        [this, record] { runDetached(m_words.locateBookWord(record), "ebook locate word"); }, nullptr);
    widget->setObjectName(QStringLiteral("ebook-vocab-") + row.word);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(6, 8, 0, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    const QFont wordFont = reading(16, QFont::DemiBold);
    // Even the word itself is cut, since it comes from stored data and this label does not wrap.
    top->addWidget(text(bounded(row.word, wordFont), wordFont, c.ink, widget, false), 0, Qt::AlignBaseline);
    if (!row.phonetic.isEmpty()) {
        const QFont phoneticFont = reading(13);
        top->addWidget(text(bounded(QStringLiteral("  /") + row.phonetic + QLatin1Char('/'), phoneticFont),
                            phoneticFont, c.muted, widget, false),
                       0, Qt::AlignBaseline);
    }
    top->addStretch(1);
    texts->addLayout(top);
    if (!row.summary.isEmpty()) {
        const QFont summaryFont = theme::sans(13);
        texts->addWidget(text(bounded(row.summary, summaryFont), summaryFont, c.secondary, widget));
    }
    line->addLayout(texts, 1);
    QToolButton *remove = crossButton(QStringLiteral("从生词本移除 ") + row.word, c.muted, 16, widget);
    remove->setObjectName(QStringLiteral("ebook-vocab-remove"));
    connect(remove, &QToolButton::clicked, this,
            [this, record] { runDetached(m_words.removeBookWord(record), "ebook remove word"); });
    line->addWidget(remove, 0, Qt::AlignTop);
    return widget;
}

// Contents ------------------------------------------------------------------------------------

EbookTocPanel::EbookTocPanel(EbookReaderController &reader, QWidget *parent)
    : QWidget(parent), m_reader(reader)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 10, 12);
    column->setSpacing(4);
    // The titles and the counter stay empty until refresh() fills them at the end of the
    // constructor.
    m_english = text(QString(), reading(15, QFont::DemiBold), theme::text, this);
    m_english->setObjectName(QStringLiteral("ebook-book-title-en"));
    m_chinese = text(QString(), theme::sans(12), theme::text, this);
    m_chinese->setObjectName(QStringLiteral("ebook-book-title-cn"));
    column->addWidget(m_english);
    column->addWidget(m_chinese);
    column->addSpacing(10);
    auto *line = new QHBoxLayout;
    m_heading = text(QStringLiteral("章节目录"), theme::sans(12, QFont::DemiBold), theme::text, this, false);
    m_counter = text(QString(), theme::sans(11), theme::text, this, false);
    m_counter->setObjectName(QStringLiteral("ebook-toc-counter"));
    line->addWidget(m_heading);
    line->addStretch(1);
    line->addWidget(m_counter);
    column->addLayout(line);
    column->addSpacing(6);
    m_scroll = plainScroll(this);
    column->addWidget(m_scroll, 1);
    // A book may list thousands of chapters: rows are made for those in sight.
    m_rows =
        lazyColumn(m_scroll, QStringLiteral("ebook-toc-rows"), [this](int index) { return makeRow(index); });
    connect(&m_reader, &EbookReaderController::bookChanged, this, [this] {
        // The flag has to be set before refresh(), because two books can have the same number of
        // chapters: going from one book of 12 to another of 12, the count alone would show no
        // change.
        m_newBook = true;
        refresh();
    });
    connect(&m_reader, &EbookReaderController::chapterChanged, this, &EbookTocPanel::refresh);
    refresh();
}

// Runs for a new book, a new chapter or a new palette. The titles and the counter are set every
// time, and the rows take one of two ways depending on whether the list itself has changed.
void EbookTocPanel::refresh()
{
    const ebook::Palette &c = m_reader.settings().colours();
    setShownText(m_english, m_reader.bookEnglishTitle(), 3);
    // A book without an English title hides the label, so no empty line is left above the other
    // title.
    m_english->setVisible(!m_english->text().isEmpty());
    setShownText(m_chinese, m_reader.bookTitle(), 3);
    colour(m_english, c.ink);
    colour(m_chinese, c.secondary);
    colour(m_heading, c.ink);
    colour(m_counter, c.muted);
    const QList<QJsonObject> &chapters = m_reader.chapters();
    const int position = m_reader.chapterPosition();
    m_counter->setText(ebook::tocCounter(position, int(chapters.size())));

    // Another book lists other chapters; a chapter change only moves the mark and the colours.
    if (m_newBook || m_rows->count() != chapters.size()) {
        // m_newBook starts out true, so the first refresh takes this way even when the book has no
        // chapters yet.
        m_newBook = false;
        m_rows->setCount(int(chapters.size()));
    } else {
        m_rows->reset();
    }
}

// The row keeps the chapter's id and whether it was the open one when it was made. The second goes
// stale when the reader moves on, which is why a chapter change has to renew the rows.
QWidget *EbookTocPanel::makeRow(int index)
{
    const ebook::Palette &c = m_reader.settings().colours();
    const QJsonObject &entry = m_reader.chapters().at(index);
    const bool current = index == m_reader.chapterPosition();
    const qint64 id = json::integer(entry, QLatin1String("id"));
    // The open chapter is opened again only when it failed: that is how it is tried again.
    auto *row = new ClickRow(
        [this, current, id] {
            // `current` dates from the making of the row, but the error is read at the moment of
            // the click, so a chapter that fails later can still be tried again from its row.
            if (!current || m_reader.error())
                runDetached(m_reader.openChapter(id), "ebook chapter from the contents");
        },
        nullptr);
    row->setObjectName(QStringLiteral("ebook-toc-row"));
    row->setProperty("current", current);
    if (current)
        row->setTint(c.activeTint);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(6);
    QLabel *number = text(ebook::tocNumber(entry, index), theme::sans(13, QFont::DemiBold),
                          current ? c.accent : c.muted, row, false);
    // A fixed width lines the titles up whether the number has one digit or two.
    number->setFixedWidth(28);
    line->addWidget(number, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    const QFont titleFont = theme::sans(13.5, QFont::DemiBold);
    titles->addWidget(text(bounded(json::str(entry, QLatin1String("title")), titleFont), titleFont,
                           current ? c.accent : c.ink, row));
    const QString translated = json::str(entry, QLatin1String("translated_title"));
    if (!translated.isEmpty())
        titles->addWidget(text(bounded(translated, theme::sans(12)), theme::sans(12), c.secondary, row));
    line->addLayout(titles, 1);
    return row;
}
