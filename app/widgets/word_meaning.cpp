/*
 * Builds the two panels of a word card: one for its Chinese and English meanings, one for example
 * sentences with an optional sound button. The texts are normalized or formatted first, then go
 * through wrappedLabel, which bounds their length before a QLabel lays them out. The meaning panel
 * makes its sections once, and arrange() puts them into one layout again whenever the width
 * crosses sideBySideWidth. The example panel makes its rows once, in its constructor. Both paint
 * their own rounded ground behind their children.
 */
#include "widgets/word_meaning.h"

#include "widgets/common.h"
#include "widgets/pronunciation_button.h"
#include "widgets/text_beginning.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace {

constexpr qreal panelRadius = 18;
const QColor meaningGround = QColor::fromRgba(0xFFF7F6FD);
const QColor exampleGround = QColor::fromRgba(0xFFFFFFFF);
const QColor divider = QColor::fromRgba(0xFFE6E3F2);
const QColor mutedBadgeGround = QColor::fromRgba(0xFFEFEEF3);
// Meanings and examples are the server's text, of any length, and a label lays out all it is
// given: each keeps what this many screen-wide lines hold, far more than a word's meaning.
constexpr int wrappedLines = 6;
// Examples shown on a card at the most.
constexpr qsizetype kMostExamples = 20;

// Styles are read while a panel is being built, so one that already exists keeps its fonts and
// colours when another theme is installed.
const theme::TextTheme &type()
{
    return theme::textTheme();
}

// The text is cut for the widest line, not for the label's real width, which is unknown before the
// first layout. The cut therefore still holds when the panel is resized.
QLabel *wrappedLabel(const QString &text, const theme::TextStyle &style, QWidget *parent)
{
    QLabel *label = plainLabel(textBeginning(text, style.font, kWidestLine, wrappedLines), style, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// The small heading of both panels: a dot and the text, in the accent colour.
class SectionLabel : public QWidget
{
public:
    SectionLabel(const QString &text, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *dot = new QWidget(this);
        dot->setFixedSize(6, 6);
        // A radius of 3 on a side of 6 pixels makes the square a circle.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(theme::accent.css()));
        row->addWidget(dot, 0, Qt::AlignVCenter);
        QLabel *label =
            plainLabel(text, type().labelMedium.withWeight(QFont::Bold).withColor(theme::accent), this);
        label->setObjectName(QStringLiteral("sectionLabel"));
        row->addWidget(label);
        // Takes up the spare width, which keeps the dot and the text together at the left.
        row->addStretch(1);
    }
};

// Only the thickness is fixed, at one pixel; the layout stretches the rule along its other
// direction.
QWidget *line(Qt::Orientation orientation, QWidget *parent)
{
    auto *rule = new QWidget(parent);
    rule->setObjectName(QStringLiteral("divider"));
    // Has Qt paint the style sheet's background on this plain widget.
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(divider.name()));
    if (orientation == Qt::Horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    return rule;
}

// "EN" in the accent colour or "中" in grey, bold on a tinted ground.
QLabel *badge(const QString &text, bool highlighted, QWidget *parent)
{
    QLabel *label = plainLabel(
        text,
        type().labelSmall.withWeight(QFont::Bold).withColor(highlighted ? theme::accent : theme::mutedText),
        parent);
    label->setAlignment(Qt::AlignCenter);
    // With 5 pixels of margin on each side this leaves 16 for the text. Badges whose text fits in
    // that come out equally wide, so the sentences beside them start at the same place.
    label->setMinimumWidth(26);
    label->setContentsMargins(5, 1, 5, 1);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;")
                             .arg(highlighted ? theme::accent.css(0.12) : mutedBadgeGround.name()));
    return label;
}

} // namespace

