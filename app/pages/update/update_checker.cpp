/*
 * Runs the app's update flow from the check to the download dialog. AppUpdatePrompt asks for a
 * release once, keeps what it finds, announces it by signal, and then either opens the dialog at
 * once (forced release) or waits for a tap on the button it makes. The dialog holds no download
 * state of its own: it starts AppUpdateInstall and redraws itself from that object whenever it
 * reports a change. The prompt's coroutines can resume after their object is gone, so they hold a
 * QPointer to it and test that before touching members.
 */
#include "pages/update/update_checker.h"

#include "services/api.h"
#include "services/async.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/overlay_route.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr theme::Argb failedRed{0xFFE88585};
constexpr theme::Argb notesText{0xFF4A4A55};
constexpr int dialogWidth = 440;
constexpr int notesMaxHeight = 180;
// The notes scroll, but a label lays out all it is given: a server's notes of any length keep
// what this many lines of the box hold, far more than a release says.
constexpr int notesMostLines = 60;

theme::TextStyle sansStyle(qreal size, QFont::Weight weight, const QColor &color)
{
    return theme::TextStyle{theme::sans(size, weight), color, std::nullopt};
}

} // namespace

namespace update_detail {

// A thin rounded bar; between 0 and 1 it fills that share, with no value it sweeps a segment
// back and forth (it is a QProgressBar so that its range tells an indeterminate bar, as usual).
class ProgressLine : public QProgressBar
{
public:
    // Starts in the indeterminate state, but the sweep does not run yet: the bar is not visible
    // during construction, so showEvent is what starts it.
    explicit ProgressLine(QWidget *parent = nullptr) : QProgressBar(parent)
    {
        setTextVisible(false);
        setFixedHeight(6);
        m_sweep.setStartValue(0.0);
        m_sweep.setEndValue(1.0);
        m_sweep.setDuration(1400);
        m_sweep.setLoopCount(-1);
        connect(&m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        setFraction(std::nullopt);
    }

    // Takes a share from 0 to 1, or no value for the sweep. The range has to be set before
    // syncSweep(), which reads it to decide whether the animation should run.
    void setFraction(std::optional<double> fraction)
    {
        if (fraction) {
            setRange(0, 1000);
            // Stored in thousandths for a smoother bar than whole percents: 0.4567 becomes 457.
            // Values outside 0 to 1 are clamped, so 1.2 gives a full bar.
            setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
        } else {
            // A range of 0 to 0 is Qt's own sign for a busy bar, and isIndeterminate() relies on
            // it. The other branch sets a maximum of 1000, so the two states can't be confused.
            setRange(0, 0);
        }
        syncSweep();
        update();
    }
    bool isIndeterminate() const { return maximum() == 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = rect();
        const qreal radius = track.height() / 2;
        // The clip keeps the fill inside the track's round ends; the sweeping segment lies partly
        // or wholly outside the track for part of each pass.
        QPainterPath clip;
        clip.addRoundedRect(track, radius, radius);
        p.setClipPath(clip);
        p.fillRect(track, theme::hairline.color());
        QRectF fill = track;
        if (isIndeterminate()) {
            // A segment of 40 % that enters at the left and leaves at the right.
            const qreal phase = m_sweep.currentValue().toDouble();
            const qreal segment = track.width() * 0.4;
            // On a track 400 wide the segment is 160: phase 0 puts its left edge at -160, phase
            // 0.5 at 120 and phase 1 at 400. It is out of sight at both ends, so the jump back to
            // phase 0 on each loop does not show. setLeft() moves only the left edge and so alters
            // the width, which is why setWidth() must follow it.
            fill.setLeft(-segment + phase * (track.width() + segment));
            fill.setWidth(segment);
        } else {
            // A value of 250 in the range 0 to 1000 fills 100 of a 400 wide track. qMax keeps the
            // divisor from being zero.
            fill.setWidth(track.width() * (value() - minimum()) / qMax(1, maximum() - minimum()));
        }
        QPainterPath bar;
        bar.addRoundedRect(fill, radius, radius);
        p.fillPath(bar, theme::accent.color());
    }
    void showEvent(QShowEvent *event) override
    {
        QProgressBar::showEvent(event);
        syncSweep();
    }
    void hideEvent(QHideEvent *event) override
    {
        QProgressBar::hideEvent(event);
        syncSweep();
    }

private:
    // The sweep runs only while it can be seen.
    void syncSweep()
    {
        // isVisible() is also false while an ancestor is hidden, so hiding the dialog's progress
        // area stops the timer-driven repaints too. Called after each change of range or
        // visibility.
        const bool run = isIndeterminate() && isVisible();
        // Each branch acts only on a change, so repeated progress updates do not disturb a sweep
        // that is already in the right state.
        if (run && m_sweep.state() != QAbstractAnimation::Running)
            m_sweep.start();
        else if (!run && m_sweep.state() == QAbstractAnimation::Running)
            m_sweep.stop();
    }

    QVariantAnimation m_sweep;
};

// An icon (18) and, 8 to its right, a text (12) in the same colour that wraps as needed.
class StatusMessage : public QWidget
{
public:
    explicit StatusMessage(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        m_icon = new IconView(QStringLiteral("info"), 18, theme::mutedText, IconStyle::Rounded, this);
        m_text = plainLabel(QString(), sansStyle(12, QFont::DemiBold, theme::mutedText), this);
        m_text->setObjectName(QStringLiteral("statusText"));
        m_text->setWordWrap(true);
        // Aligned to the top so that the icon stays beside the first line when the text wraps.
        row->addWidget(m_icon, 0, Qt::AlignTop);
        row->addWidget(m_text, 1);
    }

