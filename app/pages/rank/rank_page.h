#pragma once

#include "pages/page_callbacks.h"
#include "pages/rank/rank_logic.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QWidget>

class AvatarCircle;
class LazyRows;
class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Spinner;

// The study leaderboards: one board at a time (listening time by day, week or month, the word
// quiz and the word matching game), chosen on the header card's tabs, with the ranked list and
// the user's own card. It loads when created and on every tab choice.
class RankPage : public QWidget
{
    Q_OBJECT
public:
    explicit RankPage(RankBoard board, QWidget *parent = nullptr);

    RankBoard board() const { return m_state.board(); }
    QString period() const { return m_state.period(); }
    bool isLoading() const { return m_state.isLoading(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildList();
    QWidget *buildMyCard();
    void chooseBoard(RankBoard board);
    void choosePeriod(const QString &period);
    QCoro::Task<> load();
    // Redraws from the state; the rows only when the answer or the board changed.
    void render(bool rowsChanged);
    void renderRows();
    void renderMyCard();
    void applyWidth();

    rank::BoardState m_state;
    bool m_wide = true;

    QLabel *m_scope = nullptr;
    QWidget *m_boardRow = nullptr;
    QWidget *m_periodRow = nullptr;

    QBoxLayout *m_body = nullptr;
    QWidget *m_listCard = nullptr;
    QWidget *m_myCard = nullptr;
    Spinner *m_spinner = nullptr;
    LazyRows *m_rows = nullptr;
    QJsonArray m_rowData;  // the rows of the answer shown, read as they come into sight
    int m_placeWidth = 34; // the place column, as wide as the board's widest place
    QLabel *m_empty = nullptr;

    AvatarCircle *m_myInitials = nullptr;
    QLabel *m_myHeading = nullptr;
    QLabel *m_myPlace = nullptr;
    QLabel *m_myValue = nullptr;
    QLabel *m_myTip = nullptr;
};

// A text button with a trophy before `label`. Pressing it pushes a full screen titled "排行榜"
// with the leaderboard of `board` over the button's window (one at a time).
QPushButton *openQuizBoardButton(const QString &label, RankBoard board = RankBoard::Quiz,
                                 QWidget *parent = nullptr);
