/*
 * Builds the flashcard settings form, three rows of option tiles and a preview button, as a bottom
 * sheet with a pull handle or as a floating card. A tile click does not alter the panel: it
 * derives new settings from the current ones and hands them to the change callback. The tiles and
 * value labels move only when setSettings brings settings back, after which render copies the
 * state into the widgets. The preview button likewise just calls its callback, while its face
 * shows the current term cut to the room it has.
 */
#include "widgets/flashcard_settings_panel.h"

#include "widgets/box_shadow.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/overlay_route.h"
#include "widgets/pronunciation_button.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int tileHeight = 58;
constexpr qreal tileRadius = 14;
constexpr qreal popoverRadius = 20;
// How far the sheet's handle must be pulled down to close it.
constexpr int handleCloseDistance = 48;
const QColor tileBorder = QColor::fromRgba(0xFFE4E1EE);
const QColor noteGround = QColor::fromRgba(0xFFF6F5FB);

const theme::TextTheme &type()
{
    return theme::textTheme();
}

// The bottom sheet's grip: pulling it down closes the sheet.
class DragHandle : public QWidget
{
public:
    explicit DragHandle(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dragHandle"));
        // FlashcardSettingsPanel::sizeHint adds the same 22 for the sheet, so the two numbers must
        // change together.
        setFixedHeight(22);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::outlineVariant.color());
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, 8, 40, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Screen coordinates keep the distance right even if the handle itself moves between press
        // and release.
        m_pressY = event->globalPosition().y();
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only the release decides: pressed at 600 and let go at 648 the sheet closes, at 647 it
        // stays, and sideways movement does not count. A release with no press recorded is not a
        // pull.
        const bool pulled = m_pressY && event->globalPosition().y() - *m_pressY >= handleCloseDistance;
        m_pressY.reset();
        if (pulled)
            if (OverlayRoute *route = OverlayRoute::of(this))
                route->maybePop();
    }

private:
    std::optional<qreal> m_pressY;
};

QString accentName(const QString &accent)
{
    return accent == FlashcardSettings::british ? QStringLiteral("英音") : QStringLiteral("美音");
}

QString intervalText(int seconds)
{
    return QStringLiteral("%1 秒").arg(seconds);
}

} // namespace

namespace flashcardsettings {

PreviewFace::PreviewFace(QWidget *parent) : QWidget(parent)
{
    // The face lies over the preview button, and this lets clicks pass through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A long term must not widen the panel: the face takes the width it is given and cuts the text
    // to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PreviewFace::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

namespace {

// Shared by shownText and paintEvent, so the room the text is cut to matches the room it is drawn
// in.
constexpr qreal previewGlyphWidth = 18;
constexpr qreal previewGap = 8;

QFont previewFont()
{
    return type().labelLarge.withWeight(QFont::Bold).font;
}

} // namespace

// In a face 300 wide the text gets 300 - 18 - 8 = 274; below 26 the room is clamped to zero
// instead of going negative.
QString PreviewFace::shownText() const
{
    // The current card's term is the server's, of any length: only its beginning is shaped.
    return elideRight(m_text, previewFont(), std::max(0.0, width() - previewGlyphWidth - previewGap));
}

void PreviewFace::paintEvent(QPaintEvent *)
{
    constexpr qreal glyphWidth = previewGlyphWidth;
    constexpr qreal gap = previewGap;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = previewFont();
    const QFontMetricsF metrics(font);
    const QString shown = shownText();
    const qreal textWidth = metrics.horizontalAdvance(shown);
    // Glyph, gap and text are centred as one group: at width 300 with text 74 wide, left is (300 -
    // 18 - 8 - 74) / 2 = 100 and the text starts at 126.
    const qreal left = (width() - glyphWidth - gap - textWidth) / 2;
    const QSizeF glyph = SpeakerPainter::iconBox(glyphWidth);
    SpeakerPainter(Qt::white, std::nullopt)
        .paint(p, QRectF(QPointF(left, (height() - glyph.height()) / 2), glyph));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(left + glyphWidth + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               shown);
}

OptionTile::OptionTile(const QString &label, const QString &caption, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_caption(caption)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Keyboard focus shows as the kit's ring, around the tile's curve.
    setProperty("focusRadius", tileRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label + QLatin1Char(' ') + caption);
}

// Called by the panel's render, not by the tile's own click, so a tile shows as chosen only once
// the settings say so. The early return spares repainting tiles whose state stays the same.
void OptionTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setProperty("selected", selected);
    update();
}

QSize OptionTile::sizeHint() const
{
    return {72, tileHeight};
}

QSize OptionTile::minimumSizeHint() const
{
    return {48, tileHeight};
}

void OptionTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void OptionTile::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void OptionTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the thickest pen, 1.5, so the border stays inside the widget; the inset is
    // the same in both states, so the box does not shift on selection.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor border = m_selected  ? theme::accent.color()
                          : m_hovered ? theme::accent.withOpacity(0.45)
                                      : tileBorder;
    p.setPen(QPen(border, m_selected ? 1.5 : 1));
    p.setBrush(m_selected ? theme::accent.withOpacity(0.08) : QColor(Qt::white));
    p.drawRoundedRect(box, tileRadius, tileRadius);

