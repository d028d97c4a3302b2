#include "services/audio_length.h"

#include "support/environment.h"
#include "support/real_audio.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kToneMs = 6000;

// An ID3v2.4 tag of `size` bytes of body whose text holds what looks like a frame header.
QByteArray id3v2(int size)
{
    QByteArray body(size, 'x');
    body.replace(100, 4, QByteArray::fromHex("fffb9064"));
    QByteArray tag("ID3\x04\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        tag += char((size >> shift) & 0x7F);
    return tag + body;
}

QByteArray id3v1()
{
    QByteArray tag = "TAG" + QByteArray(125, '\0');
    tag.replace(3, 5, "title");
    return tag;
}

} // namespace

class TestAudioLength : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QByteArray tone(int sampleRate, int channels, const QStringList &options)
    {
        const QByteArray mp3 = realaudio::toneMp3(m_folder.path(), kToneMs, sampleRate, channels, options);
        if (mp3.isEmpty())
            qWarning("lame made nothing");
        return mp3;
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The length counts what is played: the frames there are, whatever a header claims.
    void playableLength_data()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty())
            QSKIP("lame makes the mp3 files");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expectedMs"); // -1: no length

        const QStringList narration{"-m", "m", "-b", "32", "--resample", "22.05"};
        const QByteArray spoken = tone(22050, 1, narration);
        QTest::newRow("narration: MPEG-2, 22.05 kHz mono, 32 kb/s") << spoken << kToneMs;
        QTest::newRow("MPEG-1, 44.1 kHz stereo, 128 kb/s") << tone(44100, 2, {"-b", "128"}) << kToneMs;
        QTest::newRow("MPEG-2.5, 8 kHz, 16 kb/s") << tone(8000, 1, {"-b", "16"}) << kToneMs;
        // Its Info header gives the frame count of the whole; cut, it still says so.
        const QByteArray variable = tone(44100, 1, {"-V", "4"});
        QTest::newRow("variable bitrate") << variable << kToneMs;
        QTest::newRow("variable bitrate, first half") << variable.left(variable.size() / 2) << kToneMs / 2;
        QTest::newRow("cut in the middle of a frame") << spoken.left(spoken.size() / 3 + 7) << kToneMs / 3;
        QTest::newRow("tags before and after") << id3v2(3000) + spoken + id3v1() << kToneMs;
        QTest::newRow("stray bytes between frames")
            << spoken.left(spoken.size() / 2) + QByteArray(333, '\x55') + spoken.mid(spoken.size() / 2)
            << kToneMs;
        QTest::newRow("a web page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("a tag alone") << id3v2(3000) << -1;
    }
    void playableLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expectedMs);
        const std::optional<qint64> length = mpegAudioLengthMs(QByteArrayView(bytes));
        if (expectedMs < 0) {
            QCOMPARE(length, std::nullopt);
            return;
        }
        QVERIFY(length);
        // The encoder pads the start and the end by a frame or two.
        QVERIFY2(qAbs(*length - expectedMs) <= 250, qPrintable(QString::number(*length)));

        // The same from a file.
        const QString path = m_folder.filePath(QStringLiteral("read.mp3"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QCOMPARE(mpegAudioLengthMs(path), length);
    }
};

QTEST_GUILESS_MAIN(TestAudioLength)
#include "test_audio_length.moc"
