#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class ReaderController;

// The reader route's page: a plain screen over the reader controller (title, the subtitles as
// a list that follows the narration, play and pause, the time), until the full reader screen
// takes its place.
class ReaderPage : public QWidget
{
    Q_OBJECT
public:
    ReaderPage(qint64 itemId, std::optional<qint64> trackId, std::function<void()> onExit,
               std::function<void(bool ebook)> onReaderMode, QWidget *parent = nullptr);

    ReaderController &controller() const { return *m_controller; }

private:
    void showLoadState();
    void fillCues();
    void showActiveCue();
    void showAudioState();
    void showTime();
    void leave();

    ReaderController *m_controller;
    QStackedWidget *m_views;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_message;
    QPushButton *m_messageButton;
    QListWidget *m_cues;
    QPushButton *m_play;
    QLabel *m_time;
};
