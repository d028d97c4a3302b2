/*
 * Builds the daily-limit form and runs it in a dialog. Tile clicks and typed text go into m_form,
 * which holds the choice and the message, and render() then copies both back onto the widgets, so
 * the widgets decide nothing themselves. A save that passes the form's check pops the route with
 * the number, and the cross and "取消" pop it with no value. The coroutine at the end turns either
 * outcome into an optional number for its caller.
 */
#include "pages/vocabulary/wordbook_settings_dialog.h"

#include "widgets/theme.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/icons.h"
#include "widgets/line_clamp_label.h"
#include "widgets/overlay_route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int formWidth = 440;
constexpr int tileHeight = 48;
const QColor errorRed = QColor::fromRgba(0xFFD93A3A);

void styleTile(QPushButton *tile, bool selected)
{
    // The height goes into both min-height and max-height through the repeated %4, which fixes it
    // whatever the style would prefer.
    tile->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                       " font-size: 15px; font-weight: 600; min-height: %4px; max-height: %4px; }"
                       "QPushButton:hover { border-color: %5; }")
            .arg(selected ? theme::accent.css() : theme::white.css(),
                 selected ? theme::white.css() : theme::text.css(),
                 selected ? theme::accent.css() : theme::outlineVariant.css(), QString::number(tileHeight),
                 theme::accent.css()));
    // Keeps the state readable on the tile itself, apart from its colours; no selector in the
    // style sheet above depends on it.
    tile->setProperty("selected", selected);
}

} // namespace

// m_form is set up from the limit before any widget exists, so the field can start with its text:
// a limit of 12 gives "12" and no lit tile, a limit of 10 an empty field and the second tile lit.
WordbookSettingsForm::WordbookSettingsForm(const QString &wordbookName, qint64 currentLimit, QWidget *parent)
    : QWidget(parent), m_form(currentLimit)
{
    setObjectName(QStringLiteral("wordbookSettingsForm"));
    setFixedWidth(formWidth);
    const theme::TextTheme &type = theme::textTheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        plainLabel(QStringLiteral("单词本设置"), type.titleLarge.withWeight(QFont::Bold), this));
    // The book's name is the user's own: wrapped even where no word breaks it.
    auto *subtitle =
        new LineClampLabel(QStringLiteral("为“") + wordbookName + QStringLiteral("”安排每天的新词学习量。"),
                           4, type.bodyMedium.withColor(theme::onSurfaceVariant), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    QToolButton *close = makeIconButton(QStringLiteral("close"), QStringLiteral("关闭"), this, 18);
    close->setObjectName(QStringLiteral("closeButton"));
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(22);

    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(8);
    labelRow->addWidget(
        plainLabel(QStringLiteral("每天学习新单词"), type.titleSmall.withWeight(QFont::Bold), this));
    labelRow->addWidget(
        plainLabel(QStringLiteral("建议 10–15 个"), type.bodySmall.withColor(theme::onSurfaceVariant), this));
    labelRow->addStretch(1);
    column->addLayout(labelRow);
    column->addSpacing(12);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // The tiles are appended in the order of the presets, and render() relies on it: tile i stands
    // for preset i.
    for (const int preset : DailyLimitForm::presets) {
        auto *tile = new QPushButton(QStringLiteral("%1 个").arg(preset), this);
        tile->setObjectName(QStringLiteral("preset%1").arg(preset));
        tile->setCursor(Qt::PointingHandCursor);
        // Keeps Enter from pressing a tile when the form sits in a QDialog; Enter in the field is
        // connected to save() below.
        tile->setAutoDefault(false);
        connect(tile, &QPushButton::clicked, this, [this, preset] { choosePreset(preset); });
        tiles->addWidget(tile, 1);
        m_tiles << tile;
    }
    column->addLayout(tiles);
    column->addSpacing(12);

    auto *field = new QWidget(this);
    field->setObjectName(QStringLiteral("customField"));
    // The id selector holds the border to this box. A bare declaration would be inherited by the
    // input and the unit label inside it.
    field->setStyleSheet(
        QStringLiteral("#customField { background: white; border: 1px solid %1; border-radius: 14px; }")
            .arg(theme::outlineVariant.css()));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(14, 0, 14, 0);
    m_input = new QLineEdit(m_form.input(), field);
    m_input->setObjectName(QStringLiteral("customInput"));
    m_input->setPlaceholderText(QStringLiteral("自定义 1–50"));
    // This is a hint for on-screen keyboards and filters nothing: letters can still be typed or
    // pasted, and it is save() that turns them down.
    m_input->setInputMethodHints(Qt::ImhDigitsOnly);
    m_input->setFrame(false);
    m_input->setMinimumHeight(tileHeight - 2);
    m_input->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 15px; }"));
    fieldRow->addWidget(m_input, 1);
    fieldRow->addWidget(
        plainLabel(QStringLiteral("个 / 天"), type.bodyMedium.withColor(theme::onSurfaceVariant), field));
    column->addWidget(field);

    m_error = plainLabel(QString(), type.bodySmall.withColor(errorRed), this);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setContentsMargins(4, 6, 0, 0);
    column->addWidget(m_error);
    column->addSpacing(14);

    auto *info = new QWidget(this);
    info->setObjectName(QStringLiteral("infoBox"));
    info->setStyleSheet(
        QStringLiteral("#infoBox { background: %1; border-radius: 12px; }").arg(theme::accent.css(0.07)));
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(12, 10, 12, 10);
    infoRow->setSpacing(8);
    infoRow->addWidget(new IconView(QStringLiteral("info"), 18, theme::accent, IconStyle::Outlined, info), 0,
                       Qt::AlignTop);
    auto *infoText = plainLabel(QStringLiteral("系统会优先安排新词，并结合仍在学习的单词生成每日任务；"
                                               "修改后从下一次学习开始生效。"),
                                type.bodySmall.withColor(theme::onSurfaceVariant), info);
    infoText->setWordWrap(true);
    infoRow->addWidget(infoText, 1);
    column->addWidget(info);
    column->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel =
        makeButton(ButtonLook{ButtonKind::Outlined, theme::accent, 46, 14}, QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *saveButton =
        makeButton(ButtonLook{ButtonKind::Filled, theme::accent, 46, 14}, QStringLiteral("保存设置"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    for (QPushButton *button : {cancel, saveButton})
        button->setAutoDefault(false);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(saveButton, 2);
    column->addLayout(buttons);

    // Popping without a value is what tells the awaiting coroutine that nothing was chosen.
    connect(close, &QToolButton::clicked, this, [this] { popRoute(this); });
    connect(cancel, &QPushButton::clicked, this, [this] { popRoute(this); });
    connect(saveButton, &QPushButton::clicked, this, &WordbookSettingsForm::save);
    connect(m_input, &QLineEdit::returnPressed, this, &WordbookSettingsForm::save);
    // textChanged fires for changes made by code as well as by typing, so the clear() in
    // choosePreset() comes through here too. It is connected after the field got its first text,
    // which therefore does not pass through setInput().
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.setInput(text);
        render();
    });
    // The tiles have no style and the empty message is not yet hidden until this first call, which
    // needs the tiles, m_input's form state and m_error all in place.
    render();
}

