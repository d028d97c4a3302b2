#pragma once

#include "pages/reader/reader_content_model.h"

#include <QList>
#include <QString>

// A cue's sentence put together from its word tokens, spaced as English is written: closing
// punctuation and contractions hang on the word before ("today.", "Not I, said the duck.",
// "don't"), opening brackets and quotes on the word after. The subtitle list, the saved words'
// quotes and the word sheet's example all read it from here.
namespace cuesentence {

// The text of a token, as given (a number or a flag written out).
QString tokenText(const QJsonValue &text);
// Whether a space goes between two neighbouring tokens.
bool spaceBetween(const QString &before, const QString &after);
// The tokens joined with the spaces above.
QString join(const QStringList &tokens);
// The cue's `source_text`, or, without one, its word tokens joined.
QString sentence(const ReaderCue &cue);

} // namespace cuesentence