    // Replaces icon, colour and text together. The label's whole style is applied again because
    // the colour is part of it.
    void setMessage(const QString &icon, const QColor &color, const QString &text)
    {
        m_icon->setIcon(icon, IconStyle::Rounded);
        m_icon->setColor(color);
        sansStyle(12, QFont::DemiBold, color).applyTo(m_text);
        m_text->setText(text);
    }
    QString text() const { return m_text->text(); }
    QString iconName() const { return m_icon->name(); }

private:
    IconView *m_icon;
    QLabel *m_text;
};

} // namespace update_detail

using update_detail::ProgressLine;
using update_detail::StatusMessage;

// ---- AppUpdateDialog ----

AppUpdateDialog::AppUpdateDialog(AppUpdate update, QString currentVersion, QWidget *parent)
    : QWidget(parent), m_currentVersion(std::move(currentVersion)),
      m_install(new AppUpdateInstall(update, this))
{
    // The width is fixed, so only the height varies with the content. m_install already exists
    // here, which force() needs; `update` below is the constructor's parameter, not the method,
    // and it is copied rather than moved into m_install because the body still reads it.
    setFixedWidth(dialogWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 22);
    column->setSpacing(0);

    // Header: the tile, the title over the versions, the close button.
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("updateTile"));
    tile->setFixedSize(48, 48);
    tile->setStyleSheet(
        QStringLiteral("#updateTile { background: %1; border-radius: 14px; }").arg(theme::accent.css(0.12)));
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(
        new IconView(QStringLiteral("system_update"), 26, theme::accent, IconStyle::Rounded), 0,
        Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title =
        plainLabel(force() ? QStringLiteral("需要更新后继续使用") : QStringLiteral("新版本已准备好"),
                   sansStyle(18, QFont::ExtraBold, theme::text), this);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    const theme::TextStyle versionsStyle = sansStyle(13, QFont::DemiBold, theme::mutedText);
    // The release's version is server text of any length, so only as much as fits one line of
    // kWidestLine is laid out.
    auto *versions = plainLabel(
        textBeginning(QStringLiteral("v") + m_currentVersion + QStringLiteral("  →  v") + update.version,
                      versionsStyle.font, kWidestLine),
        versionsStyle, this);
    versions->setObjectName(QStringLiteral("versions"));
    titles->addWidget(title);
    titles->addWidget(versions);
    header->addLayout(titles, 1);

    m_closeButton = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), this, 20);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(m_closeButton, &QToolButton::clicked, this, [this] { popRoute(this); });
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addLayout(header);

    // The release notes, when there are any.
    if (!update.releaseNotes.isEmpty()) {
        column->addSpacing(20);
        auto *label = plainLabel(QStringLiteral("本次更新"), sansStyle(13, QFont::Bold, theme::text), this);
        column->addWidget(label);
        column->addSpacing(8);
        const theme::TextStyle notesStyle = sansStyle(13, QFont::Normal, notesText);
        // The width left for the text: 440 less the dialog's side margins (24 + 24) and the
        // label's own (14 + 14), which is 364. Change it together with those margins.
        const int inner = dialogWidth - 48 - 28;
        // Created without a parent because setWidget() below hands it to the scroll area, which
        // then owns it.
        auto *notes = plainLabel(textBeginning(update.releaseNotes, notesStyle.font, inner, notesMostLines),
                                 notesStyle, nullptr);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->setWordWrap(true);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes->setContentsMargins(14, 12, 14, 12);
        notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *box = new QScrollArea(this);
        box->setObjectName(QStringLiteral("notesBox"));
        box->setWidgetResizable(true);
        box->setFrameShape(QFrame::NoFrame);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The second rule reaches the notes label (box, viewport, label) and makes it transparent;
        // otherwise its own background could cover the box's rounded fill.
        box->setStyleSheet(QStringLiteral("#notesBox { background: %1; border-radius: 12px; }"
                                          "#notesBox > QWidget > QWidget { background: transparent; }")
                               .arg(theme::softFill.css()));
        box->viewport()->setAutoFillBackground(false);
        box->setWidget(notes);
        // As tall as the notes, but never taller than the cap.
        const int wanted = notes->heightForWidth(inner) + 2;
        // A wanted height of 20 gives 40, 100 stays 100, and 300 gives 180 with the rest reached
        // by scrolling.
        box->setFixedHeight(std::min(notesMaxHeight, std::max(40, wanted)));
        column->addWidget(box);
    }

    // The status area: the progress while downloading, else one message (or none).
    m_statusArea = new QWidget(this);
    auto *statusColumn = new QVBoxLayout(m_statusArea);
    // The gap above belongs to the area itself, so it disappears when render() hides the area. The
    // button row's top margin works the same way.
    statusColumn->setContentsMargins(0, 18, 0, 0);
    statusColumn->setSpacing(0);
    m_progressArea = new QWidget(m_statusArea);
    auto *progressColumn = new QVBoxLayout(m_progressArea);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(8);
    auto *progressRow = new QHBoxLayout;
    const theme::TextStyle progressStyle = sansStyle(12, QFont::DemiBold, theme::mutedText);
    m_progressText = plainLabel(QString(), progressStyle, m_progressArea);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressPercent = plainLabel(QString(), progressStyle.withColor(theme::accent), m_progressArea);
    m_progressPercent->setObjectName(QStringLiteral("progressPercent"));
    progressRow->addWidget(m_progressText, 1);
    progressRow->addWidget(m_progressPercent);
    progressColumn->addLayout(progressRow);
    m_progressLine = new ProgressLine(m_progressArea);
    m_progressLine->setObjectName(QStringLiteral("progressBar"));
    progressColumn->addWidget(m_progressLine);
    statusColumn->addWidget(m_progressArea);
    m_status = new StatusMessage(m_statusArea);
    m_status->setObjectName(QStringLiteral("status"));
    statusColumn->addWidget(m_status);
    column->addWidget(m_statusArea);

    // The buttons, at the bottom right.
    m_buttonRow = new QWidget(this);
    m_buttonRow->setObjectName(QStringLiteral("buttonRow"));
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 20, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_laterButton = makeButton(ButtonKind::Text, QStringLiteral("稍后再说"), m_buttonRow);
    m_laterButton->setObjectName(QStringLiteral("laterButton"));
    connect(m_laterButton, &QPushButton::clicked, this, [this] { popRoute(this); });
    m_browserButton = makeButton(ButtonKind::Outlined, QStringLiteral("浏览器下载"), m_buttonRow);
    m_browserButton->setObjectName(QStringLiteral("browserButton"));
    connect(m_browserButton, &QPushButton::clicked, this, [this] { m_install->openInBrowser(); });
    m_installButton =
        makeButton(ButtonKind::Filled, QStringLiteral("立即更新"), m_buttonRow, QStringLiteral("download"));
    m_installButton->setObjectName(QStringLiteral("installButton"));
    connect(m_installButton, &QPushButton::clicked, this, [this] { install(); });
    buttons->addWidget(m_laterButton);
    buttons->addWidget(m_browserButton);
    buttons->addWidget(m_installButton);
    column->addWidget(m_buttonRow);

    // Comes last because render() uses the widgets created above. The direct call shows the
    // initial state; later ones follow the install object's signal.
    connect(m_install, &AppUpdateInstall::changed, this, &AppUpdateDialog::render);
    render();
}

