#include "pages/reader/ebook_reader_view.h"

#include "pages/reader/ebook_column.h"
#include "pages/reader/ebook_paragraph_view.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum Body { LoadingBody, MessageBody, ReadingBody };

theme::TextStyle textStyle(const QFont &font, const QColor &color = theme::text)
{
    return theme::TextStyle{font, color, std::nullopt};
}

constexpr int kTopBarHeight = 64;
constexpr int kPaperPadding = 48;
constexpr int kFollowRight = 24;
constexpr int kFollowBottom = 16;

QString chapterLine(const EbookReaderController &reader)
{
    const int position = reader.chapterPosition();
    const QJsonObject entry = position >= 0 ? reader.chapters().at(position) : QJsonObject();
    const QJsonObject &source = entry.isEmpty() && reader.chapterItem() ? *reader.chapterItem() : entry;
    QStringList parts;
    for (const char *key : {"label", "title", "translated_title"}) {
        const QString text = json::str(source, QLatin1String(key)).trimmed();
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral(" · "));
}

// Keeps the reader over the whole of the page it was put on.
class FillParent : public QObject
{
public:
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
    setAutoFillBackground(true);
    m_controller = new EbookReaderController(std::move(item), std::move(onExit), options, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *top = new QWidget(this);
    top->setFixedHeight(kTopBarHeight);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(20, 8, 20, 8);
    topLayout->setSpacing(12);
    auto *back = makeIconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), top, 20);
    back->setObjectName(QStringLiteral("ebook-back"));
    connect(back, &QToolButton::clicked, this,
            [this] { runDetached(m_controller->exit(), "leaving the ebook"); });
    topLayout->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = plainLabel(QString(), textStyle(theme::sans(15, QFont::DemiBold)), top);
    m_chapterLine = plainLabel(QString(), textStyle(theme::sans(12)), top);
    titles->addWidget(m_title);
    titles->addWidget(m_chapterLine);
    topLayout->addLayout(titles, 1);
    outer->addWidget(top);

    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);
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
    m_column->setObjectName(QStringLiteral("ebook-column"));
    auto *content = new QWidget;
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(24, 24, 24, 48);
    m_paper = new QWidget(content);
    m_paper->setObjectName(QStringLiteral("ebook-paper"));
    m_paper->setAutoFillBackground(true);
    m_paperLayout = new QVBoxLayout(m_paper);
    m_paperLayout->setContentsMargins(kPaperPadding, 40, kPaperPadding, 40);
    m_paperLayout->setSpacing(0);
    m_heading =
        plainLabel(QString(), textStyle(theme::font(theme::Face::Literata, 30, QFont::DemiBold)), m_paper);
    m_heading->setWordWrap(true);
    m_headingTranslation = plainLabel(QString(), textStyle(theme::sans(15)), m_paper);
    m_headingTranslation->setWordWrap(true);
    m_paperLayout->addWidget(m_heading);
    m_paperLayout->addWidget(m_headingTranslation);
    m_paperLayout->addSpacing(28);
    contentLayout->addWidget(m_paper, 1, Qt::AlignTop);
    m_column->setWidget(content);
    m_body->insertWidget(ReadingBody, m_column);

    m_follow = makeButton(ButtonKind::Tonal, QStringLiteral("回到朗读位置"), m_column,
                          QStringLiteral("my_location"));
    m_follow->setObjectName(QStringLiteral("ebook-follow"));
    m_follow->hide();
    connect(m_follow, &QPushButton::clicked, m_controller, &EbookReaderController::followNarration);

    m_bar = new QWidget(this);
    m_bar->setAutoFillBackground(true);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(24, 10, 24, 10);
    barLayout->setSpacing(10);
    auto *previous = makeIconButton(QStringLiteral("skip_previous"), QStringLiteral("上一句"), m_bar, 22);
    connect(previous, &QToolButton::clicked, this,
            [this] { runDetached(m_controller->stepCue(-1), "ebook previous sentence"); });
    m_play = makeIconButton(QStringLiteral("play_arrow"), QStringLiteral("播放"), m_bar, 28);
    m_play->setObjectName(QStringLiteral("ebook-play"));
    connect(m_play, &QToolButton::clicked, m_controller, &EbookReaderController::togglePlay);
    auto *next = makeIconButton(QStringLiteral("skip_next"), QStringLiteral("下一句"), m_bar, 22);
    connect(next, &QToolButton::clicked, this,
            [this] { runDetached(m_controller->stepCue(+1), "ebook next sentence"); });
    m_loop = makeButton(ButtonKind::Text, QStringLiteral("单句循环"), m_bar, QStringLiteral("repeat_one"));
    m_loop->setCheckable(true);
    connect(m_loop, &QPushButton::clicked, m_controller, &EbookReaderController::toggleSentenceLoop);
    m_rate = makeButton(ButtonKind::Text, QString(), m_bar);
    connect(m_rate, &QPushButton::clicked, m_controller, &EbookReaderController::cycleRate);
    m_time = plainLabel(QString(), textStyle(theme::sans(13)), m_bar);
    m_time->setObjectName(QStringLiteral("ebook-time"));
    barLayout->addWidget(previous);
    barLayout->addWidget(m_play);
    barLayout->addWidget(next);
    barLayout->addSpacing(12);
    barLayout->addWidget(m_time);
    barLayout->addStretch(1);
    barLayout->addWidget(m_loop);
    barLayout->addWidget(m_rate);
    outer->addWidget(m_bar);

    EbookReaderController *reader = m_controller;
    connect(reader, &EbookReaderController::bookChanged, this,
            [this] { m_title->setText(m_controller->bookTitle()); });
    connect(reader, &EbookReaderController::chapterChanged, this, &EbookReaderView::showChapterState);
    connect(reader, &EbookReaderController::chapterShown, this, &EbookReaderView::fillParagraphs);
    connect(reader, &EbookReaderController::revealRequested, this, &EbookReaderView::revealCue);
    connect(reader, &EbookReaderController::settingsChanged, this, &EbookReaderView::applySettings);
    connect(reader, &EbookReaderController::playingChanged, this, &EbookReaderView::showPlaying);
    connect(reader, &EbookReaderController::followingChanged, this, &EbookReaderView::showFollowButton);
    connect(reader, &EbookReaderController::positionChanged, this, &EbookReaderView::showTime);
    connect(reader, &EbookReaderController::durationChanged, this, &EbookReaderView::showTime);
    connect(reader, &EbookReaderController::rateChanged, this, [this](int index) {
        m_rate->setText(QString::number(ebook::speeds.at(std::size_t(index))) + QLatin1Char('x'));
    });
    connect(reader, &EbookReaderController::sentenceLoopChanged, m_loop, &QPushButton::setChecked);
    connect(m_column, &EbookColumn::userScrolled, this, [this] { m_controller->setFollowing(false); });

    m_title->setText(reader->bookTitle());
    m_rate->setText(QStringLiteral("1x"));
    applySettings();
    showChapterState();
    showPlaying();
    showTime();
    reader->start();
}

