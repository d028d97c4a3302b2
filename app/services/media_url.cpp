/*
 * Turns an address given as text or JSON into one consistently escaped URL. The text is trimmed,
 * given a scheme where it starts with two slashes, percent-decoded to plain characters and then
 * escaped afresh, so an address that arrives escaped and the same one unescaped end up alike.
 * Decoding has two layers: hex pairs become bytes, and runs of bytes become characters through a
 * strict UTF-8 reader. A failure in either layer comes back as an empty optional, and mediaUrl
 * then skips the escaping.
 */
#include "services/media_url.h"

#include "services/format.h"

#include <optional>

namespace {

// Gives 0 to 15, or -1 for any other character, so the caller must test the sign before combining
// two digits.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no stray bytes.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        char32_t cp;
        int extra;
        char32_t min;
        if (b < 0x80) {
            cp = b;
            extra = 0;
            min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the input fails here, which also keeps the loop below
        // inside the buffer.
        if (i + extra >= n)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            // Six more bits per continuation byte: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = (cp << 6) | (c & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes
        // must reach.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.append(QString::fromUcs4(&cp, 1));
        i += extra + 1;
    }
    return out;
}

bool keptByEncodeUri(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    // The percent sign is not in this set, so a "%" decoded from "%25" is written as "%25" again.
    return QStringView(u";,/?:@&=+$-_.!~*'()#").contains(QChar(c));
}

QString encodeUri(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    // Character by character, so only the characters outside the kept set become bytes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80 && keptByEncodeUri(c.unicode())) {
            out.append(c);
            continue;
        }
        // A surrogate pair is converted as one unit, because its halves have no UTF-8 form of
        // their own.
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        // A lone surrogate becomes U+FFFD, as any UTF-8 encoder writes it.
        const QByteArray bytes = text.mid(i, length).toUtf8();
        for (const char byte : bytes) {
            const auto b = static_cast<unsigned char>(byte);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
        i += length - 1;
    }
    return out;
}

// White space at both ends, and the byte-order mark that some servers leave in.
QString trimmed(const QString &text)
{
    const auto blank = [](QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QString> percentDecodeStrict(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Runs of escapes are collected as bytes and decoded together; other characters pass.
    QString out;
    QByteArray pending;
    const auto flush = [&]() -> bool {
        if (pending.isEmpty())
            return true;
        const auto decoded = decodeUtf8Strict(pending);
        if (!decoded)
            return false;
        out.append(*decoded);
        pending.clear();
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            // Two more characters must follow: for "%4" the test is 0 + 2 >= 2, and the whole text
            // is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text.at(i + 1));
            const int low = hexValue(text.at(i + 2));
            if (high < 0 || low < 0)
                return std::nullopt;
            pending.append(static_cast<char>(high * 16 + low));
            i += 2;
            continue;
        }
        // A plain character ends the run of bytes, so "%E4x%B8%AD" fails: E4 is decoded without
        // its continuation bytes.
        if (!flush())
            return std::nullopt;
        out.append(c);
    }
    if (!flush())
        return std::nullopt;
    return out;
}

QString mediaUrl(const QString &text)
{
    QString url = trimmed(text);
    if (url.isEmpty())
        return {};
    if (url.startsWith(QLatin1String("//")))
        url.prepend(QLatin1String("https:"));
    const auto decoded = percentDecodeStrict(url);
    // The text returned here already carries the "https:" prefix if one was added.
    if (!decoded)
        return url;
    return encodeUri(*decoded);
}

QString mediaUrl(const QJsonValue &value)
{
    return mediaUrl(jsonText(value));
}
