/*
 * Shows the reader as a page widget and leaves playback state to the controller it creates. A
 * spinner stands until the controller reports that loading ended; then the page puts up a failure
 * message, an ebook reader over itself, or the picture-book screen with header, stage, transport
 * and side panel. Later controller signals refresh the header and, for a book without pictures,
 * the wave stage. A word chosen in the side panel is looked up asynchronously and opens in a
 * sheet, whose favourite and note actions go back through the shared words object.
 */
#include "pages/reader/reader_page.h"

#include "pages/reader/cue_sentence_logic.h"
#include "pages/reader/ebook_reader_view.h"
#include "pages/reader/picture_stage.h"
#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_screen_logic.h"
#include "pages/reader/reader_side_panel.h"
#include "pages/reader/reader_words_logic.h"
#include "pages/reader/word_sheet.h"
#include "base/errors.h"
#include "widgets/overlay_route.h"
#include "pages/reader/reader_stage.h"
#include "pages/reader/reader_transport.h"
#include "services/async.h"
#include "services/json.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/elided_label.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSideMargin = 34;
constexpr int kBackBox = 38;
// The stage column and the side panel share the body's width 115 : 100.
constexpr int kStageShare = 115;
constexpr int kPanelShare = 100;

theme::TextStyle greyText(qreal size)
{
    return theme::TextStyle{theme::sans(size), theme::captionText, std::nullopt};
}

// Hands back the label it was given, so it can wrap the construction inside an addWidget call.
QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