    const QFont labelFont = type().labelLarge.withWeight(QFont::Bold).font;
    const QFont captionFont = type().labelSmall.font;
    const QFontMetricsF labelMetrics(labelFont);
    const QFontMetricsF captionMetrics(captionFont);
    // Label, a gap of 2 and caption are centred as a block: with heights of 18 and 14 the total is
    // 34, top is (58 - 34) / 2 = 12 and the caption starts at 32.
    const qreal total = labelMetrics.height() + 2 + captionMetrics.height();
    const qreal top = (height() - total) / 2;
    const QRectF labelBox(6, top, width() - 12, labelMetrics.height());
    const QRectF captionBox(6, top + labelMetrics.height() + 2, width() - 12, captionMetrics.height());
    p.setFont(labelFont);
    p.setPen(m_selected ? theme::accent.color() : theme::text.color());
    p.drawText(labelBox, Qt::AlignCenter, labelMetrics.elidedText(m_label, Qt::ElideRight, labelBox.width()));
    p.setFont(captionFont);
    p.setPen(m_selected ? theme::accent.withOpacity(0.8) : theme::captionText.color());
    p.drawText(captionBox, Qt::AlignCenter,
               captionMetrics.elidedText(m_caption, Qt::ElideRight, captionBox.width()));
}

} // namespace flashcardsettings

using flashcardsettings::OptionTile;
using flashcardsettings::PreviewFace;

