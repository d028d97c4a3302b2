/*
 * Builds the reading settings panel and keeps it in step with the reader's controller. A click
 * only passes the request to the controller; its settingsChanged signal then runs refresh, which
 * sets every control's state and colours from the current settings. The layout and theme buttons
 * are tied to their options by position, so they must be created in the order of the option
 * arrays. The panel's own sheet and the blur switch are painted by hand in the colours of the
 * current theme.
 */
#include "pages/reader/ebook_settings_panel.h"

#include "pages/reader/ebook_reader_logic.h"
#include "widgets/box_shadow.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the painted sheet and its shadow, so that their corners coincide.
constexpr int kRadius = 14;

// Changes one role on a copy of the label's own palette, leaving its other colours as they were.
void colour(QLabel *label, const QColor &c)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, c);
    label->setPalette(palette);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = theme::sans(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    return label;
}

// A circle of the theme's paper colour, ringed.
QPixmap swatch(const QColor &fill, const QColor &ring, qreal ratio)
{
    // The pixmap is sized in device pixels, 44 x 44 at a ratio of 2. Setting the ratio before the
    // painter opens lets the drawing below use 22 x 22 logical coordinates.
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the ring inside the pixmap: a 1-wide pen centred on 0.5 covers 0
    // to 1, and on the far side 21 to 22.
    painter.drawEllipse(QRectF(0.5, 0.5, 21, 21));
    return pixmap;
}

} // namespace

EbookSwitch::EbookSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

// The colours live in members used by paintEvent, not in the widget's palette, so a repaint has to
// be requested here.
void EbookSwitch::setColours(const QColor &track, const QColor &active, const QColor &knob)
{
    m_track = track;
    m_active = active;
    m_knob = knob;
    update();
}

// All measures follow from the widget's size. At 40 x 24 the track runs from 1 to 39 and is 18
// high, and the knob is 14 across: it starts at x = 3 when off and at 39 - 14 - 2 = 23 when on,
// leaving 2 beside it either way.
void EbookSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 3, width() - 2, height() - 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? m_active : m_track);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - d - 2 : track.left() + 2;
    painter.setBrush(m_knob);
    painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// The controller is referenced, not owned, and must outlive the panel, because painting reads its
