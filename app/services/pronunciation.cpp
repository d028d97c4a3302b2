/*
 * Turns a term into sound. speak() numbers the request, silences what is playing and looks for a
 * recording address: the caller's, the memo's, then the dictionary's. playRemote() plays it from
 * the cache, and speakWithSpeech() takes over when there is none or an attempt fails. The newest
 * value of m_requestCounter is the current request, so an older coroutine finds itself overtaken
 * when it compares numbers after a wait. m_sound tells which request the signals of player and
 * engine are weighed against.
 */
#include "services/pronunciation.h"

#include "platform/platform.h"
#include "services/api.h"
#include "services/api_content.h"
#include "services/async.h"
#include "base/errors.h"
#include "services/download.h"
#include "services/fnv.h"
#include "services/media_url.h"
#include "services/pronunciation_cache_io.h"
#include "services/service_registry.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString kAmerican = QStringLiteral("en-US");
const QString kBritish = QStringLiteral("en-GB");
// How long silencing the previous sound may take before a new request goes on regardless.
constexpr auto kStopWait = 1000ms;
constexpr qint64 kDictionaryReplyLimit = 2 * 1024 * 1024;

// Opens at the first of the watched signals, when a watched sender goes away, or when the time
// is up. Connect it before starting what it waits for, so a synchronous answer is not missed.
class SignalGate
{
public:
    // A negative timeout, the default, starts no timer: the gate then waits for a signal, the
    // sender's end or open().
    explicit SignalGate(std::chrono::milliseconds timeout = -1ms)
    {
        m_promise.start();
        if (timeout.count() >= 0) {
            m_timer.setSingleShot(true);
            QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { open(); });
            m_timer.start(timeout);
        }
    }
    template<class Sender, class Signal> void watch(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this] { open(); });
        // Without this, a wait with no time limit would hang when the sender is destroyed before
        // it signals.
        QObject::connect(sender, &QObject::destroyed, &m_context, [this] { open(); });
    }
    void open()
    {
        if (m_open)
            return;
        m_open = true;
        m_timer.stop();
        m_promise.finish();
    }
    QFuture<void> future() { return m_promise.future(); }

private:
    QPromise<void> m_promise;
    QTimer m_timer;
    // Receiver of the connections. Members are destroyed in reverse order, so it cuts the
    // connections before the timer and the promise go.
    QObject m_context;
    bool m_open = false;
};

// Outside services answer quickly or not at all: the limit covers the whole answer, so the
// fallback to speech comes in time.
DownloadOptions quickDownload(std::chrono::milliseconds limit, qint64 maxBytes)
{
    DownloadOptions options;
    options.headerTimeout = limit;
    options.silenceTimeout = limit;
    options.totalTimeout = limit;
    options.maxBytes = maxBytes;
    return options;
}

QString withScheme(QString address)
{
    address = address.trimmed();
    if (address.startsWith(QLatin1String("//")))
        address.prepend(QLatin1String("https:"));
    return address;
}

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble() || value.isBool())
        return value.toVariant().toString();
    return {};
}

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
QByteArray encodeUriComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()"));
}

// The speech layer takes rates from -1 to 1 with 0 as the normal pace; ours put it at 0.5.
double engineRate(double ttsRate)
{
    // Speed 0.85 gives a ttsRate of 0.425 and so (0.425 - 0.5) * 2 = -0.15 here. Speeds 0.5 to
    // 1.25 land between -0.5 and 0.25, inside the clamp.
    return std::clamp((ttsRate - 0.5) * 2.0, -1.0, 1.0);
}

double clampedSpeed(double speed)
{
    // std::clamp passes NaN through, since its comparisons are false, so NaN becomes normal speed
    // first.
    if (std::isnan(speed))
        speed = 1.0;
    return std::clamp(speed, 0.5, 1.25);
}

} // namespace