// The widgets made here belong to the panel through their parents. Both sections and the layout
// must exist before arrange() is called at the end.
WordMeaningPanel::WordMeaningPanel(const QString &chinese, const QString &english, double chineseFontSize,
                                   bool formatChinese, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wordMeaningPanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const QString chineseText = formatChinese ? formatChineseMeaning(chinese) : normalizeMeaning(chinese);
    const QString englishText = normalizeMeaning(english);

    m_chineseSection = new QWidget(this);
    auto *chineseColumn = new QVBoxLayout(m_chineseSection);
    chineseColumn->setContentsMargins(0, 0, 0, 0);
    chineseColumn->setSpacing(8);
    chineseColumn->addWidget(new SectionLabel(QStringLiteral("中文释义"), m_chineseSection));
    // The Chinese section is made even without a meaning, with a quieter placeholder that ignores
    // chineseFontSize. chineseText() reads the label, so it returns the placeholder in that case.
    const bool noChinese = chineseText.isEmpty();
    m_chinese =
        wrappedLabel(noChinese ? QStringLiteral("暂无中文释义") : chineseText,
                     noChinese ? type().bodyLarge.withColor(theme::quietText)
                               : type().bodyLarge.withSize(chineseFontSize).withWeight(QFont::ExtraBold),
                     m_chineseSection);
    m_chinese->setObjectName(QStringLiteral("chinese"));
    chineseColumn->addWidget(m_chinese);
    // Keeps the heading and the text at the top when the other section is taller beside it.
    chineseColumn->addStretch(1);

    // No section is made for an English meaning that is empty once normalized; arrange(),
    // resizeEvent() and englishText() test for that.
    if (!englishText.isEmpty()) {
        m_englishSection = new QWidget(this);
        auto *englishColumn = new QVBoxLayout(m_englishSection);
        englishColumn->setContentsMargins(0, 0, 0, 0);
        englishColumn->setSpacing(8);
        englishColumn->addWidget(new SectionLabel(QStringLiteral("英文释义"), m_englishSection));
        m_english = wrappedLabel(englishText, type().bodyLarge.withColor(theme::labelText), m_englishSection);
        m_english->setObjectName(QStringLiteral("english"));
        englishColumn->addWidget(m_english);
        englishColumn->addStretch(1);
    }

    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(20, 18, 20, 18);
    m_layout->setSpacing(16);
    // Starts stacked because the final width is not known yet; resizeEvent() switches to columns
    // if there is room.
    arrange(false);
}

// Returns what the label shows, so a very long meaning comes back already cut.
QString WordMeaningPanel::chineseText() const
{
    return m_chinese->text();
}

QString WordMeaningPanel::englishText() const
{
    return m_english ? m_english->text() : QString();
}

void WordMeaningPanel::arrange(bool sideBySide)
{
    m_sideBySide = sideBySide;
    // takeAt() hands over the layout item, which must be deleted here. Deleting it leaves its
    // widget alive, so the sections can be added again below.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    if (m_divider) {
        // A divider fits one direction only, so a new one is made each time. deleteLater() waits
        // for the event loop, as this can run in the middle of a resize event.
        m_divider->deleteLater();
        m_divider = nullptr;
    }
    m_layout->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Equal stretch shares the width evenly between the two columns; when stacked, zero lets each
    // section take the height it asks for.
    m_layout->addWidget(m_chineseSection, sideBySide ? 1 : 0);
    if (!m_englishSection)
        return;
    m_divider = line(sideBySide ? Qt::Vertical : Qt::Horizontal, this);
    // A child added to a panel already on screen starts hidden.
    m_divider->show();
    m_layout->addWidget(m_divider);
    m_layout->addWidget(m_englishSection, sideBySide ? 1 : 0);
}

void WordMeaningPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool sideBySide = event->size().width() >= sideBySideWidth;
    // Arranges again only when the threshold is crossed, not at every resize, so a resize that the
    // new arrangement causes at the same width does nothing more. Without an English section only
    // the flag is updated.
    if (sideBySide != m_sideBySide && m_englishSection)
        arrange(sideBySide);
    else
        m_sideBySide = sideBySide;
}

void WordMeaningPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(meaningGround);
    p.drawRoundedRect(QRectF(rect()), panelRadius, panelRadius);
}

