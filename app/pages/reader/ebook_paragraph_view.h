#pragma once

#include "pages/reader/ebook_reader_logic.h"
#include "pages/reader/ebook_settings_logic.h"

#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QList>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

// One paragraph of the chapter in the chosen layout, drawn from text layouts (server text never
// goes through HTML) and hit-tested through them: a word opens its card, a translation plays its
// sentence. The narrated sentence and the one under the pointer are tinted and the narrated word
// set on the accent. It repaints only when the cursor or the hovered sentence changes within its
// own sentences.
class EbookParagraphView : public QWidget
{
    Q_OBJECT
public:
    EbookParagraphView(const QList<QJsonObject> &cues, EbookParagraph paragraph, EbookCursorNotifier &cursor,
                       EbookHoverNotifier &hover, QWidget *parent = nullptr);
    ~EbookParagraphView() override;

    const EbookParagraph &paragraph() const { return m_paragraph; }
    void setReading(const ebook::ReadingSettings &settings);
    // A saved word's occurrences get the dotted mark; a removed one loses it.
    void setFavorite(const QString &normalizedWord, bool favorite);
    // How long a tapped chip's translation stays up after the pointer has gone.
    void setChipTipHold(std::chrono::milliseconds hold) { m_chipHold.setInterval(hold); }
    // How often it painted (the benchmark and the tests count repaints).
    int paintCount() const { return m_paints; }

    // For tests: where a cue's word or translation stands, and what is drawn blurred.
    QRectF wordRect(int cue, int word) const;
    QRectF chineseRect(int cue) const;
    QRectF chipRect(int cue) const;
    bool chineseBlurred(int cue) const;
    bool sideBySide() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void wordTapped(const QJsonObject &word, const QJsonObject &cue, const QPoint &globalPos);
    // The same tap by position: cue in the chapter, word in the cue.
    void wordChosen(int cue, int word, const QPoint &globalPos);
    void cueTapped(int cue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Span
    {
        int start = 0;
        int length = 0;
        bool contains(int position) const { return position >= start && position < start + length; }
    };
    struct Block
    {
        std::unique_ptr<QTextLayout> layout;
        bool chinese = false;
        QPointF origin;
        qreal height = 0;
        QImage blurred; // the whole block drawn blurred, made again with the layout
    };
    struct Sentence
    {
        int cue = 0; // position in the chapter
        int englishBlock = -1;
        Span english;
        QList<Span> words;
        Span chip; // pure layout: the "译" chip
        int chineseBlock = -1;
        Span chinese;
    };
    enum class HitKind { None, Word, Chinese, Chip };
    struct Hit
    {
        HitKind kind = HitKind::None;
        int sentence = -1;
        int word = -1;
    };

    EbookCursor local(EbookCursor cursor) const;
    int localHover(int cue) const;
    void buildBlocks();
    void relayout(int width) const;
    Hit hitAt(const QPointF &point) const;
    QList<QRectF> spanRects(const Block &block, Span span) const;
    // The cue's sentence in this paragraph, laid out for the width; none outside it.
    const Sentence *sentenceOf(int cue) const;
    QRectF firstRect(int block, Span span) const;
    void setPointerCue(int cue);
    void setPeek(int sentence);
    void paintBlock(QPainter &painter, const Block &block,
                    const QList<QTextLayout::FormatRange> &formats) const;
    void makeBlurred(Block &block) const;
    void showChipTip(int sentence, const QPoint &globalPos);

    QList<QJsonObject> m_cues; // the paragraph's cues
    EbookParagraph m_paragraph;
    EbookCursorNotifier &m_cursor;
    EbookHoverNotifier &m_hover;
    ebook::ReadingSettings m_settings;
    QList<Sentence> m_sentences;
    mutable std::vector<Block> m_blocks;
    mutable int m_laidOutWidth = -1;
    mutable int m_height = 0;
    mutable bool m_sideBySide = false;
    EbookCursor m_localCursor;
    int m_localHover = -1;
    int m_peek = -1; // sentence whose chip is peeked at
    int m_pointerCue = -1;
    int m_hoverGeneration = 0;
    Hit m_pressed;
    QTimer m_chipTip;
    QTimer m_chipHold;
    QPointer<QLabel> m_chipCard;
    int m_paints = 0;
    QRectF m_paintArea; // of the paint under way
};
