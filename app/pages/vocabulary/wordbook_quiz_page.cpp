/*
 * Runs a word test on three stacked screens (welcome, question, result) with a settings layer that
 * can lie over them. The QuizSession holds the state: buttons, tiles and the answer field pass
 * input to it, and its signals lead back to the render functions, which read the session afresh.
 * The constructor depends on order, since the screens and the layer use the session while they are
 * built. A question card is rebuilt when the test number or question index changes and is
 * otherwise updated in place, so typed text survives a redraw. Leaving closes the session first
 * and then calls the page's onBack.
 */
#include "pages/vocabulary/wordbook_quiz_page.h"

#include "pages/rank/rank_page.h"
#include "pages/vocabulary/study_frame.h"
#include "pages/vocabulary/wordbook_quiz_logic.h"
#include "platform/platform.h"
#include "services/shuffle.h"
#include "widgets/buttons.h"
#include "widgets/common.h"
#include "widgets/hairline.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/study_controls.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"
#include "widgets/word_meaning.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace quiz;
using namespace studyframe;

namespace {

constexpr int panelWidth = 520;
constexpr int cardMaximumWidth = 760;
constexpr int summaryWidth = 200;
// From this width of the question area the summary cards stand beside the question.
constexpr int summaryAreaWidth = 900;
// From this width of the answer area two option tiles share a row.
constexpr int twoTileWidth = 520;
constexpr double writtenMeaningSize = 34;
// The prompt, the options and the answer shown after a miss are the server's words and meanings,
// of any length; a label lays out all it is given, so each keeps a few screen-wide lines.
constexpr int serverTextLines = 3;
// The colour is ARGB: alpha 0x61 is 97 of 255, about 38% cover. fromRgba() is needed because the
// plain QColor(QRgb) constructor ignores the alpha and would give an opaque layer.
const QColor scrim = QColor::fromRgba(0x61141228);

const theme::TextTheme &type()
{
    return theme::textTheme();
}

// Neutral leaves the switch and takes the muted colour below it. With no default label, a compiler
// can warn when a new tone is added and not handled here.
QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::Right:
        return theme::success;
    case Tone::Wrong:
        return theme::failure;
    case Tone::Neutral:
        break;
    }
    return theme::mutedText;
}

// The names are stored in a tile's "look" property, and OptionTile::setLook compares them to tell
// whether anything changed. Two looks sharing a name would make a tile ignore the switch between
// them.
QString lookName(OptionLook look)
{
    switch (look) {
    case OptionLook::Picked:
        return QStringLiteral("picked");
    case OptionLook::Right:
        return QStringLiteral("right");
    case OptionLook::Wrong:
        return QStringLiteral("wrong");
    case OptionLook::Plain:
        break;
    }
    return QStringLiteral("plain");
}

// A white rounded square with one centred column.
QWidget *card(QWidget *content, int radius, const QMargins &padding, QWidget *parent)
{
    return new SectionCard(content, padding, radius, parent);
}

// Wraps content in an area that scrolls vertically only. Since the content is resized with the
// viewport, wrapped labels and the option grid reflow to the width instead of running off the
// side. The scroll area owns the content afterwards.
QScrollArea *plainScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The type selector keeps the rule on the scroll area; a bare "background" would also reach
    // the labels and buttons inside it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget() fills the content's background; what lies beneath should show through.
    content->setAutoFillBackground(false);
    return scroll;
}

// The card's head: the accent square, the question's kind and where it stands in the test.
QHBoxLayout *cardHead(const QString &typeText, const QString &counterText, QWidget *parent)
{
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *square = new QWidget(parent);
    square->setFixedSize(10, 10);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(theme::accent.css()));
    head->addWidget(square, 0, Qt::AlignVCenter);
    QLabel *typeLabel =
        plainLabel(typeText, type().labelLarge.withColor(theme::accent).withWeight(QFont::Bold), parent);
    typeLabel->setObjectName(QStringLiteral("typeLabel"));
    head->addWidget(typeLabel);
    // The stretch takes the spare width, so the counter ends up at the right edge however long the
    // kind's text is.
    head->addStretch(1);
    QLabel *counter = plainLabel(counterText, type().labelLarge.withColor(theme::mutedText), parent);
    counter->setObjectName(QStringLiteral("questionCounter"));
    head->addWidget(counter);
    return head;
}

} // namespace

namespace quizview {

// The score as a ring filled to its share, the percentage in the middle.
class ScoreRing : public QWidget
{
public:
    explicit ScoreRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("scoreRing"));
        setFixedSize(150, 150);
    }

    qint64 percent() const { return m_percent; }
    // Values outside 0 to 100 are clamped, so the arc can't run past a full turn and the printed
    // number agrees with it. The accessible name is set here because the ring's text is painted
    // and a screen reader has no label to read.
    void setPercent(qint64 percent)
    {
        m_percent = std::clamp<qint64>(percent, 0, 100);
        setAccessibleName(QString::number(m_percent) + QLatin1Char('%'));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal pen = 12;
        // A pen is centred on its outline, so the ring is drawn in by half the pen: 6 on each side
        // of the 150 square leaves a 138 square, and the 12 wide stroke just touches the widget's
        // edges.
        const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        p.setPen(QPen(theme::accent.withOpacity(0.12), pen));
        p.drawEllipse(ring);
        // Round caps could leave a dot even for an arc of no length, so at 0% the pale track is
        // drawn alone.
        if (m_percent > 0) {
            p.setPen(QPen(theme::accent.color(), pen, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise.
            // 90 * 16 is therefore the top, and the minus sign fills clockwise: 25% gives 25 * 360
            // * 16 / 100 = 1440, a quarter turn, and 100% gives 5760, the whole ring.
            p.drawArc(ring, 90 * 16, -int(m_percent * 360 * 16 / 100));
        }
        p.setPen(QColor(theme::text));
        p.setFont(theme::serif(34).font);
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_percent) + QLatin1Char('%'));
    }

private:
    qint64 m_percent = 0;
};