WordExamplePanel::WordExamplePanel(const QString &legacyEnglish, const QString &legacyChinese,
                                   const QList<ExampleEntry> &entries, const QString &accent, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wordExamplePanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    column->addWidget(new SectionLabel(QStringLiteral("双语例句"), this));

    const theme::TextStyle englishStyle = type().bodyLarge.withWeight(QFont::Medium);
    const theme::TextStyle chineseStyle = type().bodyMedium.withColor(theme::mutedText);
    // Adds one row of badge, sentence and, unless `trailing` is null, a widget at the right. Badge
    // and button are aligned to the top so that they stay beside the first line of a sentence that
    // wraps. The row is made without a parent because addLayout() gives it to the column.
    const auto addRow = [&](const QString &badgeText, bool highlighted, const QString &text,
                            const theme::TextStyle &style, const char *name, QWidget *trailing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(badge(badgeText, highlighted, this), 0, Qt::AlignTop);
        QLabel *label = wrappedLabel(text, style, this);
        label->setObjectName(QLatin1String(name));
        row->addWidget(label, 1);
        if (trailing)
            row->addWidget(trailing, 0, Qt::AlignTop);
        column->addLayout(row);
    };

    // The legacy pair counts only when there are no entries. Its English row is added in any case,
    // its Chinese row and the rule above it only when some text is left after normalizing.
    if (entries.isEmpty()) {
        addRow(QStringLiteral("EN"), true, normalizeMeaning(legacyEnglish), englishStyle, "exampleEnglish",
               nullptr);
        const QString chinese = normalizeMeaning(legacyChinese);
        if (!chinese.isEmpty()) {
            column->addWidget(line(Qt::Horizontal, this));
            addRow(QStringLiteral("中"), false, chinese, chineseStyle, "exampleChinese", nullptr);
        }
        return;
    }
    // A word has a handful of examples; a list of thousands would be a card too tall to read and
    // a window held while it is made.
    const qsizetype shown = std::min<qsizetype>(entries.size(), kMostExamples);
    for (qsizetype i = 0; i < shown; ++i) {
        const ExampleEntry &entry = entries.at(i);
        // Rules separate one example from the next, so none comes before the first.
        if (i > 0)
            column->addWidget(line(Qt::Horizontal, this));
        PronunciationButton *speaker = nullptr;
        // An entry without a recording for the chosen accent gets no button, and its sentence
        // takes the whole row.
        const QString recording = entry.audioUrlFor(accent);
        if (!recording.isEmpty()) {
            speaker = new PronunciationButton(entry.english, this);
            speaker->setObjectName(QStringLiteral("exampleSpeaker"));
            speaker->setAudioUrl(recording);
            // The pronouncer plays a given recording as it is only with the American accent;
            // with another it would look the sentence up in its dictionary instead.
            speaker->setAccent(QStringLiteral("en-US"));
            speaker->setSpeed(0.85);
            speaker->setDiameter(32);
            speaker->setIconSize(17);
        }
        addRow(QStringLiteral("EN"), true, normalizeMeaning(entry.english), englishStyle, "exampleEnglish",
               speaker);
        const QString chinese = normalizeMeaning(entry.chinese);
        if (!chinese.isEmpty())
            addRow(QStringLiteral("中"), false, chinese, chineseStyle, "exampleChinese", nullptr);
    }
    // With 25 entries, 20 are shown and the note counts the other 5; with 20 or fewer there is no
    // note.
    if (shown < entries.size()) {
        QLabel *more = plainLabel(QStringLiteral("还有 %1 条例句未显示").arg(entries.size() - shown),
                                  type().bodySmall.withColor(theme::mutedText), this);
        more->setObjectName(QStringLiteral("moreExamples"));
        column->addWidget(more);
    }
}

void WordExamplePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(divider, 1));
    p.setBrush(exampleGround);
    // A line one pixel wide is drawn half on each side of its path. Moving the path in by 0.5
    // keeps the whole border inside the widget: at a width of 300 it runs from 0.5 to 299.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), panelRadius, panelRadius);
}
