#include "media_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QPointer>
#include <QTimer>

namespace {

const char *const missingText = "声音组件未能加载，无法播放";

// Each pointer stays null if the library did not load or lacks that symbol, so it must be tested
// before it is called.
struct MediaLibrary
{
    AudioPlayerFactory *(*createAudioFactory)() = nullptr;
    SpeechEngine *(*createSpeechEngine)(QObject *) = nullptr;
};

// Loaded once, on first use, and kept for the rest of the process.
const MediaLibrary &mediaLibrary()
{
    // A failed load is kept like a successful one: it is neither tried nor logged again in this
    // process.
    static const MediaLibrary library = [] {
        MediaLibrary loaded;
        QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libAppMedia")));
        if (!module.load()) {
            qWarning("media: %s", qPrintable(module.errorString()));
            return loaded;
        }
        loaded.createAudioFactory =
            reinterpret_cast<AudioPlayerFactory *(*)()>(module.resolve("qingchuanCreateAudioPlayerFactory"));
        loaded.createSpeechEngine =
            reinterpret_cast<SpeechEngine *(*)(QObject *)>(module.resolve("qingchuanCreateSpeechEngine"));
        return loaded;
    }();
    return library;
}

// What plays when the library cannot be loaded: nothing, and says so.
class SilentAudioPlayer : public AudioPlayer
{
public:
    void setSource(const QUrl &source) override { m_source = source; }
    QUrl source() const override { return m_source; }
    void play() override
    {
        // Emitted from the event loop, so play() has returned before the error arrives. The timer
        // is tied to this player, so nothing is emitted if the player is destroyed first.
        QTimer::singleShot(0, this, [this] { Q_EMIT errorOccurred(QString::fromUtf8(missingText)); });
    }
    void pause() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setRate(double rate) override { m_rate = rate; }
    double rate() const override { return m_rate; }
    void setVolume(double) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    State state() const override { return State::Stopped; }

private:
    QUrl m_source;
    double m_rate = 1;
};

class MediaAudioFactory : public AudioPlayerFactory
{
public:
    std::unique_ptr<AudioPlayer> create() override
    {
        // The real factory is made on the first create() and reused after that. With no creation
        // function m_factory stays empty, and each call gives a new silent player.
        if (!m_factory && mediaLibrary().createAudioFactory)
            m_factory.reset(mediaLibrary().createAudioFactory());
        if (!m_factory)
            return std::make_unique<SilentAudioPlayer>();
        return m_factory->create();
    }

private:
    std::unique_ptr<AudioPlayerFactory> m_factory;
};

// Forwards to the library's engine, made on the first call.
class MediaSpeechEngine : public SpeechEngine
{
public:
    bool setLanguage(const QString &bcp47) override { return engine() && engine()->setLanguage(bcp47); }
    void setRate(double rate) override
    {
        if (SpeechEngine *e = engine())
            e->setRate(rate);
    }
    void setPitch(double pitch) override
    {
        if (SpeechEngine *e = engine())
            e->setPitch(pitch);
    }
    void setVolume(double volume) override
    {
        if (SpeechEngine *e = engine())
            e->setVolume(volume);
    }
    void speak(const QString &text) override
    {
        if (SpeechEngine *e = engine())
            e->speak(text);
        else
            QTimer::singleShot(0, this, [this] { Q_EMIT errorOccurred(QString::fromUtf8(missingText)); });
    }
    void stop() override
    {
        // Tests m_engine rather than engine(), so a stop before any speech does not load the
        // library.
        if (m_engine)
            m_engine->stop();
    }
    bool isAvailable() const override { return engine() && engine()->isAvailable(); }
    // The library's engine starts its voice in the background as soon as it is made.
    void prepare() override { engine(); }

private:
    SpeechEngine *engine() const
    {
        if (m_tried)
            return m_engine;
        // Set before the attempt, so a failure is remembered too: later calls return the null
        // m_engine at once.
        m_tried = true;
        if (!mediaLibrary().createSpeechEngine)
            return nullptr;
        // isAvailable() is const yet may be the call that creates the engine, which needs a
        // non-const QObject; hence the cast and the mutable fields.
        auto *self = const_cast<MediaSpeechEngine *>(this);
        m_engine = mediaLibrary().createSpeechEngine(self);
        connect(m_engine, &SpeechEngine::finished, self, &SpeechEngine::finished);
        connect(m_engine, &SpeechEngine::cancelled, self, &SpeechEngine::cancelled);
        connect(m_engine, &SpeechEngine::errorOccurred, self, &SpeechEngine::errorOccurred);
        return m_engine;
    }

    // Turns null if the engine is destroyed elsewhere. It is not made again, as m_tried stays
    // true, and callers take the path for a missing engine.
    mutable QPointer<SpeechEngine> m_engine;
    mutable bool m_tried = false;
};

} // namespace

std::unique_ptr<AudioPlayerFactory> makeMediaAudioFactory()
{
    return std::make_unique<MediaAudioFactory>();
}

std::unique_ptr<SpeechEngine> makeMediaSpeechEngine()
{
    return std::make_unique<MediaSpeechEngine>();
}
