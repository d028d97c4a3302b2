#include "support/environment.h"

#include <QStandardPaths>

namespace testenv {

void prepare()
{
    QStandardPaths::setTestModeEnabled(true);
}

QString sourceDir()
{
    return QString::fromUtf8(QINGCHUAN_TEST_SOURCE_DIR);
}

} // namespace testenv
