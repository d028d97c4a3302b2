#include "pages/reader/ebook_paragraph_view.h"

#include "pages/reader/ebook_screen_logic.h"
#include "services/json.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QTextLine>

#include <cmath>

namespace {

constexpr qreal kEnglishLineHeight = 1.85;
constexpr qreal kChineseLineHeight = 1.8;
constexpr qreal kChineseScale = 0.775;
constexpr int kChineseGap = 8;
constexpr int kBottomSpace = 22;
constexpr qreal kWordRadius = 4;

// Lays out `layout` at `width` with a fixed distance between baselines; returns its height.
qreal layOut(QTextLayout &layout, qreal width, qreal lineHeight)
{
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Centre the glyphs in the taller line.
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout.endLayout();
    return y;
}

} // namespace

EbookParagraphView::EbookParagraphView(const QList<QJsonObject> &cues, EbookParagraph paragraph,
                                       EbookCursorNotifier &cursor, QWidget *parent)
    : QWidget(parent), m_paragraph(paragraph), m_cursor(cursor)
{
    setObjectName(QStringLiteral("ebook-paragraph"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    for (int i = paragraph.firstCue; i <= paragraph.lastCue() && i < cues.size(); ++i) {
        const QJsonObject &cue = cues.at(i);
        Sentence sentence;
        const QString source = json::str(cue, QLatin1String("source_text"));
        const QString translated = json::str(cue, QLatin1String("translated_text")).trimmed();
        const QJsonArray words = json::arr(cue, QLatin1String("words"));
        const int begin = int(m_english.size());
        if (words.isEmpty()) {
            m_english += source;
        } else {
            QStringList texts;
            texts.reserve(words.size());
            for (const QJsonValue &value : words)
                texts.append(json::str(value.toObject(), QLatin1String("text")));
            const QStringList gaps = ebook::wordGaps(source, texts);
            for (qsizetype k = 0; k < texts.size(); ++k) {
                if (k > 0)
                    m_english += gaps.at(k - 1);
                sentence.words.append(Range{int(m_english.size()), int(texts.at(k).size())});
                m_english += texts.at(k);
            }
        }
        // The space after a sentence is not tinted with it.
        sentence.english = {begin, int(m_english.size()) - begin};
        m_english += QLatin1Char(' ');
        sentence.chinese = {int(m_chinese.size()), int(translated.size())};
        m_chinese += translated;
        m_sentences.append(sentence);
    }
    m_englishLayout.setText(m_english);
    m_chineseLayout.setText(m_chinese);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_englishLayout.setTextOption(wrap);
    m_chineseLayout.setTextOption(wrap);
    m_englishLayout.setCacheEnabled(true);
    m_chineseLayout.setCacheEnabled(true);
    setReading(m_settings);

    connect(&m_cursor, &EbookCursorNotifier::changed, this, &EbookParagraphView::onCursor);
}

void EbookParagraphView::setReading(const ebook::ReadingSettings &settings)
{
    m_settings = settings;
    const int size = settings.fontSize();
    QFont english = theme::font(theme::Face::Literata, size);
    QFont chinese = theme::font(theme::Face::Literata, size * kChineseScale);
    m_englishLayout.setFont(english);
    m_chineseLayout.setFont(chinese);
    m_laidOutWidth = -1;
    updateGeometry();
    update();
}

EbookCursor EbookParagraphView::local(EbookCursor cursor) const
{
    return m_paragraph.contains(cursor.cue) ? cursor : EbookCursor{};
}

void EbookParagraphView::onCursor(EbookCursor previous, EbookCursor current)
{
    if (local(previous) != local(current))
        update();
}

void EbookParagraphView::relayout(int width) const
{
    if (width == m_laidOutWidth)
        return;
    m_laidOutWidth = width;
    const qreal size = m_settings.fontSize();
    qreal height = layOut(m_englishLayout, width, std::round(size * kEnglishLineHeight));
    if (!m_chinese.isEmpty()) {
        height += kChineseGap;
        const qreal top = height;
        height += layOut(m_chineseLayout, width, std::round(size * kChineseScale * kChineseLineHeight));
        m_chineseLayout.setPosition(QPointF(0, top));
    }
    m_height = int(std::ceil(height)) + kBottomSpace;
}

int EbookParagraphView::layoutHeight(int width) const
{
    relayout(std::max(1, width));
    return m_height;
}

int EbookParagraphView::heightForWidth(int width) const
{
    return layoutHeight(width);
}

QSize EbookParagraphView::sizeHint() const
{
    const int width = m_laidOutWidth > 0 ? m_laidOutWidth : 600;
    return {width, layoutHeight(width)};
}

void EbookParagraphView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout(width());
}

void EbookParagraphView::paintEvent(QPaintEvent *)
{
    ++m_paints;
    relayout(width());
    const ebook::Palette &colours = m_settings.colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const EbookCursor cursor = local(m_cursor.value());
    const int sentenceIndex = cursor.cue >= 0 ? cursor.cue - m_paragraph.firstCue : -1;
    const Sentence *active =
        sentenceIndex >= 0 && sentenceIndex < m_sentences.size() ? &m_sentences.at(sentenceIndex) : nullptr;

    QList<QTextLayout::FormatRange> english;
    QList<QTextLayout::FormatRange> chinese;
    if (active) {
        QTextCharFormat tint;
        tint.setBackground(colours.activeTint);
        english.append({active->english.start, active->english.length, tint});
        chinese.append({active->chinese.start, active->chinese.length, tint});
    }
    painter.setPen(colours.ink);
    m_englishLayout.draw(&painter, QPointF(0, 0), english);

    // The narrated word: a rounded accent block under the word's own glyphs.
    if (active && cursor.word >= 0 && cursor.word < active->words.size()) {
        const Range word = active->words.at(cursor.word);
        if (word.length > 0) {
            for (int i = 0; i < m_englishLayout.lineCount(); ++i) {
                const QTextLine line = m_englishLayout.lineAt(i);
                const int lineStart = line.textStart();
                const int lineEnd = lineStart + line.textLength();
                const int from = std::max(word.start, lineStart);
                const int to = std::min(word.start + word.length, lineEnd);
                if (from >= to)
                    continue;
                const qreal x1 = line.cursorToX(from);
                const qreal x2 = line.cursorToX(to);
                const QRectF box(x1 - 3, line.y() - 1, x2 - x1 + 6, line.height() + 2);
                painter.setPen(Qt::NoPen);
                painter.setBrush(colours.accent);
                painter.drawRoundedRect(box, kWordRadius, kWordRadius);
                painter.save();
                painter.setClipRect(box);
                QTextCharFormat onAccent;
                onAccent.setForeground(colours.onAccent);
                m_englishLayout.draw(&painter, QPointF(0, 0), {{word.start, word.length, onAccent}});
                painter.restore();
            }
        }
    }
    if (!m_chinese.isEmpty()) {
        painter.setPen(colours.secondary);
        m_chineseLayout.draw(&painter, QPointF(0, 0), chinese);
    }
}
