#pragma once

#include "pages/word_roots/word_root_exercises_logic.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class LazyRows;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace rootexercises {
class QuestionItem;
}

// The 练习 tab: the root's exercises of one type at a time, under their group headings. Each
// answer goes to the server on its own to be judged; the verdict is stored in the root record,
// so it stays while the detail view lives. "重做本类" deletes the type's answers on the server
// and then here.
class WordRootExercisesView : public QWidget
{
    Q_OBJECT
public:
    WordRootExercisesView(qint64 rootNo, std::shared_ptr<word_roots::RootRecord> record,
                          QWidget *parent = nullptr);
    ~WordRootExercisesView() override;

    QString type() const { return m_board.type(); }
    void setType(const QString &type);
    const word_roots::ExerciseBoard &board() const { return m_board; }

    QCoro::Task<> check(int position);
    QCoro::Task<> reset();

    // Used by the questions.
    QJsonObject exercise(int position) const;
    word_roots::ExerciseBoard &board() { return m_board; }
    // The question at `position` changed its height.
    void questionResized(int position);

Q_SIGNALS:
    // A check or a reset has been applied (or has failed).
    void settled();

private:
    // A row of the list: a group's heading, or the exercise at `position`.
    struct ListRow
    {
        QString heading;
        int position = -1;
    };

    // `shown`: made for the list, not to be measured.
    QWidget *makeRow(const ListRow &row, bool shown);
    void renderTypes();
    void renderList();
    void renderCount();
    void refreshQuestion(int position);
    void redrawAfterReset();
    void toast(const QString &text);

    qint64 m_rootNo;
    std::shared_ptr<word_roots::RootRecord> m_record;
    word_roots::ExerciseBoard m_board;

    QWidget *m_types = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_reset = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPointer<LazyRows> m_list;
    // The questions in sight by their position, and each position's row in the list.
    QHash<int, QPointer<rootexercises::QuestionItem>> m_questions;
    QHash<int, int> m_rowOf;
};
