#pragma once

#include <QColor>
#include <QString>

#include <QCoroTask>

#include <array>
#include <optional>

class PreferencesStore;

namespace ebook {

// How the bilingual text is laid out, in the order the settings panel offers them.
enum class Layout { Pure, Paragraph, Sentence, Split };
// Colour themes, in the order of the panel's tiles.
enum class Theme { Light, Sepia, Night };

inline constexpr std::array<Layout, 4> layoutOptions{Layout::Pure, Layout::Paragraph, Layout::Sentence,
                                                     Layout::Split};
inline constexpr std::array<Theme, 3> themeOptions{Theme::Light, Theme::Sepia, Theme::Night};
// Text sizes of the English text, in logical pixels.
inline constexpr std::array<int, 6> fontSizes{16, 18, 20, 22, 25, 28};
inline constexpr int defaultFontIndex = 3;

QString layoutName(Layout layout);
QString layoutLabel(Layout layout);
std::optional<Layout> layoutFromName(const QString &name);
QString themeName(Theme theme);
QString themeLabel(Theme theme);
std::optional<Theme> themeFromName(const QString &name);

// The colour set of one theme.
struct Palette
{
    QColor background; // the view, the top bar, the fade under the column
    QColor paper;      // the paper sheet, the player bar, panels, tool buttons
    QColor ink;        // English, titles, the caption
    QColor secondary;  // Chinese, the chapter line, unselected labels, error text
    QColor muted;      // small labels, times, disabled size buttons
    QColor line;       // borders, the progress track
    QColor accent;     // active controls, the progress fill, the narrated word
    QColor onAccent;   // text and icons on the accent
    QColor activeTint; // behind the narrated sentence, a selected player-bar button
    QColor hoverTint;  // behind the sentence under the pointer
    QColor shadow;     // shadows of the player bar and the panels
};

const Palette &palette(Theme theme);

// The preference keys of the reading settings.
namespace prefs {
inline const QString layout = QStringLiteral("ebook_layout");
inline const QString theme = QStringLiteral("ebook_theme");
inline const QString fontStep = QStringLiteral("ebook_font_step");
inline const QString blurChinese = QStringLiteral("ebook_blur_chinese");
// An older night-mode flag: only read, and only while no theme is stored.
inline const QString legacyNight = QStringLiteral("ebook_desktop_night");
} // namespace prefs

struct ReadingSettings
{
    Layout layout = Layout::Paragraph;
    Theme theme = Theme::Light;
    // As stored; none when nothing is stored. May lie outside the sizes: fontIndex() clamps.
    std::optional<qint64> fontStep;
    bool blurChinese = false;

    int fontIndex() const;
    int fontSize() const { return fontSizes.at(std::size_t(fontIndex())); }
    // The widest the paper gets: side by side needs more room.
    int paperMaxWidth() const { return layout == Layout::Split ? 1080 : 760; }
    // The blur option has nothing to hide when only English is shown.
    bool blurOffered() const { return layout != Layout::Pure; }
    const Palette &colours() const { return palette(theme); }

    bool operator==(const ReadingSettings &) const = default;
};

// Reads the stored settings; what is absent or unknown keeps its default. Failures to read
// give the defaults as well.
QCoro::Task<ReadingSettings> restoreReadingSettings(PreferencesStore &store);

} // namespace ebook
