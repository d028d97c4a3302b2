/*
 * Drives downloadAndLaunchUpdate end to end against a loopback server: the package is fetched into
 * a fresh folder under the temp directory, its signature is fetched from the same address plus
 * .sig and checked with the configured public key, and the file then goes to the system opener,
 * here a fake that records it. runDownload turns each outcome into an Attempt with a failure text
 * and the progress reports. Most failure tests also check that no folder is left. TMPDIR must
 * point at the test's own directory before the first download, since the leftover check lists the
 * temp directory.
 */
#include "services/update_installer_io.h"

#include "services/settings.h"
#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/signing_key.h"
#include "support/task_wait.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// Replaces the installation settings for the whole process, so a key set in one test stays until
// init() puts the usual one back.
void useUpdateKey(const QByteArray &pem)
{
    InstallationSettings::set(
        InstallationSettings::fromJson(QJsonObject{{"update_public_key", QString::fromUtf8(pem)}}));
}

Reply package(const QByteArray &body)
{
    Reply reply = Reply::json(body);
    reply.contentType = QStringLiteral("application/octet-stream");
    return reply;
}

struct Attempt
{
    std::optional<QString> failure; // the failure's text; nothing on success
    // One entry per report, in order; an entry without a value means the total size was unknown.
    QList<std::optional<double>> progress;
};

// Runs one download to its end (a nested loop is fine in a test).
Attempt runDownload(const QUrl &url, UpdateDownloadLimits limits = {})
{
    // Shared ownership lets the callback append from inside the coroutine while this function
    // still reads the list after the wait.
    auto progress = std::make_shared<QList<std::optional<double>>>();
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine keeps
    // its parameters in its own frame while captures live in the lambda object and could go away
    // during a suspension.
    auto attempt =
        [](QUrl url, UpdateDownloadLimits limits,
           std::shared_ptr<QList<std::optional<double>>> progress) -> QCoro::Task<std::optional<QString>> {
        try {
            const UpdateProgress onProgress = [progress](std::optional<double> f) { progress->append(f); };
            QCoro::Task<> download = downloadAndLaunchUpdate(url, onProgress, limits);
            co_await download;
            co_return std::nullopt;
        } catch (const AppError &error) {
            // Only AppError becomes a failure text; other exceptions are not taken for a download
            // result.
            co_return error.text();
        }
    };
    Attempt result;
    result.failure = testenv::waitTask(attempt(url, limits, progress));
    result.progress = *progress;
    return result;
}

} // namespace

class TestUpdateInstallerIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        testenv::prepare();
        QVERIFY(m_tmp.isValid());
        // The download folders land in a temporary directory of this test alone.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        // Stops the run if the redirect did not take, as the leftover checks would then list a
        // temp directory shared with other programs.
        QCOMPARE(QDir::tempPath(), QDir(m_tmp.path()).canonicalPath());
    }

    void init()
    {
        m_fakes = installFakePlatform();
        // Tests may install another key or none, so each starts again from the one that m_key
        // signs for.
        useUpdateKey(m_key.publicPem().toLatin1());
        m_server = std::make_unique<LoopbackServer>();
        // Successful downloads leave their folders behind; clearing them lets leftFolders() count
        // those of the current test alone.
        for (const QString &entry : QDir(m_tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(QDir(m_tmp.path()).filePath(entry)).removeRecursively();
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        // Each replaced character becomes one underscore: the space and the opening bracket give
        // the pair before beta, the closing bracket the one after it.
        QTest::newRow("spaces and brackets") << "https://dl.example.com/r/Setup%202.0%20(beta).dmg"
                                             << "Setup_2.0__beta_.dmg";
        QTest::newRow("path ends in a slash") << "https://dl.example.com/releases/"
                                              << "leafway-update.deb";
        QTest::newRow("no path") << "https://dl.example.com"
                                 << "leafway-update.deb";
        // Decoded, the last segment is two dots, which as a file name would mean the parent
        // folder, so the fallback name is used.
        QTest::newRow("encoded dot-dot") << "https://dl.example.com/r/%2E%2E"
                                         << "leafway-update.deb";
        // Had the slash been decoded before the path was split, the name would be b.dmg.
        QTest::newRow("encoded slash stays in the name") << "https://dl.example.com/r/a%2Fb.dmg"
                                                         << "a_b.dmg";
        QTest::newRow("query is not part of the name") << "https://dl.example.com/app-1.2.pkg?t=%2F.."
                                                       << "app-1.2.pkg";
        // One underscore per character, not per encoded byte: six bytes, two characters, two
        // underscores.
        QTest::newRow("chinese letters") << "https://dl.example.com/%E6%99%B4%E5%B7%9D.exe"
                                         << "__.exe";
    }
    void safeFileNames()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(safeFileName(QUrl(address)), name);
    }

    void signedPackageIsHandedToTheSystem()
    {
        const QByteArray body = QByteArray(300 * 1024, 'p') + "end";
        m_server->on("GET", "/dl/Setup%202.0%20(beta).dmg", package(body));
        m_server->on("GET", "/dl/Setup%202.0%20(beta).dmg.sig", package(m_key.sign(body)));

        const Attempt attempt = runDownload(QUrl(m_server->baseUrl() + "/dl/Setup%202.0%20(beta).dmg"));
        QCOMPARE(attempt.failure, std::nullopt);

        QCOMPARE(m_fakes.links->opened.size(), 1);
        const QString file = m_fakes.links->opened.first().toLocalFile();
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("Setup_2.0__beta_.dmg"));
        const QString folder = QFileInfo(file).absolutePath();
        QCOMPARE(m_fakes.links->folders, QStringList{folder});
        QVERIFY(QFileInfo(folder).fileName().startsWith(QLatin1String("leafway-update-")));
        QCOMPARE(QFileInfo(folder).absolutePath(), QDir::tempPath());
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type bits from st_mode, leaving the permissions: full access for
        // the owner, none for others.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), body);

        // Progress follows the declared length up to the whole.
        QVERIFY(!attempt.progress.isEmpty());
        double previous = 0;
        // Each report must exceed the one before, starting above 0, so repeats and steps back
        // fail, and the last one must be exactly 1.
        for (const auto &fraction : attempt.progress) {
            QVERIFY(fraction.has_value());
            QVERIFY(*fraction > previous && *fraction <= 1.0);
            previous = *fraction;
        }
        QCOMPARE(previous, 1.0);

        // The package host learns nothing of the API session, and is asked for the bytes as stored.
        const auto requests = m_server->requestsTo("GET", "/dl/Setup%202.0%20(beta).dmg");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("accept-encoding"), QStringLiteral("identity"));
        QVERIFY(!requests.first().hasHeader("authorization"));
        QVERIFY(!requests.first().hasHeader("x-app-version"));
        QVERIFY(!requests.first().hasHeader("x-app-platform"));
        QVERIFY(!requests.first().hasHeader("cookie"));
    }

    void eachAttemptGetsItsOwnFolder()
    {
        const QByteArray body("installer");
        m_server->on("GET", "/app.dmg", package(body));
        m_server->on("GET", "/app.dmg.sig", package(m_key.sign(body)));
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg")).failure, std::nullopt);
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg")).failure, std::nullopt);
        QCOMPARE(m_fakes.links->opened.size(), 2);
        QVERIFY(m_fakes.links->opened[0] != m_fakes.links->opened[1]);
        // Both folders remain, since the system installer still needs the file it was handed.
        QCOMPARE(leftFolders().size(), 2);
    }

    // The signature as the release tooling writes it: openssl pkeyutl -sign -rawin.
    void signatureFromTheOpensslTool()
    {
        // This key pair comes from the command line tool instead of SigningKey, so the check does
        // not rest on the test helper alone.
        QTemporaryDir work;
        const QString key = work.filePath("key.pem"), pub = work.filePath("pub.pem");
        const QString pkg = work.filePath("pkg"), sig = work.filePath("pkg.sig");
        const QByteArray body = QByteArray(70000, 'x');
        {
            // The inner scope closes the file, which flushes it before the tool reads it.
            QFile f(pkg);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(body);
        }
        auto run = [](const QStringList &args) {
            QProcess p;
            p.start("openssl", args);
            return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            QSKIP("the openssl tool is not installed");
        QVERIFY(run({"genpkey", "-algorithm", "ed25519", "-out", key}));
        QVERIFY(run({"pkey", "-in", key, "-pubout", "-out", pub}));
        QVERIFY(run({"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", pkg, "-out", sig}));
        QFile pubFile(pub), sigFile(sig);
        QVERIFY(pubFile.open(QIODevice::ReadOnly) && sigFile.open(QIODevice::ReadOnly));
        useUpdateKey(pubFile.readAll());

        m_server->on("GET", "/pkg", package(body));
        m_server->on("GET", "/pkg.sig", package(sigFile.readAll()));
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/pkg")).failure, std::nullopt);
        QCOMPARE(m_fakes.links->opened.size(), 1);
    }

    void unverifiedPackageIsNotOpened_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("failure");
        // A signature of the right size that does not match is refused; one that is absent or has
        // the wrong size counts as not obtained. Ed25519 signatures have 64 bytes, so the last two
        // rows serve 63 and 65.
        const QString refused = QStringLiteral("安装包签名校验失败");
        const QString missing = QStringLiteral("无法获取安装包签名");
        QTest::newRow("tampered package") << "tampered" << refused;
        QTest::newRow("signed with another key") << "other key" << refused;
        QTest::newRow("no signature") << "no signature" << missing;
        QTest::newRow("truncated signature") << "truncated" << missing;
        QTest::newRow("signature too long") << "too long" << missing;
    }
    void unverifiedPackageIsNotOpened()
    {
        QFETCH(QString, problem);
        QFETCH(QString, failure);
        const QByteArray body = QByteArray(5000, 'a');
        QByteArray signature = m_key.sign(body);
        // The signature is made over the untouched body, so the changed byte below breaks the
        // match while the size stays 5000.
        QByteArray served = body;
        if (problem == "tampered")
            served[1234] = 'b';
        if (problem == "other key")
            signature = SigningKey().sign(body);
        if (problem == "truncated")
            signature.chop(1);
        if (problem == "too long")
            signature += '\0';
        m_server->on("GET", "/app.dmg", package(served));
        if (problem != "no signature")
            m_server->on("GET", "/app.dmg.sig", package(signature));

        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg")).failure, failure);
        QVERIFY(m_fakes.links->opened.isEmpty());
        // The package itself was served in full, so what had been downloaded of it has to be
        // removed again.
        QVERIFY(leftFolders().isEmpty());
    }

    void noUsableKeyRefusesBeforeDownloading_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::newRow("no key") << QByteArray();
        // The PEM markers are in place but the content between them is no key.
        QTest::newRow("not a key") << QByteArray(
            "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    }
    void noUsableKeyRefusesBeforeDownloading()
    {
        QFETCH(QByteArray, pem);
        useUpdateKey(pem);
        const QByteArray body("installer");
        m_server->on("GET", "/app.dmg", package(body));
        m_server->on("GET", "/app.dmg.sig", package(m_key.sign(body)));
        QVERIFY(runDownload(QUrl(m_server->baseUrl() + "/app.dmg")).failure.has_value());
        QVERIFY(m_fakes.links->opened.isEmpty());
        // Package and signature are both on offer, so a count of zero shows that the key is
        // checked before the first request.
        QCOMPARE(m_server->requestCount(), 0);
    }

    void ftpFailsBeforeAnyFolderExists()
    {
        const Attempt attempt = runDownload(QUrl(QStringLiteral("ftp://127.0.0.1/app.dmg")));
        QCOMPARE(attempt.failure, QStringLiteral("安装包链接必须是 http 或 https 地址"));
        QVERIFY(leftFolders().isEmpty());
        QVERIFY(m_fakes.links->opened.isEmpty());
    }

    void failingStatusNamesIt()
    {
        m_server->on("GET", "/app.dmg", Reply::error(404, "gone"));
        const Attempt attempt = runDownload(QUrl(m_server->baseUrl() + "/app.dmg"));
        QCOMPARE(attempt.failure, QStringLiteral("下载安装包失败 (404)"));
        QVERIFY(attempt.progress.isEmpty());
        QVERIFY(m_fakes.links->opened.isEmpty());
        // The signature is asked for only after the package has come through.
        QCOMPARE(m_server->requestsTo("GET", "/app.dmg.sig").size(), 0);
        QVERIFY(leftFolders().isEmpty());
    }

    void answerWithoutLengthHasNoFraction()
    {
        const QByteArray body = QByteArray(64 * 1024, 'z');
        Reply reply = package(body);
        // This reply, sent in chunks, gives no total size, so reports come without a value; at
        // least two are expected from the four chunks spaced 20 ms apart.
        reply.slowBodyChunks = 4;
        reply.slowBodyChunkDelayMs = 20;
        m_server->on("GET", "/app.dmg", reply);
        m_server->on("GET", "/app.dmg.sig", package(m_key.sign(body)));

        const Attempt attempt = runDownload(QUrl(m_server->baseUrl() + "/app.dmg"));
        QCOMPARE(attempt.failure, std::nullopt);
        QVERIFY(attempt.progress.size() >= 2);
        for (const auto &fraction : attempt.progress)
            QCOMPARE(fraction, std::nullopt);
    }

    void emptyBodyFailsAndRemovesItsFolder()
    {
        m_server->on("GET", "/app.dmg", package(QByteArray()));
        // The signature is made for zero bytes, so the refusal must come from the emptiness and
        // not from the signature check.
        m_server->on("GET", "/app.dmg.sig", package(m_key.sign(QByteArray())));
        const Attempt attempt = runDownload(QUrl(m_server->baseUrl() + "/app.dmg"));
        QCOMPARE(attempt.failure, QStringLiteral("下载的安装包为空"));
        QVERIFY(m_fakes.links->opened.isEmpty());
        QVERIFY(leftFolders().isEmpty());
    }

    void oversizedPackageIsRefused_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::newRow("declared length") << true;
        QTest::newRow("no length") << false;
    }
    void oversizedPackageIsRefused()
    {
        QFETCH(bool, declared);
        Reply reply = package(QByteArray(4096, 'o'));
        // With a declared length the 4096 bytes can be refused from the headers, over the 4000
        // limit; without one the excess shows only as bytes arrive.
        reply.declareLength = declared;
        m_server->on("GET", "/app.dmg", reply);
        UpdateDownloadLimits limits;
        limits.maxBytes = 4000;
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg"), limits).failure,
                 QStringLiteral("安装包过大，已停止下载"));
        QVERIFY(leftFolders().isEmpty());
        QCOMPARE(m_server->requestsTo("GET", "/app.dmg.sig").size(), 0);
    }

    void openerRefusalFails()
    {
        const QByteArray body("installer");
        m_server->on("GET", "/app.dmg", package(body));
        m_server->on("GET", "/app.dmg.sig", package(m_key.sign(body)));
        // The package and its signature are in order and the fake opener then declines; the folder
        // has to go in this case too.
        m_fakes.links->result = false;
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg")).failure,
                 QStringLiteral("无法启动系统安装程序"));
        QVERIFY(leftFolders().isEmpty());
    }

    void silentServerTimesOut_data()
    {
        QTest::addColumn<int>("headerDelayMs");
        QTest::addColumn<int>("chunkDelayMs");
        // Each row waits 1500 ms in one place against a limit of 300 ms, first before the headers,
        // then between the two body chunks.
        QTest::newRow("no headers") << 1500 << 0;
        QTest::newRow("body stalls") << 0 << 1500;
    }
    void silentServerTimesOut()
    {
        QFETCH(int, headerDelayMs);
        QFETCH(int, chunkDelayMs);
        Reply reply = package(QByteArray(2000, 's'));
        reply.delayBeforeHeadersMs = headerDelayMs;
        if (chunkDelayMs > 0) {
            reply.slowBodyChunks = 2;
            reply.slowBodyChunkDelayMs = chunkDelayMs;
        }
        m_server->on("GET", "/app.dmg", reply);
        UpdateDownloadLimits limits;
        limits.headers = std::chrono::milliseconds(300);
        limits.stall = std::chrono::milliseconds(300);
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg"), limits).failure,
                 QStringLiteral("下载安装包超时"));
        QVERIFY(m_fakes.links->opened.isEmpty());
        QVERIFY(leftFolders().isEmpty());
    }

    // A slow package is fine as long as data keeps coming.
    void steadyBodyOutlastsTheStallLimit()
    {
        const QByteArray body = QByteArray(8000, 'k');
        Reply reply = package(body);
        // Eight chunks at 100 ms take about 700 ms or more in all, over the 400 ms limit, while
        // each gap stays under it. This passes only if the stall timer restarts whenever data
        // comes.
        reply.slowBodyChunks = 8;
        reply.slowBodyChunkDelayMs = 100;
        m_server->on("GET", "/app.dmg", reply);
        m_server->on("GET", "/app.dmg.sig", package(m_key.sign(body)));
        UpdateDownloadLimits limits;
        limits.headers = std::chrono::milliseconds(400);
        limits.stall = std::chrono::milliseconds(400);
        QCOMPARE(runDownload(QUrl(m_server->baseUrl() + "/app.dmg"), limits).failure, std::nullopt);
    }

    void brokenConnectionFails()
    {
        // Nothing listens on the port any more.
        const QString address = m_server->baseUrl() + "/app.dmg";
        m_server.reset();
        QVERIFY(runDownload(QUrl(address)).failure.has_value());
        QVERIFY(m_fakes.links->opened.isEmpty());
        QVERIFY(leftFolders().isEmpty());
    }

private:
    QStringList leftFolders() const
    {
        return QDir(QDir::tempPath()).entryList({"leafway-update-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Lives as long as the test object, so the path in TMPDIR stays valid for every test.
    QTemporaryDir m_tmp;
    SigningKey m_key;
    FakePlatform m_fakes{};
    std::unique_ptr<LoopbackServer> m_server;
};

QTEST_GUILESS_MAIN(TestUpdateInstallerIo)
#include "test_update_installer_io.moc"
