/*
 * Builds the modal word sheet and runs its three actions: saving the word, keeping its note and
 * playing its sound. The constructor lays out the texts that wordsheet::shown picks, and
 * showFavorite then brings the button in line with m_favorite and m_busy. The note's text and
 * saved mark are mirrored into a shared Note, whose send runs when the field loses focus and again
 * when the route closes. Saving shows its result at once and is rolled back if the callback
 * throws. Requests run detached, so they can finish after the sheet is gone.
 */
#include "pages/reader/word_sheet.h"

#include "platform/audio_player.h"
#include "platform/platform.h"
#include "base/errors.h"
#include "services/async.h"
#include "services/json.h"
#include "services/settings.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/pronunciation_button.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kAccent = theme::accent.color();
// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores: 0x6B is 107
// of 255, a barrier about 42 % opaque.
const QColor kBarrier = QColor::fromRgba(0x6B141220);
constexpr int kSheetWidth = 520;
constexpr int kEdge = 32;

theme::TextStyle grey(qreal size, QFont::Weight weight = QFont::Normal)
{
    return theme::TextStyle{theme::sans(size, weight), theme::captionText, std::nullopt};
}

QLabel *wrapped(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

OverlayRoute *WordSheet::open(QWidget *context, Args args)
{
    auto *route = new ModalDialog(context);
    route->setBarrierColor(kBarrier);
    route->setSurface(Qt::white, 28);
    route->setMaximumContentWidth(kSheetWidth);
    route->setInsets(QMargins(kEdge, kEdge, kEdge, kEdge));
    auto *sheet = new WordSheet(std::move(args), route);
    route->setContent(sheet);
    const QWidget *window = context->window();
    // Sets the height for the first showing, before a resize event has arrived: a window 800 high
    // gives 736.
    sheet->setFixedSize(kSheetWidth, wordsheet::sheetHeight(window ? window->height() : 0));
    // The route covers the window and follows its size; the sheet's height follows the route
    // before the route places it again.
    route->installEventFilter(sheet);
    // However the sheet closes, the note of a saved word goes out.
    const std::shared_ptr<Note> note = sheet->m_noteState;
    // The lambda holds its own share of the note state and uses the route as context, so it needs
    // neither the sheet nor its text field to be alive.
    QObject::connect(route, &OverlayRoute::closed, route, [note] { note->send(); });
    route->open();
    return route;
}

WordSheet::WordSheet(Args args, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_noteState(std::make_shared<Note>())
{
    const QJsonObject &word = *m_args.word;
    m_favorite = json::flag(word, QLatin1String("is_favorite"));
    // The state is filled from the record and the callbacks here; without a save callback, send
    // does nothing.
    m_noteState->favorite = m_favorite;
    m_noteState->save = m_args.onSaveNote;
    const wordsheet::Shown shown = wordsheet::shown(word, m_args.entry, m_args.source);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 10, 0, 0);
    outer->setSpacing(0);
    auto *grab = new QWidget(this);
    grab->setFixedSize(40, 4);
    grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(theme::hairline.css()));
    outer->addWidget(grab, 0, Qt::AlignHCenter);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(28, 14, 28, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(wrapped(plainLabel(shown.headword, theme::serif(32), body)));
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(plainLabel(shown.phoneticLine, grey(14), body));
    m_speakButton = new QToolButton(body);
    m_speakButton->setFixedSize(32, 32);
    // The icon lets clicks through to the button under it.
    auto *speaker = new QHBoxLayout(m_speakButton);
    speaker->setContentsMargins(0, 0, 0, 0);
    speaker->addWidget(new SpeakerIcon(kAccent, 32, m_speakButton), 0, Qt::AlignCenter);
    m_speakButton->setAutoRaise(true);
    m_speakButton->setCursor(Qt::PointingHandCursor);
    m_speakButton->setAccessibleName(QStringLiteral("发音"));
    connect(m_speakButton, &QToolButton::clicked, this, &WordSheet::speak);
    line->addWidget(m_speakButton);
    // The chip is left out when the entry names no part of speech, since an empty label would
    // still paint its padded background.
    if (!shown.partOfSpeech.isEmpty()) {
        auto *chip = plainLabel(shown.partOfSpeech,
                                theme::TextStyle{theme::sans(12, QFont::Bold), kAccent, std::nullopt}, body);
        chip->setObjectName(QStringLiteral("partOfSpeech"));
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 2px 8px; }")
                                .arg(theme::accentTint.css()));
        line->addWidget(chip);
    }
    line->addStretch(1);
    titles->addLayout(line);
    header->addLayout(titles, 1);
    m_closeButton = new QToolButton(body);
    m_closeButton->setIcon(materialIcon(QStringLiteral("close"), kAccent, IconStyle::Rounded));
    m_closeButton->setFixedSize(34, 34);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setAccessibleName(QStringLiteral("关闭"));
    // A radius of 17 on a button of 34 by 34 makes a circle.
    m_closeButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 17px; }")
            .arg(theme::accentTint.css()));
    // The route is looked up at the click, and without one the click does nothing.
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (auto *route = OverlayRoute::of(this))
            route->pop();
    });
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(wrapped(plainLabel(
        shown.meaning, theme::TextStyle{theme::sans(16, QFont::Bold), theme::text, std::nullopt}, body)));
    if (!shown.definitions.isEmpty())
        column->addWidget(wrapped(plainLabel(shown.definitions, grey(13), body)));
    // The translation sits inside this box, so it is not shown when there is no example sentence.
    if (!shown.exampleText.isEmpty()) {
        auto *box = new QFrame(body);
        box->setObjectName(QStringLiteral("example"));
        // The selector names the box because QLabel is itself a QFrame: a plain QFrame rule would
        // give the labels inside the same background and corners.
        box->setStyleSheet(QStringLiteral("QFrame#example { background: %1; border-radius: 14px; }")
                               .arg(theme::softFill.css()));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 12, 14, 12);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(plainLabel(QStringLiteral("例句"),
                                        theme::TextStyle{theme::sans(12, QFont::Bold), kAccent, std::nullopt},
                                        box));
        boxColumn->addWidget(wrapped(
            plainLabel(shown.exampleText,
                       theme::serif(16, std::nullopt, std::nullopt, std::nullopt, QFont::Normal), box)));
        if (!shown.exampleTranslation.isEmpty())
            boxColumn->addWidget(wrapped(plainLabel(shown.exampleTranslation, grey(13), box)));
        column->addWidget(box);
    }
    if (!shown.sourceLine.isEmpty())
        column->addWidget(wrapped(plainLabel(shown.sourceLine, grey(12), body)));
    column->addWidget(
        plainLabel(QStringLiteral("我的笔记"),
                   theme::TextStyle{theme::sans(13, QFont::Bold), theme::labelText, std::nullopt}, body));
    m_note = new QPlainTextEdit(body);
    m_note->setPlainText(json::str(word, QLatin1String("note")).left(wordsheet::maxNoteLength));
    // Taken from the field after the cut to the maximum length, so the state starts with what the
    // user sees. `sent` stays unset.
    m_noteState->text = m_note->toPlainText();
    m_note->setPlaceholderText(QStringLiteral("写点备注帮助记忆…"));
    m_note->setFont(theme::sans(14));
    // Four lines high, a fifth as the note grows, then it scrolls.
    const auto fitNote = [note = m_note] {
        // One line counts as 4 and nine count as 5. With a line spacing of 17 the field is 88 high
        // at four lines and 105 at five. The font must be set before the first call, because the
        // height is measured from it.
        const int lines = std::clamp(note->document()->lineCount(), 4, 5);
        note->setFixedHeight(QFontMetrics(note->font()).lineSpacing() * lines + 20);
    };
    fitNote();
    m_note->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 12px; padding: 4px; }"
                       "QPlainTextEdit:focus { border-color: %2; }")
            .arg(theme::hairline.css(), kAccent.name()));
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_note->toPlainText();
        if (text.size() > wordsheet::maxNoteLength) {
            // Typing or pasting past the limit keeps the first 200 characters.
            text.truncate(wordsheet::maxNoteLength);
            // setPlainText emits textChanged itself; blocked, it does not enter this slot again.
            const QSignalBlocker blocker(m_note);
            m_note->setPlainText(text);
            // setPlainText puts the cursor at the start, which would send the next typed character
            // to the front of the note.
            m_note->moveCursor(QTextCursor::End);
        }
        m_noteState->text = text;
    });
    // Qt calls slots in the order they were connected, so this one measures the text after the
    // slot above has cut it.
    connect(m_note, &QPlainTextEdit::textChanged, this, fitNote);
    // Needed for eventFilter to see the field lose focus.
    m_note->installEventFilter(this);
    column->addWidget(m_note);
    column->addStretch(1);

    // The texts and the note scroll, while the button bar below stays outside this area and
    // remains in view on a low window.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    // Must come after setWidget, which turns the automatic background on for the widget it takes
    // over.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto *bar = new QWidget(this);
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(24, 12, 24, 20);
    m_favoriteButton = new QPushButton(bar);
    m_favoriteButton->setFixedHeight(52);
    m_favoriteButton->setCursor(Qt::PointingHandCursor);
    m_favoriteButton->setFont(theme::sans(16, QFont::Bold));
    m_favoriteButton->setIconSize(QSize(20, 20));
    connect(m_favoriteButton, &QPushButton::clicked, this, &WordSheet::toggleFavorite);
    barLayout->addWidget(m_favoriteButton);
    outer->addWidget(bar);
    // Needs m_favoriteButton in place, as it gives the button its first text, icon and colours.
    showFavorite();
}

