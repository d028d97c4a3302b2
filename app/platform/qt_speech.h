#pragma once

#include "platform/threaded_speech.h"

// Text-to-speech through speech-dispatcher. Starting the engine may start the speech daemon,
// which takes seconds: it is made on the engine's own thread as soon as the engine exists.
class QtSpeechEngine : public ThreadedSpeechEngine
{
    Q_OBJECT
public:
    explicit QtSpeechEngine(const QString &engineName = QStringLiteral("speechd"), QObject *parent = nullptr);
};
