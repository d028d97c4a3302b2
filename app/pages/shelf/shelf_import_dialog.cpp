/*
 * Takes a share link, has the server look it up, shows the record found and submits it for import,
 * all in one panel. The state is the step (link, loading, found), the error text, the found record
 * and a flag for a running import; methods change these and then call render, which brings the
 * widgets into line. confirmLink moves from link to loading and on to found, or back to link with
 * an error, and doImport submits the record and closes the panel. showShelfImport puts the panel
 * into a dialog or a bottom sheet, depending on the window's width, and reports whether an import
 * was submitted. After each wait the panel checks that it still exists and is open before it goes
 * on.
 */
#include "pages/shelf/shelf_import_dialog.h"

#include "base/errors.h"
#include "pages/route_registry.h"
#include "pages/shelf/shelf_routes_model.h"
#include "services/api.h"
#include "services/api_study.h"
#include "services/async.h"
#include "services/format.h"
#include "services/json.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/flow_layout.h"
#include "widgets/hairline.h"
#include "widgets/icons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/network_image.h"
#include "widgets/overlay_route.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using shelfimport::Step;

namespace {

constexpr int dialogWidth = 560;
constexpr QSize coverSize(84, 112);
constexpr QRgb coverStart = theme::brandLight.value;
constexpr QRgb coverEnd = theme::accent.value;
constexpr QRgb errorFill = 0xFFFDF1F1;
constexpr QRgb fieldFill = 0xFFF8F7FC;
constexpr QRgb lightGrey = 0xFFA3A0B0;
// A tag is a word or two; a longer one is cut to what a chip can hold in the panel.
constexpr int tagWidest = 300;
// The found record's texts wrap; the server may send any length, of which a label shows this many
// screen-wide lines (a label lays out all it is given).
constexpr int titleLines = 3;
constexpr int secondTitleLines = 2;
constexpr int factLines = 2;
constexpr int errorLines = 4;
// A record has a few tags and facts; a list of thousands would make a widget each, so the panel
// shows the first of them, as many as its width holds.
constexpr qsizetype mostTags = 24;
constexpr qsizetype mostFacts = 8;

theme::TextStyle look(const QFont &font, QRgb colour)
{
    theme::TextStyle style;
    style.font = font;
    style.color = QColor::fromRgba(colour);
    return style;
}

// For text whose length the server decides. It is cut in the same font the label draws with, so
// what is kept matches the number of lines asked for.
QLabel *serverLabel(const QString &text, const theme::TextStyle &style, int lines, QWidget *parent)
{
    return plainLabel(textBeginning(text, style.font, kWidestLine, lines), style, parent);
}

struct ToneColours
{
    QRgb fill;
    QRgb text;
};

// Neutral leaves the switch for the grey pair at the end, which also serves a value outside the
// enum.
ToneColours toneColours(shelfimport::Tone tone)
{
    switch (tone) {
    case shelfimport::Tone::Ok:
        return {0xFFE5F4EC, theme::success.value};
    case shelfimport::Tone::Warn:
        return {0xFFFDEEDC, 0xFFD9822B};
    case shelfimport::Tone::Neutral:
        break;
    }
    return {0xFFF0EFF5, theme::mutedText.value};
}

QLabel *tagChip(const shelfimport::Tag &tag, QWidget *parent)
{
    const ToneColours colours = toneColours(tag.tone);
    const theme::TextStyle style = look(theme::sans(12, QFont::DemiBold), colours.text);
    QLabel *chip = plainLabel(elideRight(tag.text, style.font, tagWidest), style, parent);
    chip->setObjectName(QStringLiteral("importTag"));
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 11px; padding: 2px 10px; }")
                            .arg(theme::Argb{colours.fill}.css()));
    // The height is twice the 11 pixel corner radius set above, which makes the chip's ends half
    // circles; change the two together.
    chip->setFixedHeight(22);
    return chip;
}

