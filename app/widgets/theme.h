#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QWidget;

// The look every screen shares: the colour roles, the type faces and text styles, and the
// window's sizes. Pages take their colours and fonts from here, by these names.
namespace theme {

// One colour as 0xAARRGGBB. It converts to QColor with its alpha kept (QColor(QRgb) would
// make it opaque) and to a style-sheet colour.
struct Argb
{
    QRgb value;

    operator QColor() const { return QColor::fromRgba(value); }
    QColor color() const { return QColor::fromRgba(value); }
    // The same colour at `opacity` (0..1) of full alpha.
    QColor withOpacity(double opacity) const;
    // "rgba(r, g, b, a)" for style sheets, at `opacity` of the colour's own alpha.
    QString css(double opacity = 1.0) const;
};

// A QColor (alpha kept) as a style-sheet colour, at `opacity` of its own alpha.
inline QString css(const QColor &colour, double opacity = 1.0)
{
    return Argb{colour.rgba()}.css(opacity);
}

// The colour scheme: the Material 3 light roles that the generator derives from the seed
// (tonal spot), with the surface replaced by the screen background. Computed once and kept here.
inline constexpr Argb seed{0xFF5B50E0};
inline constexpr Argb primary{0xFF5B5891};
inline constexpr Argb onPrimary{0xFFFFFFFF};
inline constexpr Argb primaryContainer{0xFFE3DFFF};
inline constexpr Argb onPrimaryContainer{0xFF434078};
inline constexpr Argb secondary{0xFF5E5C71};
inline constexpr Argb onSecondary{0xFFFFFFFF};
inline constexpr Argb secondaryContainer{0xFFE3E0F9};
inline constexpr Argb onSecondaryContainer{0xFF464559};
inline constexpr Argb tertiary{0xFF7A5367};
inline constexpr Argb onTertiary{0xFFFFFFFF};
inline constexpr Argb tertiaryContainer{0xFFFFD8E9};
inline constexpr Argb onTertiaryContainer{0xFF603B4F};
inline constexpr Argb error{0xFFBA1A1A};
inline constexpr Argb onError{0xFFFFFFFF};
inline constexpr Argb errorContainer{0xFFFFDAD6};
inline constexpr Argb onErrorContainer{0xFF93000A};
inline constexpr Argb surface{0xFFF4F3F9};
inline constexpr Argb onSurface{0xFF1C1B21};
inline constexpr Argb surfaceVariant{0xFFE5E1EC};
inline constexpr Argb onSurfaceVariant{0xFF47464F};
inline constexpr Argb outline{0xFF787680};
inline constexpr Argb outlineVariant{0xFFC8C5D0};
inline constexpr Argb shadow{0xFF000000};
inline constexpr Argb scrim{0xFF000000};
inline constexpr Argb inverseSurface{0xFF313036};
inline constexpr Argb onInverseSurface{0xFFF3EFF7};
inline constexpr Argb inversePrimary{0xFFC4C0FF};
inline constexpr Argb surfaceTint{0xFF5B5891};
inline constexpr Argb surfaceDim{0xFFDCD8E0};
inline constexpr Argb surfaceBright{0xFFFCF8FF};
inline constexpr Argb surfaceContainerLowest{0xFFFFFFFF};
inline constexpr Argb surfaceContainerLow{0xFFF6F2FA};
inline constexpr Argb surfaceContainer{0xFFF0ECF4};
inline constexpr Argb surfaceContainerHigh{0xFFEBE7EF};
inline constexpr Argb surfaceContainerHighest{0xFFE5E1E9};
inline constexpr Argb primaryFixed{0xFFE3DFFF};
inline constexpr Argb primaryFixedDim{0xFFC4C0FF};
inline constexpr Argb onPrimaryFixed{0xFF17134A};
inline constexpr Argb onPrimaryFixedVariant{0xFF434078};

// The app's own colours beside the scheme.
inline constexpr Argb accent{0xFF5B50E0};     // links, buttons and the active section (the seed)
inline constexpr Argb background{0xFFF4F3F9}; // every screen's background, and the window's
inline constexpr Argb text{0xFF1A1A22};       // body and display text
inline constexpr Argb white{0xFFFFFFFF};
inline constexpr Argb mutedText{0xFF6B6B78};   // secondary labels and explanations
inline constexpr Argb quietText{0xFF8C8A99};   // taglines and small print
inline constexpr Argb captionText{0xFF8A8797}; // captions and notes under a title
inline constexpr Argb labelText{0xFF4A4760};   // the forms' field labels and notes
inline constexpr Argb idleIcon{0xFFA8A5B5};    // links and icons at rest
inline constexpr Argb accentTint{0xFFF1EFFB};  // the selected section's tile, icon tiles
inline constexpr Argb softFill{0xFFF6F5FB};    // quiet panels: the account card, release notes
inline constexpr Argb hairline{0xFFECE9F5};    // the sidebar's edge, progress tracks
inline constexpr Argb success{0xFF2F8F6B};     // done: a code sent, a release installed
inline constexpr Argb failure{0xFFD64545};     // a form's error line
// The brand's gradient, top left to bottom right: the sign-in view's panel, the avatar.
inline constexpr Argb brandGradientStart{0xFF6A5FE6};
inline constexpr Argb brandGradientEnd{0xFF4C40C4};
inline constexpr Argb brandLight{0xFF8F84F0}; // the light end of the covers' and avatars' gradients
// The warm accent of rankings and of what is hot, and its deeper shade.
inline constexpr Argb warmAccent{0xFFF2793C};
inline constexpr Argb warmAccentDeep{0xFFE0632A};

// The window.
inline constexpr int windowWidth = 1360;
inline constexpr int windowHeight = 860;
inline constexpr int minimumWindowWidth = 1120;
inline constexpr int minimumWindowHeight = 720;
inline constexpr int themeChangeMs = 200;
inline constexpr QStringView appTitle = u"晴川阅";

// The type faces. Each family is followed by a Chinese fallback of the same kind, always the
// simplified-Chinese cut (Qt would otherwise pick the Japanese one for Han characters).
enum class Face {
    Sans,     // Plus Jakarta Sans: all interface text
    Serif,    // Newsreader: titles and reading text
    Literata, // the ebook's reading face
    SerifSC,  // Noto Serif SC: classical poetry
};
QStringList families(Face face);
// A font of `face` at `pixelSize` logical pixels.
QFont font(Face face, qreal pixelSize, QFont::Weight weight = QFont::Normal);
inline QFont sans(qreal pixelSize, QFont::Weight weight = QFont::Normal)
{
    return font(Face::Sans, pixelSize, weight);
}

// A text style: font, colour and an optional line-height factor (a multiple of the size).
struct TextStyle
{
    QFont font;
    QColor color = text;
    std::optional<qreal> height;

