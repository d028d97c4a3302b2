#pragma once

#include "pages/library/library_logic.h"
#include "pages/page_callbacks.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class ClampedText;
class PillButton;
class PageScroll;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace library_detail {
class BookCard;
class BookGrid;
class StateView;
class TagBar;
} // namespace library_detail

// The book catalogue "书库": up to 200 books loaded at once and then searched, narrowed by tags
// and sorted locally, shown as a cover grid or a list. A pull on the list reloads it. Each card
// of a book in a series has a shelf button that puts the series on the user's shelf, and every
// card a detail button that follows the book's link through the shell's callbacks.
class LibraryPage : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        PageAction onBack;
        OpenById openSeries;
        OpenById openNews;
        OpenById openWordbookDetail;
        GoToRoute go; // only ever "shelf"
    };

    // At least this wide (the window), the page shows its wide header and tag bar.
    static constexpr int wideBreakpoint = 700;
    static constexpr int shelfSnackMs = 1100;

    explicit LibraryPage(Callbacks callbacks, QWidget *parent = nullptr);
    ~LibraryPage() override;

    const library::Catalogue &catalogue() const { return m_catalogue; }
    bool isWide() const { return m_wide; }
    QLineEdit *searchField() const { return m_search; }
    PageScroll *scrollArea() const { return m_scroll; }
    // The cards made so far (those near the view), in the list's order.
    QList<QWidget *> shownCards() const;

    // Loads the books again (the pull does this too).
    QCoro::Task<> load();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildWideHeader();
    QWidget *buildNarrowHeader();
    QWidget *buildResultTools();
    void applyWidth();
    void setLayoutMode(library::Layout layout);
    void setSort(library::Sort sort);
    void onSearchChanged(const QString &text);
    void toggleTag(const QString &tag);
    void clearFilters();
    QCoro::Task<> toggleShelf(int bookIndex);
    // The shelf buttons of the cards made so far: those of one series, or all.
    void renderShelfMarks(std::optional<qint64> series);
    void openDetail(int bookIndex);

    // Redraws what the books, the choices and the loading state decide.
    void renderAll();
    void renderTagBar();
    void renderTools();
    void renderContent();
    // The card of a book in the present form; the grid asks when the book comes near the view.
    library_detail::BookCard *makeCard(int bookIndex);
    // The books or the card form changed: every card is made again when needed.
    void dropCards();

    Callbacks m_callbacks;
    library::Catalogue m_catalogue;
    bool m_wide = true;
    QList<library::TagStat> m_stats;
    QSet<QString> m_leadingTags; // the most frequent tags, highlighted on the cards

    QWidget *m_wideHeader = nullptr;
    QWidget *m_narrowHeader = nullptr;
    QHBoxLayout *m_wideSearchSlot = nullptr;
    QVBoxLayout *m_narrowSearchSlot = nullptr;
    QLineEdit *m_search = nullptr;
    PillButton *m_gridSegment = nullptr;
    PillButton *m_rowsSegment = nullptr;
    QToolButton *m_layoutToggle = nullptr;

    PageScroll *m_scroll = nullptr;
    library_detail::TagBar *m_tagBar = nullptr;
    QLabel *m_count = nullptr;
    QList<PillButton *> m_sortButtons;
    QWidget *m_loadingBox = nullptr;
    library_detail::StateView *m_stateView = nullptr;
    library_detail::BookGrid *m_grid = nullptr;
};
