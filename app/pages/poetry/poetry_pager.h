#pragma once

#include "pages/poetry/poetry_pager_logic.h"

#include <functional>

class NearEndWatcher;
class QAbstractScrollArea;
class QLabel;
class QWidget;

// The widget half of the poetry lists' paging (PoetryPager keeps the state).

// Calls `loadMore` whenever the list's scroll position comes within the pager's near-end
// distance of its end, and when a page leaves the list too short to scroll. The list's own
// pager decides whether a page is then asked for.
NearEndWatcher *watchPoetryListEnd(QAbstractScrollArea *area, std::function<void()> loadMore);

// The centred line that ends a complete, non-empty list: "· 已经到底了 ·".
QLabel *poetryEndLine(QWidget *parent = nullptr);
