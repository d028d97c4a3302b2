#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// Recordings of words, one file per term and recording address, in a folder only this user can
// read (created with mode 0700 on first write). The file work runs off the UI thread. The folder
// is bounded: after each write the recordings least recently played go until the rest fit.

// The folder's budget.
constexpr qint64 kPronunciationCacheBytes = 50LL * 1024 * 1024;

// The default folder: "pronunciations" in the application's cache location.
QString pronunciationCacheDirectory();
QString pronunciationCacheFile(const QString &directory, const QString &key);

// The cached file's path, or nothing when there is none; a file found counts as just played. A
// file there that is no whole sound file is removed and counts as none.
// Arguments are taken by value: they outlive the caller's temporaries while the file system is
// asked.
QCoro::Task<std::optional<QString>>
readCachedPronunciation(QString key, QString directory = pronunciationCacheDirectory());
// Writes the bytes under a temporary name, flushes them to disk and renames the file into
// place, so a crash never leaves a half file under the cached name; then trims the folder to
// `limit` bytes, oldest first (the new file always stays). Bytes that are no whole sound file
// (playableWholeFault: a web page answered with 200, a recording cut short) are not written and
// throw FormatError; other failures throw AppError. The bytes are checked off the UI thread.
QCoro::Task<QString> writeCachedPronunciation(QString key, QByteArray bytes,
                                              QString directory = pronunciationCacheDirectory(),
                                              qint64 limit = kPronunciationCacheBytes);