// The welcome card's tile: "TEST" on a slightly turned accent square.
class TestTile : public QWidget
{
public:
    explicit TestTile(QWidget *parent) : QWidget(parent) { setFixedSize(120, 120); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the middle makes the rotation turn the tile about its own centre,
        // and lets the box be given as -46 to 46 on both axes.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(8);
        // A 92 square turned by 8 degrees spans about 104 in each direction, so it fits the 120
        // widget without its corners being cut. A larger box or angle needs a new check against
        // that size.
        const QRectF box(-46, -46, 92, 92);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, theme::brandLight.color());
        fill.setColorAt(1, theme::accent.color());
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 24, 24);
        p.setPen(Qt::white);
        p.setFont(theme::sans(22, QFont::ExtraBold));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("TEST"));
    }
};

// One option of a choice question: its text left-aligned, wrapped, coloured by its look.
class OptionTile : public QAbstractButton
{
public:
    OptionTile(const QString &option, const QString &shown, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("optionTile"));
        // text() keeps the option exactly as the session gave it, because renderQuestion uses it
        // to ask for this tile's look. What the user reads is in the label, which may be worded
        // differently and cut short.
        setText(option);
        // The accessible name is the whole shown text, while the label below gets only its
        // beginning.
        setAccessibleName(shown);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(18, 14, 18, 14);
        m_label = plainLabel(textBeginning(shown, type().bodyLarge.font, kWidestLine, serverTextLines),
                             type().bodyLarge, this);
        m_label->setWordWrap(true);
        // Lets the mouse pass through the label, so that a press on the words counts as a press on
        // the tile.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_label);
        // The "look" property is still unset here and reads as an empty string, which differs from
        // "plain". This first call therefore passes the check in setLook and gives the label its
        // colour.
        setLook(OptionLook::Plain);
    }

    // Called for each tile on every redraw of a question, so an unchanged look returns early
    // without touching the palette or repainting. The text colour goes through the label's
    // palette, while fill and border are chosen in paintEvent from m_look.
    void setLook(OptionLook look)
    {
        const QString name = lookName(look);
        if (property("look").toString() == name)
            return;
        // Must be set before textColor() is called below, since that function reads m_look.
        m_look = look;
        setProperty("look", name);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, textColor());
        m_label->setPalette(palette);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Qt::white;
        QColor border = roundBorder;
        switch (m_look) {
        case OptionLook::Picked:
            fill = theme::accentTint;
            border = theme::accent;
            break;
        case OptionLook::Right:
            fill = theme::success.withOpacity(0.10);
            border = theme::success;
            break;
        case OptionLook::Wrong:
            fill = theme::failure.withOpacity(0.10);
            border = theme::failure;
            break;
        case OptionLook::Plain:
            // The hover fill belongs to plain, enabled tiles. An answered question disables its
            // tiles, so moving the mouse over them no longer suggests that they can be chosen.
            if (underMouse() && isEnabled())
                fill = theme::softFill;
            break;
        }
        p.setPen(QPen(border, m_look == OptionLook::Plain ? 1.0 : 1.5));
        p.setBrush(fill);
        // The inset of 1 leaves room for half of the widest border, 0.75, so the outline isn't
        // clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    }

    // The fill depends on underMouse(), so the tile has to be painted again both when the pointer
    // comes in and when it goes.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QColor textColor() const
    {
        switch (m_look) {
        case OptionLook::Picked:
            return theme::accent;
        case OptionLook::Right:
            return theme::success;
        case OptionLook::Wrong:
            return theme::failure;
        case OptionLook::Plain:
            break;
        }
        return theme::text;
    }

    QLabel *m_label;
    OptionLook m_look = OptionLook::Plain;
};

