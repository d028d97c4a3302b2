#pragma once

#include <QString>

// 32-bit FNV-1a of the text's UTF-8 bytes as eight lower-case hex digits: the key of the cache
// files named after an address.
inline QString fnv1aHex(const QString &text)
{
    quint32 hash = 0x811C9DC5u;
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 0x01000193u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}
