/*
 * Draws the exercises of one type as a lazily made list of headings and questions, and runs the
 * calls that check an answer or reset a type. The shared root record holds the results and the
 * board holds what is not yet sent; widgets are only a picture of the two. Clicks and typing
 * therefore change the board first, and a refresh then redraws from it. A question may be out of
 * sight, or belong to a type no longer shown, when its call returns, so updates go by position and
 * tolerate a missing widget.
 */
#include "pages/word_roots/word_root_exercises_view.h"

#include "base/errors.h"
#include "pages/word_roots/word_root_detail_view.h"
#include "pages/word_roots/word_root_theme.h"
#include "services/async.h"
#include "services/format.h"
#include "services/word_root_api.h"
#include "widgets/buttons.h"
#include "widgets/flow_layout.h"
#include "widgets/lazy_rows.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using word_roots::ChipLook;

namespace {

constexpr int inputMaxLines = 3;
// An exercise offers a handful of options; a list of thousands would hold the window while its
// chips are made.
constexpr int kMostOptions = 24;
constexpr int kRowGap = 8;

QString text(const QJsonObject &o, const char *key)
{
    return shownText(o.value(QLatin1String(key)));
}

// An empty string counts as present here; only null and a missing key do not.
bool present(const QJsonObject &o, const char *key)
{
    const QJsonValue value = o.value(QLatin1String(key));
    return !value.isNull() && !value.isUndefined();
}

// Right keeps the ink label set at the top and changes only background and border, so it reads as
// a hint beside the filled Wrong chip.
void styleOption(QPushButton *chip, ChipLook look)
{
    QString background = root_colors::paper.css();
    QString color = root_colors::ink.css();
    QString border = root_colors::line.css();
    switch (look) {
    case ChipLook::Plain:
        break;
    case ChipLook::Picked:
        background = border = root_colors::green.css();
        color = QStringLiteral("white");
        break;
    case ChipLook::Wrong:
        background = border = root_colors::brick.css();
        color = QStringLiteral("white");
        break;
    case ChipLook::Right:
        background = root_colors::paleGreen.css();
        border = root_colors::green.css(0.35);
        break;
    }
    chip->setProperty("look", int(look));
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 15px; padding: 5px 14px; }")
                            .arg(background, color, border));
}

ButtonLook greenLook(ButtonKind kind)
{
    ButtonLook look = rootButtonLook(kind);
    look.height = 34;
    look.horizontalPadding = 18;
    look.fontSize = 13;
    return look;
}

// A written answer's input: one line at first, growing to three.
class AnswerInput : public QPlainTextEdit
{
public:
    explicit AnswerInput(QWidget *parent) : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("exerciseInput"));
        setPlaceholderText(QStringLiteral("写下你的答案"));
        setFont(rootText(14).font);
        // Tab moves to the next widget instead of putting a tab character into the answer.
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                     " border-radius: 8px; padding: 4px 6px; }"
                                     "QPlainTextEdit:focus { border-color: %4; }"
                                     "QPlainTextEdit:read-only { color: %5; }")
                          .arg(root_colors::paper.css(), root_colors::ink.css(), root_colors::line.css(),
                               root_colors::green.css(), root_colors::muted.css()));
        // Edits reach fit through these two signals, while a change of width, which can wrap the
        // text differently, reaches it through resizeEvent.
        connect(this, &QPlainTextEdit::textChanged, this, &AnswerInput::fit);
        connect(this, &QPlainTextEdit::blockCountChanged, this, &AnswerInput::fit);
        // Sets the one-line height at once. No callback is assigned yet, so nobody is told of this
        // first change.
        fit();
    }

    // Told when the input grows or shrinks by a line.
    std::function<void()> onHeightChanged;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class goes first so that the text is laid out for the new width before its
        // lines are counted.
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    // The height follows the laid-out lines. With a line spacing of 20 and a document margin of 4,
    // a paragraph wrapped to two lines plus a short one makes 3 lines and 60 + 8 + 12 = 80 pixels.
    // A fourth line leaves it at 80, and the input scrolls.
    void fit()
    {
        // Lines as laid out (wrapped ones count), one to three.
        int lines = 0;
        // A block not laid out yet may report no lines; it still counts as one.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(lines, 1, inputMaxLines);
        const int height = fontMetrics().lineSpacing() * lines + 2 * int(document()->documentMargin()) + 12;
        // setFixedHeight leads to another resizeEvent and so back here. Stopping at an unchanged
        // height ends that loop and spares the list needless measuring.
        if (height == this->height())
            return;
        setFixedHeight(height);
        if (onHeightChanged)
            onHeightChanged();
    }
};

} // namespace

