#include "support/sound_bytes.h"

namespace soundbytes {

namespace {

QByteArray silentFrame()
{
    QByteArray frame(kFrameBytes, '\0');
    const QByteArray header = QByteArray::fromHex("fffb14c0");
    frame.replace(0, header.size(), header);
    return frame;
}

} // namespace

QByteArray silentMp3(int frames, bool infoHeader)
{
    QByteArray bytes;
    if (infoHeader) {
        // After the header and the 17 bytes of mono side information: the tag, its flags (the
        // frame count is given) and the count.
        QByteArray info = silentFrame();
        QByteArray fields = "Info";
        for (const quint32 value : {quint32(1), quint32(frames)})
            for (int shift : {24, 16, 8, 0})
                fields += char((value >> shift) & 0xFF);
        info.replace(4 + 17, fields.size(), fields);
        bytes += info;
    }
    const QByteArray frame = silentFrame();
    for (int i = 0; i < frames; ++i)
        bytes += frame;
    return bytes;
}

} // namespace soundbytes