bool PronunciationState::matches(const QString &term) const
{
    // An idle state holds an empty term, so without the phase test an empty term would match it.
    // m_term is compared as it is, so it must be normalised before it is published.
    return m_phase != PronunciationPhase::Idle && normalizeTerm(term) == m_term;
}

QString normalizeTerm(const QString &term)
{
    return term.trimmed().toLower();
}

double ttsRateForSpeed(double speed)
{
    return clampedSpeed(speed) * 0.5;
}

QString pronunciationCacheKey(const QString &term, const QString &audioUrl)
{
    // The URL-safe alphabet has no slash, so the term cannot split the file name: "hi" becomes
    // aGk. The address hash gives a second recording of the same term its own file.
    const QByteArray encoded =
        term.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(encoded) + QLatin1Char('_') + fnv1aHex(audioUrl);
}

std::optional<QString> extractAccentAudioUrl(const QJsonValue &reply, const QString &language,
                                             bool fallBackToFirst)
{
    if (!reply.isArray() || reply.toArray().isEmpty())
        return std::nullopt;
    QStringList recordings;
    for (const QJsonValue &entry : reply.toArray()) {
        const QJsonValue phonetics = entry.toObject().value(QLatin1String("phonetics"));
        if (!entry.isObject() || !phonetics.isArray())
            continue;
        for (const QJsonValue &phonetic : phonetics.toArray()) {
            if (!phonetic.isObject())
                continue;
            const QString audio = withScheme(textOf(phonetic.toObject().value(QLatin1String("audio"))));
            if (!audio.isEmpty())
                recordings << audio;
        }
    }
    if (recordings.isEmpty())
        return std::nullopt;
    static const QStringList british = {QStringLiteral("-uk."), QStringLiteral("_uk."),
                                        QStringLiteral("/uk/"), QStringLiteral("-gb."),
                                        QStringLiteral("_gb."), QStringLiteral("/gb/")};
    static const QStringList american = {QStringLiteral("-us."), QStringLiteral("_us."),
                                         QStringLiteral("/us/")};
    const QStringList &markers = language == kBritish ? british : american;
    for (const QString &recording : recordings) {
        // Only the comparison is in lower case; the address is returned as written, since paths
        // may be case-sensitive. For en-GB, a-us.mp3 followed by a-UK.mp3 gives the second.
        const QString lower = recording.toLower();
        if (std::any_of(markers.begin(), markers.end(), [&](const QString &m) { return lower.contains(m); }))
            return recording;
    }
    if (fallBackToFirst)
        return recordings.first();
    return std::nullopt;
}

WordPronouncer::WordPronouncer(QObject *parent)
    : QObject(parent), m_speech(&platform().speech()), m_cacheDirectory(pronunciationCacheDirectory())
{
    const auto speechEnded = [this] {
        // Cleared whichever request the signal belongs to, because silence() asks only whether the
        // engine still speaks; soundEnded() then checks the request.
        m_speaking = false;
        soundEnded(SoundKind::Speech);
    };
    connect(m_speech, &SpeechEngine::finished, this, speechEnded);
    connect(m_speech, &SpeechEngine::cancelled, this, speechEnded);
    connect(m_speech, &SpeechEngine::errorOccurred, this, speechEnded);
    // The voice takes seconds to start the first time (the speech daemon starts with it): it
    // starts in the background now, while the first word's recording is looked up.
    m_speech->prepare();
}

// Defined here, where AudioPlayer is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
WordPronouncer::~WordPronouncer() = default;

AudioPlayer &WordPronouncer::player()
{
    // Made for the first recording: the sound system starts (tens of milliseconds, and a plugin
    // scan after an update) when a word is first heard, not when the first speaker is shown.
    if (!m_player) {
        m_player = platform().audio().create();
        connect(m_player.get(), &AudioPlayer::completed, this, [this] { soundEnded(SoundKind::Recording); });
        connect(m_player.get(), &AudioPlayer::stateChanged, this, [this](AudioPlayer::State state) {
            if (state == AudioPlayer::State::Stopped)
                soundEnded(SoundKind::Recording);
        });
        connect(m_player.get(), &AudioPlayer::errorOccurred, this, [this] { recordingFailed(); });
    }
    return *m_player;
}

