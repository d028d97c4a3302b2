/*
 * Runs downloads against a loopback HTTP server and checks what each one returns or throws, what
 * progress it reports and which files it leaves behind. A typical test registers a reply on a path
 * of m_server, starts downloadBytes or downloadToFile, and lets outcomeOf turn the result or the
 * exception into an Outcome that can be compared. Qt Test calls init before every test row, so
 * request counts and folder listings concern that row alone. File tests write to target() and then
 * ask leftFiles() what remains, which also shows a forgotten partial file.
 */
#include "services/download.h"

#include "support/environment.h"
#include "support/fake_platform.h"
#include "support/loopback_server.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <type_traits>

using namespace std::chrono_literals;

// timeLimits_data carries this enum in a table column, and Qt Test stores and fetches column
// values by their registered meta-type.
Q_DECLARE_METATYPE(DownloadTimeoutError::Stage)

namespace {

// Starts from the JSON reply and replaces only its content type, so everything else Reply::json
// sets still holds. Callers adjust delays, chunks, status or length on the returned value before
// they register it.
Reply body(const QByteArray &bytes)
{
    Reply reply = Reply::json(bytes);
    reply.contentType = QStringLiteral("application/octet-stream");
    return reply;
}

// What a download ended with: the kind of failure ("" on success) and its details.
struct Outcome
{
    QString failure;
    // Set only by a timeout. Whole is also what stays here after a success or another failure, so
    // compare it only once failure is "timeout", as timeLimits does.
    DownloadTimeoutError::Stage stage = DownloadTimeoutError::Stage::Whole;
    // Stays 0 unless a DownloadStatusError was caught.
    int status = 0;
    // Filled only by a task that yields a QByteArray. It stays empty when the task throws and for
    // downloadToFile, whose result is a byte count.
    QByteArray bytes;
};

// Waits until the task has finished and maps each expected exception to a short name. C++ takes
// the first handler that fits, so if one of these types derives from another, the derived one has
// to stay above its base. An exception not listed here passes through to the test instead of being
// reported as an outcome.
template<class T> Outcome outcomeOf(QCoro::Task<T> task)
{
    Outcome outcome;
    try {
        // Chosen at compile time, so the assignment is compiled only for tasks that yield bytes.
        // Any other result is awaited for its exceptions and then dropped.
        if constexpr (std::is_same_v<T, QByteArray>)
            outcome.bytes = testenv::waitTask(std::move(task));
        else
            testenv::waitTask(std::move(task));
    } catch (const DownloadAddressError &) {
        outcome.failure = "address";
    } catch (const DownloadTimeoutError &error) {
        outcome.failure = "timeout";
        outcome.stage = error.stage();
    } catch (const DownloadTooLargeError &) {
        outcome.failure = "too large";
    } catch (const DownloadStatusError &error) {
        outcome.failure = "status";
        outcome.status = error.statusCode();
    } catch (const DownloadCancelledError &) {
        outcome.failure = "cancelled";
    } catch (const DownloadWriteError &) {
        outcome.failure = "write";
    } catch (const DownloadIncompleteError &) {
        outcome.failure = "incomplete";
    } catch (const ConnectionError &) {
        outcome.failure = "connection";
    }
    return outcome;
}

// Answers each request with a fixed head and the start of a body, then holds the connection
// open: a server that declares more than it sends.
class HeldAnswerServer
{
public:
    // The handlers run in the event loop of the thread that created the server, so it answers only
    // while the test is waiting on its download. They capture this, hence the object must outlive
    // that wait.
    explicit HeldAnswerServer(QByteArray answer) : m_answer(std::move(answer))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Reading merely drains the socket: method and path are not looked at. The socket
                // is not closed after the write, so the client sees neither more body nor an end
                // of it.
                socket->readAll();
                socket->write(m_answer);
            });
        });
        // Without a port argument the system picks a free one. url() asks for that number, so it
        // is usable only once listening has begun.
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/held").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

