#pragma once

#include "pages/page_callbacks.h"
#include "pages/vocabulary/wordbook_detail_logic.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class WordbookDetail;

// The ways of studying a wordbook from its page. Each is a view that takes the page's place
// while it is open; the page's own state (segment, order, words shown) lives on beneath it.
enum class StudyMode { Flashcards, Quiz, Matching };

// What a mode is given when its wordbook page opens it.
struct StudyModeContext
{
    // The page's wordbook: its records, today's plan, the star toggle and the next flashcard
    // round. It outlives the mode's view.
    WordbookDetail *detail = nullptr;
    qint64 wordbookId = 0;
    // The wordbook's name, "单词本" when it has none.
    QString name;
    // The page's word records themselves (not copies): a mode reads and patches them, and never
    // adds or removes one.
    WordList words;
    // The server's `to_study`, when it sent one.
    std::optional<qint64> toStudy;
    // Flashcards: the first round, already drawn (never empty).
    std::optional<wordbookdetail::FlashcardRound> round;
    // Leaves the mode: the page shows itself again and reloads the wordbook.
    PageAction onBack;
    // The server answered a mastery change of `word` (its `normalized_word`): the page copies
    // the new schedule into its record.
    std::function<void(const QString &word, const QJsonObject &reply)> onMasteryChanged;
};

using StudyModeBuilder = std::function<QWidget *(const StudyModeContext &context, QWidget *parent)>;

// The builders of the study modes. Each mode registers its own from its own file with a
// StudyModeArea at file scope; a mode nobody registered is not open yet.
class StudyModes
{
public:
    static StudyModes &instance();

    // Replaces the mode's builder and returns the one it had (tests put theirs in and back).
    StudyModeBuilder setBuilder(StudyMode mode, StudyModeBuilder builder);
    bool has(StudyMode mode) const;
    // The mode's view, or null when it has no builder.
    QWidget *build(StudyMode mode, const StudyModeContext &context, QWidget *parent) const;

    // The mode's name on the page ("单词卡", "测试", "单词配对").
    static QString title(StudyMode mode);
    // What a tap on a mode that is not open yet says.
    static QString notReadyText(StudyMode mode);

private:
    StudyModes() = default;
    StudyModeBuilder m_builders[3];
};

// A mode's registration, at file scope beside its view:
//   const StudyModeArea area(StudyMode::Quiz, &buildQuizView);
class StudyModeArea
{
public:
    StudyModeArea(StudyMode mode, StudyModeBuilder builder);
};
