#include "services/download.h"

#include "platform/platform.h"
#include "services/async.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr int kMaxRedirects = 5;

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Why a transfer was stopped before its end; the first reason wins.
enum class Stop { None, HeaderTimeout, Silence, WholeTimeout, TooLarge, Status, Cancelled, WriteFailed };

// Takes each chunk of an accepted body; false when it could not be kept.
using ChunkSink = std::function<bool(const QByteArray &chunk)>;

QNetworkRequest plainRequest(const QUrl &url, bool useDiskCache)
{
    QNetworkRequest request(url);
    // Sizes and progress count the bytes as stored, so nothing is decoded on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         useDiskCache ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, useDiskCache);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    return request;
}

// The final status, or nothing while none has arrived or a redirect is being followed.
std::optional<int> finalStatus(QNetworkReply *reply)
{
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return std::nullopt;
    const int status = code.toInt();
    if (status >= 300 && status <= 399 && reply->isRunning())
        return std::nullopt;
    return status;
}

// Aborting inside one of the reply's own signals (or a timer's) finishes the reply there, which
// resumes the awaiting coroutine and ends the frame that emits; so the abort waits for the event
// loop, and is dropped when the reply has gone by then.
void abortSoon(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply->isRunning())
                reply->abort();
        },
        Qt::QueuedConnection);
}

