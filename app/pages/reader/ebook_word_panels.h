#pragma once

#include "pages/reader/ebook_settings_logic.h"

#include <QWidget>

class EbookReaderController;
class EbookWords;
class LazyRows;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// A rounded sheet in the reader's paper colour with a hairline border; a raised one casts the
// palette's shadow.
class EbookSheet : public QWidget
{
public:
    EbookSheet(int radius, QWidget *parent = nullptr);
    void setColours(const QColor &fill, const QColor &border, const QColor &shadow);
    // A shadow 8 down with a blur of 24, or none.
    void setRaised(bool raised);
    void setShadow(int offset, int blur);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showShadow();

    int m_radius;
    QColor m_fill;
    QColor m_border;
    QColor m_shadow;
    bool m_raised = false;
    int m_shadowOffset = 8;
    int m_shadowBlur = 24;
};

// The word card: the word, its sound and meaning, the sentence it stands in and the one button
// that saves or removes it. Rebuilt from the reader's words whenever the card changes.
class EbookWordCard : public EbookSheet
{
    Q_OBJECT
public:
    EbookWordCard(EbookWords &words, EbookReaderController &reader, QWidget *parent = nullptr);
    void refresh();
    QPushButton *saveButton() const { return m_save; }

private:
    EbookWords &m_words;
    EbookReaderController &m_reader;
    QWidget *m_content = nullptr;
    QPushButton *m_save = nullptr;
};

// The book's vocabulary: its saved words, each locating its sentence or removed from the list.
class EbookVocabPanel : public QWidget
{
    Q_OBJECT
public:
    EbookVocabPanel(EbookWords &words, EbookReaderController &reader, QWidget *parent = nullptr);
    void refresh();

Q_SIGNALS:
    void closeRequested();

private:
    QWidget *makeWordRow(int index);

    EbookWords &m_words;
    EbookReaderController &m_reader;
    QLabel *m_title;
    QLabel *m_count;
    QPushButton *m_close;
    QVBoxLayout *m_body;
    QWidget *m_bodyContent = nullptr;
    QLabel *m_footer;
    QWidget *m_rule;
};

// The table of contents: the book's names and its chapters, the open one marked.
class EbookTocPanel : public QWidget
{
    Q_OBJECT
public:
    EbookTocPanel(EbookReaderController &reader, QWidget *parent = nullptr);
    void refresh();
    // The chapters' rows, made only for those in sight.
    LazyRows *rows() const { return m_rows; }

private:
    QWidget *makeRow(int index);

    EbookReaderController &m_reader;
    QLabel *m_english;
    QLabel *m_chinese;
    QLabel *m_heading;
    QLabel *m_counter;
    QScrollArea *m_scroll;
    LazyRows *m_rows;
    bool m_newBook = true;
};
