/*
 * Answers with the QINGCHUAN_VERSION macro, which must be a string literal for QStringLiteral to
 * take it.
 */
#include "platform/qt_package_info.h"

QString QtPackageInfo::version() const
{
    return QStringLiteral(QINGCHUAN_VERSION);
}