void EbookReaderView::showChapterState()
{
    if (m_controller->loading()) {
        m_body->setCurrentIndex(LoadingBody);
        m_bar->hide();
        return;
    }
    if (const auto &error = m_controller->error()) {
        m_message->setText(*error);
        m_body->setCurrentIndex(MessageBody);
        m_bar->hide();
        return;
    }
    m_chapterLine->setText(chapterLine(*m_controller));
    m_body->setCurrentIndex(ReadingBody);
    m_bar->show();
}

void EbookReaderView::fillParagraphs()
{
    qDeleteAll(m_paragraphViews);
    m_paragraphViews.clear();
    // Past the heading, the title's line and the space under them.
    while (m_paperLayout->count() > 3)
        delete m_paperLayout->takeAt(3);
    const QList<QJsonObject> &cues = m_controller->chapterCues();
    const std::optional<QJsonObject> &chapter = m_controller->chapterItem();
    const QString translated = chapter ? json::str(*chapter, QLatin1String("translated_title")) : QString();
    m_heading->setText(chapter ? json::str(*chapter, QLatin1String("title")) : QString());
    m_headingTranslation->setText(translated);
    m_headingTranslation->setVisible(!translated.isEmpty());
    for (const EbookParagraph &paragraph : m_controller->paragraphs()) {
        auto *view = new EbookParagraphView(cues, paragraph, m_controller->cursor(), m_paper);
        view->setReading(m_controller->settings());
        m_paperLayout->addWidget(view);
        m_paragraphViews.append(view);
    }
    m_paperLayout->addStretch(1);
    m_column->jumpToTop();
}