// Used in object names, so the form has to stay stable: QString::number ignores the user's locale,
// and 'g' drops trailing zeros, leaving 0.75 as it is.
QString FlashcardSettingsPanel::speedKey(double speed)
{
    // The shortest form that still reads as a real number: 1.0, not 1.
    QString text = QString::number(speed, 'g', 6);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

FlashcardSettingsPanel::FlashcardSettingsPanel(const FlashcardSettings &settings, const QString &currentTerm,
                                               ChangeCallback onChanged, std::function<void()> onPreview,
                                               bool popover, QWidget *parent)
    : QWidget(parent), m_settings(settings.normalized()), m_currentTerm(currentTerm),
      m_onChanged(std::move(onChanged)), m_onPreview(std::move(onPreview)), m_popover(popover)
{
    setObjectName(QStringLiteral("flashcardSettingsPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (popover) {
        markAsSurface(this);
        attachBoxShadow(this, BoxShadow{QColor::fromRgba(0x2E2A2160), QPointF(0, 10), 32, popoverRadius});
    } else {
        // Outside the scroll area, so the grip stays in reach while the settings scroll.
        outer->addWidget(new DragHandle(this));
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the tiles share the room and only extra height
    // leads to scrolling.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(m_scroll, 1);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("settingsContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(22, popover ? 20 : 4, 22, 22);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->addWidget(
        plainLabel(QStringLiteral("学习设置"), type().titleLarge.withWeight(QFont::Bold), m_content));
    header->addStretch(1);
    QPushButton *reset = makeButton(ButtonLook{ButtonKind::Text, theme::accent, 32, -1, 10, 13},
                                    QStringLiteral("恢复默认"), m_content);
    reset->setObjectName(QStringLiteral("flashcard-settings-reset"));
    reset->setAutoDefault(false);
    // Sends the defaults out without storing them; the form still shows the old choice until
    // setSettings is called.
    connect(reset, &QPushButton::clicked, this, [this] {
        if (m_onChanged)
            m_onChanged(FlashcardSettings{});
    });
    header->addWidget(reset);
    column->addLayout(header);
    column->addSpacing(14);

    // Builds one titled row of tiles and fills the member references it gets, which render uses
    // later. It captures the constructor's locals by reference, so it may run only inside the
    // constructor. The names list needs an entry for each option, since both are read with the
    // same index.
    const auto section = [&](const QString &title, const QString &subtitle, QLabel *&value,
                             QList<OptionTile *> &tiles, const QList<std::pair<QString, QString>> &options,
                             const QStringList &names, const std::function<FlashcardSettings(int)> &choose) {
        auto *head = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(title, type().titleSmall.withWeight(QFont::Bold), m_content));
        texts->addWidget(plainLabel(subtitle, type().bodySmall.withColor(theme::captionText), m_content));
        head->addLayout(texts, 1);
        value = plainLabel(QString(), type().labelLarge.withWeight(QFont::Bold).withColor(theme::accent),
                           m_content);
        head->addWidget(value, 0, Qt::AlignTop);
        column->addLayout(head);
        column->addSpacing(10);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (int i = 0; i < options.size(); ++i) {
            auto *tile = new OptionTile(options.at(i).first, options.at(i).second, m_content);
            tile->setObjectName(names.at(i));
            // The handler outlives this call, so it holds its own copies of choose and i. The
            // settings are read through this at click time, so a new speed keeps an accent set in
            // the meantime.
            connect(tile, &OptionTile::clicked, this, [this, choose, i] {
                if (m_onChanged)
                    m_onChanged(choose(i));
            });
            row->addWidget(tile, 1);
            tiles << tile;
        }
        column->addLayout(row);
        column->addSpacing(20);
    };

    // The order must match the option list below and render, which takes index 0 as American.
    const QStringList accents{FlashcardSettings::american, FlashcardSettings::british};
    section(QStringLiteral("发音"), QStringLiteral("卡片单词的朗读口音"), m_accentValue, m_accentTiles,
            {{QStringLiteral("美音"), FlashcardSettings::american},
             {QStringLiteral("英音"), FlashcardSettings::british}},
            {QStringLiteral("flashcard-accent-en-US"), QStringLiteral("flashcard-accent-en-GB")},
            [this, accents](int i) { return m_settings.withAccent(accents.at(i)); });

    // Matched to the speeds by position; at() needs a caption for each speed, so a list of more
    // than four speeds needs more captions.
    const QStringList speedCaptions{QStringLiteral("极慢"), QStringLiteral("慢速"), QStringLiteral("正常"),
                                    QStringLiteral("快速")};
    QList<std::pair<QString, QString>> speedOptions;
    QStringList speedNames;
    for (std::size_t i = 0; i < FlashcardSettings::speeds.size(); ++i) {
        const double speed = FlashcardSettings::speeds.at(i);
        speedOptions.append({formatSpeed(speed), speedCaptions.at(qsizetype(i))});
        speedNames << QStringLiteral("flashcard-speed-") + speedKey(speed);
    }
    section(QStringLiteral("播放速度"), QStringLiteral("单词朗读的语速"), m_speedValue, m_speedTiles,
            speedOptions, speedNames,
            [this](int i) { return m_settings.withSpeed(FlashcardSettings::speeds.at(std::size_t(i))); });

    const QStringList intervalCaptions{QStringLiteral("很快"), QStringLiteral("适中"), QStringLiteral("较慢"),
                                       QStringLiteral("很慢")};
    QList<std::pair<QString, QString>> intervalOptions;
    QStringList intervalNames;
    for (std::size_t i = 0; i < FlashcardSettings::intervals.size(); ++i) {
        const int seconds = FlashcardSettings::intervals.at(i);
        intervalOptions.append({intervalText(seconds), intervalCaptions.at(qsizetype(i))});
        intervalNames << QStringLiteral("flashcard-interval-%1").arg(seconds);
    }
    section(QStringLiteral("卡片切换速度"), QStringLiteral("自动播放时每张卡片停留时长"), m_intervalValue,
            m_intervalTiles, intervalOptions, intervalNames, [this](int i) {
                return m_settings.withIntervalSeconds(FlashcardSettings::intervals.at(std::size_t(i)));
            });

    auto *note = plainLabel(QStringLiteral("◷ 仅在底部开启「自动播放」后生效，调整后立即应用到当前这一轮。"),
                            type().bodySmall.withColor(theme::labelText), m_content);
    note->setObjectName(QStringLiteral("settingsNote"));
    note->setWordWrap(true);
    note->setContentsMargins(12, 10, 12, 10);
    note->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(noteGround.name()));
    column->addWidget(note);
    column->addSpacing(16);

    QPushButton *preview =
        makeButton(ButtonLook{ButtonKind::Filled, theme::accent, 48, 14, 18}, QString(), m_content);
    preview->setObjectName(QStringLiteral("flashcard-settings-preview"));
    preview->setAutoDefault(false);
    // The button has no text of its own; the face inside it draws the glyph and term, with 18 kept
    // clear at each side.
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(18, 0, 18, 0);
    m_previewFace = new PreviewFace(preview);
    previewRow->addWidget(m_previewFace);
    connect(preview, &QPushButton::clicked, this, [this] {
        if (m_onPreview)
            m_onPreview();
    });
    column->addWidget(preview);

    // The content was created without a parent, and the scroll area takes ownership here. The
    // layout is already in place, as QScrollArea requires for the widget to show.
    m_scroll->setWidget(m_content);
    render();
}