// Called on leaving the field and on closing. Leaving with "cat" and then closing makes one
// request, because the second call finds `sent` equal to the text.
void WordSheet::Note::send()
{
    // An unset `sent` differs from every text, even an empty one, so the first call for a saved
    // word goes through. An unsaved word returns before `sent` is set, so its note can still go
    // out once the word is saved.
    if (!favorite || !save || sent == text)
        return;
    // Recorded before the request starts, not after it succeeds, so a second call during the
    // request sends nothing.
    sent = text;
    runDetached(save(text), "saving a word's note");
}

// Copies m_favorite into the note state and redraws the button from m_favorite and m_busy. Call it
// after changing either, or the button and the note's saved mark fall behind.
void WordSheet::showFavorite()
{
    m_noteState->favorite = m_favorite;
    const QColor fore = m_favorite ? QColor(Qt::white) : kAccent;
    m_favoriteButton->setText(m_favorite ? QStringLiteral("已收藏") : QStringLiteral("加入生词"));
    m_favoriteButton->setIcon(
        materialIcon(m_favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"), fore,
                     IconStyle::Rounded));
    m_favoriteButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 16px; }")
            .arg(fore.name(), m_favorite ? kAccent.name() : theme::accentTint.css()));
    m_favoriteButton->setEnabled(!m_busy);
}

