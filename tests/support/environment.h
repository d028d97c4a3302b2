#pragma once

#include <QString>

// Shared set-up for every test executable: test-mode standard paths and private XDG folders,
// so no test touches the developer's own preferences.
namespace testenv {
void prepare();
QString sourceDir();
}