// A byte position of a Content-Range: digits only (no sign, no spaces inside), and small enough
// for a qint64. A hostile total of twenty digits is no number rather than an overflow.
std::optional<qint64> bytePosition(QByteArrayView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A 206 answer is whole when its Content-Range ("bytes FIRST-LAST/TOTAL") runs from the first
// byte to the last of a known total, and that many bytes came.
bool isWholeRange(const QByteArray &contentRange, qint64 received)
{
    const QByteArray range = contentRange.trimmed();
    if (!range.startsWith("bytes "))
        return false;
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    const QByteArrayView view(range);
    const std::optional<qint64> first = bytePosition(view.sliced(6, dash - 6));
    const std::optional<qint64> last = bytePosition(view.sliced(dash + 1, slash - dash - 1));
    const std::optional<qint64> total = bytePosition(view.sliced(slash + 1));
    // None is negative, so taking one off the total cannot overflow.
    return first && last && total && *first == 0 && *last == *total - 1 && *total == received;
}

[[noreturn]] void throwFor(Stop stop, const DownloadOptions &options, std::optional<int> status)
{
    switch (stop) {
    case Stop::HeaderTimeout:
        throw DownloadTimeoutError(DownloadTimeoutError::Stage::Headers);
    case Stop::Silence:
        throw DownloadTimeoutError(DownloadTimeoutError::Stage::Body);
    case Stop::WholeTimeout:
        throw DownloadTimeoutError(DownloadTimeoutError::Stage::Whole);
    case Stop::TooLarge:
        throw DownloadTooLargeError(options.maxBytes);
    case Stop::Status:
        throw DownloadStatusError(status.value_or(0));
    case Stop::Cancelled:
        throw DownloadCancelledError();
    case Stop::WriteFailed:
        throw DownloadWriteError();
    case Stop::None:
        break;
    }
    throw ConnectionError();
}

// One GET whose accepted body goes to the sink chunk by chunk; completes when the body is whole.
QCoro::Task<> transfer(QUrl url, DownloadOptions options, ChunkSink sink)
{
    if (!isDownloadableUrl(url))
        throw DownloadAddressError();
    const QPointer<DownloadCanceller> canceller = options.canceller;
    if (canceller && canceller->isCancelled())
        throw DownloadCancelledError();

    QNetworkAccessManager *manager = platform().network().manager();
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(
        manager->get(plainRequest(url, options.useDiskCache)));
    QNetworkReply *raw = reply.get();

    // Every handler hangs on this context, so none outlives the frame.
    QObject context;
    Stop stop = Stop::None;
    bool accepted = false;
    qint64 received = 0;
    std::optional<qint64> declared;
    const auto stopWith = [&](Stop why) {
        if (stop != Stop::None)
            return;
        stop = why;
        abortSoon(raw);
    };

    QTimer headerTimer;
    QTimer silenceTimer;
    QTimer wholeTimer;
    for (QTimer *timer : {&headerTimer, &silenceTimer, &wholeTimer})
        timer->setSingleShot(true);
    QObject::connect(&headerTimer, &QTimer::timeout, &context, [&] { stopWith(Stop::HeaderTimeout); });
    QObject::connect(&silenceTimer, &QTimer::timeout, &context, [&] { stopWith(Stop::Silence); });
    QObject::connect(&wholeTimer, &QTimer::timeout, &context, [&] { stopWith(Stop::WholeTimeout); });

    const auto onHeaders = [&] {
        headerTimer.stop();
        silenceTimer.start(options.silenceTimeout);
        const std::optional<int> status = finalStatus(raw);
        if (!status || accepted || stop != Stop::None)
            return;
        // A refused answer is read to its end (within the cap) rather than aborted: Qt reports
        // the status itself and an abort on top of it races that report.
        if (*status < 200 || *status > 299)
            return;
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > 0)
            declared = length.toLongLong();
        if (declared && *declared > options.maxBytes) {
            stopWith(Stop::TooLarge);
            return;
        }
        accepted = true;
    };
    const auto onBody = [&] {
        silenceTimer.start(options.silenceTimeout);
        const QByteArray chunk = raw->readAll();
        if (stop != Stop::None || chunk.isEmpty())
            return;
        received += chunk.size();
        if (received > options.maxBytes) {
            stopWith(accepted ? Stop::TooLarge : Stop::Status);
            return;
        }
        if (!accepted)
            return;
        if (!sink(chunk)) {
            stopWith(Stop::WriteFailed);
            return;
        }
        if (options.onProgress)
            options.onProgress(received, declared);
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &context, onHeaders);
    QObject::connect(raw, &QNetworkReply::readyRead, &context, onBody);
    if (canceller) {
        QObject::connect(canceller, &DownloadCanceller::cancelRequested, &context,
                         [&] { stopWith(Stop::Cancelled); });
        QObject::connect(canceller, &QObject::destroyed, &context, [&] { stopWith(Stop::Cancelled); });
    }

    headerTimer.start(options.headerTimeout);
    if (options.totalTimeout.count() > 0)
        wholeTimer.start(options.totalTimeout);
    co_await raw;
    if (stop == Stop::None && raw->error() == QNetworkReply::NoError) {
        onHeaders(); // a reply answered from the cache may not have announced its headers
        onBody();    // what arrived with the end
    }
    for (QTimer *timer : {&headerTimer, &silenceTimer, &wholeTimer})
        timer->stop();

    const std::optional<int> status = finalStatus(raw);
    if (stop != Stop::None)
        throwFor(stop, options, status);
    if (raw->error() == QNetworkReply::InsecureRedirectError || !isDownloadableUrl(raw->url()))
        throw ConnectionError(QStringLiteral("服务器把下载转到了不安全的地址，已停止下载"));
    if (status && (*status < 200 || *status > 299))
        throw DownloadStatusError(*status);
    if (!status || raw->error() != QNetworkReply::NoError)
        throw ConnectionError();
    // A body cut short but ended cleanly (a server that closed the connection, a proxy that lost
    // the rest) is not the file: kept, it would play or show as if it were.
    if (declared && received != *declared)
        throw DownloadIncompleteError();
    if (*status == 206 && !isWholeRange(raw->rawHeader("Content-Range"), received))
        throw DownloadIncompleteError();
}

QCoro::Task<QByteArray> transferBytes(QUrl url, DownloadOptions options)
{
    QByteArray body;
    const ChunkSink keep = [&body](const QByteArray &chunk) {
        body += chunk;
        return true;
    };
    co_await transfer(url, options, keep);
    co_return body;
}