void WordSheet::toggleFavorite()
{
    // The disabled button stops clicks, but this method is public, so a second call during a
    // request is turned away here as well.
    if (m_busy || !m_args.onToggleFavorite)
        return;
    runDetached(runToggle(), "saving a word");
}

// Shows the new state before the server answers. For an unsaved word, `before` is false and the
// button reads as saved and is disabled at once; a refusal puts false back, and either way the
// button is enabled again.
QCoro::Task<> WordSheet::runToggle()
{
    QPointer self(this);
    const bool before = m_favorite;
    m_busy = true;
    m_favorite = !before;
    showFavorite();
    bool failed = false;
    try {
        // A coroutine lambda reads its captures from the function object. The copy lives in this
        // coroutine's frame, so it survives if the sheet and m_args are destroyed during the wait.
        auto toggle = m_args.onToggleFavorite;
        co_await toggle();
    } catch (const AppError &) {
        // The reader has shown why.
        failed = true;
    }
    // The sheet may have been closed during the request, and its members must not be touched then.
    if (!self)
        co_return;
    if (failed)
        m_favorite = before;
    m_busy = false;
    showFavorite();
}

void WordSheet::speak()
{
    const QString headword = wordsheet::shown(*m_args.word, m_args.entry, m_args.source).headword;
    // With neither an entry word nor a record text there is nothing to pronounce, and the press
    // passes without a message.
    if (headword.isEmpty())
        return;
    const QString address =
        wordsheet::voiceAddress(m_args.entry, headword, InstallationSettings::instance().voiceServiceUrl());
    if (address.isEmpty()) {
        showSnackBar(this, QStringLiteral("发音加载失败，请检查网络后重试"), 4000);
        return;
    }
    // Created at the first press and kept for later ones, so the error handler is connected once
    // and a failure shows one message.
    if (!m_player) {
        m_player = platform().audio().create();
        connect(m_player.get(), &AudioPlayer::errorOccurred, this,
                [this] { showSnackBar(this, QStringLiteral("发音加载失败，请检查网络后重试"), 4000); });
    }
    m_player->setSource(QUrl(address));
    m_player->play();
}

// Watches two objects: the sheet's parent for its height and the note field for its focus. Both
// events go on to the base class, so the route and the field still handle them.
bool WordSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setFixedSize(kSheetWidth,
                     wordsheet::sheetHeight(static_cast<QResizeEvent *>(event)->size().height()));
    // Leaving the note saves it (while the word is saved).
    if (watched == m_note && event->type() == QEvent::FocusOut)
        m_noteState->send();
    return QWidget::eventFilter(watched, event);
}