// The option tiles in rows: two a row when there is room, else one.
class OptionGrid : public QWidget
{
public:
    // The tiles arrive without a parent and become children of the grid, which then deletes them
    // with itself. The list is a set of plain pointers and must not outlive the grid.
    OptionGrid(const QList<OptionTile *> &tiles, QWidget *parent) : QWidget(parent), m_tiles(tiles)
    {
        setObjectName(QStringLiteral("optionGrid"));
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(12);
        for (OptionTile *tile : m_tiles)
            tile->setParent(this);
        // One column until the first resize tells the real width. m_columns starts at 0, so this
        // call isn't taken for a repeat and does place the tiles.
        arrange(1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(width() >= twoTileWidth ? 2 : 1);
    }

private:
    // Places the tiles row by row and does nothing when the column count is unchanged, which
    // spares the layout work during most steps of a window drag.
    void arrange(int columns)
    {
        if (columns == m_columns)
            return;
        m_columns = columns;
        // Every tile leaves its old cell before any is placed, so a tile is never entered in the
        // grid twice.
        for (OptionTile *tile : m_tiles)
            m_grid->removeWidget(tile);
        // With two columns tile 3 goes to row 1, column 1, and an odd last tile stands alone on
        // the left: tile 4 gets row 2, column 0. With one column the row is simply i.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles.at(i), i / columns, i % columns);
        // Both columns are visited even when one is used. Otherwise the second would keep its
        // stretch of 1 after a change from two to one and hold back a share of the width though it
        // is empty.
        for (int c = 0; c < 2; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    }

    QList<OptionTile *> m_tiles;
    QGridLayout *m_grid;
    // 0 means that nothing has been placed yet; arrange() is called with 1 or 2.
    int m_columns = 0;
};

// The settings over the dimmed quiz: the question count, showing the answer, the direction,
// judging at once and the two question kinds, and "开始测试". It takes every tap: nothing
// beneath reacts while it is shown.
class SettingsLayer : public DimmedLayer
{
public:
    SettingsLayer(QuizSession *session, const QString &name, QWidget *parent)
        : DimmedLayer(scrim, parent), m_session(session)
    {
        setObjectName(QStringLiteral("settingsLayer"));
        // A plain widget doesn't accept focus by clicking or tabbing. With this policy the layer
        // can take it, and renderLayer moves the focus here on opening so that typing no longer
        // goes to the field beneath.
        setFocusPolicy(Qt::StrongFocus);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);

        auto *content = new QWidget;
        auto *panelContent = new QWidget;
        buildPanel(panelContent, name);
        SectionCard *panel = centreCard(content, panelContent, 24, QMargins(26, 22, 26, 24));
        panel->setObjectName(QStringLiteral("settingsPanel"));
        panel->setFixedWidth(panelWidth);
        outer->addWidget(plainScroll(content, this));
    }

    // The view sets both callbacks after construction, and the buttons check them at each click,
    // so an empty one does nothing.
    std::function<void()> onClose;
    std::function<void()> onStart;

    // Copies the session's settings and state into the controls and never writes back. It also
    // runs while the layer is hidden, so the panel is already right when it opens.
    void render()
    {
        const Settings &settings = m_session->settings();
        {
            // The handlers listen to activated, which a change from code doesn't emit. The blocker
            // silences currentIndexChanged as well, so filling in the value can't be mistaken for
            // a choice by the user.
            const QSignalBlocker block(m_count);
            // A question count that isn't among the offered ones gives -1, which leaves the box
            // with no selection.
            m_count->setCurrentIndex(int(questionCounts.indexOf(settings.questionCount)));
        }
        {
            const QSignalBlocker block(m_direction);
            // 0 and 1 are the positions in which buildPanel adds the two directions; changing the
            // order there means changing it here.
            m_direction->setCurrentIndex(settings.direction == Direction::ToChinese ? 0 : 1);
        }
        // isVisible() is false while the layer is hidden, and renderLayer calls this function
        // before showing it. The switches therefore receive false on opening and true for a change
        // made while the panel is on screen.
        m_showAnswer->setOn(settings.showAnswer, m_showAnswer->isVisible());
        m_judge->setOn(settings.judgeAtOnce, m_judge->isVisible());
        m_choice->setOn(settings.choiceOn, m_choice->isVisible());
        m_written->setOn(settings.writtenOn, m_written->isVisible());
        // The same condition drives the button and the note below it, so a disabled start button
        // always comes with its reason.
        m_start->setEnabled(settings.canStart());
        m_startNote->setVisible(!settings.canStart());
        // Shown only when the panel lies over a question: the running test reads testSettings(),
        // while the panel edits settings().
        m_runningNote->setVisible(m_session->screen() == Screen::Question);
    }

private:
    // Creates the controls without values; render() fills them in. The controls come before the
    // table of rows because the table stores their pointers.
    void buildPanel(QWidget *panel, const QString &name)
    {
        QVBoxLayout *column = bareColumn(panel);

        auto *header = new QHBoxLayout;
        header->setSpacing(14);
        QToolButton *close = roundIconButton(QStringLiteral("close"), QStringLiteral("关闭"), panel);
        close->setObjectName(QStringLiteral("layerClose"));
        connect(close, &QToolButton::clicked, this, [this] {
            if (onClose)
                onClose();
        });
        header->addWidget(close);
        // settingsTitles() hands the label back through this pointer, which is used right after
        // the call to give the label its object name.
        QLabel *bookName = nullptr;
        header->addLayout(settingsTitles(name, QStringLiteral("测试设置选项"), panel, &bookName), 1);
        bookName->setObjectName(QStringLiteral("layerBookName"));
        auto *check = new QLabel(panel);
        check->setFixedSize(roundButtonSize, roundButtonSize);
        check->setAlignment(Qt::AlignCenter);
        check->setPixmap(
            iconPixmap(QStringLiteral("check"), 22, theme::accent, IconStyle::Rounded, devicePixelRatioF()));
        check->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 14px;").arg(theme::accentTint.css()));
        header->addWidget(check);
        column->addLayout(header);

        m_runningNote = plainLabel(QStringLiteral("修改的设置将在下次开始测试时生效"),
                                   type().bodySmall.withColor(theme::captionText), panel);
        m_runningNote->setObjectName(QStringLiteral("runningNote"));
        column->addSpacing(10);
        column->addWidget(m_runningNote);
        column->addSpacing(10);

        m_count = comboBox("questionCount", panel);
        for (int count : questionCounts)
            m_count->addItem(QString::number(count) + QStringLiteral(" 题"), count);
        // The item's data carries the number, so the visible text can change freely. An index
        // without an item gives an invalid variant and is ignored.
        connect(m_count, &QComboBox::activated, this, [this](int index) {
            const QVariant value = m_count->itemData(index);
            if (!value.isValid())
                return;
            // Settings are changed as a whole: copy, alter one field, hand the copy back. Taking a
            // fresh copy at each choice keeps the changes made through the other controls.
            Settings settings = m_session->settings();
            settings.questionCount = value.toInt();
            m_session->setSettings(settings);
        });
        m_direction = comboBox("direction", panel);
        m_direction->addItem(QStringLiteral("英语 → 中文"), QStringLiteral("zh"));
        m_direction->addItem(QStringLiteral("中文 → 英语"), QStringLiteral("en"));
        connect(m_direction, &QComboBox::activated, this, [this](int index) {
            const QVariant value = m_direction->itemData(index);
            if (!value.isValid())
                return;
            Settings settings = m_session->settings();
            // Any value other than "en" means towards Chinese, so a new direction would need its
            // own case here and in render().
            settings.direction =
                value.toString() == QLatin1String("en") ? Direction::ToEnglish : Direction::ToChinese;
            m_session->setSettings(settings);
        });
        m_showAnswer =
            toggle("showAnswerSwitch", QStringLiteral("显示正确答案"), &Settings::showAnswer, panel);
        m_judge = toggle("judgeSwitch", QStringLiteral("判断对错"), &Settings::judgeAtOnce, panel);
        m_choice = toggle("choiceSwitch", QStringLiteral("多项选择"), &Settings::choiceOn, panel);
        m_written = toggle("writtenSwitch", QStringLiteral("书面回答"), &Settings::writtenOn, panel);

        // One entry per row, in the order shown. Keeping title, hint and control together means a
        // row can be moved or added without touching the loop below.
        const struct
        {
            QString title;
            QString hint;
            QWidget *control;
        } rows[] = {
            {QStringLiteral("题数"), QStringLiteral("选择本次测试的题目数量"), m_count},
            {QStringLiteral("显示正确答案"), QStringLiteral("提交后显示正确选项"), m_showAnswer},
            {QStringLiteral("回答"), QStringLiteral("选择题目的语言方向"), m_direction},
            {QStringLiteral("判断对错"), QStringLiteral("选择后立即显示结果"), m_judge},
            {QStringLiteral("多项选择"), QStringLiteral("从选项中选择正确答案"), m_choice},
            {QStringLiteral("书面回答"), QStringLiteral("看中文释义拼写英文单词"), m_written},
        };
        const int rowCount = int(std::size(rows));
        const SettingRowLook look{QMargins(0, 14, 0, 14), 16, 3, false};
        for (int i = 0; i < rowCount; ++i) {
            addSettingRow(column, rows[i].title, rows[i].hint, rows[i].control, look, panel);
            // A rule follows each row except the last, so six rows get five rules and none sits
            // above the start button.
            if (i < rowCount - 1)
                column->addWidget(hairlineRule(panel));
        }

        column->addSpacing(18);
        m_start = makeButton(ButtonLook{ButtonKind::Filled, theme::accent, 48, 14},
                             QStringLiteral("开始测试"), panel);
        m_start->setObjectName(QStringLiteral("startButton"));
        m_start->setAutoDefault(false);
        connect(m_start, &QPushButton::clicked, this, [this] {
            if (onStart)
                onStart();
        });
        column->addWidget(m_start);
        m_startNote = plainLabel(quiz::needAKindText, type().bodySmall.withColor(theme::failure), panel);
        m_startNote->setObjectName(QStringLiteral("startNote"));
        m_startNote->setAlignment(Qt::AlignCenter);
        column->addSpacing(8);
        column->addWidget(m_startNote);
    }

    QComboBox *comboBox(const char *objectName, QWidget *parent)
    {
        auto *box = new QComboBox(parent);
        box->setObjectName(QLatin1String(objectName));
        box->setCursor(Qt::PointingHandCursor);
        box->setMinimumWidth(140);
        box->setFixedHeight(38);
        box->setStyleSheet(
            QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 10px;"
                           " padding: 0 12px; color: %3; font-size: 14px; }"
                           "QComboBox::drop-down { border: none; width: 28px; }"
                           "QComboBox::down-arrow { image: url(:/icons/rounded/expand_more.svg);"
                           " width: 18px; height: 18px; }")
                .arg(theme::softFill.css(), roundBorder.name(), theme::text.css()));
        return box;
    }

