#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Normalises a media address from the server: trimmed, "//host" gets "https:", and the whole
// text is percent-decoded and re-encoded as encodeURI would. When the decoding fails (a "%"
// without two hex digits after it, or escapes that are not UTF-8) the trimmed text is kept.
// A relative address stays relative.
QString mediaUrl(const QString &text);
QString mediaUrl(const QJsonValue &value);

// The strict percent-decoder behind mediaUrl ("+" stays "+"). Nothing when an escape is
// malformed or the bytes are not valid UTF-8; unlike Qt's decoders it never guesses.
std::optional<QString> percentDecodeStrict(const QString &text);
