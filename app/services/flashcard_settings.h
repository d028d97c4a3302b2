#pragma once

#include <QCoroTask>
#include <QHashFunctions>
#include <QString>

#include <array>

// How the flashcards speak and pace their cards: the accent, the speech speed and how long
// autoplay stays on each step. The same for every wordbook.
struct FlashcardSettings
{
    static constexpr std::array<double, 4> speeds{0.5, 0.75, 1.0, 1.25};
    static constexpr std::array<int, 4> intervals{2, 3, 4, 6};
    static inline const QString american = QStringLiteral("en-US");
    static inline const QString british = QStringLiteral("en-GB");

    QString accent = american;
    double speed = 1.0;
    int intervalSeconds = 3;

    // Every field outside its allowed values replaced by its default: an accent that is not
    // exactly "en-GB" is "en-US", an unknown speed 1.0, an unknown interval 3.
    FlashcardSettings normalized() const;
    // A copy with one field replaced, normalised.
    FlashcardSettings withAccent(const QString &value) const;
    FlashcardSettings withSpeed(double value) const;
    FlashcardSettings withIntervalSeconds(int value) const;

    bool operator==(const FlashcardSettings &other) const = default;
};

size_t qHash(const FlashcardSettings &settings, size_t seed = 0);

// A speed as its tiles show it: two decimals with one trailing zero dropped, and "x"
// (0.5x, 0.75x, 1.0x, 1.25x).
QString formatSpeed(double speed);

// Keeps the settings in the preferences store, one key per field; holds nothing itself.
class FlashcardSettingsStore
{
public:
    static inline const QString accentKey = QStringLiteral("flashcard_accent");
    static inline const QString speedKey = QStringLiteral("flashcard_speed");
    static inline const QString intervalKey = QStringLiteral("flashcard_interval_seconds");

    // The stored settings, normalised; a missing key gives that field's default. Throws a
    // FormatError when a key holds a value of another kind.
    QCoro::Task<FlashcardSettings> load() const;
    // Writes all three keys (normalised), in the order accent, speed, interval; completes when
    // all three are written.
    QCoro::Task<> save(FlashcardSettings settings) const;
};

// The one store the flashcard pages use.
const FlashcardSettingsStore &flashcardSettingsStore();
