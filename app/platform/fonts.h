#pragma once

#include <QString>

// The four typefaces of the interface, loaded from the files that set-up installs.
class FontLibrary
{
public:
    enum class Family { PlusJakartaSans, Newsreader, Literata, NotoSerifSC };
    virtual ~FontLibrary() = default;
    // The family name to put in a QFont; falls back to an installed system family.
    virtual QString family(Family family) const = 0;
};
