/*
 * Builds a new object at each call; the speech engine gets the name "speechd" and the caller's
 * parent.
 */
#include "platform/qt_media.h"

#include "platform/gst_audio_player.h"
#include "platform/qt_speech.h"

AudioPlayerFactory *qingchuanCreateAudioPlayerFactory()
{
    return new GstAudioPlayerFactory;
}

SpeechEngine *qingchuanCreateSpeechEngine(QObject *parent)
{
    return new QtSpeechEngine(QStringLiteral("speechd"), parent);
}
