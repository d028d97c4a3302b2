/*
 * Builds the reader's playback bar, with times, a seek bar, buttons, a speed menu and a playlist
 * sheet, and ties it to a ReaderController. Taps go to the controller, and the show methods redraw
 * from its state when its signals arrive, so a button doesn't assume that its request succeeded.
 * SeekBar tells previews during a drag from the commit on release and ignores playback updates in
 * between. The speed menu lives in the window and the playlist runs as a coroutine, so both guard
 * against the bar being destroyed while they are open.
 */
#include "pages/reader/reader_transport.h"

#include "pages/reader/reader_logic.h"
#include "pages/reader/reader_screen_logic.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kActionHeight = 44;
constexpr qreal kDisabledOpacity = 0.3;
constexpr int kPlayGlyph = 36;
constexpr int kStepGlyph = 30;
constexpr int kModeGlyph = 24;
constexpr int kTrackHeight = 3;
constexpr int kThumbRadius = 9;
// An entry of 80 and the padding of 4 on both sides make the menu 88 wide, which is the 88 in
// kMenuOffset. The offset's height is fixed too, so a change to the entry height or the number of
// speeds has to be matched there.
constexpr int kMenuEntryWidth = 80;
constexpr int kMenuEntryHeight = 40;
constexpr int kMenuPadding = 4;
// The menu's top left corner from the speed control's top right one.
constexpr QPoint kMenuOffset(-88, -260);
const QColor kSeekRest = theme::accent.withOpacity(0.18);
const QColor kDivider(0xEE, 0xEC, 0xF4);
// The playlist shows at least this much of its rows before it scrolls.
constexpr int kPlaylistMinimumRoom = 320;

theme::TextStyle greyText(qreal size)
{
    return theme::TextStyle{theme::sans(size), theme::captionText, std::nullopt};
}

// Returns a painter that centres the icon in whatever area it gets. Everything is captured by
// value because the button keeps the function and calls it on later repaints, long after the
// arguments are gone.
TransportAction::Glyph iconGlyph(const QString &name, int size, const QColor &color)
{
    return [name, size, color](QPainter &painter, const QRectF &area) {
        const QRectF box(area.center() - QPointF(size / 2.0, size / 2.0), QSizeF(size, size));
        paintIcon(&painter, box, name, color, IconStyle::Rounded);
    };
}

TransportAction::Glyph textGlyph(const QString &text, const QFont &font, const QColor &color)
{
    return [text, font, color](QPainter &painter, const QRectF &area) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(area, Qt::AlignCenter, text);
    };
}

// One track of the playlist sheet: the whole row takes the tap.
class PlaylistRow : public QAbstractButton
{
public:
    explicit PlaylistRow(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // The row's size comes from the layout that runPlaylist puts on it; without a layout both
    // hints are invalid sizes.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (underMouse())
            painter.fillRect(rect(), theme::softFill.color());
        // The divider is the row's own bottom pixel line, drawn after the hover fill so that it
        // stays visible.
        painter.fillRect(QRect(0, height() - 1, width(), 1), kDivider);
    }
};

} // namespace

// ---- TransportAction ----