    // The pointer to member ties the switch to one bool of Settings, so four switches share this
    // code. The new value is worked out from the session's settings rather than read off the
    // switch, and render() then sets the switch from the stored value.
    PillSwitch *toggle(const char *objectName, const QString &label, bool Settings::*field, QWidget *parent)
    {
        auto *button = new PillSwitch(label, parent);
        button->setObjectName(QLatin1String(objectName));
        connect(button, &PillSwitch::clicked, this, [this, field] {
            Settings settings = m_session->settings();
            settings.*field = !(settings.*field);
            m_session->setSettings(settings);
        });
        return button;
    }

    // Borrowed from the view, which created the session and owns it as a child.
    QuizSession *m_session;
    QComboBox *m_count = nullptr;
    QComboBox *m_direction = nullptr;
    PillSwitch *m_showAnswer = nullptr;
    PillSwitch *m_judge = nullptr;
    PillSwitch *m_choice = nullptr;
    PillSwitch *m_written = nullptr;
    QPushButton *m_start = nullptr;
    QLabel *m_startNote = nullptr;
    QLabel *m_runningNote = nullptr;
};

} // namespace quizview

using namespace quizview;

// Takes over the ticker, which may be null. A null random falls back to the default generator; a
// given one is passed on by dereferencing it and isn't owned here.
WordbookQuizView::WordbookQuizView(const StudyModeContext &context, std::unique_ptr<AutoplayTimer> ticker,
                                   QRandomGenerator *random, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("wordbookQuizView"));
    if (!ticker)
        ticker = std::make_unique<QtAutoplayTimer>();
    // The mastery answers go straight to the page, which outlives this view.
    m_session =
        new QuizSession(context.wordbookId, context.words, context.onMasteryChanged, std::move(ticker),
                        platform().clock(), random ? *random : defaultRandom(), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_screens = new QStackedWidget(this);
    layout->addWidget(m_screens);
    // The screens need the session to exist, because the header, skip and restart buttons connect
    // straight to it. They are made without parents, and the stack takes them over when they are
    // added.
    m_welcomeScreen = buildWelcomeScreen();
    m_questionScreen = buildQuestionScreen();
    m_resultScreen = buildResultScreen();
    m_screens->addWidget(m_welcomeScreen);
    m_screens->addWidget(m_questionScreen);
    m_screens->addWidget(m_resultScreen);

    // The layer is a child of the view but not part of its layout, so that it can cover the stack.
    // Its place therefore has to be set by hand, in resizeEvent and renderLayer.
    m_layer = new SettingsLayer(m_session, context.name, this);
    m_layer->onClose = [this] { closeSettings(); };
    m_layer->onStart = [this] { startTest(); };

    // Connected after every screen and the layer exist, since the render functions use their
    // widgets without checking for null.
    connect(m_session, &QuizSession::changed, this, &WordbookQuizView::render);
    connect(m_session, &QuizSession::settingsChanged, this, &WordbookQuizView::renderLayer);
    connect(m_session, &QuizSession::elapsedChanged, this, &WordbookQuizView::renderElapsed);
    // No signal has reached the view yet, so the first state is drawn by hand.
    render();
    renderLayer();
}

// Closes the session while the view is still whole; the base class deletes it later as a child.
// leave() closes it too, so close() can be called twice on one session.
WordbookQuizView::~WordbookQuizView()
{
    m_session->close();
}

QWidget *WordbookQuizView::settingsLayer() const
{
    return m_layer;
}

// Builds a new list on each call because OptionTile is known only in this file. The pointers serve
// until the next card is built, when the old tiles are put up for deletion.
QList<QAbstractButton *> WordbookQuizView::optionTiles() const
{
    QList<QAbstractButton *> tiles;
    for (OptionTile *tile : m_tiles)
        tiles << tile;
    return tiles;
}