// settings each time. Child widgets are made once here; later changes only restyle them.
EbookSettingsPanel::EbookSettingsPanel(EbookReaderController &reader, QWidget *parent)
    : QWidget(parent), m_reader(reader)
{
    setObjectName(QStringLiteral("ebook-settings"));
    markAsSurface(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    m_headings.append(heading(QStringLiteral("排版"), this));
    column->addWidget(m_headings.last());
    auto *layouts = new QHBoxLayout;
    layouts->setSpacing(0);
    for (ebook::Layout layout : ebook::layoutOptions) {
        auto *button = new QPushButton(ebook::layoutLabel(layout), this);
        button->setFont(theme::sans(12.5));
        button->setCursor(Qt::PointingHandCursor);
        // The layout is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, layout] { m_reader.setLayout(layout); });
        layouts->addWidget(button, 1);
        m_layouts.append(button);
    }
    column->addLayout(layouts);
    column->addSpacing(8);

    m_headings.append(heading(QStringLiteral("字号"), this));
    column->addWidget(m_headings.last());
    // The size row sits in a frame of its own, like the layout row above it.
    m_sizeRow = new QFrame(this);
    // The style sheet in refresh selects the row by this name. QLabel is a QFrame too, so a
    // selector on the type alone would also put a border around the size count inside the row.
    m_sizeRow->setObjectName(QStringLiteral("ebook-font-size-row"));
    auto *sizes = new QHBoxLayout(m_sizeRow);
    sizes->setContentsMargins(0, 0, 0, 0);
    m_smaller = new QPushButton(QStringLiteral("A-"), this);
    m_smaller->setAccessibleName(QStringLiteral("减小字号"));
    m_larger = new QPushButton(QStringLiteral("A+"), this);
    m_larger->setAccessibleName(QStringLiteral("增大字号"));
    for (QPushButton *button : {m_smaller, m_larger}) {
        button->setFont(theme::font(theme::Face::Literata, 17));
        button->setCursor(Qt::PointingHandCursor);
    }
    // Font changes are sent as steps relative to the current size; refresh disables the button
    // that has no further size to go to.
    connect(m_smaller, &QPushButton::clicked, this, [this] { m_reader.stepFont(-1); });
    connect(m_larger, &QPushButton::clicked, this, [this] { m_reader.stepFont(+1); });
    m_size = new QLabel(this);
    m_size->setFont(theme::sans(12));
    m_size->setAlignment(Qt::AlignCenter);
    sizes->addWidget(m_smaller);
    sizes->addWidget(m_size, 1);
    sizes->addWidget(m_larger);
    column->addWidget(m_sizeRow);
    column->addSpacing(8);

    m_headings.append(heading(QStringLiteral("背景"), this));
    column->addWidget(m_headings.last());
    auto *themes = new QHBoxLayout;
    themes->setSpacing(8);
    for (ebook::Theme theme : ebook::themeOptions) {
        auto *tile = new QToolButton(this);
        tile->setText(ebook::themeLabel(theme));
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The loop variable hides nothing here: a name before :: is looked up among namespaces and
        // types, so theme::sans still means the namespace.
        tile->setFont(theme::sans(12));
        tile->setIconSize(QSize(22, 22));
        tile->setMinimumHeight(64);
        tile->setCursor(Qt::PointingHandCursor);
        connect(tile, &QToolButton::clicked, this, [this, theme] { m_reader.setTheme(theme); });
        themes->addWidget(tile, 1);
        m_themes.append(tile);
    }
    column->addLayout(themes);

    // The label, hint and switch share one parent widget so that refresh can hide them together.
    m_blurRow = new QWidget(this);
    auto *blurLayout = new QHBoxLayout(m_blurRow);
    blurLayout->setContentsMargins(0, 4, 0, 0);
    auto *blurTexts = new QVBoxLayout;
    blurTexts->setSpacing(2);
    m_blurLabel = new QLabel(QStringLiteral("遮挡译文"), m_blurRow);
    m_blurLabel->setFont(theme::sans(14));
    m_blurHint = new QLabel(QStringLiteral("悬停或播放到那一句时才显示中文"), m_blurRow);
    m_blurHint->setFont(theme::sans(11));
    blurTexts->addWidget(m_blurLabel);
    blurTexts->addWidget(m_blurHint);
    blurLayout->addLayout(blurTexts, 1);
    m_blur = new EbookSwitch(m_blurRow);
    m_blur->setObjectName(QStringLiteral("ebook-blur-switch"));
    // clicked is emitted for a user's click but not by setChecked, so when refresh sets the switch
    // it does not send the value back to the controller. With toggled it would.
    connect(m_blur, &EbookSwitch::clicked, this, [this](bool on) { m_reader.setBlurChinese(on); });
    blurLayout->addWidget(m_blur);
    column->addWidget(m_blurRow);

    // The first refresh has to come after all the controls exist, as it touches every one of them;
    // it also gives them their initial colours and states.
    connect(&m_reader, &EbookReaderController::settingsChanged, this, &EbookSettingsPanel::refresh);
    refresh();
}

// Everything is set anew on each call, whichever setting changed, because a new theme affects
// nearly every colour. It can be called repeatedly without adding widgets or connections.
void EbookSettingsPanel::refresh()
{
    const ebook::ReadingSettings &settings = m_reader.settings();
    const ebook::Palette &c = settings.colours();
    attachBoxShadow(this, BoxShadow{c.shadow, QPointF(0, 12), 36, kRadius});
    for (QLabel *label : std::as_const(m_headings))
        colour(label, c.muted);
    for (qsizetype i = 0; i < m_layouts.size(); ++i) {
        const bool on = ebook::layoutOptions.at(std::size_t(i)) == settings.layout;
        // Only the outer ends of the row are rounded, so the four buttons read as one strip; the
        // middle ones get an empty fragment.
        const QString corners =
            i == 0 ? QStringLiteral("border-top-left-radius:10px;border-bottom-left-radius:10px;")
            : i + 1 == m_layouts.size()
                ? QStringLiteral("border-top-right-radius:10px;border-bottom-right-radius:10px;")
                : QString();
        m_layouts.at(i)->setStyleSheet(QStringLiteral("QPushButton{padding:7px 4px;border:1px solid %1;%2"
                                                      "background:%3;color:%4;}")
                                           .arg(theme::css(c.line), corners,
                                                on ? theme::css(c.accent) : QStringLiteral("transparent"),
                                                theme::css(on ? c.onAccent : c.secondary)));
        m_layouts.at(i)->setProperty("selected", on);
    }
    const int index = settings.fontIndex();
    // Index 3 shows as "4 / 6".
    m_size->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(ebook::fontSizes.size()));
    colour(m_size, c.secondary);
    m_sizeRow->setStyleSheet(
        QStringLiteral("QFrame#ebook-font-size-row{border:1px solid %1;border-radius:10px;}")
            .arg(theme::css(c.line)));
    // The index is already clamped, so even a stored step beyond the sizes disables the right
    // button: at 0 the smaller one, at 5 the larger one.
    m_smaller->setEnabled(index > 0);
    m_larger->setEnabled(index + 1 < int(ebook::fontSizes.size()));
    for (QPushButton *button : {m_smaller, m_larger})
        button->setStyleSheet(
            QStringLiteral("QPushButton{border:none;background:transparent;color:%1;padding:6px 12px;}"
                           "QPushButton:disabled{color:%2;}")
                .arg(theme::css(c.ink), theme::css(c.muted)));
    for (qsizetype i = 0; i < m_themes.size(); ++i) {
        const ebook::Theme theme = ebook::themeOptions.at(std::size_t(i));
        const bool on = theme == settings.theme;
        QToolButton *tile = m_themes.at(i);
        // Each swatch is filled with its own theme's paper but ringed in the current theme's line
        // colour, so it has to be redrawn when the theme changes.
        tile->setIcon(swatch(ebook::palette(theme).paper, c.line, devicePixelRatioF()));
        tile->setStyleSheet(
            QStringLiteral("QToolButton{border:1px solid %1;border-radius:10px;background:transparent;"
                           "color:%2;padding:6px;}")
                .arg(theme::css(on ? c.accent : c.line), theme::css(on ? c.accent : c.secondary)));
        tile->setProperty("selected", on);
    }
    // Hiding the row does not reset the option: the switch is still updated below and is right
    // when another layout brings the row back.
    m_blurRow->setVisible(settings.blurOffered());
    colour(m_blurLabel, c.ink);
    colour(m_blurHint, c.muted);
    m_blur->setChecked(settings.blurChinese);
    m_blur->setColours(c.line, c.accent, c.paper);
    // paintEvent takes the sheet's colours from the controller, so the panel itself needs a
    // repaint besides its restyled children.
    update();
}

void EbookSettingsPanel::paintEvent(QPaintEvent *)
{
    const ebook::Palette &c = m_reader.settings().colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.line, 1));
    painter.setBrush(c.paper);
    // Pulling the edges in by half a pixel centres the 1-wide border on the outermost pixels,
    // where it stays sharp and is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