TransportAction::TransportAction(const QString &label, Glyph glyph, QWidget *parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph))
{
    setLabel(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setMinimumHeight(kActionHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The accessible name doubles as the stored label, so there is no separate field to keep in step.
// An unchanged label returns early and leaves the tooltip alone.
void TransportAction::setLabel(const QString &label)
{
    if (label == accessibleName())
        return;
    setAccessibleName(label);
    setToolTip(plainToolTip(label));
}

// An empty function is allowed, and paintEvent then draws no glyph. The mode and play buttons are
// created that way and get their glyphs before the transport's constructor ends.
void TransportAction::setGlyph(Glyph glyph)
{
    m_glyph = std::move(glyph);
    update();
}

// The spinner exists only while spinning, and isSpinning() reads just that. Diameter and colour
// count only when it is created: a second call with spinning true changes nothing, even with other
// values.
void TransportAction::setSpinning(bool spinning, int diameter, const QColor &color)
{
    if (spinning && !m_spinner) {
        m_spinner = new Spinner(diameter, this, color);
        m_spinner->setStrokeWidth(2.6);
        // Presses pass through to the button, which stays clickable while it spins.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeSpinner();
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_spinner->show();
        update();
    } else if (!spinning && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
        update();
    }
}

bool TransportAction::isSpinning() const
{
    return m_spinner != nullptr;
}

QSize TransportAction::sizeHint() const
{
    return {kActionHeight, kActionHeight};
}

void TransportAction::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
        // The highlight is a circle: at the height of 44 its side is 40 and its corner radius 20,
        // centred however wide the button is.
        const qreal side = height() - 4;
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::accent.withOpacity(isDown() ? 0.14 : 0.08));
        painter.drawRoundedRect(QRectF(QPointF(width() / 2.0 - side / 2, 2), QSizeF(side, side)), side / 2,
                                side / 2);
    }
    // The spinner takes the glyph's place but not the highlight's, which is already painted by
    // now.
    if (m_spinner || !m_glyph)
        return;
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    m_glyph(painter, QRectF(rect()));
}

void TransportAction::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

// Runs when the spinner is created and after each resize, since no layout positions it. Without a
// spinner it does nothing.
void TransportAction::placeSpinner()
{
    if (!m_spinner)
        return;
    const QSize size = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

// The path is drawn on a 36 by 36 grid and scaled to the shorter side of the area. In the mode
// button's box of 24 the scale is 24 / 36, so the pen of 2.3 comes out about 1.5 wide. The
// painter's state is restored for the caller.
void paintPlaybackModeGlyph(QPainter &painter, const QRectF &area, reader::PlaybackMode mode)
{
    const qreal side = std::min(area.width(), area.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 36.0, side / 36.0);
    painter.setPen(QPen(QColor(theme::accent), 2.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(reader::playbackModePath(mode));
    painter.restore();
}

// ---- SeekBar ----

SeekBar::SeekBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, steps);
    // With tracking on, the value follows the handle during a drag and not just at its end.
    setTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(2 * kThumbRadius + 6);
    setAccessibleName(QStringLiteral("播放进度"));
    setFocusPolicy(Qt::TabFocus);
}

// Shows the playback position without emitting previewed or committed. It does nothing during a
// drag, or playback would pull the handle away from the pointer. Fractions outside 0 to 1 are
// clamped, and one that rounds to the current position causes no change.
void SeekBar::showFraction(double fraction)
{
    if (isSliderDown())
        return;
    const int value = int(std::lround(std::clamp(fraction, 0.0, 1.0) * steps));
    if (value == sliderPosition())
        return;
    // Marks the change as coming from playback for as long as setValue runs, so that code it
    // triggers can tell it from the user's own.
    m_showing = true;
    setValue(value);
    m_showing = false;
}

// Turns a pointer position into a slider value, the reverse of the x in paintEvent. At a width of
// 218 the track runs from 9 to 209: x = 109 gives half of steps, while x = 4 clamps to 0 and x =
// 215 to steps. The minimum span of 1 prevents a division by zero in a very narrow bar.
int SeekBar::valueAt(double x) const
{
    const double span = std::max(1, width() - 2 * kThumbRadius);
    return int(std::lround(std::clamp((x - kThumbRadius) / span, 0.0, 1.0) * steps));
}

void SeekBar::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The slider goes down before it moves, so showFraction stays out of the way from the first
    // change on. The handle jumps straight to the pointer, where QSlider's own handling may only
    // move it by a page.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    Q_EMIT previewed(fraction());
}

void SeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    const int value = valueAt(event->position().x());
    // Pointer moves too small to reach another slider value send no preview.
    if (value != sliderPosition()) {
        setSliderPosition(value);
        Q_EMIT previewed(fraction());
    }
}

void SeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
    // The drag ends before the commit is sent, because showFraction ignores updates while the
    // slider is down, including those that the commit itself brings about.
    setSliderDown(false);
    Q_EMIT committed(fraction());
}

