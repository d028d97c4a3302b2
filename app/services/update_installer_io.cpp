#include "services/update_installer_io.h"

#include "platform/platform.h"
#include "services/download.h"
#include "services/settings.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

constexpr qsizetype signatureSize = 64;

// The name a package gets when its address names none: what this system's installer opens.
#ifdef Q_OS_LINUX
const QString kFallbackFileName = QStringLiteral("leafway-update.deb");
#else
const QString kFallbackFileName = QStringLiteral("leafway-update.dmg");
#endif

DownloadOptions packageDownload(const UpdateDownloadLimits &limits, qint64 maxBytes)
{
    DownloadOptions options;
    options.headerTimeout = limits.headers;
    options.silenceTimeout = limits.stall;
    options.maxBytes = maxBytes;
    return options;
}

// Downloads the package into the file, in the installer's own words when it fails.
QCoro::Task<> downloadPackage(QUrl url, QString path, UpdateProgress onProgress, UpdateDownloadLimits limits)
{
    DownloadOptions options = packageDownload(limits, limits.maxBytes);
    if (onProgress)
        options.onProgress = [onProgress](qint64 received, std::optional<qint64> total) {
            onProgress(total ? std::optional<double>(double(received) / double(*total)) : std::nullopt);
        };
    try {
        co_await downloadToFile(url, path, options);
    } catch (const DownloadStatusError &error) {
        throw UpdateInstallError(QStringLiteral("下载安装包失败 (%1)").arg(error.statusCode()));
    } catch (const DownloadTimeoutError &) {
        throw UpdateInstallError(QStringLiteral("下载安装包超时"));
    } catch (const DownloadTooLargeError &) {
        throw UpdateInstallError(QStringLiteral("安装包过大，已停止下载"));
    } catch (const DownloadWriteError &) {
        throw UpdateInstallError(QStringLiteral("写入安装包失败"));
    } catch (const AppError &) {
        throw UpdateInstallError(QStringLiteral("下载安装包失败，请检查网络后重试"));
    }
}

struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The Ed25519 key in PEM text, or nothing. OpenSSL's error queue is per thread and shared with
// the TLS code, so nothing is left on it.
Pkey readPublicKey(const QByteArray &pem)
{
    Pkey key;
    if (BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()))) {
        key.reset(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
    }
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    ERR_clear_error();
    return key;
}

// Runs on a worker: Ed25519 needs the whole message at once, so the file is mapped rather than read.
bool verifyPackage(const QString &path, const QByteArray &signature, const QByteArray &publicKeyPem)
{
    const Pkey key = readPublicKey(publicKeyPem);
    if (!key || signature.size() != signatureSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const qint64 size = file.size();
    uchar *data = file.map(0, size);
    if (!data)
        return false;
    bool verified = false;
    if (EVP_MD_CTX *context = EVP_MD_CTX_new()) {
        verified = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key.get()) == 1 &&
                   EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()), data, size_t(size)) == 1;
        EVP_MD_CTX_free(context);
    }
    ERR_clear_error();
    file.unmap(data);
    return verified;
}

} // namespace

QString safeFileName(const QUrl &address)
{
    const QString path = address.path(QUrl::FullyEncoded);
    const QString segment =
        QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = segment;
    name.replace(unsafe, QStringLiteral("_"));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return kFallbackFileName;
    return name;
}

QCoro::Task<> downloadAndLaunchUpdate(QUrl packageUrl, UpdateProgress onProgress, UpdateDownloadLimits limits)
{
    const QString scheme = packageUrl.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        throw UpdateInstallError(QStringLiteral("安装包链接必须是 http 或 https 地址"));
    // Without a key nothing could ever be opened; say so before fetching a large file.
    const QByteArray publicKey = InstallationSettings::instance().updatePublicKey().toUtf8();
    if (!readPublicKey(publicKey))
        throw UpdateInstallError(QStringLiteral("未配置有效的安装包校验公钥"));

    // Private to the user (QTemporaryDir makes it 0700), so nobody else can swap the package
    // between its check and its opening. It goes again, with all in it, unless the package was
    // handed to the system.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("leafway-update-XXXXXX")));
    if (!folder.isValid())
        throw UpdateInstallError(QStringLiteral("无法创建安装包临时文件夹"));
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The download path sends none of the API's headers, cookies or token to the package host.
    const QString filePath = QDir(folder.path()).filePath(safeFileName(packageUrl));
    co_await downloadPackage(packageUrl, filePath, onProgress, limits);
    if (QFileInfo(filePath).size() == 0)
        throw UpdateInstallError(QStringLiteral("下载的安装包为空"));

    QUrl signatureUrl = packageUrl;
    signatureUrl.setFragment(QString());
    signatureUrl.setPath(packageUrl.path(QUrl::FullyEncoded) + QLatin1String(".sig"), QUrl::TolerantMode);
    const DownloadOptions signatureOptions = packageDownload(limits, signatureSize);
    QByteArray signature;
    try {
        signature = co_await downloadBytes(signatureUrl, signatureOptions);
    } catch (const AppError &) {
        // Missing or unreadable: the same to the user as a signature of the wrong size.
    }
    if (signature.size() != signatureSize)
        throw UpdateInstallError(QStringLiteral("无法获取安装包签名"));

    const QFuture<bool> verification = QtConcurrent::run(verifyPackage, filePath, signature, publicKey);
    const bool verified = co_await verification;
    if (!verified)
        throw UpdateInstallError(QStringLiteral("安装包签名校验失败"));

    LinkOpener &links = platform().links();
    links.allowDownloadFolder(folder.path());
    if (!links.open(QUrl::fromLocalFile(filePath)))
        throw UpdateInstallError(QStringLiteral("无法启动系统安装程序"));
    folder.setAutoRemove(false); // the installer still needs the file
}
