#pragma once

#include <QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>

class QMainWindow;

// App's entry: starts preparing the window (without waiting for it), reads the version into
// the API client, restores the session and then installs the root widget into the window the
// host created. Until then the window shows its plain background.
QCoro::Task<> appMain(QMainWindow *window);

// The root of the interface: installs the theme and holds the home, the application shell.
class AppShell;

class LeafwayApp : public QWidget
{
    Q_OBJECT
public:
    explicit LeafwayApp(QWidget *parent = nullptr);

    AppShell *home() const { return m_home; }

private:
    AppShell *m_home;
};

// The window preparation of start-up, in its order: wait until the window can be shown,
// leave full screen / maximised / minimised, 1360 by 860, centred on the screen under the
// pointer, minimum 1120 by 720, background, title, show and focus.
QCoro::Task<> prepareWindow();

// How the program ends: once a close of `window` is accepted, the window is hidden and its pages
// go at once (a reader hands its last listening report on as it goes); `quit` runs when the
// listening reports are answered or `reportLimit` has passed, whichever comes first. The event
// loop keeps turning meanwhile, and nothing else quits because the last window closed.
void quitWhenClosed(QMainWindow &window, std::function<void()> quit,
                    std::chrono::milliseconds reportLimit = std::chrono::seconds(2));