void SeekBar::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys step by five seconds' worth of the bar, committed at once.
    const int before = sliderPosition();
    // QSlider decides which keys move the handle, so Home, End and the page keys commit as well.
    // Comparing positions keeps other keys, and an arrow key at the end of the bar, from
    // committing.
    QSlider::keyPressEvent(event);
    if (!m_showing && sliderPosition() != before)
        Q_EMIT committed(fraction());
}

void SeekBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal left = kThumbRadius;
    // The track is inset by the thumb's radius on both sides, as in valueAt, so the thumb fits
    // inside the widget at either end. The two must change together, or the handle would no longer
    // sit under the pointer.
    const qreal span = std::max(1, width() - 2 * kThumbRadius);
    const qreal y = height() / 2.0;
    const qreal x = left + span * fraction();
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSeekRest);
    painter.drawRoundedRect(QRectF(left, y - kTrackHeight / 2.0, span, kTrackHeight), 1.5, 1.5);
    painter.setBrush(QColor(theme::accent));
    painter.drawRoundedRect(QRectF(left, y - kTrackHeight / 2.0, x - left, kTrackHeight), 1.5, 1.5);
    painter.setPen(QPen(theme::accent.withOpacity(0.25), 1));
    painter.setBrush(QColor(theme::white));
    // Half a pixel less in radius makes room for the outline, whose pen of 1 is centred on the
    // edge: 8.5 + 0.5 = 9.
    painter.drawEllipse(QPointF(x, y), kThumbRadius - 0.5, kThumbRadius - 0.5);
}

// ---- SpeedMenu ----

SpeedMenu::SpeedMenu(int rateIndex, std::function<void(int)> onChoose, QWidget *anchor)
    : QWidget(anchor->window()), m_anchor(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(QStringLiteral("倍速"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMenuPadding, kMenuPadding + 4, kMenuPadding, kMenuPadding + 4);
    layout->setSpacing(0);
    for (int index = 0; index < int(reader::speeds.size()); ++index) {
        const bool chosen = index == rateIndex;
        const QString text = reader::speedText(reader::speeds.at(std::size_t(index))) + QStringLiteral("×");
        auto *entry = new QPushButton(text, this);
        entry->setAccessibleName(text);
        entry->setCheckable(true);
        entry->setChecked(chosen);
        entry->setFixedSize(kMenuEntryWidth, kMenuEntryHeight);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setFont(theme::sans(15, chosen ? QFont::Bold : QFont::Normal));
        entry->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 10px; background: %1; color: %2; }"
                           "QPushButton:hover { background: %3; }")
                .arg(chosen ? theme::accentTint.css() : QStringLiteral("transparent"),
                     chosen ? theme::accent.css() : theme::text.css(), theme::accentTint.css()));
        // close() defers the deletion to the event loop, so the captured index and callback are
        // still alive for the call after it. Closing first also means that the menu is gone before
        // the new rate takes effect.
        connect(entry, &QPushButton::clicked, this, [this, index, onChoose] {
            close();
            onChoose(index);
        });
        layout->addWidget(entry);
    }
    adjustSize();
    // An anchor 60 wide at (300, 700) in the window has its top right corner at (360, 700). The
    // menu then goes to (272, 440), and its width of 88 brings its right edge back to 360.
    const QPoint corner = anchor->mapTo(window(), QPoint(anchor->width(), 0)) + kMenuOffset;
    move(corner);
    raise();
    // A filter on the application sees presses anywhere, which is how a press outside closes the
    // menu. The destructor takes it off again.
    qApp->installEventFilter(this);
}

SpeedMenu::~SpeedMenu()
{
    qApp->removeEventFilter(this);
}

// Closes the menu on Escape or on a press outside it. Escape is swallowed so that nothing else
// reacts to it, and isVisible() keeps a closed menu that awaits deletion from swallowing it too.
// An outside press goes on to its target, unless that is the anchor.
bool SpeedMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        isVisible()) {
        close();
        return true;
    }
    // A press may reach a window object before the widget under the pointer; only the widget's
    // event tells what was hit.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    if (target == this || isAncestorOf(target))
        return false;
    const bool onAnchor = m_anchor && (target == m_anchor || m_anchor->isAncestorOf(target));
    close();
    // The control's own press only closes the menu; it must not open it again.
    return onAnchor;
}

void SpeedMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::accent.withOpacity(0.35), 1));
    painter.setBrush(theme::white.withOpacity(0.85));
    // Shrinking the rectangle by half a pixel keeps the whole outline of width 1 inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// ---- ReaderTransport ----

ReaderTransport::ReaderTransport(ReaderController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_shownMode(controller.playbackMode())
{
    auto *inner = new QWidget;
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    auto *progress = new QHBoxLayout;
    progress->setSpacing(12);
    m_position = plainLabel(reader::fmtMs(0), greyText(12), inner);
    m_position->setAccessibleName(QStringLiteral("当前位置"));
    m_seek = new SeekBar(inner);
    m_duration = plainLabel(reader::fmtMs(0), greyText(12), inner);
    m_duration->setAccessibleName(QStringLiteral("时长"));
    progress->addWidget(m_position);
    progress->addWidget(m_seek, 1);
    progress->addWidget(m_duration);
    // The track count is read once, here: with fewer than two tracks there is no playlist button,
    // and a later trackChanged doesn't add one.
    if (m_controller.trackCount() >= 2) {
        m_playlist = new TransportAction(QStringLiteral("播放列表"),
                                         textGlyph(QStringLiteral("☷"), theme::sans(24), theme::text), inner);
        m_playlist->setFixedWidth(40);
        m_playlist->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_playlist, &TransportAction::clicked, this, &ReaderTransport::showPlaylist);
        progress->addWidget(m_playlist);
    }
    rows->addLayout(progress);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(0);
    m_mode = new TransportAction(reader::playbackModeName(m_shownMode), {}, inner);
    m_previous = new TransportAction(
        QStringLiteral("上一首"), iconGlyph(QStringLiteral("skip_previous"), kStepGlyph, theme::text), inner);
    m_play = new TransportAction(QStringLiteral("播放"), {}, inner);
    m_next = new TransportAction(QStringLiteral("下一首"),
                                 iconGlyph(QStringLiteral("skip_next"), kStepGlyph, theme::text), inner);
    m_speed = new TransportAction(
        reader::speedLabel(m_controller.rateIndex()),
        textGlyph(QStringLiteral("倍速"), theme::sans(14, QFont::DemiBold), theme::text), inner);
    // Equal stretch gives the five buttons equal widths, so a longer label or glyph doesn't shift
    // the others.
    for (TransportAction *action : {m_mode, m_previous, m_play, m_next, m_speed})
        controls->addWidget(action, 1);
    rows->addLayout(controls);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SectionCard(inner, QMargins(20, 14, 20, 8), 18, this));

    connect(m_seek, &SeekBar::previewed, &m_controller, &ReaderController::previewSeek);
    connect(m_seek, &SeekBar::committed, &m_controller, &ReaderController::commitSeek);
    connect(m_mode, &TransportAction::clicked, &m_controller, &ReaderController::cyclePlaybackMode);
    connect(m_play, &TransportAction::clicked, &m_controller, &ReaderController::togglePlay);
    // The index is worked out at the time of the click, from the track current then. switchTrack
    // is a task that outlives this handler, so it is handed to runDetached.
    connect(m_previous, &TransportAction::clicked, this, [this] {
        const int index = reader::previousTrackIndex(m_controller.trackIndex(), m_controller.trackCount());
        runDetached(m_controller.switchTrack(index), "reader previous track");
    });
    connect(m_next, &TransportAction::clicked, this, [this] {
        const int index = reader::nextTrackIndex(m_controller.trackIndex(), m_controller.trackCount());
        runDetached(m_controller.switchTrack(index), "reader next track");
    });
    connect(m_speed, &TransportAction::clicked, this, &ReaderTransport::toggleSpeedMenu);

    connect(&m_controller, &ReaderController::positionChanged, this, &ReaderTransport::showPosition);
    connect(&m_controller, &ReaderController::durationChanged, this, &ReaderTransport::showDuration);
    connect(&m_controller, &ReaderController::audioStateChanged, this, &ReaderTransport::showAudioState);
    connect(&m_controller, &ReaderController::trackChanged, this, &ReaderTransport::showTrack);
    connect(&m_controller, &ReaderController::rateChanged, this, &ReaderTransport::showRate);
    connect(&m_controller, &ReaderController::playbackModeChanged, this, [this](reader::PlaybackMode mode) {
        if (mode == m_shownMode)
            return;
        m_shownMode = mode;
        m_mode->setLabel(reader::playbackModeName(mode));
        // The mode glyph reads m_shownMode whenever it paints, so a repaint is enough and the
        // glyph itself is never replaced.
        m_mode->update();
    });
    m_mode->setGlyph([this](QPainter &painter, const QRectF &area) {
        const QRectF box(area.center() - QPointF(kModeGlyph / 2.0, kModeGlyph / 2.0),
                         QSizeF(kModeGlyph, kModeGlyph));
        paintPlaybackModeGlyph(painter, box, m_shownMode);
    });

    // The signals report only changes, so the first state has to be read here, once all the
    // widgets exist. showDuration also fills in the position; the rate's label was set when its
    // button was made.
    showTrack();
    showDuration();
    showAudioState();
}

