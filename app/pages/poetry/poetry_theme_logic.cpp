/*
 * Picks the layout a poem is set in, cuts its lines into phrases and indents its prose passages.
 * The layout choice tries the record's own fields from the most explicit to the least and stops at
 * the first match. Tag names, titles and paragraphs all go through the same whitespace test, one
 * code point at a time, so odd spacing from the server affects neither matching nor indentation.
 */
#include "pages/poetry/poetry_theme_logic.h"

#include "pages/poetry/poetry_text_logic.h"

#include <QStringList>

namespace {

const QStringList &proseTagNames()
{
    static const QStringList names{QStringLiteral("古文"),       QStringLiteral("古文观止"),
                                   QStringLiteral("文言文"),     QStringLiteral("初中文言文"),
                                   QStringLiteral("高中文言文"), QStringLiteral("小学文言文"),
                                   QStringLiteral("散文"),       QStringLiteral("辞赋"),
                                   QStringLiteral("骈文"),       QStringLiteral("赋")};
    return names;
}

const QStringList &proseTitles()
{
    static const QStringList titles{QStringLiteral("爱莲说"), QStringLiteral("陋室铭")};
    return titles;
}

// The code point that starts at `at`, and its length in UTF-16 units.
char32_t codePointAt(QStringView text, qsizetype at, qsizetype *length)
{
    // `at` must lie inside the text. An unpaired surrogate is returned as its own value with
    // length 1, so a caller's scan still advances over malformed text.
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    }
    *length = 1;
    return c.unicode();
}

// The result counts UTF-16 units, ready for mid(), and equals the text's size when everything is
// blank.
qsizetype leadingWhitespace(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype length = 1;
        if (!isPoetryWhitespace(codePointAt(text, at, &length)))
            break;
        at += length;
    }
    return at;
}

QString trimmedText(const QString &text)
{
    const qsizetype start = leadingWhitespace(text);
    qsizetype end = text.size();
    // Stopping at `start` keeps the length passed to mid() from going negative: for three spaces
    // `start` and `end` are both 3 and the result is empty.
    while (end > start) {
        // Step back over one code point (a low surrogate belongs to the unit before it).
        qsizetype from = end - 1;
        if (from > start && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
            --from;
        qsizetype length = 1;
        if (!isPoetryWhitespace(codePointAt(text, from, &length)))
            break;
        end = from;
    }
    return text.mid(start, end - start);
}

} // namespace

bool isPoetryWhitespace(char32_t c)
{
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString poemTextLayout(const QJsonObject &poem)
{
    const QJsonValue explicitLayout = poem.value(QLatin1StringView("text_layout"));
    if (explicitLayout.isString()) {
        const QString layout = explicitLayout.toString();
        // An unknown layout name is ignored and the choice falls through to the genre, tags and
        // title.
        if (layout == poem_layout::shi || layout == poem_layout::ci || layout == poem_layout::prose)
            return layout;
    }
    const QJsonValue genre = poem.value(QLatin1StringView("genre"));
    if (genre.isString() && genre.toString() == poem_layout::ci)
        return poem_layout::ci;
    for (const QJsonValue &tag : poem.value(QLatin1StringView("tags")).toArray()) {
        const QString name = trimmedText(poetry_text::of(tag.toObject(), QLatin1StringView("name")));
        // The whole trimmed name must match, so " 散文 " counts as prose but "散文诗" does not.
        if (proseTagNames().contains(name))
            return poem_layout::prose;
    }
    if (proseTitles().contains(trimmedText(poetry_text::of(poem, QLatin1StringView("title")))))
        return poem_layout::prose;
    return poem_layout::shi;
}

QList<QJsonArray> splitPoemLineByPunctuation(const QJsonArray &cells)
{
    const QList<QJsonValue> items(cells.begin(), cells.end());
    // A cell whose text is empty also ends a phrase, because isMarkOf accepts the empty text.
    const auto phrases = splitByPhraseMarks(items, [](const QJsonValue &cell) {
        return poetry_text::of(cell.toObject(), QLatin1StringView("h"));
    });
    QList<QJsonArray> out;
    out.reserve(phrases.size());
    for (const QList<QJsonValue> &phrase : phrases) {
        QJsonArray array;
        for (const QJsonValue &cell : phrase)
            array.append(cell);
        out.append(array);
    }
    return out;
}

QString indentPoetryPassage(const QString &text)
{
    QString normalised = text;
    // CRLF pairs go first; replacing single carriage returns before them would turn each pair into
    // two breaks and add a blank paragraph.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList paragraphs = normalised.split(QLatin1Char('\n'));
    for (QString &paragraph : paragraphs) {
        if (trimmedText(paragraph).isEmpty())
            paragraph.clear();
        else
            paragraph = QStringLiteral("\u3000\u3000") + paragraph.mid(leadingWhitespace(paragraph));
    }
    return paragraphs.join(QLatin1Char('\n'));
}
