/*
 * Tests two functions on sound data: mpegAudioLengthMs, which measures the MPEG frames present,
 * and playableWholeFault, which gives a reason to refuse a body or nothing when it may be kept.
 * The helpers build WAVE, Ogg, FLAC and M4A containers byte by byte, with just enough structure to
 * state a length, while MP3 data comes from the lame encoder or from generated silent frames. Data
 * functions combine, cut and pad these bytes, and the tests run them through the function from
 * memory. The two main tests then write the bytes to a temporary file and require the same answer
 * from there.
 */
#include "services/audio_length.h"

#include "support/environment.h"
#include "support/real_audio.h"
#include "support/sound_bytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Divisible by 2 and 3, so the rows that cut a tone expect exact values, 3000 and 2000 ms.
constexpr int kToneMs = 6000;

// An ID3v2.4 tag of `size` bytes of body whose text holds what looks like a frame header.
QByteArray id3v2(int size)
{
    QByteArray body(size, 'x');
    // Puts the decoy well inside the body, so size must be at least 104. A reader that scans for
    // frames without skipping the tag would stop here.
    body.replace(100, 4, QByteArray::fromHex("fffb9064"));
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end.
    QByteArray tag("ID3\x04\x00\x00", 6);
    // ID3v2 stores its size seven bits to a byte, leaving the top bit clear, and does not count
    // the ten header bytes. 3000 is 23 * 128 + 56, so it becomes 00 00 17 38.
    for (int shift : {21, 14, 7, 0})
        tag += char((size >> shift) & 0x7F);
    return tag + body;
}

QByteArray id3v1()
{
    // An ID3v1 tag is exactly 128 bytes at the end of a file; the title below overwrites five
    // zeros and leaves the size alone.
    QByteArray tag = "TAG" + QByteArray(125, '\0');
    tag.replace(3, 5, "title");
    return tag;
}

// Lowest byte first: 8000 in four bytes is 40 1F 00 00. Higher bits that do not fit are dropped,
// and bytes may be at most 8, the width of the value.
QByteArray littleEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Highest byte first: 1000 in four bytes is 00 00 03 E8. The same limits apply as for
// littleEndian.
QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Silent 16-bit mono WAVE at 8 kHz; `declaredMs` is what its data chunk claims.
QByteArray wave(int ms, int declaredMs)
{
    const int rate = 8000;
    // One millisecond takes 16 bytes, so 2200 ms gives 35,200. The product is an int and would
    // overflow beyond about 134 seconds.
    const QByteArray data(rate * 2 * ms / 1000, '\0');
    // 36 counts what follows the RIFF size field before the samples: 4 for "WAVE", 24 for the
    // format chunk, 8 for the data chunk's header. This size follows the real data, while the data
    // chunk's own size follows declaredMs, so the two can disagree on purpose.
    return "RIFF" + littleEndian(36 + data.size(), 4) + "WAVEfmt " + littleEndian(16, 4) +
           littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(rate, 4) + littleEndian(rate * 2, 4) +
           littleEndian(2, 2) + littleEndian(16, 2) + "data" + littleEndian(rate * 2 * declaredMs / 1000, 4) +
           data;
}

// The type is a set of flags: 2 begins a stream, 4 ends it, 0 is a page in between. The packet
// must be at most 65,024 bytes, since the count of lacing values has to fit in one byte.
QByteArray oggPage(int type, quint64 granule, int sequence, const QByteArray &packet)
{
    QByteArray lacing;
    // A lacing value below 255 ends a packet, hence >= 0: 600 bytes give 255, 255, 90, and exactly
    // 255 bytes give 255, 0. Stopping at zero would leave the latter packet open.
    for (qsizetype left = packet.size(); left >= 0; left -= 255)
        lacing += char(std::min<qsizetype>(left, 255));
    // The fixed serial number 7 ties the pages into one stream. The checksum stays zero, so rows
    // that expect such a file to be kept rely on it not being verified.
    return "OggS" + QByteArray(1, '\0') + char(type) + littleEndian(granule, 8) + littleEndian(7, 4) +
           littleEndian(quint64(sequence), 4) + QByteArray(4, '\0') + char(lacing.size()) + lacing + packet;
}

// An Ogg stream of `ms` in a codec whose identification header is `head`, granule positions
// counted at `rate` after `preSkip`; `lastPage` is the type of its last page (4 ends the stream).
QByteArray ogg(const QByteArray &head, int rate, int preSkip, int ms, int lastPage = 4)
{
    // The last page's granule position carries the length: 60,000 ms at 48 kHz with a pre-skip of
    // 312 gives 2,880,312. The quint64 cast matters, as that product no longer fits in an int.
    return oggPage(2, 0, 0, head) + oggPage(0, 0, 1, QByteArray(3000, '\x11')) +
           oggPage(lastPage, quint64(rate) * ms / 1000 + preSkip, 2, QByteArray(600, '\x22'));
}

