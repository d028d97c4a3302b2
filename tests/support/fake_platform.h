#pragma once

#include "platform/platform.h"

#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// In-memory stand-ins for the platform layers where this machine has no device or a test
// must look inside. installFakePlatform() registers a full set and returns them.

class FakePreferences : public PreferencesStore
{
public:
    QCoro::Task<QVariant> value(const QString &key) override;
    QCoro::Task<> setValue(const QString &key, const QVariant &value) override;
    QCoro::Task<> remove(const QString &key) override;
    QCoro::Task<QStringList> keys() override;

    QMap<QString, QVariant> values;
};

class FakeCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const QString &secret) override;
    QCoro::Task<bool> remove(const QString &key) override;

    bool available = true;
    QMap<QString, QString> secrets;
};

// A player the test drives: it records what it was asked and emits what the test tells it to.
class FakeAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    using AudioPlayer::AudioPlayer;
    void setSource(const QUrl &source) override { m_source = source; calls << QStringLiteral("source"); }
    QUrl source() const override { return m_source; }
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setRate(double rate) override { m_rate = rate; }
    double rate() const override { return m_rate; }
    void setVolume(double volume) override { m_volume = volume; }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    State state() const override { return m_state; }
    bool isBuffering() const override { return m_buffering; }

    // Test side.
    void emitDuration(qint64 ms);
    // The network runs behind (true) or has caught up (false), as a real player tells it.
    void emitBuffering(bool buffering);
    void emitPosition(qint64 ms);
    void finish();
    // A player that takes its time, as a real one does: while set, pause, seek and play are
    // recorded at once but take effect (state, position and their events) only when the test
    // releases them, oldest first.
    bool holdSteps = false;
    int heldSteps() const { return int(m_held.size()); }
    void releaseStep();

    QStringList calls;

private:
    QUrl m_source;
    double m_rate = 1.0;
    double m_volume = 1.0;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    State m_state = State::Stopped;
    bool m_buffering = false;
    QList<std::function<void()>> m_held;
    void step(std::function<void()> effect);
};

class FakeAudioFactory : public AudioPlayerFactory
{
public:
    std::unique_ptr<AudioPlayer> create() override;
    // Every player made so far (owned by their users; entries become null when deleted).
    QList<QPointer<FakeAudioPlayer>> players;
};

class FakeSpeech : public SpeechEngine
{
    Q_OBJECT
public:
    bool setLanguage(const QString &bcp47) override { language = bcp47; return languageAvailable; }
    void setRate(double value) override { rate = value; }
    void setPitch(double value) override { pitch = value; }
    void setVolume(double value) override { volume = value; }
    void speak(const QString &text) override { spoken << text; }
    void stop() override;
    bool isAvailable() const override { return true; }

    void finishSpeaking() { Q_EMIT finished(); }

    QStringList spoken;
    QString language;
    bool languageAvailable = true;
    double rate = 0, pitch = 0, volume = 1;
    int stops = 0;
};

class FakePackageInfo : public PackageInfo
{
public:
    QString version() const override;
    QString versionText = QStringLiteral("1.2.3");
    bool fails = false;
};

class FakeScreenInfo : public ScreenInfo
{
public:
    QPoint cursorPosition() const override { return cursor; }
    QRect availableGeometryAt(const QPoint &) const override { return geometry; }
    QPoint cursor{100, 100};
    QRect geometry{0, 0, 1920, 1080};
};

class FakeLinkOpener : public LinkOpener
{
public:
    bool open(const QUrl &url) override { opened << url; return result; }
    void allowDownloadFolder(const QString &folder) override { folders << folder; }
    QList<QUrl> opened;
    QStringList folders;
    bool result = true;
};

class FakeClock : public Clock
{
public:
    QDateTime now() const override { return current.isValid() ? current : QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return monotonic ? *monotonic : Clock::monotonicMs(); }
    // Moves both readings on (each only when the test has set it).
    void advance(qint64 ms)
    {
        if (current.isValid())
            current = current.addMSecs(ms);
        if (monotonic)
            *monotonic += ms;
    }
    // Invalid: follows the real time.
    QDateTime current;
    // Unset: follows the real monotonic clock.
    std::optional<qint64> monotonic;
};

class PlainNetworkAccess : public NetworkAccess
{
public:
    ~PlainNetworkAccess() override { abortExchangesInFlight(m_manager); }
    QNetworkAccessManager *manager() override { return &m_manager; }

private:
    QNetworkAccessManager m_manager;
};

class FakeFonts : public FontLibrary
{
public:
    QString family(Family family) const override;
};

class FakeWindowControl : public WindowControl
{
public:
    QCoro::Task<> ensureInitialized() override { co_return; }
    QCoro::Task<> waitUntilReadyToShow() override { co_return; }
    bool isFullScreen() const override { return fullScreen; }
    void leaveFullScreen() override { fullScreen = false; calls << QStringLiteral("leaveFullScreen"); }
    bool isMaximized() const override { return maximized; }
    void unmaximize() override { maximized = false; calls << QStringLiteral("unmaximize"); }
    bool isMinimized() const override { return minimized; }
    void restore() override { minimized = false; calls << QStringLiteral("restore"); }
    QSize size() const override { return currentSize; }
    void setSize(const QSize &s) override { currentSize = s; calls << QStringLiteral("size"); }
    void setPosition(const QPoint &p) override { position = p; calls << QStringLiteral("position"); }
    void setMinimumSize(const QSize &s) override { minimumSize = s; calls << QStringLiteral("minimumSize"); }
    void setBackgroundColor(const QColor &c) override { background = c; calls << QStringLiteral("background"); }
    void setTitle(const QString &t) override { title = t; calls << QStringLiteral("title"); }
    void show() override { shown = true; calls << QStringLiteral("show"); }
    void focus() override { calls << QStringLiteral("focus"); }

    bool fullScreen = false, maximized = false, minimized = false, shown = false;
    QSize currentSize{800, 600}, minimumSize;
    QPoint position;
    QColor background;
    QString title;
    QStringList calls;
};

struct FakePlatform
{
    FakePreferences *preferences;
    FakeCredentialStore *credentials;
    FakeAudioFactory *audio;
    FakeSpeech *speech;
    FakePackageInfo *packageInfo;
    FakeScreenInfo *screen;
    FakeLinkOpener *links;
    FakeWindowControl *window;
    FakeClock *clock;
};

// Registers a fresh set of fakes (and a plain network access manager) and returns them.
FakePlatform installFakePlatform();
