/*
 * Maps the reading settings to and from their stored form and supplies each theme's colours.
 * Layouts and themes are stored by name, and the lookups from a name try each option against the
 * function that writes it, so the two directions cannot drift apart. Restoring reads loosely typed
 * values through small converters that reject a wrong type, then falls back to a default setting
 * by setting.
 */
#include "pages/reader/ebook_settings_logic.h"

#include "platform/preferences.h"
#include "services/json.h"

#include <QMetaType>

#include <algorithm>
#include <exception>

namespace ebook {

namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores; without it
// the shadow colours, such as 0x1F141032, would be opaque.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

// The colours are matched to Palette's fields by position, so reordering those fields means
// reordering all three sets.
const Palette kLight{argb(0xFFF3F2F7), argb(0xFFFFFFFF), argb(0xFF1D1B26), argb(0xFF6C6878),
                     argb(0xFFA29FAE), argb(0xFFE6E4EE), argb(0xFF5B50E0), argb(0xFFFFFFFF),
                     argb(0xFFEFECFF), argb(0xFFF7F5FF), argb(0x1F141032)};
const Palette kSepia{argb(0xFFECE3CF), argb(0xFFF7F0DF), argb(0xFF3A2F22), argb(0xFF77684F),
                     argb(0xFFA5967C), argb(0xFFE0D3B8), argb(0xFF5B50E0), argb(0xFFFFFFFF),
                     argb(0xFFEBDFC2), argb(0xFFF1E7D0), argb(0x24402A0A)};
const Palette kNight{argb(0xFF121118), argb(0xFF1B1A23), argb(0xFFECEBF2), argb(0xFFA3A0B2),
                     argb(0xFF6E6B7D), argb(0xFF2C2A38), argb(0xFF8F82FF), argb(0xFF14121C),
                     argb(0xFF2A2550), argb(0xFF221F33), argb(0x73000000)};

// A value of another type becomes an empty string, which matches no layout or theme name and so
// leads to the default.
QString text(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Whole numbers and doubles are both accepted, since a store may hand a number back as either. A
// bool or a string counts as nothing stored.
std::optional<qint64> integer(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return json::truncated(value.toDouble());
    default:
        return std::nullopt;
    }
}

// Strict on purpose of type: the number 1 or the string "true" reads as false.
bool truth(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

// These names are what gets compared with stored settings, so changing one makes existing stored
// values unknown. Paragraph leaves the switch and shares the final return.
QString layoutName(Layout layout)
{
    switch (layout) {
    case Layout::Pure:
        return QStringLiteral("pure");
    case Layout::Paragraph:
        break;
    case Layout::Sentence:
        return QStringLiteral("sentence");
    case Layout::Split:
        return QStringLiteral("split");
    }
    return QStringLiteral("paragraph");
}

QString layoutLabel(Layout layout)
{
    switch (layout) {
    case Layout::Pure:
        return QStringLiteral("纯英文");
    case Layout::Paragraph:
        break;
    case Layout::Sentence:
        return QStringLiteral("逐句对照");
    case Layout::Split:
        return QStringLiteral("左右分栏");
    }
    return QStringLiteral("段落对照");
}

// The match is exact and case-sensitive, and a layout left out of layoutOptions would never be
// found.
std::optional<Layout> layoutFromName(const QString &name)
{
    for (Layout layout : layoutOptions)
        if (layoutName(layout) == name)
            return layout;
    return std::nullopt;
}

QString themeName(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        break;
    case Theme::Sepia:
        return QStringLiteral("sepia");
    case Theme::Night:
        return QStringLiteral("night");
    }
    return QStringLiteral("light");
}

QString themeLabel(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        break;
    case Theme::Sepia:
        return QStringLiteral("护眼");
    case Theme::Night:
        return QStringLiteral("夜间");
    }
    return QStringLiteral("浅色");
}

std::optional<Theme> themeFromName(const QString &name)
{
    for (Theme theme : themeOptions)
        if (themeName(theme) == name)
            return theme;
    return std::nullopt;
}

const Palette &palette(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        break;
    case Theme::Sepia:
        return kSepia;
    case Theme::Night:
        return kNight;
    }
    return kLight;
}

// Clamps in 64 bits before narrowing, so a huge stored step cannot wrap into a valid one. A step
// of 99 gives index 5 (28 px), -2 gives 0 (16 px), and none gives 3 (22 px).
int ReadingSettings::fontIndex() const
{
    return int(std::clamp<qint64>(fontStep.value_or(defaultFontIndex), 0, qint64(fontSizes.size()) - 1));
}

// The store is held by reference across the awaits, so it must outlive the task.
QCoro::Task<ReadingSettings> restoreReadingSettings(PreferencesStore &store)
{
    ReadingSettings settings;
    // The settings come back whole or not at all: if any read throws, values already read are
    // dropped too.
    try {
        const QVariant layout = co_await store.value(prefs::layout);
        const QVariant theme = co_await store.value(prefs::theme);
        const QVariant fontStep = co_await store.value(prefs::fontStep);
        const QVariant blur = co_await store.value(prefs::blurChinese);
        settings.layout = layoutFromName(text(layout)).value_or(Layout::Paragraph);
        if (const std::optional<Theme> stored = themeFromName(text(theme))) {
            settings.theme = *stored;
        } else {
            // Reached for an unknown theme name as well as a missing one.
            const QVariant night = co_await store.value(prefs::legacyNight);
            settings.theme = truth(night) ? Theme::Night : Theme::Light;
        }
        settings.fontStep = integer(fontStep);
        settings.blurChinese = truth(blur);
    } catch (const std::exception &) {
        // An unreadable store leaves the defaults; the reader still opens.
        co_return ReadingSettings{};
    }
    co_return settings;
}

} // namespace ebook
