/*
 * Shows a picture by its address, taking it from a memory cache or else downloading it, decoding
 * it on a worker pool and painting the result. setUrl() answers from the cache or starts the
 * load() coroutine; load() and precache() both go through fetch() and store what they get with
 * remember(). Each address that setUrl() takes on raises m_generation, and a load that wakes to
 * another generation drops its result. The maximum decode size is read as a load starts, so it has
 * to be set before the address.
 */
#include "widgets/network_image.h"

#include "services/async.h"
#include "services/download.h"

#include <QBuffer>
#include <QCache>
#include <QCoroFuture>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// A picture body beyond this is refused rather than held in memory.
constexpr qint64 kMaxBodyBytes = 48 * 1024 * 1024;
// The memory cache's budget, counted in kilobytes of decoded pixels.
constexpr int kMemoryCacheKb = 64 * 1024;

// Built as JSON so that no address can run into the size that follows it.
QString cacheKey(const QString &url, const QSize &maxSize)
{
    // An unset size goes in as -1 by -1, so pictures kept at full size have keys of their own.
    const QJsonObject key{{QStringLiteral("url"), url},
                          {QStringLiteral("width"), maxSize.width()},
                          {QStringLiteral("height"), maxSize.height()}};
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

// Pictures decode on a pool of their own, at low priority and on half the processors, so a
// page full of arriving pictures never starves the UI thread.
QThreadPool *decodePool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        // Eight processors give four threads; a single one would give 0, which the floor raises to
        // 1.
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

// QCache has no lock, so its users must share one thread; decode(), which runs on the pool, does
// not touch it.
QCache<QString, QImage> &memoryCache()
{
    static QCache<QString, QImage> cache(kMemoryCacheKb);
    return cache;
}

void remember(const QString &key, const QImage &image)
{
    // The cache owns the new QImage, which shares its pixels with the caller's. A 1000 by 1000
    // picture at 4 bytes a pixel costs 3906. QCache deletes at once an entry that costs more than
    // the whole budget, so callers go on with their own copy.
    memoryCache().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
}

QImage decode(const QByteArray &bytes, const QSize &maxSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only shrinks: 4000 by 3000 under a limit of 800 by 800 is read as 800 by 600. Without a
    // limit, or when the size is not known beforehand, the picture is read at full size.
    if (maxSize.isValid() && size.isValid() &&
        (size.width() > maxSize.width() || size.height() > maxSize.height()))
        reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio));
    return reader.read();
}

// Pictures may come from and go to the disk cache; everything else about them is the default.
DownloadOptions pictureDownload()
{
    DownloadOptions options;
    options.maxBytes = kMaxBodyBytes;
    options.useDiskCache = true;
    return options;
}

// Downloads and decodes one picture; a null image on any failure.
QCoro::Task<QImage> fetch(QUrl url, QSize maxSize, DownloadOptions options)
{
    QByteArray bytes;
    try {
        bytes = co_await downloadBytes(url, options);
    } catch (const AppError &) {
        co_return QImage(); // the error view says it; the reason is of no use to the viewer
    }
    QFuture<QImage> decoding = QtConcurrent::run(decodePool(), decode, bytes, maxSize);
    co_return co_await decoding;
}

} // namespace

bool NetworkImage::isAllowedUrl(const QUrl &url)
{
    return isDownloadableUrl(url);
}

void NetworkImage::clearMemoryCache()
{
    memoryCache().clear();
}

QCoro::Task<bool> NetworkImage::precache(QString url, QSize maxDecodeSize)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isAllowedUrl(parsed))
        co_return false;
    // setUrl() builds its key from the raw string and its own limit too, so a view finds this
    // picture only with an equal string and an equal decode size.
    const QString key = cacheKey(url, maxDecodeSize);
    if (memoryCache().contains(key))
        co_return true;
    const DownloadOptions options = pictureDownload();
    const QImage image = co_await fetch(parsed, maxDecodeSize, options);
    if (image.isNull())
        co_return false;
    remember(key, image);
    co_return true;
}

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent)
{}

NetworkImage::~NetworkImage() = default;