void WordPronouncer::setTimeouts(std::chrono::milliseconds lookup, std::chrono::milliseconds download)
{
    m_lookupTimeout = lookup;
    m_downloadTimeout = download;
}

void WordPronouncer::publish(const QString &term, PronunciationPhase phase)
{
    m_state = PronunciationState(term, phase);
    Q_EMIT changed();
}

void WordPronouncer::returnToIdle()
{
    if (m_state.phase() == PronunciationPhase::Idle)
        return;
    m_state = PronunciationState::idle();
    Q_EMIT changed();
}

// Only the sound of the current request may end its state: the stop that a newer request
// causes must not reset the newer request's loading or playing.
void WordPronouncer::soundEnded(SoundKind kind)
{
    if (m_sound.kind != kind || m_sound.ended || !isCurrent(m_sound.request))
        return;
    m_sound.ended = true;
    returnToIdle();
}

void WordPronouncer::recordingFailed()
{
    // ended is not tested: if the player reports Stopped before the error, the fallback must still
    // run. fellBack limits it to one per recording.
    if (m_sound.kind != SoundKind::Recording || m_sound.fellBack || !isCurrent(m_sound.request))
        return;
    m_sound.ended = true;
    m_sound.fellBack = true;
    runDetached(speakWithSpeech(m_sound.term, m_sound.request, m_sound.language, m_sound.rate),
                "pronunciation speech fallback");
}

QCoro::Task<> WordPronouncer::speak(QString term, QString accent, QString audioURL, double speed)
{
    term = normalizeTerm(term);
    // An empty term takes no request number, so a sound already playing goes on.
    if (term.isEmpty())
        co_return;
    const QString language = accent == kBritish ? kBritish : kAmerican;
    const double rate = clampedSpeed(speed);
    // Must come before silence(): stopping the old sound can raise its end signals, and they are
    // ignored because its number is no longer current.
    const quint64 request = ++m_requestCounter;
    QPointer self(this);

    co_await silence();
    // Of two quick calls numbered 4 and 5, the first wakes here with the counter at 5 and leaves
    // before publishing Loading.
    if (!self || !isCurrent(request))
        co_return;
    publish(term, PronunciationPhase::Loading);

    // co_await is not allowed in a catch handler, so a failure is noted in a flag and the speech
    // fallback is awaited after the block.
    bool lookupFailed = false;
    std::optional<QString> address;
    try {
        address = co_await findAudioUrl(term, audioURL, language);
    } catch (const std::exception &) {
        lookupFailed = true;
    }
    if (!self)
        co_return;
    if (!lookupFailed) {
        if (!isCurrent(request))
            co_return;
        if (address) {
            // Stays true when playRemote() returns because it was overtaken, so no voice starts
            // then. It also returns once playback has been started; the player's signals end the
            // state later.
            bool played = true;
            try {
                co_await playRemote(term, *address, request, language, rate);
            } catch (const std::exception &) {
                played = false;
            }
            if (!self || played)
                co_return;
        }
    }
    co_await speakWithSpeech(term, request, language, rate);
}

QCoro::Task<> WordPronouncer::stop()
{
    // Overtakes the running request, so the signals of the stopped sound no longer reset the
    // state; returnToIdle() does that below.
    ++m_requestCounter;
    QPointer self(this);
    co_await silence();
    if (self)
        returnToIdle();
}