void EbookReaderView::revealCue(int cue)
{
    const int index = m_controller->paragraphOfCue(cue);
    if (index < 0 || index >= m_paragraphViews.size() || !m_column->isVisible())
        return;
    EbookParagraphView *view = m_paragraphViews.at(index);
    const int top = view->mapTo(m_column->widget(), QPoint(0, 0)).y();
    const QScrollBar *bar = m_column->verticalScrollBar();
    const std::optional<int> target = ebook::revealScrollTarget(
        top, view->height(), m_column->viewport()->height(), bar->value(), bar->maximum());
    if (target)
        m_column->animateTo(*target);
}

void EbookReaderView::applySettings()
{
    const ebook::ReadingSettings &settings = m_controller->settings();
    const ebook::Palette &colours = settings.colours();
    QPalette page = palette();
    page.setColor(QPalette::Window, colours.background);
    page.setColor(QPalette::WindowText, colours.ink);
    page.setColor(QPalette::Base, colours.background);
    setPalette(page);
    QPalette paper = m_paper->palette();
    paper.setColor(QPalette::Window, colours.paper);
    paper.setColor(QPalette::WindowText, colours.ink);
    m_paper->setPalette(paper);
    m_bar->setPalette(paper);
    for (QLabel *label : {m_chapterLine, m_headingTranslation}) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, colours.secondary);
        label->setPalette(secondary);
    }
    for (QLabel *label : {m_title, m_heading}) {
        QPalette ink = label->palette();
        ink.setColor(QPalette::WindowText, colours.ink);
        label->setPalette(ink);
    }
    m_paper->setMaximumWidth(settings.paperMaxWidth());
    for (EbookParagraphView *view : std::as_const(m_paragraphViews))
        view->setReading(settings);
}

void EbookReaderView::showPlaying()
{
    const bool playing = m_controller->playing();
    m_play->setIcon(
        materialIcon(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), theme::accent));
    m_play->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    showFollowButton();
}

void EbookReaderView::showTime()
{
    const qint64 shown = m_controller->previewMs().value_or(m_controller->positionMs());
    const QString text =
        ebook::clockText(shown) + QStringLiteral(" / ") + ebook::clockText(m_controller->durationMs());
    // Most ticks do not change the second shown.
    if (text == m_timeText)
        return;
    m_timeText = text;
    m_time->setText(text);
}

void EbookReaderView::showFollowButton()
{
    const bool show = !m_controller->following() && m_controller->playing();
    if (show == m_follow->isVisible())
        return;
    m_follow->setVisible(show);
    if (show) {
        placeFollowButton();
        m_follow->raise();
    }
}

void EbookReaderView::placeFollowButton()
{
    m_follow->adjustSize();
    m_follow->move(m_column->width() - m_follow->width() - kFollowRight,
                   m_column->height() - m_follow->height() - kFollowBottom);
}

void EbookReaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_follow->isVisible())
        placeFollowButton();
}

EbookReaderView *showEbookReader(QWidget *page, QJsonObject item, std::function<void()> onExit)
{
    auto *view = new EbookReaderView(std::move(item), std::move(onExit), page);
    new FillParent(view, page);
    view->show();
    view->raise();
    view->setFocus();
    return view;
}