// The resolved book's cover: a violet gradient, the picture over it, and the series code when
// there is no picture or it fails to load.
class ImportCover : public QWidget
{
public:
    ImportCover(const QString &url, const QString &placeholder, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("importCover"));
        // Fixed first, because the children are placed by rect() and there is no layout to move
        // them later. The placeholder gets 84 - 16 = 68 by 112 - 16 = 96 pixels.
        setFixedSize(coverSize);
        m_placeholder =
            new LineClampLabel(placeholder, 3, look(theme::sans(13, QFont::Bold), 0xFFFFFFFF), this);
        m_placeholder->setObjectName(QStringLiteral("importCoverPlaceholder"));
        m_placeholder->setAlignment(Qt::AlignCenter);
        m_placeholder->setGeometry(rect().adjusted(8, 8, -8, -8));
        // Without an address no picture widget is made: m_picture stays null and the placeholder
        // stays visible over the gradient.
        if (url.isEmpty())
            return;
        m_picture = new NetworkImage(this);
        m_picture->setFit(NetworkImage::Fit::Cover);
        m_picture->setCornerRadius(10);
        m_picture->setGeometry(rect());
        // Hidden while the picture loads, so the code does not flash up before a cover that
        // arrives. The handler below brings it back on failure and hides the picture instead.
        m_placeholder->hide();
        connect(m_picture, &NetworkImage::statusChanged, this, [this](NetworkImage::Status status) {
            const bool failed = status == NetworkImage::Status::Failed;
            m_placeholder->setVisible(failed);
            m_picture->setVisible(!failed);
        });
        // Set after the connection is made, so that a status reported straight away still reaches
        // the handler.
        m_picture->setUrl(url);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor::fromRgba(coverStart));
        gradient.setColorAt(1, QColor::fromRgba(coverEnd));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // The same radius as the picture's corners, so the gradient does not show around them.
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    LineClampLabel *m_placeholder = nullptr;
    NetworkImage *m_picture = nullptr;
};

// Scrolls the step's body when the window is too short for it, and otherwise asks for the
// height of the step shown (not of the tallest one), so the panel fits each step.
class StepScroll : public QScrollArea
{
public:
    StepScroll(QStackedWidget *steps, QWidget *parent) : QScrollArea(parent), m_steps(steps)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setWidget(steps);
        viewport()->setAutoFillBackground(false);
        steps->setAutoFillBackground(false);
        // Runs at each change of step. The page shown gets its normal height policy back, and
        // updateGeometry then has the surrounding layout read sizeHint for that page.
        connect(steps, &QStackedWidget::currentChanged, this, [this] {
            // A stack is at least as tall as its tallest page: the pages not shown are let go,
            // so a short step (loading) needs no scroll bar in the room it asks for.
            for (int i = 0; i < m_steps->count(); ++i) {
                QWidget *page = m_steps->widget(i);
                const bool shown = page == m_steps->currentWidget();
                page->setSizePolicy(QSizePolicy::Preferred,
                                    shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
            }
            updateGeometry();
        });
    }
    QSize sizeHint() const override
    {
        QWidget *page = m_steps->currentWidget();
        const QSize hint = page ? page->sizeHint() : QSize(0, 0);
        // The width is settled first because a page with wrapped text needs it to work out its
        // height. A page hinting 280 by 90 without height-for-width gives 320 by 120, as both
        // lower limits apply.
        const int width = std::max(hint.width(), 320);
        const int height = page && page->hasHeightForWidth() ? page->heightForWidth(width) : hint.height();
        return {width, std::max(height, 120)};
    }
    // Much lower than the hint, so that a short window may shrink the area; the step then scrolls
    // while head and foot keep their place.
    QSize minimumSizeHint() const override { return {0, 120}; }

private:
    QStackedWidget *m_steps;
};

// Takes Return as well as the keypad's Enter. On macOS Qt reports Command as ControlModifier and
// the Control key as MetaModifier, so testing both accepts either key there.
bool isSubmitShortcut(const QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enter && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

} // namespace