namespace rootexercises {

// One exercise: its task, the input or the option chips, and the check button or the answer.
class QuestionItem : public QWidget
{
public:
    // Builds the fixed parts once from the exercise and leaves all that depends on an answer, a
    // pick or a running check to refresh.
    QuestionItem(WordRootExercisesView *view, int position, QWidget *parent)
        : QWidget(parent), m_position(position)
    {
        setObjectName(QStringLiteral("exerciseItem"));
        const QJsonObject exercise = view->exercise(position);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 12);
        column->setSpacing(6);
        auto *rule = new QWidget(this);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(root_colors::line.css()));
        column->addWidget(rule);
        column->addSpacing(6);
        column->addWidget(rootLabel(text(exercise, "prompt"), rootText(13, root_colors::grey.color()), this));
        QLabel *word = rootLabel(text(exercise, "word"), rootWord(20), this);
        word->setObjectName(QStringLiteral("exerciseWord"));
        column->addWidget(word);
        if (present(exercise, "sub_text"))
            column->addWidget(
                rootLabel(text(exercise, "sub_text"), rootText(13, root_colors::muted.color()), this));
        if (present(exercise, "hint"))
            column->addWidget(
                rootLabel(text(exercise, "hint"), rootText(12, root_colors::grey.color()), this));

        // The slots hold the view weakly and do nothing once it is gone.
        QPointer<WordRootExercisesView> owner(view);
        if (word_roots::isWrittenExercise(exercise)) {
            m_input = new AnswerInput(this);
            // The text is filled in before the slots below are connected, so restoring a typed
            // answer neither writes back to the board nor reports a new height.
            m_input->setPlainText(view->board().typed(exercise, position));
            connect(m_input, &QPlainTextEdit::textChanged, this, [this, owner] {
                if (owner)
                    owner->board().setTyped(m_position, m_input->toPlainText());
            });
            // The list gives each row a measured height, so a growing input must ask for its row
            // to be measured again.
            m_input->onHeightChanged = [this, owner] {
                if (owner)
                    owner->questionResized(m_position);
            };
            column->addWidget(m_input);
        } else {
            auto *chips = new QWidget(this);
            auto *flow = new FlowLayout(chips, 8, 8);
            flow->setContentsMargins(0, 2, 0, 2);
            const QJsonArray options = exercise.value(QLatin1String("options")).toArray();
            // The loop index is the option's index in the record: it is what pick stores, what the
            // check sends and what optionLook compares with the correct index.
            for (int i = 0; i < options.size() && i < kMostOptions; ++i) {
                auto *chip = new QPushButton(buttonText(shownText(options.at(i))), chips);
                chip->setObjectName(QStringLiteral("exerciseOption"));
                chip->setFont(rootText(14).font);
                connect(chip, &QPushButton::clicked, this, [this, owner, i] {
                    if (!owner)
                        return;
                    // The board ignores a pick on an answered exercise, so a late click only
                    // redraws the same state.
                    owner->board().pick(owner->exercise(m_position), m_position, i);
                    refresh(owner);
                });
                flow->addWidget(chip);
                m_options << chip;
            }
            column->addWidget(chips);
        }

        m_check = makeButton(greenLook(ButtonKind::Outlined), QStringLiteral("对答案"), this);
        m_check->setObjectName(QStringLiteral("exerciseCheck"));
        connect(m_check, &QPushButton::clicked, this, [this, owner] {
            if (owner)
                runDetached(owner->check(m_position), "check a root exercise");
        });
        column->addWidget(m_check, 0, Qt::AlignLeft);
        m_answerHolder = new QVBoxLayout;
        m_answerHolder->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_answerHolder);
        // Must come last: refresh uses the check button and the answer holder, and either the
        // chips or the input.
        refresh(view);
    }

    // Brings the widgets in line with record and board. It can run any number of times, as it sets
    // each part from the current state and builds the answer only when there is none.
    void refresh(WordRootExercisesView *view)
    {
        const QJsonObject exercise = view->exercise(m_position);
        const word_roots::ExerciseBoard &board = view->board();
        const bool answered = word_roots::isAnswered(exercise);
        const std::optional<int> picked = board.picked(m_position);
        for (int i = 0; i < m_options.size(); ++i) {
            styleOption(m_options[i], word_roots::optionLook(exercise, i, picked));
            m_options[i]->setCursor(answered ? Qt::ArrowCursor : Qt::PointingHandCursor);
        }
        if (m_input) {
            m_input->setReadOnly(answered);
            // Asked through the view because typed may store a first value, which the const
            // reference above does not allow.
            const QString typed = view->board().typed(exercise, m_position);
            // Setting equal text would still move the cursor to the start and drop the undo
            // history, so the input is touched only when the board differs, as after a reset.
            if (m_input->toPlainText() != typed)
                m_input->setPlainText(typed);
        }
        m_check->setVisible(!answered);
        // Off while a check is under way, and for options also until one is picked: that keeps a
        // second click from sending the same answer twice.
        m_check->setEnabled(word_roots::canCheck(exercise, board.checking(m_position), picked));
        // The exercise was reopened by a reset. The old answer is hidden at once, as deleteLater
        // removes it only when control is back in the event loop, and the cleared pointer lets a
        // later result build a new one.
        if (m_answer && !answered) {
            m_answer->hide();
            m_answer->deleteLater();
            m_answer = nullptr;
        }
        if (answered && !m_answer) {
            m_answer = buildAnswer(exercise);
            m_answerHolder->addWidget(m_answer);
        }
    }

