#pragma once

#include "platform/audio_player.h"
#include "platform/speech.h"

#include <memory>

// The audio player and speech engine live in their own library (AppMedia): GStreamer and
// TextToSpeech bring libraries that the first screen never uses. These stand-ins
// load it the first time sound is asked for; without it every player and the speech engine
// report an error instead of sounding.
std::unique_ptr<AudioPlayerFactory> makeMediaAudioFactory();
std::unique_ptr<SpeechEngine> makeMediaSpeechEngine();