ReaderTransport::~ReaderTransport()
{
    // The menu is a child of the window and would otherwise stay open after this widget is gone.
    // Deleting null does nothing.
    delete m_speedMenu;
}

void ReaderTransport::showPosition(qint64 shownMs)
{
    m_position->setText(reader::fmtMs(shownMs));
    m_seek->showFraction(reader::seekFraction(shownMs, m_controller.durationMs()));
}

// The seek fraction depends on the duration, so the position has to be shown again even if
// playback hasn't moved. Seeking needs both ready audio and a known length; showAudioState repeats
// the test because either can change first.
void ReaderTransport::showDuration()
{
    m_duration->setText(reader::fmtMs(m_controller.durationMs()));
    m_seek->setEnabled(m_controller.audioReady() && m_controller.durationMs() > 0);
    showPosition(m_controller.shownPositionMs());
}

// A failure wins over playing in the choice of icon, though the label depends on playing alone.
// The glyph is set even while the spinner covers it, so the right one appears when loading ends.
void ReaderTransport::showAudioState()
{
    const bool loading = m_controller.audioLoading();
    // 36 × 0.45 is 16.2, cut to a diameter of 16.
    m_play->setSpinning(loading, int(kPlayGlyph * 0.45), theme::accent);
    QString icon = QStringLiteral("play_arrow");
    if (m_controller.audioFailed())
        icon = QStringLiteral("refresh");
    else if (m_controller.playing())
        icon = QStringLiteral("pause");
    m_play->setGlyph(iconGlyph(icon, kPlayGlyph, theme::accent));
    m_play->setLabel(m_controller.playing() ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_seek->setEnabled(m_controller.audioReady() && m_controller.durationMs() > 0);
}

void ReaderTransport::showTrack()
{
    const bool several = m_controller.trackCount() >= 2;
    m_previous->setEnabled(several);
    m_next->setEnabled(several);
}

void ReaderTransport::showRate()
{
    m_speed->setLabel(reader::speedLabel(m_controller.rateIndex()));
}

void ReaderTransport::toggleSpeedMenu()
{
    // The menu's event filter already swallows a mouse press on the control, so this branch serves
    // clicks made without one, such as from the keyboard. Nothing here resets m_speedMenu, so the
    // test relies on it turning null once the closed menu is deleted.
    if (m_speedMenu) {
        m_speedMenu->close();
        return;
    }
    // The callback is held by the menu, which belongs to the window, so it checks that this widget
    // still exists.
    QPointer self(this);
    m_speedMenu = new SpeedMenu(
        m_controller.rateIndex(),
        [self](int index) {
            if (self)
                self->m_controller.selectRate(index);
        },
        m_speed);
    m_speedMenu->show();
}

void ReaderTransport::showPlaylist()
{
    // m_playlistOpen blocks a second sheet until the first one has returned its result.
    if (m_controller.trackCount() < 2 || m_playlistOpen)
        return;
    runDetached(runPlaylist(), "reader playlist");
}

// Builds the sheet, waits for it to close and then switches to the chosen track, if there is one.
// The controller's content must not be null. The references into it are used only before the wait,
// so they needn't stay valid while the sheet is open, and the rows keep the tracks and current
// mark of the moment it opened.
QCoro::Task<> ReaderTransport::runPlaylist()
{
    QPointer self(this);
    m_playlistOpen = true;
    const ReaderContent &content = *m_controller.content();
    const int current = m_controller.trackIndex();

    auto *sheet = new ModalBottomSheet(this);
    sheet->setSurface(QColor(theme::white), 26);
    sheet->setMaximumHeightFraction(0.7);

    auto *body = new QWidget;
    body->setAccessibleName(QStringLiteral("播放列表"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 15, 20, 20);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        plainLabel(QStringLiteral("播放列表"),
                   theme::TextStyle{theme::sans(17, QFont::ExtraBold), theme::text, std::nullopt}));
    titles->addWidget(
        plainLabel(reader::playlistSummary(content.title(), m_controller.trackCount()), greyText(12)));
    header->addLayout(titles, 1);
    auto *close = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), body, 20);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: %1; }"
                                        "QToolButton:hover { background: %2; }")
                             .arg(theme::softFill.css(), theme::accentTint.css()));
    // Popping without a value ends the wait below with no track chosen.
    connect(close, &QToolButton::clicked, sheet, [sheet] { sheet->pop(); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QList<ReaderTrack> &tracks = content.tracks();
    for (int index = 0; index < tracks.size(); ++index) {
        const bool isCurrent = index == current;
        const QString title = reader::playlistTrackTitle(tracks.at(index).title, index);
        auto *row = new PlaylistRow(list);
        row->setAccessibleName(title);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 13, 0, 13);
        line->setSpacing(12);
        auto *mark = plainLabel(
            isCurrent ? QStringLiteral("▶") : QString::number(index + 1),
            theme::TextStyle{theme::sans(15), isCurrent ? QColor(theme::accent) : QColor(theme::captionText),
                             std::nullopt},
            row);
        mark->setFixedWidth(28);
        mark->setAlignment(Qt::AlignCenter);
        line->addWidget(mark);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(title,
                                    theme::TextStyle{theme::sans(15, QFont::DemiBold),
                                                     isCurrent ? QColor(theme::accent) : QColor(theme::text),
                                                     std::nullopt},
                                    row));
        texts->addWidget(plainLabel(reader::fmtMs(tracks.at(index).durationMs), greyText(12), row));
        line->addLayout(texts, 1);
        // The labels let the mouse through, so a press or hover anywhere on the text counts for
        // the row.
        for (QLabel *label : row->findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The index is captured by value, so each row returns its own position in the track list.
        connect(row, &PlaylistRow::clicked, sheet, [sheet, index] { sheet->pop(index); });
        rows->addWidget(row);
    }
    auto *scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Neither the viewport nor the list fills its background, so the sheet's white surface shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // Sized to the rows; the sheet's own height limit makes it scroll.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), kPlaylistMinimumRoom));
    // Three rows of 60 give a minimum height of 180, while ten would need 600 and stop at 320; the
    // rest is reached by scrolling.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    column->addWidget(scroll, 1);
    sheet->setContent(body);

    const std::optional<QVariant> chosen = co_await sheet->run();
    // The widget may have been destroyed while the sheet was open, so no member can be touched
    // before this test.
    if (!self)
        co_return;
    m_playlistOpen = false;
    // Closing without a choice gives no value or an invalid one. Testing validity and not the
    // number keeps index 0, the first track, a proper choice.
    if (chosen && chosen->isValid())
        runDetached(m_controller.switchTrack(chosen->toInt()), "reader playlist choice");
}
