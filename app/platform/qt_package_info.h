#pragma once

#include "platform/package_info.h"

// The version the build was configured with.
class QtPackageInfo : public PackageInfo
{
public:
    QString version() const override;
};