QWidget *WordbookQuizView::buildWelcomeScreen()
{
    auto *screen = new QWidget;
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(10);
    QLabel *kicker =
        plainLabel(QStringLiteral("VOCABULARY TEST"),
                   type().labelMedium.withColor(theme::accent).withWeight(QFont::ExtraBold), inner);
    // Letter spacing is set on a copy of the label's font, since font() returns a constant
    // reference, and the copy is then put back.
    QFont spaced = kicker->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    kicker->setFont(spaced);
    texts->addWidget(kicker);
    QLabel *title = plainLabel(QStringLiteral("准备好检验学习成果了吗？"), theme::serif(30), inner);
    title->setWordWrap(true);
    texts->addWidget(title);
    QLabel *line = plainLabel(QStringLiteral("根据你的测试设置生成题目，完成后查看正确率与错题统计。"),
                              type().bodyMedium.withColor(theme::mutedText), inner);
    line->setWordWrap(true);
    texts->addWidget(line);
    // Stretch 1 against 0 gives the texts whatever width the tile doesn't use, and their lines
    // wrap within it.
    row->addLayout(texts, 1);
    row->addWidget(new TestTile(inner), 0, Qt::AlignVCenter);

    SectionCard *welcome = centreCard(screen, inner, 28, QMargins(36, 32, 36, 32));
    welcome->setObjectName(QStringLiteral("welcomeCard"));
    welcome->setMaximumWidth(640);
    return screen;
}