// Does not call the change callback, so the owner can call it from within that callback without a
// loop.
void FlashcardSettingsPanel::setSettings(const FlashcardSettings &settings)
{
    m_settings = settings.normalized();
    render();
}

void FlashcardSettingsPanel::setCurrentTerm(const QString &term)
{
    m_currentTerm = term;
    render();
}

QString FlashcardSettingsPanel::previewText() const
{
    return QStringLiteral("试听  ") + (m_currentTerm.isEmpty() ? QStringLiteral("当前单词") : m_currentTerm);
}

// Needs the labels, tiles and preview face built, hence its place at the end of the constructor.
void FlashcardSettingsPanel::render()
{
    m_accentValue->setText(accentName(m_settings.accent));
    m_speedValue->setText(formatSpeed(m_settings.speed));
    m_intervalValue->setText(intervalText(m_settings.intervalSeconds));
    for (int i = 0; i < m_accentTiles.size(); ++i)
        m_accentTiles.at(i)->setSelected(
            (i == 0 ? FlashcardSettings::american : FlashcardSettings::british) == m_settings.accent);
    // The doubles are compared exactly: a speed equal to no listed value leaves the whole row
    // unselected, though the label still shows it.
    for (int i = 0; i < m_speedTiles.size(); ++i)
        m_speedTiles.at(i)->setSelected(FlashcardSettings::speeds.at(std::size_t(i)) == m_settings.speed);
    for (int i = 0; i < m_intervalTiles.size(); ++i)
        m_intervalTiles.at(i)->setSelected(FlashcardSettings::intervals.at(std::size_t(i)) ==
                                           m_settings.intervalSeconds);
    m_previewFace->setText(previewText());
}

void FlashcardSettingsPanel::paintEvent(QPaintEvent *)
{
    // The sheet's ground is its route's; the popover floats on its own card.
    if (!m_popover)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tileBorder, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), popoverRadius, popoverRadius);
}

QSize FlashcardSettingsPanel::sizeHint() const
{
    // The whole sheet when there is room; the scroll area takes over when there is not.
    const QSize content = m_content->sizeHint();
    // For content 340 by 500 the sheet asks for 360 by 522 and the popover for 360 by 500.
    const int handle = m_popover ? 0 : 22;
    return {std::max(content.width(), 360), content.height() + handle};
}

QSize FlashcardSettingsPanel::minimumSizeHint() const
{
    // Lets a small window shrink the panel below its content's height and leave the rest to
    // scrolling. At 280, with no scroll bar taking width, a row of four tiles gets (280 - 44 - 24)
    // / 4 = 53 each, above the tile's minimum of 48.
    return {280, 120};
}