QCoro::Task<> WordPronouncer::silence()
{
    QPointer self(this);
    // Both gates start their clocks before either wait, so player and voice together hold up the
    // next request for about one second, not two.
    SignalGate playerStopped(kStopWait);
    if (m_player)
        playerStopped.watch(m_player.get(), &AudioPlayer::stateChanged);
    SignalGate speechStopped(kStopWait);
    if (m_speech) {
        speechStopped.watch(m_speech.data(), &SpeechEngine::finished);
        speechStopped.watch(m_speech.data(), &SpeechEngine::cancelled);
        speechStopped.watch(m_speech.data(), &SpeechEngine::errorOccurred);
    }
    if (m_player)
        m_player->stop();
    if (m_speech)
        m_speech->stop();
    // Futures are awaited by name: GCC 12 may destroy temporaries of a co_await expression twice.
    if (m_player && m_player->state() != AudioPlayer::State::Stopped) {
        QFuture<void> stopped = playerStopped.future();
        co_await stopped;
    }
    // The object may have gone while the player was stopping, so self is tested before m_speaking.
    // An end reported during stop() has already cleared m_speaking, and no wait is needed.
    if (self && m_speaking) {
        QFuture<void> stopped = speechStopped.future();
        co_await stopped;
    }
    // Always give the event loop a turn, so that a request made right after this one overtakes
    // it before it publishes anything.
    co_await QCoro::sleepFor(0ms);
}

