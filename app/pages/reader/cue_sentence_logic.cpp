#include "pages/reader/cue_sentence_logic.h"

#include <QJsonObject>

namespace cuesentence {

namespace {

// Marks that close onto the word before them; a token made only of these takes no space before.
const QString closing = QStringLiteral(".,;:!?)]}%…”’»，。；：！？）」』】〕》〉、");
// Marks that open onto the word after them.
const QString opening = QStringLiteral("([{“‘«（「『【〔《〈");

bool allOf(const QString &token, const QString &marks)
{
    if (token.isEmpty())
        return false;
    for (const QChar c : token) {
        if (!marks.contains(c))
            return false;
    }
    return true;
}

// "'s", "’ll", "n't": the second half of a word the tokenizer split.
bool isContraction(const QString &token)
{
    if (token.size() < 2)
        return false;
    if ((token.front() == QLatin1Char('\'') || token.front() == QChar(0x2019)) && token.at(1).isLetter())
        return true;
    return token.compare(QLatin1String("n't"), Qt::CaseInsensitive) == 0 ||
           token.compare(QStringLiteral("n’t"), Qt::CaseInsensitive) == 0;
}

// Chinese and Japanese text, full-width marks among it, runs on without spaces.
bool isWide(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

} // namespace

QString tokenText(const QJsonValue &text)
{
    if (text.isString())
        return text.toString();
    if (text.isDouble())
        return QString::number(text.toDouble());
    if (text.isBool())
        return text.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

bool spaceBetween(const QString &before, const QString &after)
{
    if (before.isEmpty() || after.isEmpty() || isWide(before.back()) || isWide(after.front()))
        return false;
    if (allOf(after, closing) || isContraction(after))
        return false;
    return !allOf(before, opening);
}

QString join(const QStringList &tokens)
{
    QString text;
    QString previous;
    for (const QString &token : tokens) {
        if (token.isEmpty())
            continue;
        if (spaceBetween(previous, token))
            text += QLatin1Char(' ');
        text += token;
        previous = token;
    }
    return text;
}

QString sentence(const ReaderCue &cue)
{
    if (!cue.sourceText.isEmpty() || cue.words.isEmpty())
        return cue.sourceText;
    QStringList tokens;
    for (const SharedRecord &word : cue.words)
        tokens << tokenText(word->value(QLatin1String("text")));
    return join(tokens);
}

} // namespace cuesentence
