#include "services/update_installer_io.h"

#include "platform/platform.h"
#include "services/settings.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <memory>

namespace {

constexpr qsizetype signatureSize = 64;

struct FetchOutcome
{
    int status = 0; // the final status, 0 when none arrived
    bool timedOut = false;
    bool sinkFailed = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    bool succeeded() const
    {
        return !timedOut && !sinkFailed && error == QNetworkReply::NoError && status >= 200 && status <= 299;
    }
};

// Takes each chunk of the body as it arrives, with the declared length of the whole body when
// the server gave one; false stops the download.
using ChunkSink = std::function<bool(const QByteArray &chunk, std::optional<qint64> declaredLength)>;

// The final status of the reply, or nothing while only a redirect (which is followed) or nothing
// at all has arrived.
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

// Aborting from inside one of the reply's own signals makes Qt report the error twice; the
// abort waits for the event loop instead (and is dropped when the reply has gone by then).
void stopLater(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply->isRunning())
                reply->abort();
        },
        Qt::QueuedConnection);
}

// One GET whose body goes to the sink chunk by chunk; resolves when the reply has ended.
QFuture<FetchOutcome> fetch(QNetworkAccessManager &client, const QUrl &url,
                            const UpdateDownloadLimits &limits, ChunkSink sink)
{
    QNetworkRequest request(url);
    // The progress divides by the declared length, which only matches what we receive when
    // nothing is decoded on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    auto promise = std::make_shared<QPromise<FetchOutcome>>();
    promise->start();
    auto outcome = std::make_shared<FetchOutcome>();
    QNetworkReply *reply = client.get(request);
    // Waits first for the status and headers, then for each next chunk: a large package may take
    // as long as it needs, but a server that goes quiet does not keep the dialog busy for ever.
    auto *quietTimer = new QTimer(reply);
    quietTimer->setSingleShot(true);

    // True when the body may be taken; a failing status stops the download at once.
    auto accept = [reply, outcome, quietTimer, stall = limits.stall]() {
        const std::optional<int> status = finalStatus(reply);
        if (!status)
            return false;
        outcome->status = *status;
        if (*status < 200 || *status > 299) {
            quietTimer->stop();
            stopLater(reply);
            return false;
        }
        quietTimer->start(stall);
        return true;
    };
    auto drain = [reply, outcome, sink]() {
        if (outcome->sinkFailed)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const std::optional<qint64> declared =
            length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt;
        if (!sink(chunk, declared)) {
            outcome->sinkFailed = true;
            stopLater(reply);
        }
    };

    QObject::connect(quietTimer, &QTimer::timeout, reply, [reply, outcome]() {
        outcome->timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, accept);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [accept, drain]() {
        if (accept())
            drain();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, outcome, quietTimer, accept, drain, promise]() {
                         quietTimer->stop();
                         if (!outcome->timedOut && !outcome->sinkFailed &&
                             reply->error() == QNetworkReply::NoError && accept())
                             drain();
                         quietTimer->stop();
                         if (const std::optional<int> status = finalStatus(reply))
                             outcome->status = *status;
                         outcome->error = reply->error();
                         promise->addResult(*outcome);
                         promise->finish();
                         reply->deleteLater();
                     });
    quietTimer->start(limits.headers);
    return promise->future();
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
        return QStringLiteral("leafway-update.dmg");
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

    // A client of our own: the package host gets none of the API's headers, cookies or token.
    QNetworkAccessManager client;

    // Private to the user (QTemporaryDir makes it 0700), so nobody else can swap the package
    // between its check and its opening.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("leafway-update-XXXXXX")));
    if (!folder.isValid())
        throw UpdateInstallError(QStringLiteral("无法创建安装包临时文件夹"));
    folder.setAutoRemove(false); // the installer still needs the file after we are done
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString filePath = QDir(folder.path()).filePath(safeFileName(packageUrl));
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw UpdateInstallError(QStringLiteral("无法写入安装包"));

    // Temporaries inside a co_await expression are kept out: GCC 12 mishandles their lifetime.
    qint64 written = 0;
    const ChunkSink writeChunk = [&](const QByteArray &chunk, std::optional<qint64> declared) {
        if (file.write(chunk) != chunk.size())
            return false;
        written += chunk.size();
        if (onProgress)
            onProgress(declared && *declared >= 1 ? std::optional<double>(double(written) / double(*declared))
                                                  : std::nullopt);
        return true;
    };
    const QFuture<FetchOutcome> packageFetch = fetch(client, packageUrl, limits, writeChunk);
    const FetchOutcome outcome = co_await packageFetch;
    const bool flushed = file.flush();
    file.close();

    if (outcome.timedOut)
        throw UpdateInstallError(QStringLiteral("下载安装包超时"));
    if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299))
        throw UpdateInstallError(QStringLiteral("下载安装包失败 (%1)").arg(outcome.status));
    if (outcome.sinkFailed || !flushed)
        throw UpdateInstallError(QStringLiteral("写入安装包失败"));
    if (!outcome.succeeded())
        throw UpdateInstallError(QStringLiteral("下载安装包失败，请检查网络后重试"));
    if (!QFile::exists(filePath) || QFileInfo(filePath).size() == 0)
        throw UpdateInstallError(QStringLiteral("下载的安装包为空"));

    QUrl signatureUrl = packageUrl;
    signatureUrl.setFragment(QString());
    signatureUrl.setPath(packageUrl.path(QUrl::FullyEncoded) + QLatin1String(".sig"), QUrl::TolerantMode);
    QByteArray signature;
    const ChunkSink keepSignature = [&](const QByteArray &chunk, std::optional<qint64>) {
        signature += chunk;
        return signature.size() <= signatureSize;
    };
    const QFuture<FetchOutcome> signatureFetch = fetch(client, signatureUrl, limits, keepSignature);
    const FetchOutcome signatureOutcome = co_await signatureFetch;
    if (!signatureOutcome.succeeded() || signature.size() != signatureSize)
        throw UpdateInstallError(QStringLiteral("无法获取安装包签名"));

    const QFuture<bool> verification = QtConcurrent::run(verifyPackage, filePath, signature, publicKey);
    const bool verified = co_await verification;
    if (!verified)
        throw UpdateInstallError(QStringLiteral("安装包签名校验失败"));

    LinkOpener &links = platform().links();
    links.allowDownloadFolder(folder.path());
    if (!links.open(QUrl::fromLocalFile(filePath)))
        throw UpdateInstallError(QStringLiteral("无法启动系统安装程序"));
}