// Shared by the button and the automatic start. The task is detached, so nothing is returned here:
// progress and failure reach the dialog through m_install's changed signal and render().
void AppUpdateDialog::install()
{
    runDetached(m_install->install(), "update install");
}

void AppUpdateDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, for example after being hidden, and only the first
    // time may start the download. A release that is not forced waits for the button.
    if (!force() || m_autoStarted)
        return;
    // Set before the timer is queued, so another show event arriving before it fires can't queue a
    // second start.
    m_autoStarted = true;
    // After the first frame, so the dialog is on screen before the download begins.
    QTimer::singleShot(0, this, [this] { install(); });
}

// Derives all changing text and visibility from m_install on each call and keeps nothing from the
// previous one, so it can be called at any time once the constructor has built the widgets.
void AppUpdateDialog::render()
{
    using State = AppUpdateInstall::State;
    const State state = m_install->state();
    m_closeButton->setVisible(m_install->showsCloseButton());

    const bool downloading = state == State::Downloading;
    m_progressArea->setVisible(downloading);
    if (downloading) {
        // Without a percentage the text carries no number and the right-hand label is hidden; with
        // 42 both show "42%". The bar gets progress() as it is, so a missing value there turns on
        // the sweep.
        const std::optional<int> percent = m_install->percent();
        m_progressText->setText(percent ? QStringLiteral("正在下载安装包 %1%").arg(*percent)
                                        : QStringLiteral("正在下载安装包…"));
        m_progressPercent->setText(percent ? QStringLiteral("%1%").arg(*percent) : QString());
        m_progressPercent->setVisible(percent.has_value());
        m_progressLine->setFraction(m_install->progress());
    }

    // The first match wins. The notice for a forced release therefore shows only when nothing is
    // downloading, launched or failed; in that same state an optional release shows no message and
    // the whole status area is hidden.
    bool statusShown = true;
    if (state == State::Launched)
        m_status->setMessage(QStringLiteral("check_circle"), theme::success,
                             QStringLiteral("安装程序已打开，请按系统提示完成安装。"));
    else if (state == State::Failed)
        m_status->setMessage(QStringLiteral("error"), failedRed,
                             m_install->failureMessage().value_or(QStringLiteral("更新失败，请重试")));
    else if (!downloading && force())
        m_status->setMessage(QStringLiteral("lock"), failedRed,
                             QStringLiteral("这是必须安装的版本，将自动下载并启动安装。"));
    else
        statusShown = false;
    m_status->setVisible(statusShown);
    m_statusArea->setVisible(downloading || statusShown);

    m_buttonRow->setVisible(m_install->showsButtonRow());
    m_laterButton->setVisible(m_install->showsLaterButton());
    m_browserButton->setVisible(m_install->showsBrowserButton());
    m_installButton->setText(buttonText(m_install->installButtonText()));

    // The constructor's own call comes before the dialog is placed in a route, so there may be
    // none to repaint.
    if (OverlayRoute *route = OverlayRoute::of(this))
        route->update();
    // Showing or hiding parts changes the height needed; the fixed width stays as it is.
    adjustSize();
}

