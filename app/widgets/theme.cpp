/*
 * Turns the colour constants and the platform's fonts into Qt objects: family lists, fonts, text
 * styles, a palette and a complete theme. buildTheme only assembles these values; installTheme
 * hands the palette and default font to QApplication and stores the text styles. textTheme reads
 * that one stored copy, which it fills itself when nothing has been installed. The fonts made here
 * get their families from families(), so platform() must be able to give its fonts before a style
 * is built.
 */
#include "widgets/theme.h"

#include "platform/platform.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>

namespace theme {

// Scales the colour's own alpha instead of replacing it: an alpha of 0.5 at opacity 0.5 gives
// 0.25. An opacity outside 0..1 is clamped first.
QColor Argb::withOpacity(double opacity) const
{
    QColor c = color();
    c.setAlphaF(static_cast<float>(c.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// Writes alpha as a whole number from 0 to 255, which Qt style sheets accept, not as a fraction.
// An opaque colour at 0.12 gives 255 * 0.12 = 30.6, written as 31.
QString Argb::css(double opacity) const
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(value))
        .arg(qGreen(value))
        .arg(qBlue(value))
        .arg(qRound(qAlpha(value) * std::clamp(opacity, 0.0, 1.0)));
}

// The order is the order of preference: Qt goes on to the next family when one lacks a character.
QStringList families(Face face)
{
    const FontLibrary &fonts = platform().fonts();
    const QString sansSC = QStringLiteral("Noto Sans CJK SC");
    const QString serifSC = QStringLiteral("Noto Serif CJK SC");
    QStringList list;
    switch (face) {
    case Face::Sans:
        list = {fonts.family(FontLibrary::Family::PlusJakartaSans), sansSC};
        break;
    case Face::Serif:
        list = {fonts.family(FontLibrary::Family::Newsreader), fonts.family(FontLibrary::Family::NotoSerifSC),
                serifSC};
        break;
    case Face::Literata:
        list = {fonts.family(FontLibrary::Family::Literata), fonts.family(FontLibrary::Family::NotoSerifSC),
                serifSC};
        break;
    case Face::SerifSC:
        list = {fonts.family(FontLibrary::Family::NotoSerifSC), serifSC};
        break;
    }
    // A family the platform reports as an empty name is dropped here, so the fallbacks after it
    // move up.
    list.removeAll(QString());
    list.removeDuplicates();
    return list;
}

// The size is rounded to a whole pixel and kept at 1 or more, since QFont refuses a pixel size of
// zero or less: 13.6 becomes 14 and 0.2 becomes 1.
QFont font(Face face, qreal pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(families(face));
    // Logical pixels, as every size of the design is given.
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

TextStyle TextStyle::withColor(const QColor &c) const
{
    TextStyle s = *this;
    s.color = c;
    return s;
}

// The height is a factor, so line spacing follows the new size: a style of 16 pixels with factor
// 1.5 goes from 24 to 30 pixels when resized to 20.
TextStyle TextStyle::withSize(qreal pixelSize) const
{
    TextStyle s = *this;
    s.font.setPixelSize(std::max(1, qRound(pixelSize)));
    return s;
}

TextStyle TextStyle::withWeight(QFont::Weight weight) const
{
    TextStyle s = *this;
    s.font.setWeight(weight);
    return s;
}

// Starts from the widget's current palette so that its other roles stay. setColor without a group
// sets active, inactive and disabled together, so the widget's text keeps this colour when it is
// disabled.
void TextStyle::applyTo(QWidget *widget) const
{
    widget->setFont(font);
    QPalette p = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, color);
    widget->setPalette(p);
}

// The factor needs a font sized in pixels, as font() makes it: pixelSize() is -1 for a font sized
// in points.
qreal TextStyle::lineSpacing() const
{
    if (height)
        return *height * font.pixelSize();
    return QFontMetricsF(font).lineSpacing();
}

TextStyle serif(qreal size, std::optional<QColor> color, std::optional<qreal> height,
                std::optional<QFont::Style> style, QFont::Weight weight)
{
    TextStyle s;
    s.font = font(Face::Serif, size, weight);
    if (style)
        s.font.setStyle(*style);
    s.color = color.value_or(text);
    s.height = height;
    return s;
}

namespace {

// Takes the line height in pixels but stores it as a factor: 20 over 14 is about 1.43, which
// lineSpacing multiplies by 14 to get 20 again.
TextStyle sansStyle(qreal size, QFont::Weight weight, qreal height)
{
    TextStyle s;
    s.font = font(Face::Sans, size, weight);
    s.color = text;
    s.height = height / size;
    return s;
}

TextTheme buildTextTheme()
{
    // The Material 3 type scale (size, weight, line height), every style in the same colour.
    TextTheme t;
    t.displayLarge = sansStyle(57, QFont::Normal, 64);
    t.displayMedium = sansStyle(45, QFont::Normal, 52);
    t.displaySmall = sansStyle(36, QFont::Normal, 44);
    t.headlineLarge = sansStyle(32, QFont::Normal, 40);
    t.headlineMedium = sansStyle(28, QFont::Normal, 36);
    t.headlineSmall = sansStyle(24, QFont::Normal, 32);
    t.titleLarge = sansStyle(22, QFont::Normal, 28);
    t.titleMedium = sansStyle(16, QFont::Medium, 24);
    t.titleSmall = sansStyle(14, QFont::Medium, 20);
    t.bodyLarge = sansStyle(16, QFont::Normal, 24);
    t.bodyMedium = sansStyle(14, QFont::Normal, 20);
    t.bodySmall = sansStyle(12, QFont::Normal, 16);
    t.labelLarge = sansStyle(14, QFont::Medium, 20);
    t.labelMedium = sansStyle(12, QFont::Medium, 16);
    t.labelSmall = sansStyle(11, QFont::Medium, 16);
    return t;
}

// Active and inactive get the same colours, so a window looks the same when it loses the focus.
// Disabled roles not set below keep what a default QPalette holds.
QPalette buildPalette()
{
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, surfaceContainerLow);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, onSurfaceVariant);
        p.setColor(group, QPalette::Button, surfaceContainerLow);
        p.setColor(group, QPalette::ButtonText, primary);
        p.setColor(group, QPalette::BrightText, onPrimary);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::LinkVisited, primary);
        p.setColor(group, QPalette::ToolTipBase, inverseSurface);
        p.setColor(group, QPalette::ToolTipText, onInverseSurface);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, surfaceContainerHigh);
        p.setColor(group, QPalette::Mid, outlineVariant);
        p.setColor(group, QPalette::Dark, outline);
        p.setColor(group, QPalette::Shadow, shadow);
    }
    // Disabled: the scheme's on-surface at 38 % for text, 12 % for fills.
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, white);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, onSurface.withOpacity(0.38));
    p.setColor(QPalette::Disabled, QPalette::Button, onSurface.withOpacity(0.12));
    p.setColor(QPalette::Disabled, QPalette::Highlight, onSurface.withOpacity(0.12));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, onSurface.withOpacity(0.38));
    return p;
}

} // namespace

Theme buildTheme()
{
    Theme t;
    t.textTheme = buildTextTheme();
    t.palette = buildPalette();
    t.font = t.textTheme.bodyMedium.font;
    return t;
}

namespace {

// The one store that installTheme and textTheme share. As a static inside a function it is created
// at the first call, and stays empty until one of them fills it.
std::optional<TextTheme> &installedTextTheme()
{
    static std::optional<TextTheme> installed;
    return installed;
}

} // namespace

void installTheme(const Theme &theme)
{
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    installedTextTheme() = theme.textTheme;
}

// A fallback built here is kept, so later calls don't build it again; installTheme overwrites it
// in place, and references already handed out then show the new styles.
const TextTheme &textTheme()
{
    auto &installed = installedTextTheme();
    if (!installed)
        installed = buildTextTheme();
    return *installed;
}

} // namespace theme
