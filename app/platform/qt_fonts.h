#pragma once

#include "platform/fonts.h"

#include <QMap>
#include <QString>

// Loads the typeface files that the build copies next to the program (fonts/) and answers with
// the family names the font database gave them. The Chinese serif is the system's
// "Noto Serif CJK SC".
class QtFontLibrary : public FontLibrary
{
public:
    // Needs the GUI application. fontsFolder: by default "fonts" beside the program.
    explicit QtFontLibrary(const QString &fontsFolder = defaultFontsFolder());

    QString family(Family family) const override;
    // Whether the family was loaded from its files (false: a fallback answers).
    bool isLoaded(Family family) const;

    static QString defaultFontsFolder();

private:
    QMap<Family, QString> m_loaded;
    QString m_chineseSerif;
};