ShelfImportPanel::ShelfImportPanel(const QString &initialLink, bool inDialog, QPointer<QWidget> snackHost,
                                   QWidget *parent)
    : QWidget(parent), m_inDialog(inDialog), m_snackHost(std::move(snackHost))
{
    setObjectName(QStringLiteral("shelfImportPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHead());

    m_body = new QStackedWidget;
    m_linkStep = buildLinkStep();
    m_loadingStep = buildLoadingStep();
    m_body->addWidget(m_linkStep);
    m_body->addWidget(m_loadingStep);
    m_stepScroll = new StepScroll(m_body, this);
    m_stepScroll->setObjectName(QStringLiteral("importStepScroll"));
    column->addWidget(m_stepScroll, 1);
    column->addWidget(buildFoot());

    // Setting the text fires textChanged, but no error is set yet, so its handler does not call
    // render while the panel is still being put together.
    m_field->setPlainText(initialLink);
    m_field->moveCursor(QTextCursor::End);
    // Comes last: render touches widgets made in buildHead, buildLinkStep and buildFoot as well as
    // the scroll area, and uses them without null checks.
    render();
}

QWidget *ShelfImportPanel::buildHead()
{
    auto *head = new QWidget(this);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(24, 20, 14, 8);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_heading = plainLabel(QString(), theme::serif(22), head);
    m_heading->setObjectName(QStringLiteral("importHeading"));
    texts->addWidget(m_heading);
    m_hint = plainLabel(QString(), look(theme::sans(13), theme::mutedText.value), head);
    m_hint->setObjectName(QStringLiteral("importHint"));
    m_hint->setWordWrap(true);
    texts->addWidget(m_hint);
    row->addLayout(texts, 1);
    QToolButton *closeButton = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), head, 20);
    closeButton->setObjectName(QStringLiteral("importClose"));
    connect(closeButton, &QToolButton::clicked, this, &ShelfImportPanel::closePanel);
    row->addWidget(closeButton, 0, Qt::AlignTop);
    return head;
}

QWidget *ShelfImportPanel::buildLinkStep()
{
    auto *step = new QWidget;
    auto *column = new QVBoxLayout(step);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(8);

    auto *labelRow = new QHBoxLayout;
    labelRow->addWidget(plainLabel(QStringLiteral("网盘链接"),
                                   look(theme::sans(14, QFont::DemiBold), theme::text.value), step),
                        1);
    ButtonLook text;
    text.kind = ButtonKind::Text;
    text.height = 30;
    text.horizontalPadding = 8;
    QPushButton *library = makeButton(text, QStringLiteral("资源库 ›"), step);
    library->setObjectName(QStringLiteral("importResources"));
    connect(library, &QPushButton::clicked, this,
            [this] { runDetached(openResources(), "import resources"); });
    labelRow->addWidget(library);
    column->addLayout(labelRow);

    m_field = new QPlainTextEdit(step);
    m_field->setObjectName(QStringLiteral("importLink"));
    m_field->setPlaceholderText(QStringLiteral("粘贴网盘链接（含提取码）"));
    m_field->setFont(theme::sans(14));
    // Tab moves on to the next control instead of typing a tab character into the link.
    m_field->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
    // Tall enough for three lines of the field's font: with a line spacing of 20 the height is 20
    // * 3 + 26 = 86.
    m_field->setFixedHeight(lineHeight * 3 + 26);
    // The focused field handles key presses before its parents see them, so the panel has to look
    // at them first to catch the submit shortcut.
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // The first edit after a failure clears the message. The test spares a full render on
        // every other keystroke.
        if (m_error)
            setError(std::nullopt);
    });
    column->addWidget(m_field);

    m_errorRow = new QWidget(step);
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(6);
    errorLine->addWidget(
        new IconView(QStringLiteral("error"), 16, theme::failure, IconStyle::Outlined, m_errorRow));
    m_errorText = plainLabel(QString(), look(theme::sans(13), theme::failure.value), m_errorRow);
    m_errorText->setObjectName(QStringLiteral("importError"));
    m_errorText->setWordWrap(true);
    errorLine->addWidget(m_errorText, 1);
    column->addWidget(m_errorRow);
    column->addStretch(1);
    return step;
}