// Builds the frame that stays for the whole test: header, progress bar, summary cards and an empty
// slot. The values are left blank for renderQuestion, and buildCard puts each question into the
// slot.
QWidget *WordbookQuizView::buildQuestionScreen()
{
    auto *screen = new QWidget;
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(28, 20, 28, 0);
    column->setSpacing(0);

    const TopBar top = buildTopBar(
        {QStringLiteral("close"), QStringLiteral("测试设置"), QStringLiteral("headerClose")},
        {QStringLiteral("settings"), QStringLiteral("测试设置"), QStringLiteral("headerSettings")}, 2,
        screen);
    // Both header buttons open the settings. The close button doesn't leave the test at once: from
    // here the way out leads through the layer's own close button and closeSettings().
    connect(top.left, &QToolButton::clicked, m_session, &QuizSession::openSettings);
    connect(top.right, &QToolButton::clicked, m_session, &QuizSession::openSettings);
    QVBoxLayout *centre = top.centre;
    m_modeTitle = plainLabel(QString(), type().titleMedium.withWeight(QFont::Bold), screen);
    m_modeTitle->setObjectName(QStringLiteral("modeTitle"));
    m_modeTitle->setAlignment(Qt::AlignCenter);
    centre->addWidget(m_modeTitle);
    m_headerElapsed = plainLabel(QString(), type().labelMedium.withColor(theme::mutedText), screen);
    m_headerElapsed->setObjectName(QStringLiteral("headerElapsed"));
    m_headerElapsed->setAlignment(Qt::AlignCenter);
    // The digits are not tabular in our face: a fixed width keeps the title from shifting.
    m_headerElapsed->setMinimumWidth(
        m_headerElapsed->fontMetrics().horizontalAdvance(QStringLiteral("用时 888:88")));
    centre->addWidget(m_headerElapsed);
    column->addWidget(top.bar);
    column->addSpacing(14);

    m_progress = new RoundProgressBar(screen);
    m_progress->setObjectName(QStringLiteral("quizProgress"));
    column->addWidget(m_progress);
    column->addSpacing(6);

    auto *content = new QWidget;
    auto *centred = new QVBoxLayout(content);
    centred->setContentsMargins(0, 14, 0, 24);
    // The stretches above and below centre the row while it is shorter than the viewport. A taller
    // card uses up both, and the area scrolls.
    centred->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    centred->addLayout(row);
    centred->addStretch(1);
    row->addStretch(1);
    auto *slotHost = new QWidget(content);
    slotHost->setMaximumWidth(cardMaximumWidth);
    slotHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_cardSlot = new QVBoxLayout(slotHost);
    m_cardSlot->setContentsMargins(0, 0, 0, 0);
    // This stretch stays last in the slot. buildCard inserts at position 0, so the card keeps to
    // the top and the spare height falls below it.
    m_cardSlot->addStretch(1);
    // At 100 against the side stretches' 1 and 1, the card gets almost the whole width until it
    // reaches its limit of 760. Beyond that the rest goes to the sides and centres the row.
    row->addWidget(slotHost, 100);

    m_summary = new QWidget(content);
    m_summary->setObjectName(QStringLiteral("summaryCards"));
    m_summary->setFixedWidth(summaryWidth);
    auto *summaryColumn = new QVBoxLayout(m_summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(14);
    // Adds one tile to the column and returns its value label, which the caller keeps for later
    // updates. The captures are by reference, which is sound because the lambda is used only
    // within this function.
    const auto summaryCard = [&](const char *name, const QString &label, bool accented) {
        auto *inner = new QWidget;
        auto *tileColumn = new QVBoxLayout(inner);
        tileColumn->setContentsMargins(0, 0, 0, 0);
        tileColumn->setSpacing(4);
        const QColor ink = accented ? QColor(Qt::white) : QColor(theme::text);
        tileColumn->addWidget(plainLabel(
            label,
            type().labelMedium.withColor(accented ? QColor(255, 255, 255, 210) : QColor(theme::mutedText)),
            inner));
        QLabel *value = plainLabel(QString(), theme::serif(30, ink), inner);
        value->setObjectName(QLatin1String(name));
        tileColumn->addWidget(value);
        QWidget *tile = nullptr;
        if (accented) {
            inner->setObjectName(QStringLiteral("accentSummary"));
            auto *holder = new QWidget(m_summary);
            holder->setObjectName(QStringLiteral("accentSummaryCard"));
            holder->setAttribute(Qt::WA_StyledBackground);
            // The id selector limits the accent fill and round corners to the holder; the labels
            // inside keep their own look.
            holder->setStyleSheet(
                QStringLiteral("#accentSummaryCard { background: %1; border-radius: 20px; }")
                    .arg(theme::accent.css()));
            auto *holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(20, 16, 20, 16);
            holderLayout->addWidget(inner);
            tile = holder;
        } else {
            tile = card(inner, 20, QMargins(20, 16, 20, 16), m_summary);
        }
        summaryColumn->addWidget(tile);
        return value;
    };
    m_summaryCorrect = summaryCard("summaryCorrect", QStringLiteral("答对"), true);
    m_summaryRemaining = summaryCard("summaryRemaining", QStringLiteral("待完成"), false);
    m_summaryElapsed = summaryCard("summaryElapsed", QStringLiteral("用时"), false);
    summaryColumn->addStretch(1);
    row->addWidget(m_summary, 0, Qt::AlignTop);
    row->addStretch(1);

    m_scroll = plainScroll(content, screen);
    // The viewport is watched rather than the view, because its width is what the question really
    // has: the margins and a vertical scroll bar are already taken off. eventFilter reads
    // m_scroll, so the member is set before the filter is installed.
    m_scroll->viewport()->installEventFilter(this);
    column->addWidget(m_scroll, 1);
    return screen;
}

// Lays out the result once, with blank values. renderResult fills them each time the screen is
// shown, so a restarted test reuses the same widgets.
QWidget *WordbookQuizView::buildResultScreen()
{
    auto *content = new QWidget;
    auto *inner = new QWidget;
    QVBoxLayout *column = bareColumn(inner);
    m_ring = new ScoreRing(inner);
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    m_resultMessage = addResultHeading(column, QStringLiteral("测试完成"), 30, QString(), inner);
    m_resultMessage->setObjectName(QStringLiteral("resultMessage"));
    column->addSpacing(22);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(12);
    const StatTileLook look;
    m_statTotal = addStatTile(stats, QStringLiteral("总题数"), "statTotal", theme::text, look, inner);
    m_statCorrect = addStatTile(stats, QStringLiteral("答对"), "statCorrect", theme::success, look, inner);
    m_statWrong = addStatTile(stats, QStringLiteral("答错 / 跳过"), "statWrong", theme::failure, look, inner);
    column->addLayout(stats);
    column->addSpacing(16);
    m_resultTime = plainLabel(QString(), type().bodyMedium.withColor(theme::labelText), inner);
    m_resultTime->setObjectName(QStringLiteral("resultTime"));
    m_resultTime->setAlignment(Qt::AlignCenter);
    column->addWidget(m_resultTime);
    column->addSpacing(22);

    QPushButton *back = cardButton(ButtonKind::Outlined, QStringLiteral("返回详情"),
                                   QStringLiteral("backToDetailButton"), inner);
    connect(back, &QPushButton::clicked, this, &WordbookQuizView::leave);
    QPushButton *again =
        cardButton(ButtonKind::Filled, QStringLiteral("重新测试"), QStringLiteral("restartButton"), inner);
    connect(again, &QPushButton::clicked, m_session, &QuizSession::restart);
    column->addLayout(buttonPair(back, again, 12, 2));
    column->addSpacing(10);
    QPushButton *board = openQuizBoardButton(QStringLiteral("查看检测排行榜"), RankBoard::Quiz, inner);
    column->addWidget(board, 0, Qt::AlignHCenter);

    SectionCard *result = centreCard(content, inner, 28, QMargins(32, 32, 32, 24));
    result->setObjectName(QStringLiteral("resultCard"));
    result->setFixedWidth(480);
    // Returned without a parent; the stack becomes its owner when the constructor adds it.
    return plainScroll(content, nullptr);
}

// Replaces the card with one for the current question. It sets up what stays fixed for that
// question; renderQuestion, which calls it, then fills in looks, feedback and button states.
void WordbookQuizView::buildCard()
{
    // The call may come from a click on the old card's own button, so deleting the card here could
    // destroy the sender in the middle of its signal. It is taken out of the layout and hidden at
    // once, and deleted when control returns to the event loop.
    if (m_card) {
        m_cardSlot->removeWidget(m_card);
        m_card->hide();
        m_card->deleteLater();
    }
    // addAnswer sets either the tiles or the field, so both are cleared first. Otherwise
    // renderQuestion would go on using the widgets of the previous card.
    m_tiles.clear();
    m_field = nullptr;
    // Remembers which question the card shows. The index alone isn't enough: a new test can be at
    // the same index as the old one and still needs a new card.
    m_cardTest = m_session->testNumber();
    m_cardIndex = m_session->index();

    const WordRecord word = m_session->currentWord();
    const QuestionTexts texts = m_session->texts();
    // Read from the running test's settings, not the panel's, so a direction changed in the layer
    // doesn't alter the questions of this test.
    const Direction direction = m_session->testSettings().direction;
    auto *inner = new QWidget;
    QVBoxLayout *column = bareColumn(inner);

    // The index counts from 0 and the reader from 1: index 4 of 20 questions reads "5 / 20".
    column->addLayout(cardHead(
        texts.typeLabel,
        QStringLiteral("%1 / %2").arg(m_session->index() + 1).arg(m_session->questions().size()), inner));
    column->addSpacing(18);

    QLabel *promptLabel = plainLabel(texts.promptLabel, type().bodyMedium.withColor(theme::mutedText), inner);
    promptLabel->setObjectName(QStringLiteral("promptLabel"));
    promptLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(promptLabel);
    column->addSpacing(12);

    // A written question shows the word's meanings in a panel of their own. Choice questions, and
    // a written one for which no word is found, use the plain prompt, so the word is never
    // dereferenced when empty.
    if (!m_session->isChoice() && word) {
        auto *meaning = new WordMeaningPanel(chineseMeaningOf(*word), englishMeaningOf(*word),
                                             writtenMeaningSize, true, inner);
        column->addWidget(meaning);
    } else {
        const theme::TextStyle promptStyle = theme::serif(direction == Direction::ToChinese ? 44 : 30);
        QLabel *prompt = plainLabel(
            textBeginning(texts.prompt, promptStyle.font, kWidestLine, serverTextLines), promptStyle, inner);
        prompt->setObjectName(QStringLiteral("prompt"));
        prompt->setAlignment(Qt::AlignCenter);
        prompt->setWordWrap(true);
        column->addWidget(prompt);
    }
    column->addSpacing(8);
    const theme::TextStyle phoneticStyle = type().bodySmall.withColor(theme::quietText);
    QLabel *phonetic =
        plainLabel(textBeginning(texts.phoneticLine, phoneticStyle.font, kWidestLine), phoneticStyle, inner);
    phonetic->setObjectName(QStringLiteral("phoneticLine"));
    phonetic->setAlignment(Qt::AlignCenter);
    // Hidden when empty, so the label's line takes no height; the spacing around it stays.
    phonetic->setVisible(!texts.phoneticLine.isEmpty());
    column->addWidget(phonetic);
    column->addSpacing(22);

    addAnswer(column, inner, direction);
    column->addSpacing(16);

    m_feedback = plainLabel(QString(), type().bodyMedium.withWeight(QFont::DemiBold), inner);
    m_feedback->setObjectName(QStringLiteral("feedback"));
    m_feedback->setAlignment(Qt::AlignCenter);
    m_feedback->setWordWrap(true);
    column->addWidget(m_feedback);
    column->addSpacing(16);

    m_skip = cardButton(ButtonKind::Outlined, QStringLiteral("跳过"), QStringLiteral("skipButton"), inner);
    connect(m_skip, &QPushButton::clicked, m_session, &QuizSession::skip);
    m_primary = cardButton(ButtonKind::Filled, QString(), QStringLiteral("primaryButton"), inner);
    // Enter on the focused button goes on once the answer is judged.
    m_primary->setAutoDefault(true);
    // The one connection serves every text the button shows. renderQuestion changes the label and
    // the enabled state, and what a press means is left to the session.
    connect(m_primary, &QPushButton::clicked, m_session, &QuizSession::evaluate);
    column->addLayout(buttonPair(m_skip, m_primary, 12, 2));

    m_card = card(inner, 28, QMargins(32, 26, 32, 26), nullptr);
    m_card->setObjectName(QStringLiteral("questionCard"));
    m_cardSlot->insertWidget(0, m_card);
    // Shown now rather than on the layout's next pass, so the field can take the focus at once.
    if (m_questionScreen->isVisible())
        m_card->show();
    // The focus goes to the field only if nothing lies over the card; while the settings are open,
    // taking it would send keystrokes beneath the layer. renderLayer hands the focus over once the
    // layer closes.
    if (m_field && isVisible() && !m_session->isSettingsOpen())
        m_field->setFocus(Qt::OtherFocusReason);
}

// The answer's part of the card: the option tiles, or the field the word is spelt in.
void WordbookQuizView::addAnswer(QVBoxLayout *column, QWidget *inner, Direction direction)
{
    if (m_session->isChoice()) {
        QList<OptionTile *> tiles;
        for (const QString &option : m_session->currentOptions()) {
            // Created without a parent, since OptionGrid adopts the tiles it is given.
            auto *tile = new OptionTile(option, optionText(option, direction), nullptr);
            // The lambda holds its own copy of the option, because the loop's reference is gone by
            // the time the tile is clicked.
            connect(tile, &OptionTile::clicked, m_session,
                    [this, option] { m_session->answerChoice(option); });
            tiles << tile;
        }
        m_tiles = tiles;
        column->addWidget(new OptionGrid(tiles, inner));
    } else {
        column->addWidget(
            plainLabel(QStringLiteral("拼写英文单词"), type().labelLarge.withColor(theme::labelText), inner));
        column->addSpacing(8);
        m_field = new QLineEdit(inner);
        m_field->setObjectName(QStringLiteral("answerField"));
        m_field->setPlaceholderText(QStringLiteral("在这里输入英文…"));
        m_field->setFixedHeight(50);
        m_field->setFont(theme::sans(18));
        connect(m_field, &QLineEdit::textChanged, m_session, &QuizSession::setInput);
        // Return doesn't pass through the primary button, so it needs the same canSubmit() test
        // that decides whether that button is enabled.
        connect(m_field, &QLineEdit::returnPressed, m_session, [this] {
            if (m_session->canSubmit())
                m_session->evaluate();
        });
        column->addWidget(m_field);
    }
}

// Any state other than question or result falls back to the welcome screen, which has no values to
// refresh.
void WordbookQuizView::render()
{
    QWidget *screen = m_welcomeScreen;
    if (m_session->screen() == Screen::Question)
        screen = m_questionScreen;
    else if (m_session->screen() == Screen::Result)
        screen = m_resultScreen;
    // The switch comes before renderQuestion because buildCard checks whether the question screen
    // is visible before it shows the card and gives the field the focus.
    showScreen(this, m_screens, screen, !m_session->isSettingsOpen());
    if (m_session->screen() == Screen::Question)
        renderQuestion();
    else if (m_session->screen() == Screen::Result)
        renderResult();
}

// Runs on every change of the session, not just for a new question. An unchanged question keeps
// its card, so the text and cursor in the field stay as they are while the user types.
void WordbookQuizView::renderQuestion()
{
    if (m_cardTest != m_session->testNumber() || m_cardIndex != m_session->index())
        buildCard();
    const bool answered = m_session->isAnswered();
    m_modeTitle->setText(m_session->texts().modeTitle);
    m_progress->setFraction(m_session->progress());
    m_summaryCorrect->setText(QString::number(m_session->correctCount()));
    m_summaryRemaining->setText(QString::number(m_session->remaining()));
    renderElapsed();

    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (OptionTile *tile : std::as_const(m_tiles)) {
        tile->setLook(m_session->optionLook(tile->text()));
        tile->setEnabled(!answered);
    }
    if (m_field) {
        QString border = roundBorder.name();
        // Until the question is answered the border is neutral. Afterwards the stored result picks
        // the success or failure colour.
        if (answered)
            border = QColor(m_session->results().value(m_session->index()) ? theme::success : theme::failure)
                         .name();
        m_field->setEnabled(!answered);
        // An answered field uses its result colour in the focus rule too, so a field that still
        // has the focus can't cover the result with the accent colour.
        m_field->setStyleSheet(
            QStringLiteral("QLineEdit { background: white; border: 1.5px solid %1; border-radius: 12px;"
                           " padding: 0 14px; color: %2; }"
                           "QLineEdit:focus { border-color: %3; }")
                .arg(border, theme::text.css(), answered ? border : theme::accent.css()));
    }
    const Feedback feedback = m_session->feedback();
    m_feedback->setText(textBeginning(feedback.text, m_feedback->font(), kWidestLine, serverTextLines));
    const QColor color = toneColor(feedback.tone);
    QColor fill = color;
    // A neutral message gets a fully transparent fill, the others a 10% tint of their own text
    // colour.
    fill.setAlphaF(feedback.tone == Tone::Neutral ? 0.0f : 0.10f);
    // HexArgb is needed for the fill: the plain name() leaves out the alpha, and the tint would
    // become a solid block in the text's own colour.
    m_feedback->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 10px 14px; }")
            .arg(color.name(), fill.name(QColor::HexArgb)));
    m_feedback->setProperty("tone", int(feedback.tone));

    // Read before the buttons are changed, because hiding or disabling a focused widget makes Qt
    // move the focus.
    const bool primaryWasFocused = m_primary->hasFocus();
    m_skip->setEnabled(!answered);
    m_primary->setVisible(m_session->showsPrimary());
    m_primary->setText(buttonText(m_session->primaryLabel()));
    m_primary->setEnabled(m_session->canSubmit());
    // Once the question is answered the primary button takes the focus, so that Enter goes on. It
    // is left alone if it had the focus already, and the settings layer keeps the focus while it
    // is open.
    if (answered && !primaryWasFocused && isVisible() && !m_session->isSettingsOpen())
        m_primary->setFocus(Qt::OtherFocusReason);
}

