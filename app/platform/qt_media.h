#pragma once

#include "platform/audio_player.h"
#include "platform/speech.h"

// The entry points of AppMedia, the library of the Qt audio player and speech engine, which the
// host loads by name when sound is first asked for. Each returns a new object the caller owns.
extern "C" {
Q_DECL_EXPORT AudioPlayerFactory *qingchuanCreateAudioPlayerFactory();
Q_DECL_EXPORT SpeechEngine *qingchuanCreateSpeechEngine(QObject *parent);
}