QWidget *ShelfImportPanel::buildLoadingStep()
{
    auto *step = new QWidget;
    auto *column = new QVBoxLayout(step);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new Spinner(32, step), 0, Qt::AlignHCenter);
    QLabel *text =
        plainLabel(QStringLiteral("正在查找资料…"), look(theme::sans(14), theme::mutedText.value), step);
    text->setObjectName(QStringLiteral("importLoadingText"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
    return step;
}

// Builds a new page for each record rather than refilling an old one. It is returned without a
// parent; confirmLink adds it to the stack, which then owns it, and removes the page of the record
// before.
QWidget *ShelfImportPanel::buildFoundStep(const QJsonObject &record)
{
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("importFound"));
    auto *column = new QVBoxLayout(step);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(new ImportCover(json::str(record, QLatin1StringView("cover_url")),
                                   shelfimport::coverPlaceholder(record), step),
                   0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel *title = serverLabel(json::str(record, QLatin1StringView("title")),
                                look(theme::sans(18, QFont::Black), theme::text.value), titleLines, step);
    title->setObjectName(QStringLiteral("importTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    QLabel *second = serverLabel(shelfimport::secondTitle(record),
                                 look(theme::sans(13), theme::mutedText.value), secondTitleLines, step);
    second->setObjectName(QStringLiteral("importSecondTitle"));
    second->setWordWrap(true);
    texts->addWidget(second);
    auto *chips = new FlowLayout(nullptr, 6, 6);
    const QList<shelfimport::Tag> tags = shelfimport::tags(record);
    // QList::first(n) requires n to be no larger than the list, hence the min: 30 tags give 24
    // chips, 5 tags give 5.
    for (const shelfimport::Tag &tag : tags.first(std::min(tags.size(), mostTags)))
        chips->addWidget(tagChip(tag, step));
    texts->addLayout(chips);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto *strip = new QWidget(step);
    strip->setObjectName(QStringLiteral("importFacts"));
    auto *stripColumn = new QVBoxLayout(strip);
    stripColumn->setContentsMargins(0, 0, 0, 0);
    stripColumn->setSpacing(10);
    stripColumn->addWidget(hairlineRule(strip));
    auto *cells = new QHBoxLayout;
    cells->setSpacing(8);
    const QList<shelfimport::Fact> facts = shelfimport::facts(record);
    for (const shelfimport::Fact &fact : facts.first(std::min(facts.size(), mostFacts))) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        QLabel *value =
            serverLabel(fact.value, look(theme::sans(15, QFont::Bold), theme::text.value), factLines, strip);
        value->setObjectName(QStringLiteral("importFactValue"));
        value->setAlignment(Qt::AlignCenter);
        value->setWordWrap(true);
        cell->addWidget(value);
        QLabel *label = serverLabel(fact.label, look(theme::sans(12), lightGrey), 1, strip);
        label->setObjectName(QStringLiteral("importFactLabel"));
        label->setAlignment(Qt::AlignCenter);
        cell->addWidget(label);
        // Each cell has the same stretch, so the spare width of the strip is shared out evenly
        // however many facts there are.
        cells->addLayout(cell, 1);
    }
    stripColumn->addLayout(cells);
    stripColumn->addWidget(hairlineRule(strip));
    column->addWidget(strip);
    column->addStretch(1);
    return step;
}

QWidget *ShelfImportPanel::buildFoot()
{
    auto *foot = new QWidget(this);
    auto *column = new QVBoxLayout(foot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(hairlineRule(foot));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 12, 24, 16);
    row->setSpacing(10);
    m_status = plainLabel(QString(), look(theme::sans(13), theme::mutedText.value), foot);
    m_status->setObjectName(QStringLiteral("importStatus"));
    row->addWidget(m_status, 1);

    ButtonLook ghost;
    ghost.kind = ButtonKind::Tonal;
    ghost.height = 38;
    ghost.horizontalPadding = 20;
    ButtonLook primary;
    primary.kind = ButtonKind::Filled;
    primary.height = 38;
    primary.horizontalPadding = 22;
    m_cancel = makeButton(ghost, QStringLiteral("取消"), foot);
    m_cancel->setObjectName(QStringLiteral("importCancel"));
    m_reset = makeButton(ghost, QStringLiteral("重新输入"), foot);
    m_reset->setObjectName(QStringLiteral("importReset"));
    m_confirm = makeButton(primary, QStringLiteral("确定"), foot);
    m_confirm->setObjectName(QStringLiteral("importConfirm"));
    m_import = makeButton(primary, QStringLiteral("导入"), foot);
    m_import->setObjectName(QStringLiteral("importSubmit"));
    // In a QDialog a push button is auto-default and can be pressed by plain Enter. Turning that
    // off leaves submitting to a click or to the shortcut with Control or Command.
    for (QPushButton *button : {m_cancel, m_reset, m_confirm, m_import}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    connect(m_cancel, &QPushButton::clicked, this, &ShelfImportPanel::closePanel);
    connect(m_reset, &QPushButton::clicked, this, &ShelfImportPanel::reset);
    // A clicked slot cannot wait for a coroutine, so the task is started detached; confirmLink and
    // doImport each guard against being started a second time.
    connect(m_confirm, &QPushButton::clicked, this, [this] { runDetached(confirmLink(), "import resolve"); });
    connect(m_import, &QPushButton::clicked, this, [this] { runDetached(doImport(), "import submit"); });
    column->addLayout(row);
    return foot;
}

// Derives what is visible from m_step, m_error and m_importing, without changing them. Callers set
// the state first and call this once afterwards, so a half-made change is not drawn. It can be
// called again at any time with the same result.
void ShelfImportPanel::render()
{
    m_heading->setText(shelfimport::heading(m_step));
    const QString hint = shelfimport::hint(m_step);
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    m_status->setText(shelfimport::status(m_step));

    // Link shows cancel and confirm, Loading shows cancel alone, and Found shows reset and import.
    // In the found step the close button in the head remains as the way out.
    m_cancel->setVisible(m_step != Step::Found);
    m_confirm->setVisible(m_step == Step::Link);
    m_reset->setVisible(m_step == Step::Found);
    m_import->setVisible(m_step == Step::Found);
    // Greyed out from the submit until it fails. After a success it stays so, because the panel is
    // closing.
    m_import->setEnabled(!m_importing);

    m_errorRow->setVisible(m_error.has_value());
    // The server's own message, when it refused the link.
    m_errorText->setText(
        textBeginning(m_error.value_or(QString()), m_errorText->font(), kWidestLine, errorLines));
    // The error colours the field's fill and its border, also while focused. Without one the
    // border turns to the accent colour on focus.
    const bool error = m_error.has_value();
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px;"
                       " padding: 6px 8px; color: %3; }"
                       "QPlainTextEdit:focus { border-color: %4; }")
            .arg(theme::Argb{error ? errorFill : fieldFill}.css(),
                 error ? theme::failure.css() : theme::outlineVariant.css(), theme::text.css(),
                 error ? theme::failure.css() : theme::accent.css()));

    // The panel follows the height of what it shows (the error line, another step).
    m_stepScroll->updateGeometry();
    // Switching to another page makes the stack emit currentChanged, to which StepScroll answers
    // with a new height. When the page stays the same no signal comes, and the updateGeometry call
    // above covers a change such as the error line appearing.
    switch (m_step) {
    case Step::Link:
        m_body->setCurrentWidget(m_linkStep);
        break;
    case Step::Loading:
        m_body->setCurrentWidget(m_loadingStep);
        break;
    case Step::Found:
        if (m_foundStep)
            m_body->setCurrentWidget(m_foundStep);
        break;
    }
}

