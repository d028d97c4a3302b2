#pragma once

#include <functional>

class QMainWindow;

// The host program: creates the application and the main window, registers the platform
// layers and starts App. Returns the application's exit code.
struct HostHooks
{
    // Called once the window exists and the layers are registered, before App starts.
    std::function<void(QMainWindow &)> windowCreated;
};

int runHost(int argc, char *argv[], const HostHooks &hooks = {});

// The main window's own colour (0xFFF4F3F9), shown wherever App draws nothing.
inline constexpr unsigned int hostBackgroundRgba = 0xFFF4F3F9;