// Kept apart from renderQuestion so that a tick of the clock touches two labels and nothing on the
// card.
void WordbookQuizView::renderElapsed()
{
    const QString elapsed = m_session->elapsedText();
    m_headerElapsed->setText(QStringLiteral("用时 ") + elapsed);
    m_summaryElapsed->setText(elapsed);
}

void WordbookQuizView::renderResult()
{
    const qint64 percent = m_session->scorePercent();
    const qsizetype total = m_session->questions().size();
    const int correct = m_session->correctCount();
    m_ring->setPercent(percent);
    m_resultMessage->setText(resultMessage(percent));
    m_statTotal->setText(QString::number(total));
    m_statCorrect->setText(QString::number(correct));
    // Skipped questions count as missed because this is the difference: 20 questions with 15
    // correct give 5, whatever happened to those 5. The two tiles therefore always add up to the
    // total.
    m_statWrong->setText(QString::number(total - correct));
    // The two-argument arg() fills both places in one pass, so the first text is not searched for
    // place markers again.
    m_resultTime->setText(
        QStringLiteral("用时 %1 · 平均每题 %2").arg(m_session->elapsedText(), m_session->averageText()));
}

// Handles both a changed setting and the opening or closing of the layer. The controls are
// refreshed each time; position and focus are touched only when the layer appears or goes.
void WordbookQuizView::renderLayer()
{
    m_layer->render();
    const bool open = m_session->isSettingsOpen();
    // isHidden() is the layer's own flag, while isVisible() is also false when the view itself
    // isn't on screen. With isVisible() a layer opened before the view is shown would be opened
    // again at the next change and take the focus once more.
    if (open == !m_layer->isHidden())
        return;
    m_layer->setGeometry(rect());
    m_layer->setVisible(open);
    if (open) {
        // Raised so that it covers the stack, which shares its parent.
        m_layer->raise();
        m_layer->setFocus(Qt::OtherFocusReason);
    } else if (m_field && m_field->isEnabled()) {
        m_field->setFocus(Qt::OtherFocusReason);
    } else if (m_primary && m_primary->isVisible() && m_session->isAnswered()) {
        m_primary->setFocus(Qt::OtherFocusReason);
    }
}

