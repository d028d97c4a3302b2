#pragma once

#include "pages/reader/reader_content_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AudioWaveStage;
class PictureStage;
class ElidedLabel;
class QLabel;
class QStackedWidget;
class QToolButton;
class ReaderController;
class ReaderStageFrame;
class ReaderTransport;
class ReaderWords;
class ReaderSidePanel;
class OverlayRoute;

// The reader route's page: a spinner while the item loads, then for good either the failure
// view, the ebook reader (over the whole page) or the picture-book screen (header, the stage
// column with the transport card, the side panel). It keeps no state of its own: it draws the
// controller's, and each of the controller's signals updates only the pieces it changes.
class ReaderPage : public QWidget
{
    Q_OBJECT
public:
    ReaderPage(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
               std::function<void(bool ebook)> onReaderMode, QWidget *parent = nullptr);

    ReaderController &controller() const { return *m_controller; }

    // The pieces of the picture-book screen (null until it is shown).
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *subtitleLabel() const { return m_subtitle; }
    ReaderStageFrame *stageFrame() const { return m_stage; }
    AudioWaveStage *waveStage() const { return m_waveStage; }
    PictureStage *pictureStage() const { return m_pictureStage; }
    ReaderTransport *transport() const { return m_transport; }
    ReaderSidePanel *sidePanel() const { return m_sidePanel; }
    // The word actions (null until the picture-book screen is shown).
    ReaderWords *words() const { return m_words; }
    // The word sheet now open, if any.
    OverlayRoute *wordSheet() const;

private:
    QWidget *buildFailureView(const QString &message);
    QWidget *buildBookScreen();
    QToolButton *buildBackButton(QWidget *parent);
    // The stage: the picture stage for an item with pages, else the audio-wave stage.
    ReaderStageFrame *buildStage(QWidget *parent);
    ReaderSidePanel *buildSidePanel(QWidget *parent);
    QCoro::Task<> openWord(SharedRecord word, int cueIndex);
    void showLoadState();
    void showHeader();
    void showAudioState();
    void leave();

    ReaderController *m_controller;
    QStackedWidget *m_views;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    ReaderStageFrame *m_stage = nullptr;
    AudioWaveStage *m_waveStage = nullptr;
    PictureStage *m_pictureStage = nullptr;
    ReaderTransport *m_transport = nullptr;
    ReaderSidePanel *m_sidePanel = nullptr;
    ReaderWords *m_words = nullptr;
    QPointer<OverlayRoute> m_wordSheet;
};
