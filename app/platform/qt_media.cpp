#include "platform/qt_media.h"

#include "platform/qt_audio_player.h"
#include "platform/qt_speech.h"

AudioPlayerFactory *qingchuanCreateAudioPlayerFactory()
{
    return new QtAudioPlayerFactory;
}

SpeechEngine *qingchuanCreateSpeechEngine(QObject *parent)
{
    return new QtSpeechEngine(QStringLiteral("speechd"), parent);
}