void NetworkImage::setUrl(const QString &url)
{
    // A failed address counts as the same one too, so setting it again does not retry; setting an
    // empty address in between does.
    if (url == m_url && m_status != Status::Empty)
        return;
    m_url = url;
    m_image = QImage();
    // Raised before the early returns below, so a load still running for the older address is
    // outdated even when the new one is empty, refused or cached.
    const int generation = ++m_generation;
    delete m_loading.data(); // whatever the older address still downloads is of no use now
    if (url.isEmpty()) {
        setStatus(Status::Empty);
        return;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isAllowedUrl(parsed)) {
        setStatus(Status::Failed);
        return;
    }
    if (const QImage *cached = memoryCache().object(cacheKey(url, m_maxDecodeSize))) {
        m_image = *cached;
        setStatus(Status::Ready);
        return;
    }
    setStatus(Status::Loading);
    // load() copies this pointer into its options as it starts, so the canceller has to exist
    // first.
    m_loading = new DownloadCanceller(this);
    runDetached(load(url, generation), "picture");
}

QCoro::Task<> NetworkImage::load(QString url, int generation)
{
    // The widget can be destroyed while the coroutine is suspended, so after the wait its members
    // are reached only through this guarded pointer. The size is copied beforehand so that the
    // cache key names the size that was decoded.
    QPointer<NetworkImage> self(this);
    const QSize maxSize = m_maxDecodeSize;
    DownloadOptions options = pictureDownload();
    options.canceller = m_loading;
    options.onProgress = [self, generation](qint64 received, std::optional<qint64> total) {
        if (!self || generation != self->m_generation)
            return;
        const std::optional<double> fraction =
            total ? std::optional<double>(static_cast<double>(received) / static_cast<double>(*total))
                  : std::nullopt;
        if (self->m_onProgress && self->m_standIn)
            self->m_onProgress(self->m_standIn, fraction);
        Q_EMIT self->progressChanged(fraction.value_or(-1.0));
    };
    const QUrl address(url, QUrl::StrictMode);
    const QImage image = co_await fetch(address, maxSize, options);
    if (!self || generation != self->m_generation)
        co_return; // gone, or another address asked for since
    delete self->m_loading.data();
    if (image.isNull()) {
        self->setStatus(Status::Failed);
        co_return;
    }
    remember(cacheKey(url, maxSize), image);
    self->m_image = image;
    self->setStatus(Status::Ready);
}

void NetworkImage::setFit(Fit fit)
{
    m_fit = fit;
    update();
}

void NetworkImage::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void NetworkImage::setLoadingView(std::function<QWidget *()> builder, ProgressHandler onProgress)
{
    m_loadingBuilder = std::move(builder);
    m_onProgress = std::move(onProgress);
    rebuildStandIn();
}

void NetworkImage::setErrorView(std::function<QWidget *()> builder)
{
    m_errorBuilder = std::move(builder);
    rebuildStandIn();
}

void NetworkImage::setStatus(Status status)
{
    const bool changed = status != m_status;
    m_status = status;
    rebuildStandIn();
    update();
    if (changed)
        Q_EMIT statusChanged(status);
}

void NetworkImage::rebuildStandIn()
{
    if (m_standIn)
        delete m_standIn.data();
    std::function<QWidget *()> builder;
    if (m_status == Status::Loading)
        builder = m_loadingBuilder;
    else if (m_status == Status::Failed)
        builder = m_errorBuilder;
    if (!builder)
        return;
    m_standIn = builder();
    if (!m_standIn)
        return;
    m_standIn->setParent(this);
    m_standIn->setGeometry(rect());
    m_standIn->show();
    if (m_status == Status::Loading && m_onProgress)
        m_onProgress(m_standIn, std::nullopt);
}

void NetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_standIn)
        m_standIn->setGeometry(rect());
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    if (m_status != Status::Ready || m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_cornerRadius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        p.setClipPath(clip);
    }
    const QSizeF box = size();
    const QSizeF picture = m_image.size();
    if (m_fit == Fit::Fill) {
        p.drawImage(rect(), m_image);
        return;
    }
    // Cover fills the box: a 400 by 400 picture in a box of 200 by 100 becomes 200 by 200 and
    // starts at y = -50. Contain makes it 100 by 100, starting at x = 50.
    const QSizeF scaled =
        picture.scaled(box, m_fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    // Cuts off what Cover leaves outside, and intersects so that the rounded clip set above still
    // holds.
    p.setClipRect(rect(), Qt::IntersectClip);
    p.drawImage(target, m_image);
}
