#pragma once

#include <QString>

class PackageInfo
{
public:
    virtual ~PackageInfo() = default;
    // The application's version text; throws when it cannot be read.
    virtual QString version() const = 0;
};
