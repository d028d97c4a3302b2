#pragma once

#include "pages/library/series_logic.h"
#include "pages/page_callbacks.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class ElidedLabel;
class FlowLayout;
class PillButton;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace series_detail {
class LessonCard;
class LevelButton;
class LoadMoreBar;
} // namespace series_detail

// One series of the catalogue: a hero with its name, counts and shelf button; its levels; and
// the chosen level's lessons (or books), twenty at a time as the list scrolls. A lesson opens in
// the reader. The page reports each level it shows, so that coming back from the reader shows
// the same one.
class SeriesPage : public QWidget
{
    Q_OBJECT
public:
    struct Args
    {
        qint64 seriesId = 0;
        OpenById openItem; // the reader, without a track
        PageAction onBack;
        std::optional<qint64> initialLevelId;
        OpenById onLevelChanged;
    };

    // Wider than this (the window), the page shows its top bar and the level column.
    static constexpr int wideBreakpoint = 600;

    explicit SeriesPage(Args args, QWidget *parent = nullptr);
    ~SeriesPage() override;

    SeriesState &state() { return *m_state; }
    bool isWide() const { return m_wide; }
    // The region whose scrolling loads more: the lesson panel (wide) or the whole page (narrow).
    QScrollArea *listScroll() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildTopBar();
    QWidget *buildError();
    QWidget *buildHero();
    QWidget *buildCatalog();
    QWidget *buildLessonPanel();
    void renderLevels();
    void renderPanelHeader();
    void renderShelfButton();
    void onLevelSelected();
    void onItemsAppended(int first);
    void checkNearEnd();
    void scheduleNearEndCheck();
    void revealActiveLevel();

    Args m_args;
    SeriesState *m_state;
    bool m_wide = true;
    bool m_nearEndQueued = false;

    QWidget *m_body = nullptr;
    QScrollArea *m_pageScroll = nullptr;  // narrow
    QScrollArea *m_panelScroll = nullptr; // wide
    QScrollArea *m_levelScroll = nullptr; // wide
    QList<series_detail::LevelButton *> m_levelButtons;
    ElidedLabel *m_levelName = nullptr;
    QLabel *m_shownCount = nullptr;
    QLabel *m_badge = nullptr;
    PillButton *m_shelfButton = nullptr;
    QWidget *m_itemsSpinner = nullptr;
    QWidget *m_lessonHost = nullptr;
    FlowLayout *m_lessonFlow = nullptr;    // wide
    QVBoxLayout *m_lessonColumn = nullptr; // narrow
    QList<series_detail::LessonCard *> m_lessonCards;
    series_detail::LoadMoreBar *m_loadMore = nullptr;
    QPointer<QPropertyAnimation> m_reveal;
};