QByteArray vorbisHead()
{
    // The 30 bytes of a Vorbis identification header. Granules count samples at the rate stored
    // here, so ogg() must be given the same 44100.
    return "\x01vorbis" + littleEndian(0, 4) + char(1) + littleEndian(44100, 4) + QByteArray(12, '\0') +
           char(0xB8) + char(1);
}

QByteArray opusHead()
{
    // Opus granules count at 48 kHz and include the pre-skip. The 312 here must match the one
    // passed to ogg(), or the length comes out shifted.
    return "OpusHead" + QByteArray(1, '\x01') + char(1) + littleEndian(312, 2) + littleEndian(48000, 4) +
           QByteArray(3, '\0');
}

// FLAC at 44.1 kHz whose stream information gives `ms` of samples (0: it gives no count).
QByteArray flac(int ms)
{
    const quint64 samples = 44100ULL * quint64(ms) / 1000;
    // Four fields share 64 bits: 20 for the rate, 3 for channels less one, 5 for bits per sample
    // less one, and 36 for the sample count. 1200 ms is 52,920 samples.
    const quint64 packed = (44100ULL << 44) | (0ULL << 41) | (15ULL << 36) | samples;
    const QByteArray info = bigEndian(4096, 2) + bigEndian(4096, 2) + QByteArray(6, '\0') +
                            bigEndian(packed, 8) + QByteArray(16, '\0');
    // 0x80 marks the stream information, block type 0, as the last metadata block. Filler follows
    // in place of audio frames, so the length can come only from the header.
    return "fLaC" + QByteArray(1, '\x80') + bigEndian(quint64(info.size()), 3) + info +
           QByteArray(2000, '\x33');
}

// The size counts the eight bytes of the box header too. The type must be four characters, or the
// fields after it shift.
QByteArray box(const char *type, const QByteArray &body)
{
    return bigEndian(quint64(8 + body.size()), 4) + type + body;
}

// An M4A file whose movie header gives `ms` at a time scale of 1000.
QByteArray m4a(int ms)
{
    // Version 0 layout: version and flags, two 4-byte times, then time scale and duration. At 1000
    // ticks a second the duration is simply ms.
    const QByteArray movieHeader =
        QByteArray(4, '\0') + QByteArray(8, '\0') + bigEndian(1000, 4) + bigEndian(quint64(ms), 4);
    return box("ftyp", "M4A " + bigEndian(0, 4) + "M4A ") + box("moov", box("mvhd", movieHeader)) +
           box("mdat", QByteArray(4000, '\x44'));
}

} // namespace

// The temporary folder takes the encoder's files and the copies that the tests read back, and it
// is removed with the test object.
class TestAudioLength : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    // Returns a value, so QVERIFY, which leaves with a bare return, cannot be used here; a failed
    // encoding gives a warning and empty bytes, on which the row then fails.
    QByteArray tone(int sampleRate, int channels, const QStringList &options, int ms = kToneMs)
    {
        const QByteArray mp3 = realaudio::toneMp3(m_folder.path(), ms, sampleRate, channels, options);
        if (mp3.isEmpty())
            qWarning("lame made nothing");
        return mp3;
    }

