/*
 * Reads passages, flags, copy text and the recording's address from a poem record, places
 * annotation cards, and tracks which timing entry is lit during playback. The functions that read
 * the record keep no state and turn absent fields into empty or default results. Recitation is the
 * stateful part: it needs setWords and setPlaying(true) before setPosition can light an entry, and
 * its return values tell the view whether to redraw.
 */
#include "pages/poetry/poem_detail_logic.h"

#include "pages/poetry/poetry_text_logic.h"
#include "services/media_url.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace poem_detail {

namespace {

// The share of the window's height above which a card opens below the pointer.
constexpr double kOpenBelowShare = 0.62;
constexpr int kCardGap = 16;
constexpr int kCardMargin = 12;
constexpr int kCardPointerOffset = 24;

} // namespace

const QList<PassageTab> &passageTabs()
{
    // Built once and kept for the program's life, so the returned reference stays valid.
    // firstPassage relies on the list not being empty.
    static const QList<PassageTab> tabs{{QStringLiteral("translation"), QStringLiteral("译文")},
                                        {QStringLiteral("annotation"), QStringLiteral("注释")},
                                        {QStringLiteral("appreciation"), QStringLiteral("赏析")}};
    return tabs;
}

QStringList availablePassages(const QJsonObject &poem)
{
    QStringList keys;
    for (const PassageTab &tab : passageTabs()) {
        const QJsonValue value = poem.value(tab.key);
        // Only presence counts: an empty string or object still makes the passage available.
        if (!value.isUndefined() && !value.isNull())
            keys.append(tab.key);
    }
    return keys;
}

QString firstPassage(const QJsonObject &poem)
{
    const QStringList keys = availablePassages(poem);
    return keys.isEmpty() ? passageTabs().constFirst().key : keys.constFirst();
}

QString passageNote(const QJsonObject &passage)
{
    const QJsonValue generated = passage.value(QLatin1StringView("ai_generated"));
    // The generated notice takes precedence, so an author given beside the flag is not shown.
    if (generated.isBool() && generated.toBool())
        return QStringLiteral("本段由 AI 生成，仅供参考");
    const QString author = poetry_text::of(passage, QLatin1StringView("author"));
    return author.isEmpty() ? QString() : QStringLiteral("——") + author;
}

bool interactionFlag(const QJsonObject &poem, QLatin1StringView key)
{
    const QJsonValue value = poem.value(QLatin1StringView("interaction")).toObject().value(key);
    return value.isBool() && value.toBool();
}

QString copyText(const QJsonObject &poem)
{
    const QString title = poetry_text::of(poem, QLatin1StringView("title"));
    QStringList byline;
    for (const char *key : {"dynasty_name", "author_name"}) {
        const QString part = poetry_text::of(poem, QLatin1StringView(key));
        if (!part.isEmpty())
            byline.append(part);
    }
    QStringList header;
    if (!title.isEmpty())
        header.append(title);
    if (!byline.isEmpty())
        header.append(byline.join(QLatin1Char(' ')));

    QStringList lines;
    for (const QJsonValue &line : poem.value(QLatin1StringView("lines")).toArray())
        lines.append(poetry_text::of(line));
    // Without a header the text starts directly with the first line instead of a line break.
    if (header.isEmpty())
        return lines.join(QLatin1Char('\n'));
    return header.join(QStringLiteral(" · ")) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QString recitationUrl(const QJsonObject &poem)
{
    const QJsonValue url = poem.value(QLatin1StringView("audio")).toObject().value(QLatin1StringView("url"));
    // The checks run on what mediaUrl returns, not on the raw field, and that same string is
    // handed back.
    const QString address = mediaUrl(poetry_text::of(url));
    if (address.isEmpty())
        return {};
    const QUrl parsed(address, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

CardPlacement annotationCardPlacement(const QPointF &pointer, const QSize &window)
{
    CardPlacement placement;
    const double rightmost = window.width() - kCardMargin - annotationCardWidth;
    // A window narrower than the card keeps it at the left margin.
    const double left = std::max<double>(kCardMargin, std::min(pointer.x() - kCardPointerOffset, rightmost));
    placement.left = int(std::lround(left));
    // At a height of 800 the border is 496: a pointer at y = 300 gives top 316, one at y = 600
    // gives bottom 216. Exactly one of the two is set, and anchoring the bottom means the card's
    // height need not be known.
    if (pointer.y() < kOpenBelowShare * window.height())
        placement.top = int(std::lround(pointer.y() + kCardGap));
    else
        placement.bottom = int(std::lround(window.height() - pointer.y() + kCardGap));
    return placement;
}

void Recitation::setWords(QList<PoemWord> words)
{
    m_words = std::move(words);
    // The old index must not outlive its list, because litWord uses it to look into m_words. The
    // reciting flag is left as it was.
    m_lit = -1;
}

bool Recitation::setPlaying(bool playing)
{
    // A repeated true reports no change and leaves the lit entry alone.
    if (playing == m_reciting && (playing || m_lit < 0))
        return false;
    m_reciting = playing;
    if (!playing)
        m_lit = -1;
    return true;
}

bool Recitation::setPosition(qint64 positionMs)
{
    if (!m_reciting)
        return false;
    const qsizetype lit = activePoemWordIndex(m_words, positionMs);
    // Several positions within the same entry report a change only once, which spares the view
    // needless redraws.
    if (lit == m_lit)
        return false;
    m_lit = lit;
    return true;
}

bool Recitation::clearLit()
{
    if (m_lit < 0)
        return false;
    // Reciting goes on, so the next setPosition may light an entry again.
    m_lit = -1;
    return true;
}

} // namespace poem_detail