// One transfer into memory that every caller asking for the same address, under the same limits,
// waits on while it runs. Each caller can leave on its own; the transfer stops when none is left.
struct SharedBytes
{
    struct Waiter
    {
        QPromise<QByteArray> promise;
        DownloadProgress onProgress;
        bool gone = false;
    };
    std::vector<std::shared_ptr<Waiter>> waiters;
    std::unique_ptr<DownloadCanceller> canceller = std::make_unique<DownloadCanceller>();
};

QHash<QString, std::shared_ptr<SharedBytes>> &bytesInFlight()
{
    static QHash<QString, std::shared_ptr<SharedBytes>> running;
    return running;
}

// Only what shapes the outcome; the callers' progress and cancelling are their own.
QString sharingKey(const QUrl &url, const DownloadOptions &options)
{
    const QStringList parts{
        QString::number(options.headerTimeout.count()), QString::number(options.silenceTimeout.count()),
        QString::number(options.totalTimeout.count()),  QString::number(options.maxBytes),
        QString::number(int(options.useDiskCache)),     url.toString(QUrl::FullyEncoded)};
    return parts.join(QLatin1Char(' '));
}

void forget(const QString &key, const std::shared_ptr<SharedBytes> &shared)
{
    const auto found = bytesInFlight().constFind(key);
    if (found != bytesInFlight().constEnd() && found.value() == shared)
        bytesInFlight().erase(found);
}

void settleWaiter(SharedBytes::Waiter &waiter, const QByteArray &body, std::exception_ptr failure)
{
    waiter.gone = true;
    if (failure)
        waiter.promise.setException(failure);
    else
        waiter.promise.addResult(body);
    waiter.promise.finish();
}

QCoro::Task<> runShared(QUrl url, DownloadOptions options, QString key, std::shared_ptr<SharedBytes> shared)
{
    options.canceller = shared->canceller.get();
    options.onProgress = [weak = std::weak_ptr(shared)](qint64 received, std::optional<qint64> total) {
        const std::shared_ptr<SharedBytes> shared = weak.lock();
        if (!shared)
            return;
        // A copy: a waiter that cancels from its handler leaves the list meanwhile.
        const auto waiters = shared->waiters;
        for (const auto &waiter : waiters)
            if (!waiter->gone && waiter->onProgress)
                waiter->onProgress(received, total);
    };
    QByteArray body;
    std::exception_ptr failure;
    try {
        body = co_await transferBytes(url, options);
    } catch (...) {
        failure = std::current_exception(); // handed to every waiter below
    }
    forget(key, shared);
    for (const auto &waiter : std::exchange(shared->waiters, {}))
        settleWaiter(*waiter, body, failure);
}

QString partialPath(const QString &path)
{
    return path + QStringLiteral(".part");
}

enum class Settled { Placed, Refused, Failed };

// Runs on a worker: puts the finished partial file in place of the final one, once the caller
// has accepted it.
Settled settle(const QString &partial, const QString &path,
               const std::function<bool(const QString &)> &accept)
{
    if (accept && !accept(partial))
        return Settled::Refused;
#ifdef Q_OS_UNIX
    // On disk before it takes the final name, so a crash never leaves a short file there.
    {
        QFile file(partial);
        if (!file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0)
            return Settled::Failed;
    }
#endif
    // std::filesystem replaces an existing file in one step, where QFile::rename refuses.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(partial).toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    return error ? Settled::Failed : Settled::Placed;
}

} // namespace

void DownloadCanceller::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelRequested();
}

bool isDownloadableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

DownloadsInFlight::Ticket::Ticket(std::shared_ptr<QSet<QString>> running, QString key)
    : m_running(std::move(running)), m_key(std::move(key))
{}

DownloadsInFlight::Ticket::~Ticket()
{
    if (m_running)
        m_running->remove(m_key);
}

