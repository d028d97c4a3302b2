#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class DownloadCanceller;

// A picture loaded from an http or https address through the download path (with the disk
// cache); a new address, or the view going away, cancels the older download. While it loads the loading view
// stands in its place and hears the progress; when it fails (another scheme, a failing status, a body that is
// no picture) the error view does. Decoding runs off the UI thread; decoded pictures are kept in a small
// memory cache.
class NetworkImage : public QWidget
{
    Q_OBJECT
public:
    enum class Status { Empty, Loading, Ready, Failed };
    Q_ENUM(Status)
    enum class Fit { Cover, Contain, Fill };

    // The loaded fraction, or nothing while the total is unknown.
    using ProgressHandler = std::function<void(QWidget *loadingView, std::optional<double> progress)>;

    explicit NetworkImage(QWidget *parent = nullptr);
    ~NetworkImage() override;

    // Starts loading `url`; the same address again does nothing. Empty clears the view.
    void setUrl(const QString &url);
    QString url() const { return m_url; }
    Status status() const { return m_status; }
    QImage image() const { return m_image; }

    void setFit(Fit fit);
    // Clips the picture to rounded corners.
    void setCornerRadius(qreal radius);
    // Pictures larger than this are scaled down while decoding (keeping their shape).
    void setMaxDecodeSize(const QSize &size) { m_maxDecodeSize = size; }

    // The views that stand in for the picture; each builder is called when its view is needed
    // and the view is deleted when the state changes. Without a builder nothing is drawn.
    void setLoadingView(std::function<QWidget *()> builder, ProgressHandler onProgress = {});
    void setErrorView(std::function<QWidget *()> builder);

    // Fetches and decodes `url` into the memory cache ahead of showing it. False on failure.
    static QCoro::Task<bool> precache(QString url, QSize maxDecodeSize = {});
    // Only http and https addresses are fetched.
    static bool isAllowedUrl(const QUrl &url);
    static void clearMemoryCache();

Q_SIGNALS:
    void statusChanged(NetworkImage::Status status);
    void progressChanged(double fraction); // -1 while the total is unknown

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load(QString url, int generation);
    void setStatus(Status status);
    void rebuildStandIn();

    QString m_url;
    Status m_status = Status::Empty;
    QImage m_image;
    Fit m_fit = Fit::Cover;
    qreal m_cornerRadius = 0;
    QSize m_maxDecodeSize;
    int m_generation = 0;
    std::function<QWidget *()> m_loadingBuilder;
    ProgressHandler m_onProgress;
    std::function<QWidget *()> m_errorBuilder;
    QPointer<QWidget> m_standIn;
    QPointer<DownloadCanceller> m_loading;
};
