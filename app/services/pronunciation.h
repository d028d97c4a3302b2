#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class AudioPlayer;
class SpeechEngine;

enum class PronunciationPhase { Idle, Loading, Playing };

// Which term is loading or sounding; the speaker buttons draw from it.
class PronunciationState
{
public:
    PronunciationState() = default;
    PronunciationState(QString term, PronunciationPhase phase) : m_term(std::move(term)), m_phase(phase) {}
    static PronunciationState idle() { return {}; }

    QString term() const { return m_term; }
    PronunciationPhase phase() const { return m_phase; }
    // True while the given term, normalised, is loading or sounding.
    bool matches(const QString &term) const;

    bool operator==(const PronunciationState &other) const = default;

private:
    QString m_term;
    PronunciationPhase m_phase = PronunciationPhase::Idle;
};

// Trimmed and in lower case: the form terms are published, compared, looked up and spoken in.
QString normalizeTerm(const QString &term);
// The speech rate for a playback speed on the 0..1 scale where 0.5 is the voice's normal pace.
double ttsRateForSpeed(double speed);
// Unpadded URL-safe Base64 of the term, "_", and the FNV-1a hash of the address in hex.
QString pronunciationCacheKey(const QString &term, const QString &audioUrl);
// The recording of the accent in a dictionary reply (a list of entries with `phonetics`).
std::optional<QString> extractAccentAudioUrl(const QJsonValue &reply, const QString &language,
                                             bool fallBackToFirst);

// Says an English word or phrase: a recording when one is known or the dictionary service has
// one (downloaded once, then played from the cache), else the synthetic voice. One sound at a
// time; a newer request silences the older one, which then gives up quietly.
class WordPronouncer : public QObject
{
    Q_OBJECT
public:
    explicit WordPronouncer(QObject *parent = nullptr);
    ~WordPronouncer() override;

    // Completes when the request has ended or been overtaken; never fails. Arguments are taken
    // by value because they outlive the caller's temporaries.
    QCoro::Task<> speak(QString term, QString accent = QStringLiteral("en-US"), QString audioURL = {},
                        double speed = 0.85);
    // Silences whatever sounds and overtakes every running request.
    QCoro::Task<> stop();

    PronunciationState state() const { return m_state; }

    // Tests point the cache elsewhere and shorten the limits.
    void setCacheDirectory(const QString &directory) { m_cacheDirectory = directory; }
    void setTimeouts(std::chrono::milliseconds lookup, std::chrono::milliseconds download);
    void setDownloadLimit(qint64 bytes) { m_downloadLimit = bytes; }

Q_SIGNALS:
    void changed();

private:
    AudioPlayer &player();

    enum class SoundKind { None, Recording, Speech };
    struct Sound
    {
        quint64 request = 0;
        SoundKind kind = SoundKind::None;
        QString term;
        QString language;
        double rate = 1.0;
        bool ended = true;
        bool fellBack = false;
    };
    bool isCurrent(quint64 request) const { return request == m_requestCounter; }
    void publish(const QString &term, PronunciationPhase phase);
    void returnToIdle();
    void soundEnded(SoundKind kind);
    void recordingFailed();

    QCoro::Task<> silence();
    QCoro::Task<> loadConfiguration();
    QCoro::Task<std::optional<QString>> findAudioUrl(QString term, QString audioURL, QString language);
    QCoro::Task<> playRemote(QString term, QString address, quint64 request, QString language, double rate);
    QCoro::Task<> speakWithSpeech(QString term, quint64 request, QString language, double rate);

    // Made on first use.
    std::unique_ptr<AudioPlayer> m_player;
    QPointer<SpeechEngine> m_speech;
    // Memo key "term|language" → recording address; empty when the service has none.
    QHash<QString, QString> m_addressMemo;
    PronunciationState m_state;
    std::optional<QString> m_dictionaryBase;
    bool m_configurationRequested = false;
    bool m_speechPrepared = false;
    std::optional<QString> m_lastLanguage;
    std::optional<double> m_lastRate;
    quint64 m_requestCounter = 0;

    Sound m_sound;
    bool m_speaking = false;
    QString m_cacheDirectory;
    std::chrono::milliseconds m_lookupTimeout{5000};
    std::chrono::milliseconds m_downloadTimeout{8000};
    qint64 m_downloadLimit = 5 * 1024 * 1024;
};

// The shared pronouncer of the speaker buttons and the vocabulary pages.
WordPronouncer &wordPronouncer();