private:
    // Each optional part gets a label only when the result has it; the line naming the answer's
    // source is there in any case.
    QWidget *buildAnswer(const QJsonObject &exercise)
    {
        const word_roots::AnswerBlock block = word_roots::answerBlock(exercise);
        auto *answer = new QWidget(this);
        answer->setObjectName(QStringLiteral("exerciseAnswer"));
        auto *column = new QVBoxLayout(answer);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(4);
        if (block.correct) {
            QLabel *verdict = rootLabel(
                word_roots::verdictText(*block.correct),
                rootText(14, (*block.correct ? root_colors::green : root_colors::brick).color(), QFont::Bold),
                answer);
            verdict->setObjectName(QStringLiteral("exerciseVerdict"));
            column->addWidget(verdict);
        }
        if (block.reference) {
            QLabel *reference = rootLabel(*block.reference, rootText(14), answer);
            reference->setObjectName(QStringLiteral("exerciseReference"));
            column->addWidget(reference);
        }
        if (block.note) {
            QLabel *note = rootLabel(*block.note, rootText(13, root_colors::muted.color()), answer);
            note->setObjectName(QStringLiteral("exerciseNote"));
            column->addWidget(note);
        }
        QLabel *source = rootLabel(block.source, rootText(12, root_colors::grey.color()), answer);
        source->setObjectName(QStringLiteral("exerciseSource"));
        column->addWidget(source);
        return answer;
    }

    int m_position;
    AnswerInput *m_input = nullptr;
    QList<QPushButton *> m_options;
    QPushButton *m_check = nullptr;
    QVBoxLayout *m_answerHolder = nullptr;
    QWidget *m_answer = nullptr;
};

} // namespace rootexercises

using rootexercises::QuestionItem;

