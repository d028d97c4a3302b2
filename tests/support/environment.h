#pragma once

#include <QString>

// Shared set-up for every test executable: test-mode standard paths and private XDG folders,
// so no test touches the developer's own preferences.
namespace testenv {
void prepare();
QString sourceDir();

// Delivers the layout requests Qt has posted, and those their handling posts in turn, until
// none is left. A widget just added keeps its made-up size (100×30 at 0,0) until every layout
// above it has had its turn, so a test that reads geometry or pixels of what was just built
// settles the layouts first. Returns false if they never settle.
bool settleLayouts();
} // namespace testenv