QCoro::Task<> showAppUpdateDialog(QWidget *context, AppUpdate update)
{
    auto *route = new ModalDialog(context);
    // With both ways of dismissal off, the user leaves through the dialog's own buttons, whose
    // visibility render() takes from the install state.
    route->setBarrierDismissible(false);
    route->setEscapeDismisses(false);
    auto *dialog = new AppUpdateDialog(std::move(update), api().appVersion());
    route->setContent(dialog);
    // A back request from outside may close it only when it could be closed by hand.
    route->setPopGuard(
        [dialog = QPointer(dialog)] { return !dialog || dialog->installAction()->allowsOutsideClose(); });
    // Runs only after the content and the guard are in place, so no close request can arrive
    // unguarded. The route's result is dropped: the caller learns only that the dialog has closed.
    QCoro::Task<std::optional<QVariant>> shown = route->run();
    co_await shown;
}

// ---- AppUpdateButton ----

AppUpdateButton::AppUpdateButton(QString version, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_version(std::move(version)), m_onTap(std::move(onTap))
{
    setText(QStringLiteral("升级"));
    // Set before the tooltip is built, because font() is used there to measure the version text;
    // sizeHint() and paintEvent() use it as well.
    setFont(theme::sans(12, QFont::ExtraBold));
    // The version is the server's text: the tooltip lays out one line of it.
    setToolTip(plainToolTip(textBeginning(QStringLiteral("发现新版本 v") + m_version, font(), kWidestLine)));
    setAccessibleName(QStringLiteral("升级到版本 ") + m_version);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so a layout gives the button exactly its sizeHint(). The height of
    // 26 there is what makes the focus radius of 13 match the ends.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The kit's keyboard focus ring follows the pill's round ends.
    setProperty("focusRadius", 13);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a button without an action simply ignores the
        // click.
        if (m_onTap)
            m_onTap();
    });
}