ReaderPage::ReaderPage(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
                       std::function<void(bool)> onReaderMode, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ReaderPage"));
    // The page is the controller's QObject parent, so neither needs deleting by hand; the two
    // callbacks move straight on into the controller.
    m_controller =
        new ReaderController(itemId, trackId, std::move(onExit), std::move(onReaderMode), {}, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    layout->addWidget(m_views);
    // The spinner goes in first and so holds index 0, which showLoadState relies on when it
    // removes it.
    m_views->addWidget(centredSpinner(m_views));

    connect(m_controller, &ReaderController::loadStateChanged, this, &ReaderPage::showLoadState);
    connect(m_controller, &ReaderController::notice, this,
            [this](const QString &text, int durationMs) { showSnackBar(this, text, durationMs); });
    // Starts only after both signals are connected, so a load that ends at once, or a notice sent
    // during start-up, still reaches the page.
    m_controller->start();
}

void ReaderPage::showLoadState()
{
    if (m_controller->loading() || m_views->count() > 1)
        return;
    // An ebook wins over an error, and an error over content. With none of the three set, view
    // stays null and the spinner remains.
    QWidget *view = nullptr;
    if (const auto ebook = m_controller->ebookItem()) {
        // The ebook reader lies over the whole page; nothing is left to show beneath it.
        QPointer controller(m_controller);
        // The callback is kept by the ebook reader and may run after this page has gone; the
        // guarded pointer then turns it into a no-op.
        showEbookReader(this, *ebook, [controller] {
            if (controller)
                runDetached(controller->exitReader(), "leaving the ebook");
        });
        // An empty widget still counts as a view, so the spinner is replaced here as in the other
        // cases.
        view = new QWidget;
    } else if (const auto error = m_controller->error()) {
        view = buildFailureView(*error);
    } else if (m_controller->content()) {
        view = buildBookScreen();
    }
    if (!view)
        return;
    // The stack takes ownership of the view, which was built without a parent. The view is made
    // current before the spinner is deleted, so the stack doesn't have to choose a replacement
    // itself.
    m_views->addWidget(view);
    m_views->setCurrentWidget(view);
    // The spinner has done its part.
    delete m_views->widget(0);
}

QWidget *ReaderPage::buildFailureView(const QString &message)
{
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(centred(plainLabel(message, greyText(14), view)));
    column->addSpacing(12);
    auto *home = makeButton(ButtonKind::Filled, QStringLiteral("返回首页"), view);
    connect(home, &QPushButton::clicked, this, &ReaderPage::leave);
    column->addWidget(home, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QToolButton *ReaderPage::buildBackButton(QWidget *parent)
{
    auto *back = new QToolButton(parent);
    back->setIcon(materialIcon(QStringLiteral("arrow_back"), theme::text, IconStyle::Rounded));
    back->setIconSize(QSize(16, 16));
    back->setFixedSize(kBackBox, kBackBox);
    back->setCursor(Qt::PointingHandCursor);
    back->setToolTip(plainToolTip(QStringLiteral("返回")));
    back->setAccessibleName(QStringLiteral("返回"));
    back->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QToolButton:hover { background: %3; }")
            .arg(theme::white.css(), theme::hairline.css(), theme::softFill.css()));
    connect(back, &QToolButton::clicked, this, &ReaderPage::leave);
    return back;
}

// Needs loaded content, since the stage, side panel and header all dereference it.
QWidget *ReaderPage::buildBookScreen()
{
    auto *screen = new QWidget;
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    header->setSpacing(14);
    header->addWidget(buildBackButton(screen), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new ElidedLabel(QString(), theme::serif(22), screen);
    m_subtitle = new ElidedLabel(QString(), greyText(12), screen);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    body->setSpacing(24);
    auto *stageColumn = new QVBoxLayout;
    stageColumn->setSpacing(16);
    m_stage = buildStage(screen);
    // The stretch of 1 gives the stage the spare height, while the transport keeps the height it
    // asks for.
    stageColumn->addWidget(m_stage, 1);
    m_transport = new ReaderTransport(*m_controller, screen);
    stageColumn->addWidget(m_transport);
    // The shares work as stretch factors on what margins and gap leave: at a width of 1000, 1000 -
    // 2*34 - 24 = 908 is split into about 486 for the stage and 422 for the panel, minimum sizes
    // permitting.
    body->addLayout(stageColumn, kStageShare);
    m_sidePanel = buildSidePanel(screen);
    body->addWidget(m_sidePanel, kPanelShare);
    column->addLayout(body, 1);

    connect(m_controller, &ReaderController::trackChanged, this, &ReaderPage::showHeader);
    connect(m_controller, &ReaderController::audioStateChanged, this, &ReaderPage::showAudioState);
    // The signals report only later changes, so the first title and audio state are filled in by
    // hand. This has to follow the building of the labels and the stage, which both calls write
    // to.
    showHeader();
    showAudioState();
    return screen;
}

// Chooses the stage by page count: one page is enough for pictures, zero gives the wave stage. The
// picture stage receives the controller itself; the wave stage starts with an empty title and gets
// title and state from showHeader and showAudioState.
ReaderStageFrame *ReaderPage::buildStage(QWidget *parent)
{
    const ReaderContent &content = *m_controller->content();
    if (content.pageCount() > 0) {
        auto *frame = new ReaderStageFrame(ReaderStageFrame::Backdrop::Paper, parent);
        m_pictureStage = new PictureStage(*m_controller, frame);
        frame->setContent(m_pictureStage);
        return frame;
    }
    auto *frame = new ReaderStageFrame(ReaderStageFrame::Backdrop::Gradient, parent);
    m_waveStage = new AudioWaveStage(QString(), frame);
    frame->setContent(m_waveStage);
    return frame;
}

namespace {

// The sheet's callbacks outlive any one call: they hold values and hand them to these.
QCoro::Task<> toggleWord(QPointer<ReaderWords> words, SharedRecord word, QJsonObject entry)
{
    // Throws instead of returning, so that whoever awaits the task doesn't take the toggle as
    // done. A note saved after the words object has gone just ends quietly.
    if (!words)
        throw AppError(QString());
    co_await words->toggleFavorite(std::move(word), std::move(entry));
}

QCoro::Task<> saveWordNote(QPointer<ReaderWords> words, SharedRecord word, QString note)
{
    if (words)
        co_await words->saveNote(std::move(word), std::move(note));
}

} // namespace

ReaderSidePanel *ReaderPage::buildSidePanel(QWidget *parent)
{
    const ReaderController *controller = m_controller;
    // The cues are asked for through a function, so a track switch is picked up on the next call.
    // The return type is spelled out because the lambda would otherwise return a copy of the list.
    m_words = new ReaderWords(
        m_controller->itemId(), m_controller->content(),
        [controller]() -> const QList<ReaderCue> & { return controller->cues(); }, this);
    auto *panel = new ReaderSidePanel(
        *m_controller,
        [this](SharedRecord word, int cueIndex) {
            runDetached(openWord(std::move(word), cueIndex), "opening a word");
        },
        parent);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_words, &ReaderWords::favoritesChanged, panel, &ReaderSidePanel::refreshWords);
    connect(m_words, &ReaderWords::dictionaryChanged, panel, &ReaderSidePanel::buildVocab);
    connect(m_words, &ReaderWords::notice, this, [this](const QString &text) { showSnackBar(this, text); });
    return panel;
}

OverlayRoute *ReaderPage::wordSheet() const
{
    return m_wordSheet.data();
}

// Fetches the dictionary entry first, then checks that the page and track are still the same: a
// word chosen on track 2 opens nothing if track 3 is current when the entry arrives.
QCoro::Task<> ReaderPage::openWord(SharedRecord word, int cueIndex)
{
    QPointer self(this);
    const int trackIndex = m_controller->trackIndex();
    const QJsonObject entry = co_await m_words->entryFor(word);
    // The word belongs to a track that is no longer shown.
    if (!self || trackIndex != m_controller->trackIndex())
        co_return;
    // Read after the wait, so the list is the current one. Nothing suspends from here on, so the
    // reference to the cue holds while its texts are collected. With 5 cues, index 5 ends the
    // call.
    const auto &cues = m_controller->cues();
    if (cueIndex >= cues.size())
        co_return;
    const ReaderCue &cue = cues[cueIndex];
    WordSheet::Args args;
    args.word = word;
    args.entry = entry;
    args.source = {cuesentence::sentence(cue), cue.translatedText, m_controller->content()->title(),
                   m_words->occurrences(*word)};
    QPointer<ReaderWords> words(m_words);
    // Each press copies the captured word and entry into a new task, so the action can be repeated
    // while the sheet is open.
    args.onToggleFavorite = [words, word, entry] { return toggleWord(words, word, entry); };
    args.onSaveNote = [words, word](QString note) { return saveWordNote(words, word, std::move(note)); };
    m_wordSheet = WordSheet::open(this, std::move(args));
}

// Runs once when the screen is built and again on each track change. Without a current track, an
// empty title and an empty record stand in.
void ReaderPage::showHeader()
{
    const ReaderContent &content = *m_controller->content();
    const ReaderTrack *track = m_controller->track();
    const QJsonObject &item = content.item();
    m_title->setFullText(content.title());
    m_subtitle->setFullText(reader::subtitleLine(content.title(), json::str(item, QLatin1String("subtitle")),
                                                 track ? track->title : QString()));
    if (m_waveStage)
        m_waveStage->setTitle(reader::waveStageTitle(item, track ? track->record : QJsonObject()));
}

void ReaderPage::showAudioState()
{
    if (m_waveStage)
        m_waveStage->setState(m_controller->playing(), m_controller->audioLoading());
}

// Shared by the back button and the failure view's button. A click can't await the task, so it
// runs detached, and the exit itself is left to the controller.
void ReaderPage::leave()
{
    runDetached(m_controller->exitReader(), "leaving the reader");
}
