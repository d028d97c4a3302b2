#pragma once

#include <functional>

class QMainWindow;

// Calls `then` once, after the window's content (not the bare host background) has first been
// painted and put on screen.
void afterFirstFrame(QMainWindow &window, std::function<void()> then);

// For the start-up benchmark (bench/bench_startup.cpp): with QINGCHUAN_MARK_FIRST_FRAME set,
// prints "first-frame <steady clock in ns>" on stdout after the first frame. Does nothing
// otherwise.
void markFirstFrame(QMainWindow &window);
