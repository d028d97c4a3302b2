/*
 * Keeps test doubles in memory and registers them with the platform. A test sets their public
 * fields or calls the emit helpers, code under test reaches them through the platform interfaces,
 * and the test then reads back what was recorded. The store coroutines never suspend, so their
 * effect is in place when the call returns. Audio play, pause and seek go through step(), which
 * can put off their effect although the call is already logged.
 */
#include "support/fake_platform.h"

#include "base/errors.h"

QCoro::Task<QVariant> FakePreferences::value(const QString &key)
{
    co_return values.value(key);
}

QCoro::Task<> FakePreferences::setValue(const QString &key, const QVariant &value)
{
    values.insert(key, value);
    co_return;
}

QCoro::Task<> FakePreferences::remove(const QString &key)
{
    values.remove(key);
    co_return;
}

QCoro::Task<QStringList> FakePreferences::keys()
{
    co_return values.keys();
}

QCoro::Task<std::optional<QString>> FakeCredentialStore::read(const QString &key)
{
    // An unavailable store and a missing key both read as nullopt; contains() keeps a stored empty
    // secret apart from a missing one.
    if (!available || !secrets.contains(key))
        co_return std::nullopt;
    co_return secrets.value(key);
}

QCoro::Task<bool> FakeCredentialStore::write(const QString &key, const QString &secret)
{
    if (!available)
        co_return false;
    secrets.insert(key, secret);
    co_return true;
}

QCoro::Task<bool> FakeCredentialStore::remove(const QString &key)
{
    if (!available)
        co_return false;
    secrets.remove(key);
    co_return true;
}

// Clearing holdSteps does not run what is already held: a later step then takes effect ahead of
// those still waiting for releaseStep().
void FakeAudioPlayer::step(std::function<void()> effect)
{
    if (holdSteps)
        m_held.append(std::move(effect));
    else
        effect();
}

void FakeAudioPlayer::releaseStep()
{
    // Taken off the list before it runs, so an effect that itself releases a step cannot run this
    // one again.
    if (!m_held.isEmpty())
        m_held.takeFirst()();
}

void FakeAudioPlayer::play()
{
    calls << QStringLiteral("play");
    step([this] {
        // Checked when the effect runs, not when play() is called, so each held step sees the
        // state left by the one before: from Stopped, a held play and pause released in turn emit
        // Playing, then Paused.
        if (m_state != State::Playing) {
            m_state = State::Playing;
            Q_EMIT stateChanged(m_state);
        }
    });
}

void FakeAudioPlayer::pause()
{
    calls << QStringLiteral("pause");
    step([this] {
        if (m_state == State::Playing) {
            m_state = State::Paused;
            Q_EMIT stateChanged(m_state);
        }
    });
}

// Bypasses step(), so it acts at once even while steps are held, and it keeps those: a play held
// earlier still starts the player when released. The position returns to 0 without
// positionChanged.
void FakeAudioPlayer::stop()
{
    calls << QStringLiteral("stop");
    m_position = 0;
    if (m_state != State::Stopped) {
        m_state = State::Stopped;
        Q_EMIT stateChanged(m_state);
    }
}

void FakeAudioPlayer::seek(qint64 positionMs)
{
    calls << QStringLiteral("seek");
    step([this, positionMs] {
        m_position = positionMs;
        Q_EMIT positionChanged(positionMs);
    });
}

void FakeAudioPlayer::emitBuffering(bool buffering)
{
    if (buffering == m_buffering)
        return;
    m_buffering = buffering;
    Q_EMIT bufferingChanged(buffering);
}

void FakeAudioPlayer::emitDuration(qint64 ms)
{
    m_duration = ms;
    Q_EMIT durationChanged(ms);
}

void FakeAudioPlayer::emitPosition(qint64 ms)
{
    m_position = ms;
    Q_EMIT positionChanged(ms);
}

// Position and state are both set before the first signal, so a listener to stateChanged already
// reads the end position. positionChanged is not emitted.
void FakeAudioPlayer::finish()
{
    m_position = m_duration;
    m_state = State::Stopped;
    Q_EMIT stateChanged(m_state);
    Q_EMIT completed();
}

std::unique_ptr<AudioPlayer> FakeAudioFactory::create()
{
    auto player = std::make_unique<FakeAudioPlayer>();
    players.append(player.get());
    return player;
}

void FakeSpeech::stop()
{
    ++stops;
    Q_EMIT cancelled();
}

QString FakePackageInfo::version() const
{
    if (fails)
        throw AppError(QStringLiteral("no package information"));
    return versionText;
}

QString FakeFonts::family(Family family) const
{
    switch (family) {
    case Family::PlusJakartaSans:
        return QStringLiteral("Plus Jakarta Sans");
    case Family::Newsreader:
        return QStringLiteral("Newsreader");
    case Family::Literata:
        return QStringLiteral("Literata");
    case Family::NotoSerifSC:
        return QStringLiteral("Noto Serif CJK SC");
    }
    return {};
}

// Each raw pointer is read before the move that empties its unique_ptr. The pointers do not own
// the fakes, and a second call clears the platform first, so use the set returned last.
FakePlatform installFakePlatform()
{
    auto &p = Platform::instance();
    p.clear();
    FakePlatform fakes{};
    auto audio = std::make_unique<FakeAudioFactory>();
    fakes.audio = audio.get();
    p.registerAudio(std::move(audio));
    auto speech = std::make_unique<FakeSpeech>();
    fakes.speech = speech.get();
    p.registerSpeech(std::move(speech));
    auto package = std::make_unique<FakePackageInfo>();
    fakes.packageInfo = package.get();
    p.registerPackageInfo(std::move(package));
    auto screen = std::make_unique<FakeScreenInfo>();
    fakes.screen = screen.get();
    p.registerScreen(std::move(screen));
    auto preferences = std::make_unique<FakePreferences>();
    fakes.preferences = preferences.get();
    p.registerPreferences(std::move(preferences));
    p.registerNetwork(std::make_unique<PlainNetworkAccess>());
    auto links = std::make_unique<FakeLinkOpener>();
    fakes.links = links.get();
    p.registerLinks(std::move(links));
    auto window = std::make_unique<FakeWindowControl>();
    fakes.window = window.get();
    p.registerWindow(std::move(window));
    auto credentials = std::make_unique<FakeCredentialStore>();
    fakes.credentials = credentials.get();
    p.registerCredentials(std::move(credentials));
    p.registerFonts(std::make_unique<FakeFonts>());
    auto clock = std::make_unique<FakeClock>();
    fakes.clock = clock.get();
    p.registerClock(std::move(clock));
    return fakes;
}
