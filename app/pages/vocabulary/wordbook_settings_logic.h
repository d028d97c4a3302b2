#pragma once

#include <QString>

#include <array>
#include <optional>

// The daily new-word limit form: four presets or a number typed in, from 1 to 50. It only
// chooses and checks; saving is the caller's.
class DailyLimitForm
{
public:
    static constexpr std::array<int, 4> presets{5, 10, 15, 20};
    static constexpr int minimum = 1;
    static constexpr int maximum = 50;

    // Starts from the wordbook's present limit: its preset, or the number typed in when it is
    // another number from 1 to 50; a limit outside that range chooses nothing.
    explicit DailyLimitForm(qint64 currentLimit);

    // The chosen preset; 0 when none is.
    int selected() const { return m_selected; }
    QString input() const { return m_input; }
    // The message under the input; empty when there is none.
    QString error() const { return m_error; }

    // Choosing a preset clears the input and the message.
    void choosePreset(int preset);
    // The input as typed: a non-empty text takes the choice off the preset. The message stays.
    void setInput(const QString &text);
    // The limit to save, or nothing with the message set. A number typed in goes before a
    // chosen preset.
    std::optional<int> save();

    // The input read as a whole number with an optional sign: nothing when it is not one. A
    // number of any length above the maximum reads as maximum + 1, a negative one as -1.
    static std::optional<int> parseWholeNumber(const QString &text);

private:
    int m_selected = 0;
    QString m_input;
    QString m_error;
};
