/*
 * Keeps the choice in two members that give way to each other: a preset empties m_input, and typed
 * text sets m_selected to 0. save() reads whichever is filled, checks the range and leaves either
 * a number or a message.
 */
#include "pages/vocabulary/wordbook_settings_logic.h"

#include <algorithm>

namespace {

bool isPreset(qint64 value)
{
    return std::find(DailyLimitForm::presets.cbegin(), DailyLimitForm::presets.cend(), value) !=
           DailyLimitForm::presets.cend();
}

} // namespace

DailyLimitForm::DailyLimitForm(qint64 currentLimit)
{
    if (isPreset(currentLimit))
        m_selected = int(currentLimit);
    else if (currentLimit >= minimum && currentLimit <= maximum)
        m_input = QString::number(currentLimit);
}

void DailyLimitForm::choosePreset(int preset)
{
    m_selected = preset;
    m_input.clear();
    m_error.clear();
}

void DailyLimitForm::setInput(const QString &text)
{
    m_input = text;
    if (!text.isEmpty())
        m_selected = 0;
}

std::optional<int> DailyLimitForm::parseWholeNumber(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Past the limit the exact size no longer matters: stop before it can overflow.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), maximum + 1);
    }
    // "-3" becomes -1 and fails the range check, while "-0" stays 0 and counts as no choice.
    if (negative && value != 0)
        return -1;
    return int(value);
}

std::optional<int> DailyLimitForm::save()
{
    // A field of spaces has already taken the choice off the preset, so it trims to empty, yields
    // 0 and gets the first message.
    const QString typed = m_input.trimmed();
    const std::optional<int> value =
        typed.isEmpty() ? std::optional<int>(m_selected) : parseWholeNumber(typed);
    if (!value || *value == 0) {
        m_error = QStringLiteral("请选择或输入每天学习的新单词数");
        return std::nullopt;
    }
    // "999" runs 9, 99, then is held at 51, which is enough to fail here.
    if (*value < minimum || *value > maximum) {
        m_error = QStringLiteral("请输入 1-50 之间的整数");
        return std::nullopt;
    }
    m_error.clear();
    return *value;
}
