#pragma once

#include "pages/reader/ebook_reader_logic.h"

#include <QJsonObject>
#include <QList>
#include <QTextLayout>
#include <QWidget>

// One paragraph of the chapter: its English sentences, then their Chinese, drawn from text
// layouts (server text never goes through HTML). The narrated sentence is tinted and the
// narrated word set on the accent. It repaints only when the cursor enters, moves inside or
// leaves its own sentences.
class EbookParagraphView : public QWidget
{
    Q_OBJECT
public:
    EbookParagraphView(const QList<QJsonObject> &cues, EbookParagraph paragraph, EbookCursorNotifier &cursor,
                       QWidget *parent = nullptr);

    const EbookParagraph &paragraph() const { return m_paragraph; }
    void setReading(const ebook::ReadingSettings &settings);
    // How often it painted (the benchmark and the tests count repaints).
    int paintCount() const { return m_paints; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Range
    {
        int start = 0;
        int length = 0;
    };
    struct Sentence
    {
        Range english;
        Range chinese;
        QList<Range> words; // one per entry of the cue's words (empty range: not found)
    };
    // The cursor as this paragraph sees it: (-1, -1) when it is elsewhere.
    EbookCursor local(EbookCursor cursor) const;
    void onCursor(EbookCursor previous, EbookCursor current);
    void relayout(int width) const;
    int layoutHeight(int width) const;

    EbookParagraph m_paragraph;
    EbookCursorNotifier &m_cursor;
    QString m_english;
    QString m_chinese;
    QList<Sentence> m_sentences;
    ebook::ReadingSettings m_settings;
    mutable QTextLayout m_englishLayout;
    mutable QTextLayout m_chineseLayout;
    mutable int m_laidOutWidth = -1;
    mutable int m_height = 0;
    int m_paints = 0;
};
