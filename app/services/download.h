#pragma once

#include "base/errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The one way to fetch what is not an API call: pictures, recordings, track audio, packages.
// Every download is a plain GET on the process's network access: none of the API's headers, no
// cookies and no token, and a redirect from https down to http is refused. Only http and https
// addresses are fetched; anything else fails before a request is made.
//
// Callers that co_await these with a temporary argument (a QUrl built in place, a lambda) name
// it in a local first: GCC 12 destroys temporaries of a co_await expression twice.

// Cancels the downloads it was handed to, and any later one at once. A canceller that is
// destroyed cancels them too, so one owned by a widget ends its downloads with it.
class DownloadCanceller : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelRequested();

private:
    bool m_cancelled = false;
};

// Bytes received so far, and the whole when the server declared it.
using DownloadProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

struct DownloadOptions
{
    // The wait for the status and headers.
    std::chrono::milliseconds headerTimeout{30000};
    // The longest silence in the body; a large file may take as long as it needs while data flows.
    std::chrono::milliseconds silenceTimeout{30000};
    // A limit on the whole download; zero for none.
    std::chrono::milliseconds totalTimeout{0};
    // A body beyond this is refused: a declared length at once, otherwise as the bytes come.
    qint64 maxBytes = 64LL * 1024 * 1024;
    // Pictures may be answered from the disk cache and stored in it; nothing else touches it.
    bool useDiskCache = false;
    // Called after each chunk of an accepted body. It may cancel, never delete anything.
    DownloadProgress onProgress;
    // downloadToFile only: asked on a pool thread about the complete file before it takes its
    // name. False refuses the file (DownloadIncompleteError) and nothing is left behind.
    std::function<bool(const QString &file)> accept;
    // downloadToFile only: called after each chunk with the partial file's path and the bytes now
    // on disk in it, so that a reader can play the file while it grows.
    std::function<void(const QString &partial, qint64 written)> onWritten;
    QPointer<DownloadCanceller> canceller;
};

// True for an http or https address with a host.
bool isDownloadableUrl(const QUrl &url);

// A body counts as whole only when it is as long as the server said: its Content-Length, and for
// a 206 answer the total of its Content-Range, from the first byte to the last. A connection that
// ends short of that is a failed download.

// The body of a 2xx answer, in memory. Calls for one address under the same limits while one
// runs share its one request: each gets the body (or the failure) and its own progress, and each
// canceller ends only its own wait; the request stops once nobody waits for it.
QCoro::Task<QByteArray> downloadBytes(QUrl url, DownloadOptions options = {});

// Streams the body of a 2xx answer to `path`: it is written to `path` + ".part" and renamed over
// `path` once complete (replacing an older file). On any failure the partial file is removed and
// an older file at `path` is left as it was. Gives the number of bytes saved. Two downloads to
// one path at a time would share the partial file: a cache lets one run per address. The folder
// must exist (a cache makes its own, private one).
QCoro::Task<qint64> downloadToFile(QUrl url, QString path, DownloadOptions options = {});

// The addresses being fetched, for a cache that runs one download per address. claim() gives a
// ticket while no other holds the address (nothing otherwise); the address is free again when the
// ticket is destroyed, so a ticket kept in the downloading coroutine frees it however that ends.
class DownloadsInFlight
{
public:
    class Ticket
    {
    public:
        Ticket(Ticket &&other) noexcept = default;
        Ticket &operator=(Ticket &&other) noexcept = default;
        ~Ticket();

    private:
        friend class DownloadsInFlight;
        Ticket(std::shared_ptr<QSet<QString>> running, QString key);
        std::shared_ptr<QSet<QString>> m_running;
        QString m_key;
    };

    std::optional<Ticket> claim(const QString &key);
    bool contains(const QString &key) const { return m_running->contains(key); }

private:
    std::shared_ptr<QSet<QString>> m_running = std::make_shared<QSet<QString>>();
};

// The ways a download fails, besides ConnectionError (no connection, or a connection that broke).

class DownloadAddressError : public AppError
{
public:
    DownloadAddressError() : AppError(QStringLiteral("下载地址无效：只能下载 http 或 https 地址")) {}
};

class DownloadTimeoutError : public AppError
{
public:
    enum class Stage { Headers, Body, Whole };
    explicit DownloadTimeoutError(Stage stage);
    Stage stage() const { return m_stage; }

private:
    Stage m_stage;
};

class DownloadTooLargeError : public AppError
{
public:
    explicit DownloadTooLargeError(qint64 limit);
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

// The server answered with a status outside 200 to 299.
class DownloadStatusError : public AppError
{
public:
    explicit DownloadStatusError(int status);
    int statusCode() const { return m_status; }

private:
    int m_status;
};

class DownloadCancelledError : public AppError
{
public:
    DownloadCancelledError() : AppError(QStringLiteral("下载已取消")) {}
};

// The body was shorter than the server announced, or the file was refused by `accept`.
class DownloadIncompleteError : public AppError
{
public:
    DownloadIncompleteError() : AppError(QStringLiteral("下载的内容不完整，已丢弃")) {}
};

// The file could not be written or put in place (disk full, no permission).
class DownloadWriteError : public AppError
{
public:
    DownloadWriteError() : AppError(QStringLiteral("无法保存下载的文件，请检查磁盘空间")) {}
};