    TextStyle withColor(const QColor &c) const;
    TextStyle withSize(qreal pixelSize) const;
    TextStyle withWeight(QFont::Weight weight) const;
    // Sets the widget's font and its text colours (window text, text, button text).
    void applyTo(QWidget *widget) const;
    // Pixel distance between baselines: the height factor times the size, else the font's own.
    qreal lineSpacing() const;
};

// A style of `font` in `color`, with the font's own line height.
inline TextStyle look(const QFont &font, const QColor &color = text)
{
    return TextStyle{font, color, std::nullopt};
}

// The serif style of titles and reading text (Newsreader): colour 0xFF1A1A22 and semi-bold
// unless given; height and italics only when given.
TextStyle serif(qreal size, std::optional<QColor> color = std::nullopt,
                std::optional<qreal> height = std::nullopt, std::optional<QFont::Style> style = std::nullopt,
                QFont::Weight weight = QFont::DemiBold);

// The Material 3 type scale, set in Plus Jakarta Sans and coloured 0xFF1A1A22.
struct TextTheme
{
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

struct Theme
{
    QPalette palette;
    QFont font; // the default font (bodyMedium)
    TextTheme textTheme;
};

// Builds the theme anew from the fonts the platform offers.
Theme buildTheme();
// Makes `theme` the application's: palette and default font of every widget.
void installTheme(const Theme &theme);
// The text styles of the installed theme (of a freshly built one before any is installed).
const TextTheme &textTheme();

} // namespace theme