void WordbookQuizView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_layer->setGeometry(rect());
}

// Only looks on: the resize is passed to the base class and goes on to the viewport.
bool WordbookQuizView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        applyCardWidth();
    return QWidget::eventFilter(watched, event);
}

void WordbookQuizView::applyCardWidth()
{
    // At 900 the cards appear and leave 900 - 200 - 20 = 680 for the question; at 899 they are
    // hidden and the question has the full width. The header still shows the elapsed time then.
    m_summary->setVisible(m_scroll->viewport()->width() >= summaryAreaWidth);
}

// beginTest() returns a text when it refuses, which is shown in the snack bar. With no text there
// is nothing to do here: the screens follow the session's signals.
void WordbookQuizView::startTest()
{
    if (const std::optional<QString> refusal = m_session->beginTest())
        showSnackBar(this, *refusal);
}

// The session decides whether closing the panel also ends the visit: true leads on to leave(),
// false just returns to the screen beneath.
void WordbookQuizView::closeSettings()
{
    if (m_session->closeSettings())
        leave();
}

void WordbookQuizView::leave()
{
    // Closed before the callback runs, since the session may not exist any more afterwards.
    m_session->close();
    // The page takes this view away and loads the wordbook again.
    const PageAction onBack = m_context.onBack;
    // Called through the local copy because the callback may delete this view, and
    // m_context.onBack with it, while it is still running. For the same reason no member may be
    // used after the call.
    if (onBack)
        onBack();
}

namespace {

// The empty ticker and the null random make the constructor choose the Qt timer and the default
// generator.
QWidget *buildQuizView(const StudyModeContext &context, QWidget *parent)
{
    return new WordbookQuizView(context, {}, nullptr, parent);
}

// Constructed during static initialisation, before main() runs, to tie this builder to the quiz
// mode. Its constructor therefore can't count on a QApplication.
const StudyModeArea area(StudyMode::Quiz, &buildQuizView);

} // namespace