QSize AppUpdateButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left inset 8, glyph 16, gap 3, the text and a right inset of 11: a text 24 wide gives 62 by
    // 26. paintEvent() places the glyph and text by the same numbers, so they must change
    // together.
    return {8 + 16 + 3 + metrics.horizontalAdvance(text()) + 11, 26};
}

void AppUpdateButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme::accent.color();
    // Pressed takes precedence over hovered, since both usually hold during a click; the pressed
    // shade is the darker one.
    if (isDown())
        fill = fill.darker(116);
    else if (m_hovered)
        fill = fill.darker(108);
    const QRectF pill = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QRectF glyph(8, (height() - 16) / 2.0, 16, 16);
    paintIcon(&p, glyph, QStringLiteral("upgrade"), Qt::white, IconStyle::Rounded);
    p.setPen(Qt::white);
    p.setFont(font());
    // The glyph ends at 24, so the text begins at 27, the same 8 + 16 + 3 that sizeHint() counts.
    p.drawText(QRectF(glyph.right() + 3, 0, width() - glyph.right() - 3, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

void AppUpdateButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The flag is this class's own, so the repaint has to be asked for explicitly.
    m_hovered = true;
    update();
}

void AppUpdateButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

// ---- AppUpdatePrompt ----

AppUpdatePrompt::AppUpdatePrompt(QWidget *context) : QObject(context), m_context(context)
{}

QCoro::Task<> AppUpdatePrompt::checkForUpdate()
{
    if (m_checked)
        co_return;
    // Set before the wait, so a second call made while the first is still asking returns at once.
    // It is not reset when nothing is found or the check throws, so there is no retry within this
    // object's life.
    m_checked = true;
    QPointer self(this);
    QCoro::Task<std::optional<AppUpdate>> check = fetchAvailableUpdate();
    const std::optional<AppUpdate> found = co_await check;
    // `self` must be tested first: if the prompt was destroyed during the wait, m_context is no
    // longer there to read.
    if (!self || !m_context || !found)
        co_return;
    m_pending = found;
    // Sent before any dialog opens, so listeners can already fetch a button from makeButton(). A
    // listener might also destroy the prompt, hence the second test of `self` below.
    Q_EMIT pendingUpdateChanged();
    if (self && m_pending && m_pending->forceUpdate) {
        // Waits for the dialog, so for a forced release checkForUpdate() completes only after it
        // has closed.
        QCoro::Task<> dialog = openUpdateDialog();
        co_await dialog;
    }
}

// m_pending is kept when the dialog closes, so the button can open it again for the same release.
QCoro::Task<> AppUpdatePrompt::openUpdateDialog()
{
    if (!m_pending || m_dialogOpen || !m_context)
        co_return;
    // Set before the first wait, so a second tap or the automatic opening can't put up another
    // dialog meanwhile.
    m_dialogOpen = true;
    QPointer self(this);
    // Cleared however the dialog ends, and a failure still reaches the caller.
    struct Reopenable
    {
        // A weak pointer, because the prompt may be destroyed while the dialog is still awaited;
        // the flag is then left alone.
        QPointer<AppUpdatePrompt> prompt;
        ~Reopenable()
        {
            if (prompt)
                prompt->m_dialogOpen = false;
        }
    } reopenable{self};
    // The release is passed by value, so the dialog works on its own copy whatever happens to
    // m_pending while it is open.
    QCoro::Task<> shown = showAppUpdateDialog(m_context, *m_pending);
    co_await shown;
}

// Each call makes a new button for the release known at that moment; an existing one does not
// follow later changes, so callers should ask again after pendingUpdateChanged.
QWidget *AppUpdatePrompt::makeButton(QWidget *parent)
{
    if (!m_pending)
        return nullptr;
    // The button belongs to `parent` and may outlive the prompt, so its action holds a weak
    // pointer and does nothing once the prompt is gone.
    return new AppUpdateButton(
        m_pending->version,
        [self = QPointer(this)] {
            if (self)
                runDetached(self->openUpdateDialog(), "update dialog");
        },
        parent);
}
