#pragma once

#include "platform/fonts.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

// Registers the typeface files that the build puts next to the program (fonts/: one file per
// family, weight and style) and answers with their family names. The Chinese serif is the
// system's "Noto Serif CJK SC".
//
// Registering every file costs the first frame dearly, so the host registers the faces its first
// screen draws with at once and the rest after that frame (loadRemaining). One face of every
// family is registered at once, so the family names are known from the start: a QFont asking
// for a weight or style not registered yet draws with a neighbour, and with its own face once
// that is registered (widgets measure again on a FontChange).
class QtFontLibrary : public FontLibrary
{
public:
    // One file: a family at a weight (400 … 800), upright or italic.
    struct Face
    {
        Family family;
        int weight = 400;
        bool italic = false;
    };

    // Registers every face now. Needs the GUI application. fontsFolder: by default "fonts"
    // beside the program.
    explicit QtFontLibrary(const QString &fontsFolder = defaultFontsFolder());
    // Registers the faces in `first` and one face of every other family now, the others only
    // through loadRemaining().
    QtFontLibrary(const QString &fontsFolder, const QList<Face> &first);
    ~QtFontLibrary() override;

    QString family(Family family) const override;
    // Whether some face of the family was registered from its files (false: a fallback draws).
    bool isLoaded(Family family) const;
    // Registers the faces not registered yet, a few files per turn of the event loop so the
    // window stays responsive. Ends early when the library goes.
    QCoro::Task<> loadRemaining();
    bool hasRemaining() const;

    static QString defaultFontsFolder();
    // Lets go of this process's resident pages of mapped typeface files (FreeType maps them
    // whole, and the kernel maps 64 KB around every glyph read). They are read-only and come
    // back from the page cache when a glyph not drawn yet needs them. Linux only.
    static void releaseFilePages();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
