#pragma once

#include "pages/reader/ebook_reader_logic.h"

#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class EbookColumn;
class Spinner;
class EbookSheet;
class EbookTocPanel;
class EbookVocabPanel;
class EbookWordCard;
class EbookWords;
class EbookParagraphView;
class EbookPlayerCaption;
class EbookProgressStrip;
class EbookSettingsPanel;
class ElidedLabel;
class LineClampLabel;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The reading view of an ebook item: the chapter's paragraphs in a column that follows the
// narration, with the narrated sentence and word marked, and the transport under it.
class EbookReaderView : public QWidget
{
    Q_OBJECT
public:
    EbookReaderView(QJsonObject item, std::function<void()> onExit, QWidget *parent = nullptr,
                    EbookReaderOptions options = {});

    EbookReaderController &controller() const { return *m_controller; }
    EbookWords &words() const { return *m_words; }
    EbookWordCard *wordCard() const { return m_card; }
    QWidget *wordBarrier() const { return m_barrier; }
    EbookSheet *captionTip() const { return m_captionTip; }
    EbookPlayerCaption *caption() const { return m_caption; }
    QWidget *playerBar() const { return m_bar; }
    EbookColumn *column() const { return m_column; }
    const QList<EbookParagraphView *> &paragraphViews() const { return m_paragraphViews; }
    QPushButton *followButton() const { return m_follow; }
    EbookProgressStrip *progress() const { return m_progress; }

    // Esc: the word card closes first, then the settings panel.
    void dismissOverlays();
    bool settingsOpen() const { return m_settingsOpen; }
    QPushButton *settingsButton() const { return m_settingsButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The constructor's parts, made in this order: a later one stands over the earlier ones.
    QWidget *buildTopBar();
    void buildBody(QVBoxLayout *outer);
    void buildPlayerBar(const EbookReaderOptions &options);
    void buildOverlays();
    void showChapterState();
    void fillParagraphs();
    void revealCue(int cue);
    void applySettings();
    void showPlaying();
    void showTime();
    void showCaption();
    void styleCaption();
    void placeBar();
    void showFollowButton();
    void placeFollowButton();
    void showOverlays();
    void placeOverlays();
    void styleToolButtons();
    void showWordCard();
    void placeWordCard();
    void showBookWordCount();
    void showCaptionTip();

    EbookReaderController *m_controller;
    ElidedLabel *m_title;
    ElidedLabel *m_chapterLine;
    QStackedWidget *m_body;
    QLabel *m_message;
    EbookColumn *m_column;
    QWidget *m_paper;
    QVBoxLayout *m_paperLayout;
    QLabel *m_kicker;
    LineClampLabel *m_heading;
    LineClampLabel *m_headingTranslation;
    QList<EbookParagraphView *> m_paragraphViews;
    QPushButton *m_follow;
    QWidget *m_fade;
    QList<QToolButton *> m_steps;
    QWidget *m_barArea;
    QTimer m_captionTimer;
    EbookSheet *m_captionTip = nullptr;
    QLabel *m_captionTipText = nullptr;
    QWidget *m_bar;
    EbookProgressStrip *m_progress;
    QToolButton *m_play;
    Spinner *m_playWaiting = nullptr;
    EbookPlayerCaption *m_caption;
    // Holds the bar's place in the layout at its collapsed height; the bar grows upward over the
    // column when the caption expands, so the text never moves.
    QWidget *m_barSlot;
    bool m_captionExpanded = false;
    ElidedLabel *m_time;
    QToolButton *m_loop;
    QPushButton *m_rate;
    QString m_timeText;
    QPushButton *m_tocButton;
    QPushButton *m_vocabButton;
    QPushButton *m_settingsButton;
    EbookWords *m_words;
    QWidget *m_toc;
    QWidget *m_vocab;
    EbookSheet *m_tocSheet;
    EbookSheet *m_vocabSheet;
    EbookTocPanel *m_tocPanel;
    EbookVocabPanel *m_vocabPanel;
    QWidget *m_barrier;
    EbookWordCard *m_card;
    QWidget *m_settingsShade;
    EbookSettingsPanel *m_settingsPanel;
    bool m_tocOpen = false;
    bool m_vocabOpen = false;
    bool m_settingsOpen = false;
};

// Puts the ebook reader over the whole of `page` (the reader route's page), following its size.
EbookReaderView *showEbookReader(QWidget *page, QJsonObject item, std::function<void()> onExit);