// A null record is replaced by an empty one, so the other methods can use m_record without a test.
WordRootExercisesView::WordRootExercisesView(qint64 rootNo, std::shared_ptr<word_roots::RootRecord> record,
                                             QWidget *parent)
    : QWidget(parent), m_rootNo(rootNo),
      m_record(record ? std::move(record) : std::make_shared<word_roots::RootRecord>())
{
    setObjectName(QStringLiteral("rootExercises"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    m_types = new QWidget(this);
    m_types->setObjectName(QStringLiteral("exerciseTypes"));
    auto *flow = new FlowLayout(m_types, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    QPointer self(this);
    for (const word_roots::ExerciseType &type : word_roots::exerciseTypes()) {
        auto *chip = new QPushButton(type.label, m_types);
        chip->setObjectName(QStringLiteral("exerciseType"));
        chip->setProperty("type", type.key);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(rootText(13).font);
        connect(chip, &QPushButton::clicked, this, [self, key = type.key] {
            if (self)
                self->setType(key);
        });
        flow->addWidget(chip);
    }
    column->addWidget(m_types);

    auto *countRow = new QHBoxLayout;
    m_count = rootLabel(QString(), rootText(13, root_colors::grey.color()), this, false);
    m_count->setObjectName(QStringLiteral("exerciseCount"));
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    m_reset = makeButton(greenLook(ButtonKind::Text), QStringLiteral("重做本类"), this);
    m_reset->setObjectName(QStringLiteral("exerciseReset"));
    QSizePolicy keepRoom = m_reset->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true); // the row keeps its height when the button goes
    m_reset->setSizePolicy(keepRoom);
    connect(m_reset, &QPushButton::clicked, this, [self] {
        if (self)
            runDetached(self->reset(), "reset root exercises");
    });
    countRow->addWidget(m_reset);
    column->addLayout(countRow);

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_rows);
    column->addStretch(1);

    // These read the widgets made above and the board's starting type, so they come after both.
    renderTypes();
    renderList();
    renderCount();
}

WordRootExercisesView::~WordRootExercisesView() = default;

// Reads the record anew on each call, so a result just stored is seen. A position outside the
// array gives an empty object.
QJsonObject WordRootExercisesView::exercise(int position) const
{
    return m_record->exercises().at(position).toObject();
}

// The board's type changes first because all three renderings read it. Picks and typed text stay
// in the board, so they are back when the user returns to the type.
void WordRootExercisesView::setType(const QString &type)
{
    m_board.setType(type);
    renderTypes();
    renderList();
    renderCount();
}

void WordRootExercisesView::renderTypes()
{
    for (QPushButton *chip : m_types->findChildren<QPushButton *>(QStringLiteral("exerciseType")))
        styleRootChip(chip, chip->property("type").toString() == m_board.type());
}

void WordRootExercisesView::renderList()
{
    // The old list lives on until the event loop deletes it. Emptying both maps here keeps later
    // refreshes away from its questions.
    if (m_list) {
        m_list->hide();
        m_list->deleteLater();
    }
    m_questions.clear();
    m_rowOf.clear();
    // A heading per group and a row per exercise; a root may hold thousands, so they are made
    // as they come into sight. The rows read the list they were made with, also while a list
    // replaced by another type waits for its deletion.
    const auto rows = std::make_shared<QList<ListRow>>();
    const QJsonArray exercises = m_record->exercises();
    const QList<int> shown = word_roots::exercisesOfType(exercises, m_board.type());
    // Headings take rows too, so a row is not a position. With group A holding positions 0 and 2
    // and group B holding 1, the rows are A, 0, 2, B, 1, and m_rowOf maps 0 to 1, 2 to 2 and 1 to
    // 4.
    for (const word_roots::ExerciseGroup &group : word_roots::groupExercises(exercises, shown)) {
        rows->append({group.title, -1});
        for (int position : group.positions) {
            m_rowOf.insert(position, int(rows->size()));
            rows->append({QString(), position});
        }
    }
    auto *list = new LazyRows([this, rows](int index) { return makeRow(rows->at(index), true); }, this);
    list->setObjectName(QStringLiteral("exerciseList"));
    list->setSpacing(0, kRowGap);
    list->setMeasure([this, rows, list](int index, int width) {
        // A heading has position -1, which m_questions never holds, so it always takes the
        // measuring path below.
        const ListRow &row = rows->at(index);
        // A question in sight answers for itself: what was typed into it is laid out there.
        if (const QuestionItem *item = m_questions.value(row.position); item && item->parentWidget() == list)
            return item->heightForWidth(width);
        // The row made for measuring is not registered, or it would take the place of the question
        // in sight and receive its refreshes.
        return measuredRowHeight(makeRow(row, false), list, width);
    });
    list->setCount(int(rows->size()));
    m_list = list;
    m_rows->addWidget(list);
    list->show();
}

// Makes a heading for a negative position, else a question. Only a shown question enters
// m_questions, where refreshes find it; it has no parent yet, which is why the lookups also
// compare the parent with the list.
QWidget *WordRootExercisesView::makeRow(const ListRow &row, bool shown)
{
    if (row.position < 0) {
        QLabel *heading = rootLabel(row.heading, rootText(13, root_colors::green.color(), QFont::DemiBold));
        heading->setObjectName(QStringLiteral("exerciseGroup"));
        return heading;
    }
    auto *item = new QuestionItem(this, row.position, nullptr);
    if (shown)
        m_questions.insert(row.position, item);
    return item;
}

// Does nothing for a position without a row, as when a check returns after the user has switched
// to another type.
void WordRootExercisesView::questionResized(int position)
{
    if (const auto row = m_rowOf.constFind(position); m_list && row != m_rowOf.cend())
        m_list->remeasure(*row, *row);
}

// Counts within the current type only. The reset button shows as soon as one exercise of it is
// answered and goes again after the reset.
void WordRootExercisesView::renderCount()
{
    const QJsonArray exercises = m_record->exercises();
    const QList<int> shown = word_roots::exercisesOfType(exercises, m_board.type());
    const int answered = word_roots::answeredCount(exercises, shown);
    m_count->setText(word_roots::checkedCount(answered, int(shown.size())));
    m_reset->setVisible(answered > 0);
}

// A question out of sight has no widget to refresh; it reads the record and the board when it is
// next made.
void WordRootExercisesView::refreshQuestion(int position)
{
    if (QuestionItem *item = m_questions.value(position))
        item->refresh(this);
    // The check button goes and the answer comes, in sight or not.
    questionResized(position);
}

// With 20 rows and live questions in rows 5 to 8, these four are refreshed in place, rows 9 to 19
// and 0 to 4 are made again, and 5 to 8 are only measured.
void WordRootExercisesView::redrawAfterReset()
{
    if (!m_list)
        return;
    // The questions in sight change in place (what is being typed stays); the rest are made and
    // measured again as they come into sight.
    int first = m_list->count();
    // Starting from count and -1 lets min and max narrow to the live rows; a last still at -1
    // means that no question was in sight, so the whole list is remade.
    int last = -1;
    for (auto it = m_questions.cbegin(); it != m_questions.cend(); ++it) {
        // Skips questions already deleted and those that do not sit in the current list.
        if (!it.value() || it.value()->parentWidget() != m_list)
            continue;
        it.value()->refresh(this);
        first = std::min(first, m_rowOf.value(it.key()));
        last = std::max(last, m_rowOf.value(it.key()));
    }
    if (last < 0) {
        m_list->remake(0, m_list->count() - 1);
        return;
    }
    if (last + 1 < m_list->count())
        m_list->remake(last + 1, m_list->count() - 1);
    if (first > 0)
        m_list->remake(0, first - 1);
    m_list->remeasure(first, last);
}

// Nothing is shown while the tab is hidden. An earlier message is taken down first so that two do
// not stack.
void WordRootExercisesView::toast(const QString &message)
{
    if (!isVisible())
        return;
    hideSnackBar(this);
    showSnackBar(this, message);
}

// Sends one answer and stores its result. The view may be deleted during the wait, so self is
// tested after it, before any member is used.
QCoro::Task<> WordRootExercisesView::check(int position)
{
    QPointer self(this);
    const std::optional<word_roots::ExerciseBoard::Check> check =
        m_board.startCheck(exercise(position), position);
    if (!check)
        co_return;
    // Draws the button as disabled before the call starts, now that startCheck has marked the
    // exercise.
    refreshQuestion(position);
    const std::shared_ptr<word_roots::RootRecord> record = m_record;
    try {
        QCoro::Task<QJsonObject> call =
            WordRootApi::checkWordRootExercise(check->exerciseId, check->answerText, check->pickedIndex);
        const QJsonObject result = co_await call;
        if (!self)
            co_return;
        // A reset of the type that finished meanwhile has the last word.
        if (m_board.finishCheck(*check))
            record->setExerciseResult(position, result);
    } catch (const AppError &error) {
        if (!self)
            co_return;
        // Takes the mark off after a failure too, or the exercise could not be sent again. The
        // pick and the typed text are still in the board for another try.
        m_board.finishCheck(*check);
        toast(QStringLiteral("核对失败：") + error.text());
    }
    // Runs after success, failure and an overtaken check alike, since in each case the button or
    // the answer has to follow the new state.
    refreshQuestion(position);
    renderCount();
    Q_EMIT settled();
}

// Clears the answers of one type, on the service first. Record and board change only after the
// call succeeds, so a failure leaves the tab as it was.
QCoro::Task<> WordRootExercisesView::reset()
{
    QPointer self(this);
    // Copied before the wait, as the user may choose another type meanwhile and the reset must
    // still apply to the one it was sent for.
    const QString type = m_board.type();
    try {
        QCoro::Task<QJsonValue> call = WordRootApi::resetWordRootAnswers(m_rootNo, type);
        co_await call;
        if (!self)
            co_return;
        // Must precede the redraw, which reads the reopened exercises from the record and the
        // emptied inputs from the board.
        m_board.applyReset(*m_record, type);
        redrawAfterReset();
        renderCount();
    } catch (const AppError &error) {
        if (!self)
            co_return;
        toast(QStringLiteral("操作失败：") + error.text());
    }
    Q_EMIT settled();
}

namespace {

// The view shares the detail view's record, so results stored here outlive this widget, while
// unsent picks and text go with its board.
QWidget *buildExercises(const WordRootTabContext &context, QWidget *parent)
{
    return new WordRootExercisesView(context.rootNo, context.record, parent);
}

// Constructing this object at program start registers the builder for tab 2, so the detail view
// needs no include of this view.
const WordRootTabArea exercisesTab(2, &buildExercises);

} // namespace