private Q_SLOTS:
    void initTestCase() { testenv::prepare(); }

    // The length counts what is played: the frames there are, whatever a header claims.
    void playableLength_data()
    {
        // Skipping in the data function skips the whole test, including the rows that need no
        // encoder.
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
        // The reader has to find its way back to a frame after 333 foreign bytes and count both
        // halves. playableWholeFault is stricter and refuses foreign bytes amid the frames.
        QTest::newRow("stray bytes between frames")
            << spoken.left(spoken.size() / 2) + QByteArray(333, '\x55') + spoken.mid(spoken.size() / 2)
            << kToneMs;
        QTest::newRow("a web page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        // The tag's body holds the decoy header, so this fails if the tag is searched for frames.
        QTest::newRow("a tag alone") << id3v2(3000) << -1;
    }
    void playableLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expectedMs);
        const std::optional<qint64> length = mpegAudioLengthMs(QByteArrayView(bytes));
        if (expectedMs < 0) {
            // Data without frames must give no length at all, which is not the same as a length of
            // 0.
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
        // Closing writes out the buffered bytes before the function opens the file by its path.
        file.close();
        QCOMPARE(mpegAudioLengthMs(path), length);
    }

    // A cache keeps a body only when it is a whole sound file and, where its item gives a length,
    // plays that long: within 250 ms for a short recording, 5 % of a longer one, a second at most.
    void playableWhole_data()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty())
            QSKIP("lame makes the mp3 files");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expectedMs"); // 0: the item gives no length
        QTest::addColumn<bool>("kept");
        using soundbytes::silentMp3;

        const QStringList narration{"-m", "m", "-b", "32", "--resample", "22.05"};
        const QByteArray word = tone(22050, 1, narration, 1200);
        const QByteArray longWord = tone(22050, 1, narration, 2200);
        const QByteArray minute = tone(22050, 1, narration, 60000);
        QTest::newRow("a 1.2 s word") << word << 1200 << true;
        QTest::newRow("a 1.2 s word, no length given") << word << 0 << true;
        // 1000 ms off. 5 % of 1200 is just 60 ms, so the lower bound of 250 ms applies.
        QTest::newRow("a 2.2 s recording for a 1.2 s word") << longWord << 1200 << false;
        QTest::newRow("a minute") << minute << 60000 << true;
        // 1500 ms off. 5 % of a minute would allow 3 s, but the upper bound of one second applies.
        QTest::newRow("a minute given 1.5 s longer") << minute << 61500 << false;
        // With no length given, the incomplete last frame is the only sign that something is
        // missing.
        QTest::newRow("a word cut inside a frame") << word.left(word.size() * 2 / 3 + 7) << 0 << false;
        QTest::newRow("a minute cut inside a frame") << minute.left(minute.size() / 2 + 7) << 60000 << false;

        // 42 frames of 24 ms: 1008 ms; 417 frames: 10,008 ms; 2500 frames: 60,000 ms.
        const QByteArray second = silentMp3(42);
        // 1240 - 1008 is 232 ms, inside the 250 allowed; the next two rows are off by 292 and 258
        // ms.
        QTest::newRow("1 s, given 0.23 s more") << second << 1240 << true;
        QTest::newRow("1 s, given 0.3 s more") << second << 1300 << false;
        QTest::newRow("1 s, given 0.26 s less") << second << 750 << false;
        // Here the 5 % rule decides, allowing about half a second: 442 ms passes and 592 ms does
        // not.
        QTest::newRow("10 s, given 0.45 s more") << silentMp3(417) << 10450 << true;
        QTest::newRow("10 s, given 0.6 s more") << silentMp3(417) << 10600 << false;
        QTest::newRow("60 s, given 0.9 s more") << silentMp3(2500) << 60900 << true;
        QTest::newRow("60 s, given 0.9 s less") << silentMp3(2500) << 59100 << true;
        QTest::newRow("60 s, given 1.1 s more") << silentMp3(2500) << 61100 << false;
        // Cut on a frame boundary: only a header that counts the frames of the whole tells.
        QTest::newRow("cut between frames, its header counts the whole")
            << silentMp3(2500, true).left(1250 * soundbytes::kFrameBytes) << 0 << false;
        // 1250 frames are a well-formed file of 30 s, and nothing in it tells of the rest, so it
        // is kept. The next row shows that a given length settles it.
        QTest::newRow("cut between frames, no header, no length given")
            << silentMp3(2500).left(1250 * soundbytes::kFrameBytes) << 0 << true;
        QTest::newRow("cut between frames, no header, length given")
            << silentMp3(2500).left(1250 * soundbytes::kFrameBytes) << 60000 << false;
        QTest::newRow("whole, its header counts the whole") << silentMp3(2500, true) << 0 << true;
        QTest::newRow("tags before and after") << id3v2(3000) + second + id3v1() << 1000 << true;
        // Zero bytes between the tag and the first frame count as padding, unlike the page before
        // the frames further down.
        QTest::newRow("zeros after the tag") << id3v2(3000) + QByteArray(64, '\0') + second << 1000 << true;

        const QByteArray page = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>\n";
        QTest::newRow("a web page") << page << 1000 << false;
        QTest::newRow("a web page, no length given") << page << 0 << false;
        QTest::newRow("a JSON error, no length given")
            << QByteArray("{\"error\":{\"message\":\"not found\"}}") << 0 << false;
        QTest::newRow("a page before the frames") << page + second << 0 << false;
        // Half of the 42 frames, so the page goes in on a frame boundary and both parts are intact
        // by themselves.
        const qsizetype half = 21 * soundbytes::kFrameBytes;
        QTest::newRow("a page amid the frames")
            << second.left(half) + page.repeated(10) + second.mid(half) << 0 << false;
        QTest::newRow("empty") << QByteArray() << 0 << false;

        QTest::newRow("WAVE") << wave(1000, 1000) << 1000 << true;
        QTest::newRow("WAVE, too long") << wave(2200, 2200) << 1200 << false;
        // The data chunk claims 16,000 bytes but 8,000 follow.
        QTest::newRow("WAVE, cut short") << wave(500, 1000) << 0 << false;
        // A declared size of 0 is taken as not filled in, and the length comes from the bytes
        // present.
        QTest::newRow("WAVE, size left open") << wave(1000, 0) << 1000 << true;
        QTest::newRow("Ogg Vorbis") << ogg(vorbisHead(), 44100, 0, 1200) << 1200 << true;
        QTest::newRow("Ogg Vorbis, too long") << ogg(vorbisHead(), 44100, 0, 2200) << 1200 << false;
        QTest::newRow("Ogg Opus") << ogg(opusHead(), 48000, 312, 60000) << 60000 << true;
        QTest::newRow("Ogg Opus, too short") << ogg(opusHead(), 48000, 312, 58000) << 60000 << false;
        QTest::newRow("Ogg, cut inside a page")
            << ogg(vorbisHead(), 44100, 0, 1200).chopped(100) << 0 << false;
        // Each page is complete, but the last one lacks the end flag, so the stream may go on.
        QTest::newRow("Ogg, stream not ended") << ogg(vorbisHead(), 44100, 0, 1200, 0) << 0 << false;
        // The literal is split because F is a hex digit and would be read as part of the \x
        // escape. The codec gives no length, so the 9000 ms are not held against the file.
        QTest::newRow("Ogg of a codec not measured") << ogg("\x7f"
                                                            "FLAC",
                                                            0, 0, 1200)
                                                     << 9000 << true;
        QTest::newRow("FLAC") << flac(1200) << 1200 << true;
        QTest::newRow("FLAC, too long") << flac(2200) << 1200 << false;
        // A sample count of 0 means unknown in FLAC, so there is nothing to compare and the file
        // is kept.
        QTest::newRow("FLAC, no sample count") << flac(0) << 1200 << true;
        QTest::newRow("M4A") << m4a(60000) << 60000 << true;
        QTest::newRow("M4A, too short") << m4a(58000) << 60000 << false;
        // The cut falls inside the mdat box, whose header still claims the full 4008 bytes.
        QTest::newRow("M4A, cut short") << m4a(60000).chopped(1000) << 0 << false;
    }
    void playableWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expectedMs);
        QFETCH(bool, kept);
        const std::optional<QString> fault = playableWholeFault(QByteArrayView(bytes), expectedMs);
        // A fault and being kept exclude each other; on failure the message shows the reason, or
        // "kept" if there was none.
        QVERIFY2(fault.has_value() != kept, qPrintable(fault.value_or("kept")));

        // The same from a file.
        const QString path = m_folder.filePath(QStringLiteral("check.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QCOMPARE(playableWholeFault(path, expectedMs), fault);
    }

    // A header's counts, however large, never overflow into a length that passes.
    void hostileCountsFailCleanly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray flacAll = flac(1000);
        // The offset is 8 bytes for the marker and block header, then 10 for the block and frame
        // sizes; there the packed 64-bit field begins.
        flacAll.replace(8 + 10, 8, QByteArray::fromHex("000010ffffffffff")); // 2^36 - 1 samples at 1 Hz
        QTest::newRow("FLAC with the most samples at the least rate") << flacAll;
        // Version 1 of the movie header has 64-bit times and duration. The duration is 2^64 - 2 at
        // one tick a second; multiplied by 1000 in 64 bits it would wrap round to -2000.
        QByteArray wideMovie = box("ftyp", "M4A " + bigEndian(0, 4) + "M4A ") +
                               box("moov", box("mvhd", QByteArray(1, '\x01') + QByteArray(19, '\0') +
                                                           bigEndian(1, 4) + bigEndian(~0ULL - 1, 8))) +
                               box("mdat", QByteArray(100, '\0'));
        QTest::newRow("M4A lasting 2^64 ticks") << wideMovie;
        QByteArray hugeBox = m4a(1000);
        // A box size of 1 says that the real size follows the type as 64 bits, which the insertion
        // below supplies. Adding it to an offset without a check would wrap round.
        hugeBox.replace(hugeBox.indexOf("mdat") - 4, 4, bigEndian(1, 4));
        hugeBox.insert(hugeBox.indexOf("mdat") + 4, bigEndian(~0ULL, 8));
        QTest::newRow("M4A box of 2^64 bytes") << hugeBox;
        // Times 1000 this granule position no longer fits in 64 bits, so a plain conversion to
        // milliseconds would give a wrong length.
        QTest::newRow("Ogg at the last granule")
            << oggPage(2, 0, 0, vorbisHead()) + oggPage(4, (1ULL << 62) - 1, 1, QByteArray(10, '\0'));
    }
    void hostileCountsFailCleanly()
    {
        QFETCH(QByteArray, bytes);
        // 60,000 ms is a length that none of these files has, so any result without a fault means
        // that a count wrapped round or was passed over.
        QVERIFY(playableWholeFault(QByteArrayView(bytes), 60000).has_value());
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAudioLength)
#include "test_audio_length.moc"
