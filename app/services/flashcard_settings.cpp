/*
 * Keeps study settings within their allowed choices and moves them to and from the preferences
 * store. Each with-method changes one field of a copy and passes it through normalized(), as
 * load() and save() also do, so an unlisted value is replaced before the settings are handed on.
 * On loading, a missing entry keeps the field's initial value, a wrongly typed one throws, and a
 * well-typed but unlisted one falls back quietly.
 */
#include "services/flashcard_settings.h"

#include "base/errors.h"
#include "platform/platform.h"

#include <QVariant>

#include <algorithm>

namespace {

bool isWholeNumber(const QVariant &value)
{
    // Tests the stored type, not whether it converts: the text "3" is refused.
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
}

template<class T, std::size_t N> bool allowed(const std::array<T, N> &values, T value)
{
    // Exact equality, for doubles too: a speed slightly off a listed one counts as unlisted.
    return std::find(values.begin(), values.end(), value) != values.end();
}

FormatError unreadable()
{
    return FormatError(QStringLiteral("学习设置无法读取"));
}

} // namespace

FlashcardSettings FlashcardSettings::normalized() const
{
    FlashcardSettings out;
    // Anything but british, an empty string included, becomes american.
    out.accent = accent == british ? british : american;
    out.speed = allowed(speeds, speed) ? speed : 1.0;
    out.intervalSeconds = allowed(intervals, intervalSeconds) ? intervalSeconds : 3;
    return out;
}

FlashcardSettings FlashcardSettings::withAccent(const QString &value) const
{
    FlashcardSettings out = *this;
    out.accent = value;
    return out.normalized();
}

FlashcardSettings FlashcardSettings::withSpeed(double value) const
{
    FlashcardSettings out = *this;
    out.speed = value;
    return out.normalized();
}

FlashcardSettings FlashcardSettings::withIntervalSeconds(int value) const
{
    FlashcardSettings out = *this;
    out.intervalSeconds = value;
    return out.normalized();
}

size_t qHash(const FlashcardSettings &settings, size_t seed)
{
    return qHashMulti(seed, settings.accent, settings.speed, settings.intervalSeconds);
}

QString formatSpeed(double speed)
{
    QString text = QString::number(speed, 'f', 2);
    // Drops one zero at most, so a decimal always stays: 1.00 gives "1.0x", 1.25 gives "1.25x".
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text + QLatin1Char('x');
}

QCoro::Task<FlashcardSettings> FlashcardSettingsStore::load() const
{
    PreferencesStore &preferences = platform().preferences();
    const QVariant accent = co_await preferences.value(accentKey);
    const QVariant speed = co_await preferences.value(speedKey);
    const QVariant interval = co_await preferences.value(intervalKey);
    FlashcardSettings settings;
    if (accent.isValid()) {
        if (accent.typeId() != QMetaType::QString)
            throw unreadable();
        settings.accent = accent.toString();
    }
    if (speed.isValid()) {
        // A whole number is a number too.
        if (speed.typeId() != QMetaType::Double && !isWholeNumber(speed))
            throw unreadable();
        settings.speed = speed.toDouble();
    }
    if (interval.isValid()) {
        if (!isWholeNumber(interval))
            throw unreadable();
        // Held in 64 bits until its range is checked: cast straight to int, 4294967301 would
        // typically wrap to 5.
        const qint64 seconds = interval.toLongLong();
        // Out of int's range is no allowed interval either.
        settings.intervalSeconds = seconds >= 0 && seconds <= 3600 ? int(seconds) : 0;
    }
    co_return settings.normalized();
}

QCoro::Task<> FlashcardSettingsStore::save(FlashcardSettings settings) const
{
    const FlashcardSettings value = settings.normalized();
    PreferencesStore &preferences = platform().preferences();
    // Started together, so the writes keep this order whoever waits.
    QCoro::Task<> accent = preferences.setValue(accentKey, value.accent);
    QCoro::Task<> speed = preferences.setValue(speedKey, value.speed);
    // Written as qint64 so that it comes within the whole-number types load() accepts.
    QCoro::Task<> interval = preferences.setValue(intervalKey, qint64(value.intervalSeconds));
    co_await accent;
    co_await speed;
    co_await interval;
}

const FlashcardSettingsStore &flashcardSettingsStore()
{
    static const FlashcardSettingsStore store;
    return store;
}