// The "<missing>" marker keeps a file that can't be opened apart from an empty one, which would
// otherwise both read as no bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first init, so the environment and the fake platform are in place when
    // the first download starts.
    void initTestCase()
    {
        testenv::prepare();
        installFakePlatform();
    }

    // Runs before each row of each test. The new server has no replies registered, and replacing
    // m_folder deletes the previous temporary folder with its contents.
    void init()
    {
        m_server = std::make_unique<LoopbackServer>();
        m_folder = std::make_unique<QTemporaryDir>();
    }

    // Only the server goes here; the folder lives until the next init or the end of the test
    // object. brokenConnectionFails may already have reset the pointer, and resetting it again
    // does nothing.
    void cleanup() { m_server.reset(); }

    void refusesOtherSchemesBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.mp3";
        QTest::newRow("local file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:text/plain,hello";
        // Here the scheme is acceptable and only the host is absent, so a check of the scheme
        // alone would let this row through.
        QTest::newRow("no host") << "http:///a.mp3";
        QTest::newRow("relative") << "/media/a.mp3";
        QTest::newRow("empty") << "";
    }
    // Both entry points must refuse the address. The zero request count and the empty folder show
    // that the refusal comes before any traffic reaches the server and before a partial file is
    // left.
    void refusesOtherSchemesBeforeAnyRequest()
    {
        QFETCH(QString, address);
        const QUrl url(address);
        QCOMPARE(outcomeOf(downloadBytes(url)).failure, QStringLiteral("address"));
        const QString path = target();
        QCOMPARE(outcomeOf(downloadToFile(url, path)).failure, QStringLiteral("address"));
        QVERIFY(leftFiles().isEmpty());
        QCOMPARE(m_server->requestCount(), 0);
    }

    // Each limit against a server that keeps quiet at one stage; a steady slow body is fine.
    void timeLimits_data()
    {
        QTest::addColumn<int>("headerDelayMs");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("chunkDelayMs");
        QTest::addColumn<int>("wholeLimitMs");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<DownloadTimeoutError::Stage>("stage");
        // With both the header and the silence limit at 200 ms, a header delay of 1000 ms must end
        // in the Headers stage.
        QTest::newRow("headers late")
            << 1000 << 0 << 0 << 0 << "timeout" << DownloadTimeoutError::Stage::Headers;
        QTest::newRow("silent mid-body")
            << 0 << 2 << 1000 << 0 << "timeout" << DownloadTimeoutError::Stage::Body;
        // Six chunks 60 ms apart take roughly 300 ms or more, beyond the 200 ms silence limit, yet
        // no single gap reaches it. The row passes only if each arrival restarts the silence
        // clock. Its whole limit of 0 also has to mean no limit, and its stage is never compared.
        QTest::newRow("steady body outlasts the silence limit")
            << 0 << 6 << 60 << 0 << "" << DownloadTimeoutError::Stage::Whole;
        // The same steady body with a limit of 150 ms on the whole: each gap is short enough, but
        // the sum is not, so the stage must be Whole.
        QTest::newRow("whole limit") << 0 << 6 << 60 << 150 << "timeout"
                                     << DownloadTimeoutError::Stage::Whole;
    }
    void timeLimits()
    {
        QFETCH(int, headerDelayMs);
        QFETCH(int, chunks);
        QFETCH(int, chunkDelayMs);
        QFETCH(int, wholeLimitMs);
        QFETCH(QString, failure);
        QFETCH(DownloadTimeoutError::Stage, stage);
        const QByteArray bytes(6000, 'b');
        Reply reply = body(bytes);
        reply.delayBeforeHeadersMs = headerDelayMs;
        reply.slowBodyChunks = chunks;
        reply.slowBodyChunkDelayMs = chunkDelayMs;
        m_server->on("GET", "/a.bin", reply);
        DownloadOptions options;
        options.headerTimeout = 200ms;
        options.silenceTimeout = 200ms;
        options.totalTimeout = std::chrono::milliseconds(wholeLimitMs);

        const Outcome outcome = outcomeOf(downloadBytes(url("/a.bin"), options));
        QCOMPARE(outcome.failure, failure);
        // A success has no stage to check and a failure has no bytes, so each row compares only
        // the field that its outcome fills.
        if (failure.isEmpty())
            QCOMPARE(outcome.bytes, bytes);
        else
            QCOMPARE(outcome.stage, stage);
    }

    // A body is whole only when it is all the server announced: a connection that ends short of
    // its Content-Length (Qt may report that as a clean end), or a 206 that is not the whole of its
    // Content-Range, gives nothing.
    void shortOfWhatWasAnnounced_data()
    {
        // The answer is either the word "closed" or the Content-Range value to send with a 206; an
        // empty one leaves the header out. The served body is 1000 bytes, except in the row that
        // starts at byte 500.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("whole");
        QTest::newRow("closed short of its length") << "closed" << false;
        QTest::newRow("206, part of its total") << "bytes 0-499/1000" << false;
        QTest::newRow("206, not from the first byte") << "bytes 500-999/1000" << false;
        QTest::newRow("206, total unknown") << "bytes 0-999/*" << false;
        QTest::newRow("206, no range") << "" << false;
        QTest::newRow("206, the whole") << "bytes 0-999/1000" << true;
        // A hostile range fails like any other that is not the whole, without overflowing.
        QTest::newRow("206, a total past any integer") << "bytes 0-1/99999999999999999999" << false;
        // The last position is exactly the total minus one, so the range itself claims to be
        // whole. What contradicts it is the body of only 1000 bytes.
        QTest::newRow("206, the largest total") << "bytes 0-9223372036854775806/9223372036854775807" << false;
        // Taking one from this total would overflow a signed 64-bit integer, so a plain comparison
        // of the last position with total - 1 is not enough.
        QTest::newRow("206, the most negative total") << "bytes 0-999/-9223372036854775808" << false;
        QTest::newRow("206, the least last byte") << "bytes 0--9223372036854775808/1000" << false;
        // A lenient number parser that accepts a plus sign would read 0-999/1000, which is the
        // whole. The row demands that signed positions are refused.
        QTest::newRow("206, signed positions") << "bytes +0-+999/+1000" << false;
    }
    void shortOfWhatWasAnnounced()
    {
        QFETCH(QString, answer);
        QFETCH(bool, whole);
        const QByteArray bytes(1000, 'w');
        Reply reply = body(bytes);
        if (answer == "closed") {
            // The length of 2000 is twice what is available, and the stream is cut after 1000
            // bytes.
            reply = Reply::stream(2000, bytes, true);
            reply.streamCutAt = 1000;
        } else {
            reply.status = 206;
            if (!answer.isEmpty())
                reply.headers.insert("Content-Range", answer);
            // Bytes 500 to 999 are 500 bytes, so the body is shortened to match its range. The
            // only thing left wrong in that row is where it starts.
            if (answer.startsWith("bytes 500"))
                reply.body = bytes.left(500);
        }
        m_server->on("GET", "/w.bin", reply);
        // An early end can surface as a broken connection or as a body that is too short,
        // depending on how the network layer reports it. Either name is accepted, but a success is
        // not.
        const QStringList failures = whole ? QStringList{""} : QStringList{"incomplete", "connection"};
        const Outcome inMemory = outcomeOf(downloadBytes(url("/w.bin")));
        QVERIFY2(failures.contains(inMemory.failure), qPrintable(inMemory.failure));
        QCOMPARE(inMemory.bytes, whole ? bytes : QByteArray());
        const QString failure = outcomeOf(downloadToFile(url("/w.bin"), target())).failure;
        QVERIFY2(failures.contains(failure), qPrintable(failure));
        // After a failure neither the target nor a partial file may remain.
        QCOMPARE(leftFiles(), whole ? QStringList{"target.bin"} : QStringList{});
    }

    // A file the caller refuses is not put in place, and an older one stays as it was.
    void refusedByTheCaller()
    {
        m_server->on("GET", "/r.bin", body("new"));
        const QString path = target();
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("old");
        older.close();
        DownloadOptions options;
        QString asked;
        // The callback receives a path and reads the file there and then, since it is gone once
        // the download has failed. Finding "new" proves that the whole body is on disk before the
        // caller is asked, while "old" still sits at the target. Returning false is reported as
        // "incomplete".
        options.accept = [&asked](const QString &file) {
            QFile partial(file);
            asked = partial.open(QIODevice::ReadOnly) ? QString::fromLatin1(partial.readAll()) : QString();
            return false;
        };
        QCOMPARE(outcomeOf(downloadToFile(url("/r.bin"), path, options)).failure, "incomplete");
        QCOMPARE(asked, "new");
        QCOMPARE(leftFiles(), QStringList{"target.bin"});
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), "old");
    }

    // The cap of 1000 is inclusive: 1000 bytes pass and 1001 fail. Each size runs with and without
    // a declared length, because without one the excess shows only by counting what arrives.
    void sizeCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<QString>("failure");
        QTest::newRow("declared beyond the cap") << 1001 << true << "too large";
        QTest::newRow("received beyond the cap") << 1001 << false << "too large";
        QTest::newRow("declared at the cap") << 1000 << true << "";
        QTest::newRow("received at the cap") << 1000 << false << "";
    }
    void sizeCap()
    {
        QFETCH(int, size);
        QFETCH(bool, declared);
        QFETCH(QString, failure);
        Reply reply = body(QByteArray(size, 'c'));
        reply.declareLength = declared;
        m_server->on("GET", "/c.bin", reply);
        DownloadOptions options;
        options.maxBytes = 1000;
        QList<qint64> progress;
        options.onProgress = [&progress](qint64 received, std::optional<qint64>) { progress << received; };

        QCOMPARE(outcomeOf(downloadBytes(url("/c.bin"), options)).failure, failure);
        // A declared length beyond the cap is refused before any byte is handed on.
        if (declared && !failure.isEmpty())
            QVERIFY(progress.isEmpty());
        // The same options serve the second download, so progress goes on collecting; it is
        // checked only before this point.
        const QString path = target();
        QCOMPARE(outcomeOf(downloadToFile(url("/c.bin"), path, options)).failure, failure);
        QCOMPARE(leftFiles(), failure.isEmpty() ? QStringList{"target.bin"} : QStringList{});
    }

    // Only 11 bytes arrive, far below the cap of 1000, so counting received bytes could never
    // trigger the refusal; the declared 5000 has to. As the server then holds the connection open,
    // waiting for the body would end as "timeout" instead of "too large".
    void declaredLengthIsRefusedBeforeTheBody()
    {
        HeldAnswerServer server("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nfirst bytes");
        DownloadOptions options;
        options.maxBytes = 1000;
        options.silenceTimeout = 2s; // reached only when the declared length goes unheeded
        const QUrl address = server.url();
        QCOMPARE(outcomeOf(downloadBytes(address, options)).failure, QStringLiteral("too large"));
    }

    // The 404 reply has a body of its own, and the empty folder shows that this error text was not
    // saved as if it were the file.
    void failingStatusWritesNothing()
    {
        m_server->on("GET", "/gone.bin", Reply::error(404, "gone"));
        const Outcome outcome = outcomeOf(downloadBytes(url("/gone.bin")));
        QCOMPARE(outcome.failure, QStringLiteral("status"));
        QCOMPARE(outcome.status, 404);
        const QString path = target();
        QCOMPARE(outcomeOf(downloadToFile(url("/gone.bin"), path)).failure, QStringLiteral("status"));
        QVERIFY(leftFiles().isEmpty());
    }

    void progressCountsTheBody_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::newRow("declared length") << true;
        QTest::newRow("no length") << false;
    }
    void progressCountsTheBody()
    {
        QFETCH(bool, declared);
        const QByteArray bytes(256 * 1024, 'p');
        Reply reply = body(bytes);
        // A slowed body is sent without a length, which is why the total is expected to be absent
        // in this row.
        if (!declared) {
            reply.slowBodyChunks = 4;
            reply.slowBodyChunkDelayMs = 10;
        }
        m_server->on("GET", "/p.bin", reply);
        QList<QPair<qint64, std::optional<qint64>>> progress;
        DownloadOptions options;
        options.onProgress = [&progress](qint64 received, std::optional<qint64> total) {
            progress.append({received, total});
        };
        QCOMPARE(outcomeOf(downloadBytes(url("/p.bin"), options)).bytes, bytes);

        QVERIFY(!progress.isEmpty());
        qint64 previous = 0;
        for (const auto &[received, total] : progress) {
            // Strictly increasing: a first report of 0 or a repeated count would fail. The last
            // report has to equal the full 262144 bytes.
            QVERIFY(received > previous);
            previous = received;
            QCOMPARE(total, declared ? std::optional<qint64>(bytes.size()) : std::nullopt);
        }
        QCOMPARE(previous, bytes.size());
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("from the progress callback") << "progress";
        QTest::newRow("canceller destroyed") << "destroyed";
        QTest::newRow("cancelled before the start") << "before";
    }
    void cancel()
    {
        QFETCH(QString, how);
        Reply reply = body(QByteArray(4000, 'x'));
        // Four chunks 100 ms apart leave most of the body outstanding at the first progress
        // report, so a cancel from there comes in mid-download.
        reply.slowBodyChunks = 4;
        reply.slowBodyChunkDelayMs = 100;
        m_server->on("GET", "/slow.bin", reply);
        const QString path = target();
        writeFile(path, "older copy");

        // Held by pointer so that a row can destroy it during the download; the options get only a
        // raw pointer and do not own it.
        auto canceller = std::make_unique<DownloadCanceller>();
        if (how == "before")
            canceller->cancel();
        DownloadOptions options;
        options.canceller = canceller.get();
        // Both actions happen inside a call made by the download itself, which must cope with its
        // canceller being triggered or destroyed at that moment. Should another report follow,
        // resetting the empty pointer again has no effect.
        options.onProgress = [&](qint64, std::optional<qint64>) {
            if (how == "progress")
                canceller->cancel();
            else if (how == "destroyed")
                canceller.reset();
        };
        QCOMPARE(outcomeOf(downloadToFile(url("/slow.bin"), path, options)).failure,
                 QStringLiteral("cancelled"));
        // Cancelled beforehand, the download must not even contact the server.
        QCOMPARE(m_server->requestCount(), how == "before" ? 0 : 1);
        // The older file stays as it was and nothing partial is left beside it.
        QCOMPARE(leftFiles(), QStringList{"target.bin"});
        QCOMPARE(readFile(path), QByteArray("older copy"));
    }

    void fileIsReplacedWhenComplete()
    {
        const QByteArray bytes(100 * 1024, 'f');
        Reply reply = body(bytes);
        reply.slowBodyChunks = 3;
        reply.slowBodyChunkDelayMs = 10;
        m_server->on("GET", "/f.bin", reply);
        const QString path = target();
        writeFile(path, "older copy");
        // While the body arrives only the partial file grows; the old file is intact.
        QStringList seen;
        DownloadOptions options;
        // Each report overwrites seen, so it ends up with the listing from the last one, when
        // target.bin.part must still lie beside the old file. A QCOMPARE that fails in here marks
        // the test as failed but returns only from the lambda.
        options.onProgress = [&](qint64, std::optional<qint64>) {
            seen = leftFiles();
            QCOMPARE(readFile(path), QByteArray("older copy"));
        };
        // Awaited directly rather than through outcomeOf, which would drop the byte count returned
        // on success.
        QCOMPARE(testenv::waitTask(downloadToFile(url("/f.bin"), path, options)), qint64(bytes.size()));
        QCOMPARE(seen, (QStringList{"target.bin", "target.bin.part"}));
        QCOMPARE(leftFiles(), QStringList{"target.bin"});
        QCOMPARE(readFile(path), bytes);
    }

    // An absent file would read as "<missing>", so the comparison with no bytes also proves that
    // the file was created.
    void emptyBodyMakesAnEmptyFile()
    {
        m_server->on("GET", "/empty.bin", body(QByteArray()));
        const QString path = target();
        QCOMPARE(testenv::waitTask(downloadToFile(url("/empty.bin"), path)), qint64(0));
        QCOMPARE(readFile(path), QByteArray());
    }

    // The parent folder does not exist and the download is expected to fail rather than create it.
    void unwritableTargetFails()
    {
        m_server->on("GET", "/w.bin", body("bytes"));
        const QString path = m_folder->filePath("missing-folder/w.bin");
        QCOMPARE(outcomeOf(downloadToFile(url("/w.bin"), path)).failure, QStringLiteral("write"));
    }

    // The cookie's Path=/ covers /two.bin as well, so a cookie store shared between downloads
    // would send it back with the second request. Asking for "identity" keeps the server from
    // compressing, so the bytes counted are those of the file itself.
    void requestsCarryNothingOfTheSession()
    {
        Reply first = body("one");
        first.headers.insert("Set-Cookie", "session=abc; Path=/");
        m_server->on("GET", "/one.bin", first);
        m_server->on("GET", "/two.bin", body("two"));
        QCOMPARE(outcomeOf(downloadBytes(url("/one.bin"))).bytes, QByteArray("one"));
        QCOMPARE(outcomeOf(downloadBytes(url("/two.bin"))).bytes, QByteArray("two"));
        for (const RecordedRequest &request : m_server->requests()) {
            QVERIFY(!request.hasHeader("cookie"));
            QVERIFY(!request.hasHeader("authorization"));
            QVERIFY(!request.hasHeader("x-app-version"));
            QCOMPARE(request.header("accept-encoding"), QStringLiteral("identity"));
        }
    }

    void brokenConnectionFails()
    {
        // Built first, because url() reads the address from m_server, which is null after the
        // reset.
        const QUrl address = url("/a.bin");
        m_server.reset(); // nothing listens on the port any more
        QCOMPARE(outcomeOf(downloadBytes(address)).failure, QStringLiteral("connection"));
    }

    // A ticket holds its address for as long as it lives, and a claim on a held address comes back
    // empty. The claim on "b" is a temporary that dies with its statement, so "b" is free on the
    // next line; "a" is freed by first.reset() and can then be claimed anew.
    void oneTicketPerAddress()
    {
        DownloadsInFlight running;
        std::optional<DownloadsInFlight::Ticket> first = running.claim("a");
        QVERIFY(first);
        QVERIFY(!running.claim("a"));
        QVERIFY(running.claim("b")); // released again at once
        QVERIFY(!running.contains("b"));
        first.reset();
        QVERIFY(!running.contains("a"));
        QVERIFY(running.claim("a"));
    }

private:
    QUrl url(const QString &path) const { return QUrl(m_server->baseUrl() + path); }
    QString target() const { return m_folder->filePath("target.bin"); }
    // Lists plain files sorted by name, so expected lists must be in that order. Subfolders and
    // hidden files are left out; a partial file with a leading dot would go unnoticed here.
    QStringList leftFiles() const { return QDir(m_folder->path()).entryList(QDir::Files, QDir::Name); }
    // The file is flushed and closed when it goes out of scope, so the content is on disk on
    // return. A failed QVERIFY leaves only this helper and the calling test continues.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs the tests under a QCoreApplication, which supplies the event loop the sockets need without
// a display.
QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