QCoro::Task<> WordPronouncer::loadConfiguration()
{
    // A request that comes while the first fetch is still running returns at once, finds no base
    // and goes to the voice. Nothing is memoised then, so a later request can still look the term
    // up.
    if (m_configurationRequested)
        co_return;
    m_configurationRequested = true;
    QPointer self(this);
    try {
        const QJsonObject configuration = co_await ContentApi::pronunciationConfig();
        if (!self)
            co_return;
        // A configuration without this key leaves an empty base, which turns the dictionary lookup
        // off for the life of this object.
        QString base = textOf(configuration.value(QLatin1String("dictionary_api_base_url")));
        if (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        m_dictionaryBase = base;
    } catch (const std::exception &) {
        // Asked again by the next request.
        if (!self)
            co_return;
        m_dictionaryBase.reset();
        m_configurationRequested = false;
    }
}

QCoro::Task<std::optional<QString>> WordPronouncer::findAudioUrl(QString term, QString audioURL,
                                                                 QString language)
{
    QPointer self(this);
    const QString given = withScheme(audioURL);
    // A recording the caller has is of the American accent; the British one is looked up.
    if (!given.isEmpty() && language == kAmerican) {
        m_addressMemo.insert(term + QLatin1Char('|') + kAmerican, given);
        co_return std::optional<QString>(given);
    }
    const QString memoKey = term + QLatin1Char('|') + language;
    if (const auto it = m_addressMemo.constFind(memoKey); it != m_addressMemo.constEnd()) {
        if (it->isEmpty())
            co_return std::nullopt;
        co_return std::optional<QString>(*it);
    }

    co_await loadConfiguration();
    if (!self || !m_dictionaryBase || m_dictionaryBase->isEmpty())
        co_return std::nullopt;
    const QUrl base(*m_dictionaryBase);
    if (!isDownloadableUrl(base))
        co_return std::nullopt;
    // The term is already escaped and stays so: "ice cream" ends as ice%20cream, and a slash in
    // the term becomes %2F, not a new path segment.
    const QUrl url = QUrl::fromEncoded(base.toEncoded() + '/' + encodeUriComponent(term), QUrl::StrictMode);

    const DownloadOptions options = quickDownload(m_lookupTimeout, kDictionaryReplyLimit);
    QByteArray body;
    bool answered = true;
    try {
        body = co_await downloadBytes(url, options);
    } catch (const DownloadStatusError &) {
        // Not remembered: the service is asked again next time.
        answered = false;
    }
    if (!self || !answered)
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Thrown before the memo is written, so a garbled reply is not remembered as having no
    // recording.
    if (error.error != QJsonParseError::NoError)
        throw FormatError(QStringLiteral("词典返回的数据格式不正确"));
    const QJsonValue reply =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    // An American request settles for the first recording of any accent; a British one without a
    // marked recording is remembered as none and goes to the voice in en-GB.
    const std::optional<QString> found = extractAccentAudioUrl(reply, language, language == kAmerican);
    m_addressMemo.insert(memoKey, found.value_or(QString()));
    co_return found;
}

QCoro::Task<> WordPronouncer::playRemote(QString term, QString address, quint64 request, QString language,
                                         double rate)
{
    QPointer self(this);
    const QString url = mediaUrl(address);
    const QString key = pronunciationCacheKey(term, url);
    std::optional<QString> file = co_await readCachedPronunciation(key, m_cacheDirectory);
    if (!self)
        co_return;
    if (!file) {
        const QUrl source(url);
        const DownloadOptions options = quickDownload(m_downloadTimeout, m_downloadLimit);
        const QByteArray body = co_await downloadBytes(source, options);
        if (!self)
            co_return;
        if (body.isEmpty())
            throw AppError(QStringLiteral("pronunciation download failed"));
        // Playback is from the cached file, so this must succeed before anything sounds; it throws
        // for bytes that are no whole sound file.
        file = co_await writeCachedPronunciation(key, body, m_cacheDirectory);
        if (!self)
            co_return;
    }
    // Overtaken during the download: the file stays cached, nothing plays.
    if (!isCurrent(request))
        co_return;
    // Published before play(), so that an end reported from within play() returns the state to
    // idle and is not overwritten by Playing.
    publish(term, PronunciationPhase::Playing);
    AudioPlayer &sound = player();
    sound.setSource(QUrl::fromLocalFile(*file));
    // Set before play(), so that signals raised by starting are weighed against this request and
    // not the previous one.
    m_sound = Sound{request, SoundKind::Recording, term, language, rate, false, false};
    sound.play();
    sound.setRate(rate);
}

QCoro::Task<> WordPronouncer::speakWithSpeech(QString term, quint64 request, QString language, double rate)
{
    QPointer self(this);
    QPointer<SpeechEngine> engine = m_speech;
    if (!engine) {
        if (isCurrent(request))
            returnToIdle();
        co_return;
    }
    if (!m_speechPrepared) {
        engine->setVolume(1.0);
        engine->setPitch(0.0); // the voice's own pitch
        m_speechPrepared = true;
    }
    if (m_lastLanguage != language) {
        engine->setLanguage(language);
        m_lastLanguage = language;
    }
    // m_lastRate holds the playback speed, not the engine's rate. It changes together with
    // setRate(), so the two stay in step even when the request proves overtaken below.
    if (m_lastRate != rate) {
        engine->setRate(engineRate(ttsRateForSpeed(rate)));
        m_lastRate = rate;
    }
    if (!isCurrent(request))
        co_return;
    publish(term, PronunciationPhase::Playing);
    if (!engine->isAvailable()) {
        returnToIdle();
        co_return;
    }
    // No time limit, since the length of the speech is unknown. When a newer request stops the
    // engine, whichever end signal comes first opens the gate and lets this coroutine finish.
    SignalGate ended;
    ended.watch(engine.data(), &SpeechEngine::finished);
    ended.watch(engine.data(), &SpeechEngine::cancelled);
    ended.watch(engine.data(), &SpeechEngine::errorOccurred);
    m_sound = Sound{request, SoundKind::Speech, term, language, rate, false, false};
    m_speaking = true;
    engine->speak(term);
    // The request lasts until the voice has finished; its end returns the state to idle.
    QFuture<void> done = ended.future();
    co_await done;
}

WordPronouncer &wordPronouncer()
{
    // The same object until the registry is cleared, so callers share one memo and one current
    // sound; do not keep the reference past clear().
    return service<WordPronouncer>();
}
