#pragma once

#include "pages/vocabulary/study_modes.h"
#include "widgets/flashcard_settings_panel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AutoplayTimer;
class RoundProgressBar;
class FlashcardSession;
class FlashcardStage;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace flashcardview {
class AutoplaySwitch;
} // namespace flashcardview

// The flashcard study mode of a wordbook: one card at a time, turned by a tap and sorted by a
// drag (left: still learning, right: mastered), with autoplay and its settings; then the
// round's result. It takes the wordbook page's place while open and patches the page's word
// records as the server answers each mark.
class FlashcardView : public QWidget
{
    Q_OBJECT
public:
    // The context's round must not be empty. Tests give a timer of their own.
    FlashcardView(const StudyModeContext &context, std::unique_ptr<AutoplayTimer> timer = {},
                  QWidget *parent = nullptr);
    ~FlashcardView() override;

    FlashcardSession *session() const { return m_session; }
    FlashcardStage *stage() const { return m_stage; }
    bool showsResult() const;
    // The settings panel while it is open.
    FlashcardSettingsPanel *settingsPanel() const { return m_panel; }

    // The gear button's action: the popover at 840 px of window width or more, else the sheet.
    void openSettings();

private:
    void render();
    void renderResult();
    void leave();
    void restart();
    QWidget *buildSessionScreen();
    QWidget *buildResultScreen();

    StudyModeContext m_context;
    FlashcardSession *m_session;
    QStackedWidget *m_screens = nullptr;
    QWidget *m_sessionScreen = nullptr;
    QWidget *m_resultScreen = nullptr;
    FlashcardStage *m_stage = nullptr;
    QWidget *m_topBar = nullptr;
    QLabel *m_phase = nullptr;
    QLabel *m_counter = nullptr;
    RoundProgressBar *m_progress = nullptr;
    QPushButton *m_stepBack = nullptr;
    flashcardview::AutoplaySwitch *m_autoplaySwitch = nullptr;
    QLabel *m_autoplayLabel = nullptr;
    QLabel *m_resultTotal = nullptr;
    QLabel *m_resultMastered = nullptr;
    QLabel *m_resultLearning = nullptr;
    QPointer<FlashcardSettingsPanel> m_panel;
};