std::optional<DownloadsInFlight::Ticket> DownloadsInFlight::claim(const QString &key)
{
    if (m_running->contains(key))
        return std::nullopt;
    m_running->insert(key);
    return Ticket(m_running, key);
}

DownloadTimeoutError::DownloadTimeoutError(Stage stage)
    : AppError(stage == Stage::Headers ? QStringLiteral("服务器长时间没有响应，下载已停止")
               : stage == Stage::Body ? QStringLiteral("服务器长时间没有发送数据，下载已停止")
                                      : QStringLiteral("下载超时，请检查网络后重试")),
      m_stage(stage)
{}

DownloadTooLargeError::DownloadTooLargeError(qint64 limit)
    : AppError(QStringLiteral("文件过大（超过 %1），已停止下载")
                   .arg(QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat))),
      m_limit(limit)
{}

DownloadStatusError::DownloadStatusError(int status)
    : AppError(QStringLiteral("下载失败（服务器返回 %1）").arg(status)), m_status(status)
{}

QCoro::Task<QByteArray> downloadBytes(QUrl url, DownloadOptions options)
{
    if (!isDownloadableUrl(url))
        throw DownloadAddressError();
    const QPointer<DownloadCanceller> canceller = options.canceller;
    if (canceller && canceller->isCancelled())
        throw DownloadCancelledError();

    const QString key = sharingKey(url, options);
    std::shared_ptr<SharedBytes> shared = bytesInFlight().value(key);
    const bool starts = !shared;
    if (starts) {
        shared = std::make_shared<SharedBytes>();
        bytesInFlight().insert(key, shared);
    }
    const auto waiter = std::make_shared<SharedBytes::Waiter>();
    waiter->promise.start();
    waiter->onProgress = options.onProgress;
    shared->waiters.push_back(waiter);
    QFuture<QByteArray> result = waiter->promise.future();

    QObject context;
    const auto leave = [key, shared, waiter] {
        if (waiter->gone)
            return;
        std::erase(shared->waiters, waiter);
        settleWaiter(*waiter, {}, std::make_exception_ptr(DownloadCancelledError()));
        if (shared->waiters.empty()) {
            // Nobody waits any more: a later caller starts afresh rather than joining a stopped one.
            forget(key, shared);
            shared->canceller->cancel();
        }
    };
    if (canceller) {
        QObject::connect(canceller, &DownloadCanceller::cancelRequested, &context, leave);
        QObject::connect(canceller, &QObject::destroyed, &context, leave);
    }
    if (starts) {
        DownloadOptions own = options;
        own.canceller = nullptr;
        own.onProgress = nullptr;
        runDetached(runShared(url, own, key, shared), "download");
    }
    co_return co_await result;
}

QCoro::Task<qint64> downloadToFile(QUrl url, QString path, DownloadOptions options)
{
    const QString partial = partialPath(path);
    QFile file(partial);
    // The partial file is opened with the first accepted chunk, so a refused answer writes nothing.
    const auto open = [&file] {
        return file.isOpen() || file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    };
    qint64 onDisk = 0;
    const ChunkSink write = [&](const QByteArray &chunk) {
        if (!open() || file.write(chunk) != chunk.size())
            return false;
        onDisk += chunk.size();
        if (!options.onWritten)
            return true;
        // On disk before a reader is told it is there.
        if (!file.flush())
            return false;
        options.onWritten(partial, onDisk);
        return true;
    };
    try {
        co_await transfer(url, options, write);
    } catch (...) {
        file.close();
        QFile::remove(partial);
        throw;
    }
    const bool written = open() && file.flush();
    const qint64 size = file.size();
    file.close();
    Settled settled = Settled::Failed;
    if (written) {
        QFuture<Settled> settling = QtConcurrent::run(settle, partial, path, options.accept);
        settled = co_await settling;
    }
    if (settled != Settled::Placed) {
        QFile::remove(partial);
        if (settled == Settled::Refused)
            throw DownloadIncompleteError();
        throw DownloadWriteError();
    }
    co_return size;
}