// For errors that leave the step as it is. confirmLink sets m_error itself where the step changes
// too, so that both reach the screen in one render.
void ShelfImportPanel::setError(const std::optional<QString> &error)
{
    m_error = error;
    render();
}

void ShelfImportPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once; the focus goes to the field the first time and is left
    // alone afterwards.
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // The zero timer puts the focus off until the event loop runs again, after the current show
    // event has been handled. With the field as its context, the call is dropped if the field is
    // deleted first.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

bool ShelfImportPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        isSubmitShortcut(static_cast<QKeyEvent *>(event))) {
        // Plain Enter starts a new line; with Control (or Command) it confirms.
        if (m_step == Step::Link)
            runDetached(confirmLink(), "import resolve");
        // Swallowed in every step, so the shortcut does not also add a line break to the link.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Catches the shortcut when the focus is elsewhere in the panel and the focused widget left the
// key unhandled; with the focus in the field, eventFilter has dealt with it already.
void ShelfImportPanel::keyPressEvent(QKeyEvent *event)
{
    if (isSubmitShortcut(event)) {
        if (m_step == Step::Link)
            runDetached(confirmLink(), "import resolve");
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> ShelfImportPanel::confirmLink()
{
    // The button, the field and the panel's own key handler all lead here. Once the step has left
    // Link, a second press does nothing, so one lookup runs at a time.
    if (m_step != Step::Link)
        co_return;
    // The field may hold more than the bare link, so what is sent is the part shareLink returns.
    // When it returns nothing, the error is shown without asking the server.
    const std::optional<QString> link = shelfimport::shareLink(m_field->toPlainText());
    if (!link) {
        setError(shelfimport::invalidLinkMessage);
        m_field->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    QPointer self(this);
    // The old error is dropped together with the change of step, and the single render below shows
    // both.
    m_error.reset();
    m_step = Step::Loading;
    render();
    std::optional<QJsonObject> found;
    std::optional<QString> failure;
    try {
        found = co_await StudyApi::resolveBookImport(*link);
    } catch (const ApiException &error) {
        // The server's own words are shown when it answered with a reason; other failures get the
        // fixed message below. render cuts either to a few lines.
        failure = error.message();
    } catch (const AppError &) {
        failure = shelfimport::resolveFailedMessage;
    }
    // The order matters: isOpen is a member call, and self tells whether there is still a panel to
    // call it on. A panel closed during the lookup shows neither the record nor the error.
    if (!self || !isOpen())
        co_return;
    if (found) {
        if (m_step != Step::Loading)
            co_return;
        // removeWidget takes the page out of the stack without deleting it, so the page of an
        // earlier record has to be deleted here or it would stay on as a hidden child.
        if (m_foundStep) {
            m_body->removeWidget(m_foundStep);
            m_foundStep->deleteLater();
        }
        m_foundStep = buildFoundStep(*found);
        m_body->addWidget(m_foundStep);
        // Kept for doImport, which reads the item's id and the share link from this record and not
        // from the field.
        m_found = found;
        m_step = Step::Found;
        render();
        co_return;
    }
    // Back to the link step with the text still in the field, so the user can correct it or try
    // again.
    m_step = Step::Link;
    m_error = failure;
    render();
    // Set after render has brought the link step back to the front, since during the lookup the
    // field sat on a hidden page.
    m_field->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ShelfImportPanel::doImport()
{
    // Refuses a second submit while one is running, and any submit without a record, such as after
    // reset.
    if (m_importing || !m_found)
        co_return;
    QPointer self(this);
    m_importing = true;
    render();
    // Both values are copied out before the wait, so the request does not depend on m_found
    // staying as it is while the server answers.
    const qint64 itemId = json::integer(*m_found, QLatin1StringView("content_item_id"));
    const QString link = jsonText(m_found->value(QLatin1String("share_url")));
    std::optional<QString> failure;
    try {
        co_await StudyApi::submitBookImport(itemId, link);
    } catch (const ApiException &error) {
        failure = error.message();
    } catch (const AppError &) {
        failure = shelfimport::importFailedMessage;
    }
    if (!self || !isOpen())
        co_return;
    // Messages go on the host the caller named, which can stay visible when the panel closes. If
    // that widget is gone, or none was given, the panel itself carries them.
    QWidget *host = m_snackHost ? m_snackHost.data() : this;
    if (!failure) {
        // Must be set before closePanel, which passes it on as the route's result; set later, the
        // caller would be told that nothing was imported.
        m_submitted = true;
        showSnackBar(host, shelfimport::importedMessage);
        closePanel();
        co_return;
    }
    // Shown as a snack bar because the error row belongs to the link step, which is not visible
    // now. The found step stays, and its button is enabled again for another try.
    showSnackBar(host, *failure);
    m_importing = false;
    render();
}

QCoro::Task<> ShelfImportPanel::openResources()
{
    QPointer self(this);
    // Whoever lists share links offers the page to pick one from.
    const ShareLinkPicker picker = RouteRegistry::instance().offered(routes::shareLinkPicker);
    // The function is empty when no section offers a picker, and calling an empty std::function
    // throws.
    if (!picker)
        co_return;
    m_field->clearFocus();
    auto *screen = new PushedScreen(this);
    screen->setContent(picker(nullptr));
    const std::optional<QVariant> picked = co_await screen->run();
    // Nothing is picked when the screen is left without a choice. The step is checked again
    // because the link may have been confirmed during the wait, and the field should not change
    // under a lookup.
    if (!self || !isOpen() || !picked || m_step != Step::Link)
        co_return;
    const QString link = picked->toString();
    if (link.isEmpty())
        co_return;
    m_field->setPlainText(link);
    m_field->moveCursor(QTextCursor::End);
    setError(std::nullopt);
}

// Back to an empty link step. Clearing m_found makes doImport refuse until a new record arrives,
// while the old page stays hidden in the stack until confirmLink replaces it.
void ShelfImportPanel::reset()
{
    m_step = Step::Link;
    m_error.reset();
    m_found.reset();
    // The error is already cleared, so the textChanged handler does not render and the call below
    // draws the new state once.
    m_field->clear();
    render();
}

void ShelfImportPanel::closePanel()
{
    const bool submitted = m_submitted;
    // The flag travels as the route's result, which showShelfImport hands to its caller. If
    // popRoute returns false, the panel is not marked closed.
    if (!popRoute(this, submitted))
        return;
    m_closed = true;
}

// Both arguments are taken by value: the coroutine goes on after the caller's statement has ended,
// when a reference could be left dangling. The result is true when the server accepted an import,
// and false for a cancelled panel or a context that is gone.
QCoro::Task<bool> showShelfImport(QPointer<QWidget> context, QString shareLink)
{
    if (!context)
        co_return false;
    // Decided once from the window's width at opening; resizing the window later does not turn the
    // dialog into a sheet or back.
    const bool wide = context->window()->width() >= ShelfImportPanel::dialogBreakpoint;
    OverlayRoute *route = nullptr;
    if (wide) {
        route = new ModalDialog(context);
        route->setMaximumContentWidth(dialogWidth);
    } else {
        route = new ModalBottomSheet(context);
        route->setMaximumHeightFraction(1.0);
    }
    // The context becomes the snack bar host, not the parent, so messages can appear on the page
    // below. The panel has no parent until it is set as the route's content.
    auto *panel = new ShelfImportPanel(shareLink, wide, context);
    route->setContent(panel);
    const QPointer<ShelfImportPanel> watched(panel);
    // Marks the panel closed also when the route closes without going through closePanel, so a
    // request still under way stops at its isOpen check. The guarded pointer covers a panel
    // deleted before the signal arrives.
    QObject::connect(route, &OverlayRoute::closed, route, [watched] {
        if (watched)
            watched->markClosed();
    });
    const std::optional<QVariant> result = co_await route->run();
    // A route that ends without a result gives an empty optional, which counts as not imported.
    co_return result && result->toBool();
}