QString WordbookSettingsForm::errorText() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the form is not yet on screen, and the message would then be lost to the caller.
    return m_error->isHidden() ? QString() : m_error->text();
}

// With "12" typed, choosing 10 sets the form to 10 with no input; clear() then sends an empty text
// through setInput(), which leaves the 10 alone. render() runs inside clear() and once more at the
// end, with the same result.
void WordbookSettingsForm::choosePreset(int preset)
{
    m_form.choosePreset(preset);
    if (!m_input->text().isEmpty())
        m_input->clear(); // its listener sees an empty text and changes nothing
    render();
}

void WordbookSettingsForm::save()
{
    // Once the route is popped the form may be on its way out, so this path returns without
    // touching a widget again.
    if (const std::optional<int> limit = m_form.save()) {
        popRoute(this, *limit);
        return;
    }
    // A refused save has left its message in m_form; drawing it keeps the dialog open with the
    // typed text as it was.
    render();
}

void WordbookSettingsForm::render()
{
    // selected() is 0 while a typed number counts, which equals no preset, so all tiles turn
    // plain.
    for (int i = 0; i < m_tiles.size(); ++i)
        styleTile(m_tiles.at(i), DailyLimitForm::presets.at(std::size_t(i)) == m_form.selected());
    m_error->setText(m_form.error());
    // A hidden label takes no room in the layout, so the message's line opens up when there is
    // something to say.
    m_error->setVisible(!m_form.error().isEmpty());
}

// The parameters are taken by value because the coroutine outlives the call at co_await, where
// references could dangle. The QPointer reads as null once its widget is destroyed.
QCoro::Task<std::optional<int>> showWordbookSettingsDialog(QPointer<QWidget> context, QString wordbookName,
                                                           qint64 currentLimit)
{
    if (!context)
        co_return std::nullopt;
    auto *dialog = new ModalDialog(context);
    dialog->setContent(new WordbookSettingsForm(wordbookName, currentLimit));
    const std::optional<QVariant> result = co_await dialog->run();
    // An empty optional and an invalid QVariant both mean closed without a choice. Testing
    // validity matters, as toInt() would turn an invalid value into 0.
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toInt();
}
