#include "widgets/network_image.h"

#include "platform/platform.h"

#include <QBuffer>
#include <QCache>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

#include <memory>

namespace {

// A picture body beyond this is refused rather than held in memory.
constexpr qint64 kMaxBodyBytes = 48 * 1024 * 1024;
// The memory cache's budget, counted in kilobytes of decoded pixels.
constexpr int kMemoryCacheKb = 96 * 1024;

QString cacheKey(const QString &url, const QSize &maxSize)
{
    return QStringLiteral("%1|%2x%3").arg(url).arg(maxSize.width()).arg(maxSize.height());
}

QCache<QString, QImage> &memoryCache()
{
    static QCache<QString, QImage> cache(kMemoryCacheKb);
    return cache;
}

void remember(const QString &key, const QImage &image)
{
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
    if (maxSize.isValid() && size.isValid() &&
        (size.width() > maxSize.width() || size.height() > maxSize.height()))
        reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio));
    return reader.read();
}

// Downloads and decodes one picture; a null image on any failure.
QCoro::Task<QImage> fetch(QUrl url, QSize maxSize, std::function<void(qint64, qint64)> onProgress)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // Never follow a redirect from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    std::unique_ptr<QNetworkReply> reply(platform().network().manager()->get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [raw = reply.get(), onProgress](qint64 received, qint64 total) {
                         if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
                             raw->abort();
                             return;
                         }
                         if (onProgress)
                             onProgress(received, total);
                     });
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400 ||
        !NetworkImage::isAllowedUrl(reply->url()))
        co_return QImage();
    const QByteArray bytes = reply->readAll();
    reply.reset();
    co_return co_await QtConcurrent::run(decode, bytes, maxSize);
}

} // namespace

bool NetworkImage::isAllowedUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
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
    const QString key = cacheKey(url, maxDecodeSize);
    if (memoryCache().contains(key))
        co_return true;
    const QImage image = co_await fetch(parsed, maxDecodeSize, {});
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
    if (url == m_url && m_status != Status::Empty)
        return;
    m_url = url;
    m_image = QImage();
    const int generation = ++m_generation;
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
    load(url, generation);
}

QCoro::Task<> NetworkImage::load(QString url, int generation)
{
    QPointer<NetworkImage> self(this);
    const QSize maxSize = m_maxDecodeSize;
    auto onProgress = [self, generation](qint64 received, qint64 total) {
        if (!self || generation != self->m_generation)
            return;
        const std::optional<double> fraction =
            total > 0 ? std::optional<double>(static_cast<double>(received) / static_cast<double>(total))
                      : std::nullopt;
        if (self->m_onProgress && self->m_standIn)
            self->m_onProgress(self->m_standIn, fraction);
        Q_EMIT self->progressChanged(fraction.value_or(-1.0));
    };
    QImage image;
    try {
        image = co_await fetch(QUrl(url, QUrl::StrictMode), maxSize, onProgress);
    } catch (const std::exception &error) {
        qWarning("picture %s failed: %s", qPrintable(url), error.what());
    }
    if (!self || generation != self->m_generation)
        co_return; // gone, or another address asked for since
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
    const QSizeF scaled =
        picture.scaled(box, m_fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    p.setClipRect(rect(), Qt::IntersectClip);
    p.drawImage(target, m_image);
}
