#pragma once

#include "pages/page_callbacks.h"
#include "pages/vocabulary/study_modes.h"
#include "pages/vocabulary/wordbook_detail_logic.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class DrawnCover;
class ClampedLabel;
class ElidedLabel;
class LazyRows;
class LineClampLabel;
class PageScroll;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RoundProgressBar;
class WordbookDetail;

namespace wordbookdetailpage {
class MetaChip;
class ModeCard;
class WordRow;
} // namespace wordbookdetailpage

// One wordbook: its head card (cover, counts, progress, the daily limit's gear), the three
// study modes and its words by segment and order, 20 at a time. A study mode takes the page's
// place while it is open; leaving it shows the page where it was and reloads the wordbook.
class WordbookDetailPage : public QWidget
{
    Q_OBJECT
public:
    WordbookDetailPage(qint64 wordbookId, PageAction onBack, QWidget *parent = nullptr);
    ~WordbookDetailPage() override;

    WordbookDetail *detail() const { return m_detail; }
    // The word rows built, in list order: those in sight (and a margin).
    QList<QWidget *> wordRows() const;
    // How many words the list holds now (20 at first, 20 more at each step).
    int listedCount() const;
    // The open study mode's view, or null while the page shows itself.
    QWidget *modeView() const { return m_modeView; }

    // The page's actions (also for tests): a study mode, or the daily-limit dialog.
    void openMode(StudyMode mode);
    void openSettings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildDetailView();
    QWidget *buildHeadCard();
    QWidget *buildModes();
    QWidget *buildWordSection();
    void render();
    void renderHead();
    void renderList();
    void syncRows(const WordList &words);
    QWidget *makeRow(int index);
    void styleSegmentButtons();
    void applyListWidth();
    void showMoreNearEnd();
    void closeMode(QWidget *view);
    QCoro::Task<> editDailyLimit();

    PageAction m_onBack;
    WordbookDetail *m_detail;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_detailView = nullptr;
    QPointer<QWidget> m_modeView;

    ElidedLabel *m_title = nullptr;
    PageScroll *m_scroll = nullptr;
    QWidget *m_headCard = nullptr;
    QToolButton *m_settingsButton = nullptr;
    DrawnCover *m_cover = nullptr;
    LineClampLabel *m_name = nullptr;
    ClampedLabel *m_description = nullptr;
    QList<wordbookdetailpage::MetaChip *> m_chips;
    QLabel *m_banner = nullptr;
    QLabel *m_progressText = nullptr;
    RoundProgressBar *m_progress = nullptr;
    QList<wordbookdetailpage::ModeCard *> m_modeCards;
    QLabel *m_summary = nullptr;
    QPushButton *m_orderChip = nullptr;
    QList<QPushButton *> m_segmentButtons;
    QWidget *m_listHost = nullptr;
    LazyRows *m_rows = nullptr;
    // The words the list holds, a row each while in sight.
    WordList m_listed;
    QLabel *m_empty = nullptr;
    QLabel *m_footer = nullptr;
    std::optional<wordbookdetail::Segment> m_styledSegment;
    bool m_skipClamp = false;
};
