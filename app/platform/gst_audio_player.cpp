#include "platform/gst_audio_player.h"

#include "platform/gst_stream_source.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>

// The gate between a new pipeline's decoder and its sink (build()): its state (GateState, on the
// streaming thread and the player's), and the pipeline it tells.
struct AudioGate
{
    std::atomic<int> state{0};
    GstElement *pipeline = nullptr;
};

namespace {

// How often the position is reported while playing: the readers light the word being heard from
// these reports, so a step between two of them is a lag of the highlight.
constexpr int kTickMs = 30;
// How often the bus is looked at when no GLib loop runs it.
constexpr int kBusPollMs = 5;
// A pipeline whose position stands still this long while it plays, or that has not come to play
// this long after it was asked to, is made afresh from where it stands; a few times at most, and
// then the player fails. This is for a sink that stalled: a source waiting for the network says
// so (buffering), and no watchdog runs then.
constexpr qint64 kStillMs = 2500;
constexpr int kStartWatchMs = 2500;
constexpr int kMaxNudges = 3;
// About how much of the sound a playing pipeline holds between its source and its sink.
constexpr qint64 kQueuedMs = 1100;
// How long one position query answers position() (the readers ask at frame pace).
constexpr qint64 kQueryEveryMs = 2;
// A seek whose completion never comes is taken as done after this, and the pipeline's position
// is trusted again.
constexpr qint64 kSeekLimitMs = 2000;

// playbin's flags: audio only, with the volume applied in the pipeline (the sound server's stream
// volume would be remembered per program and shared by every player).
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

bool gstReady()
{
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr) && registerGrowingFileSource();
    return ready;
}

template<typename T> T *owned(T *object)
{
    return object ? static_cast<T *>(gst_object_ref_sink(object)) : nullptr;
}

// The sound server's sink; any sink the system offers only where there is no PulseAudio plug-in.
GstElement *makeSink()
{
    if (GstElement *pulse = gst_element_factory_make("pulsesink", nullptr))
        return pulse;
    static bool said = false;
    if (!std::exchange(said, true))
        qWarning("audio player: no pulsesink, sound goes to the system's default sink");
    return gst_element_factory_make("autoaudiosink", nullptr);
}

// At the end of every flush (a seek), the tempo stage's scaletempo is replaced by a fresh one.
// scaletempo keeps the samples it has queued, and the tail of its last stride, through a flush:
// after a seek at another speed than 1.0 they came first, 40-80 ms of the place left before the
// place sought was heard. Nothing streams through the stage while a flush ends, so the element
// can be swapped here, before the new segment reaches it.
GstPadProbeReturn renewTempoAfterFlush(GstPad *convertOut, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = gst_pad_probe_info_get_event(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_FLUSH_STOP)
        return GST_PAD_PROBE_OK;
    GstPad *oldIn = gst_pad_get_peer(convertOut);
    GstElement *old = oldIn ? gst_pad_get_parent_element(oldIn) : nullptr;
    GstObject *stage = old ? gst_object_get_parent(GST_OBJECT(old)) : nullptr;
    GstPad *stageOut = stage ? gst_element_get_static_pad(GST_ELEMENT(stage), "src") : nullptr;
    GstElement *fresh = stageOut ? gst_element_factory_make("scaletempo", nullptr) : nullptr;
    if (fresh) {
        gst_pad_unlink(convertOut, oldIn);
        gst_element_set_state(old, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(stage), old);
        gst_object_set_name(GST_OBJECT(fresh), "tempo");
        gst_bin_add(GST_BIN(stage), fresh);
        GstPad *freshIn = gst_element_get_static_pad(fresh, "sink");
        GstPad *freshOut = gst_element_get_static_pad(fresh, "src");
        // Active before the flush's end reaches it: an inactive pad refuses it.
        gst_element_sync_state_with_parent(fresh);
        const bool linked = gst_ghost_pad_set_target(GST_GHOST_PAD(stageOut), freshOut) &&
                            gst_pad_link(convertOut, freshIn) == GST_PAD_LINK_OK;
        if (!linked)
            qWarning("audio player: the tempo stage could not be renewed after a seek");
        gst_object_unref(freshIn);
        gst_object_unref(freshOut);
    }
    if (stageOut)
        gst_object_unref(stageOut);
    if (stage)
        gst_object_unref(stage);
    if (old)
        gst_object_unref(old);
    if (oldIn)
        gst_object_unref(oldIn);
    return GST_PAD_PROBE_OK;
}

// audioconvert ! scaletempo, as one element: the rate of each segment then changes the speed at
// the voice's own pitch (the sink alone would resample, an octave lower at half the speed).
GstElement *makeTempoStage()
{
    GstElement *convert = owned(gst_element_factory_make("audioconvert", nullptr));
    GstElement *tempo = owned(gst_element_factory_make("scaletempo", "tempo"));
    GstElement *bin = nullptr;
    if (convert && tempo) {
        bin = gst_bin_new("tempo-stage");
        gst_bin_add_many(GST_BIN(bin), convert, tempo, nullptr);
        GstPad *in = gst_element_get_static_pad(convert, "sink");
        GstPad *out = gst_element_get_static_pad(tempo, "src");
        const bool linked = gst_element_link(convert, tempo) &&
                            gst_element_add_pad(bin, gst_ghost_pad_new("sink", in)) &&
                            gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
        if (linked) {
            GstPad *convertOut = gst_element_get_static_pad(convert, "src");
            gst_pad_add_probe(convertOut, GST_PAD_PROBE_TYPE_EVENT_FLUSH, renewTempoAfterFlush, nullptr,
                              nullptr);
            gst_object_unref(convertOut);
        }
        gst_object_unref(in);
        gst_object_unref(out);
        if (!linked) {
            gst_object_unref(owned(bin));
            bin = nullptr;
        }
    }
    if (convert)
        gst_object_unref(convert);
    if (tempo)
        gst_object_unref(tempo);
    if (!bin) {
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("audio player: no scaletempo, other speeds change the pitch");
    }
    return bin ? owned(bin) : nullptr;
}

// Taking a pipeline down joins its streaming threads and waits for the sound server to let its
// stream go: some 5-25 ms on a busy machine, which a tap would wait for before its own pipeline
// is even made. A pipeline replaced is taken down on a thread of its own; its bus watch is gone
// by then, so nothing of it reaches the player again. One thread, so pipelines go in order and
// never pile up threads (the one stays); the pool waits for the last of them when the program
// ends.
void retire(GstElement *pipeline)
{
    static QThreadPool *const pool = [] {
        static QThreadPool retiring;
        retiring.setMaxThreadCount(1);
        retiring.setExpiryTimeout(-1);
        retiring.setObjectName(QStringLiteral("audio-retire"));
        return &retiring;
    }();
    pool->start([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
}

// The gate's states, in the order they go.
enum GateState : int {
    GateOpen,    // lets everything through; the first format to come takes the probe away
    GateClosing, // the first format to come is held, and the player told
    GateHeld,    // holding it: the player sends its place and opens
    GateOpened,  // sent: everything passes until the player takes the probe away
    GateGone,    // the probe took itself away
};

constexpr const char *kGateHeld = "audio-gate-held";

// On the streaming thread, at the entrance of the tempo stage.
GstPadProbeReturn holdFirstSound(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    AudioGate &gate = **static_cast<std::shared_ptr<AudioGate> *>(data);
    GstEvent *event =
        (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) ? gst_pad_probe_info_get_event(info) : nullptr;
    // What comes before the format (the stream's start) always passes.
    const bool format = !event || GST_EVENT_TYPE(event) == GST_EVENT_CAPS;
    int state = gate.state.load();
    for (;;) {
        switch (state) {
        case GateOpen:
            if (!format)
                return GST_PAD_PROBE_PASS;
            if (gate.state.compare_exchange_weak(state, GateGone))
                return GST_PAD_PROBE_REMOVE;
            continue;
        case GateClosing:
            if (!format)
                return GST_PAD_PROBE_PASS;
            if (!gate.state.compare_exchange_weak(state, GateHeld))
                continue;
            gst_element_post_message(gate.pipeline,
                                     gst_message_new_application(GST_OBJECT(gate.pipeline),
                                                                 gst_structure_new_empty(kGateHeld)));
            return GST_PAD_PROBE_OK; // blocks here
        case GateHeld:
            return GST_PAD_PROBE_OK;
        case GateOpened:
            return GST_PAD_PROBE_PASS;
        default:
            return GST_PAD_PROBE_REMOVE;
        }
    }
}

// Whether GLib's default context is run by this thread's event loop (Qt's GLib dispatcher on the
// main thread, the offscreen platform's too).
bool glibLoopRuns(const QObject *object)
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(object->thread());
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib") && QCoreApplication::instance() &&
           object->thread() == QCoreApplication::instance()->thread();
}

} // namespace

// What a user is told; the engine's own words go to the log.
static QString describeError(const GError *error, bool fromSink)
{
    if (fromSink)
        return QStringLiteral("无法连接声音输出，音频无法播放");
    if (error && error->domain == GST_RESOURCE_ERROR)
        return QStringLiteral("音频加载失败，无法读取音频");
    if (error && error->domain == GST_STREAM_ERROR)
        return QStringLiteral("音频格式无法播放");
    return QStringLiteral("音频无法播放");
}

static const QString kStalled = QStringLiteral("音频播放中断，请重试");

void GstAudioPlayer::Unref::operator()(GstElement *element) const
{
    gst_object_unref(element);
}

GstAudioPlayer::GstAudioPlayer(QObject *parent) : AudioPlayer(parent)
{
    m_busPoll.setInterval(kBusPollMs);
    connect(&m_busPoll, &QTimer::timeout, this, &GstAudioPlayer::readBus);
    m_ticker.setInterval(kTickMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &GstAudioPlayer::tick);
    m_startWatch.setSingleShot(true);
    m_startWatch.setInterval(kStartWatchMs);
    connect(&m_startWatch, &QTimer::timeout, this, [this] {
        if (!m_pipeline || m_want != Want::Play || m_buffering)
            return;
        if (std::exchange(m_playOnSeekDone, false)) {
            m_seekTarget.reset();
            goPlaying(); // the seek's end was never told
            return;
        }
        if (m_prerolled && !m_ticker.isActive())
            nudge("did not come to play");
    });
}

GstAudioPlayer::~GstAudioPlayer()
{
    tearDown();
}

int GstAudioPlayer::onBus(GstBus *, GstMessage *message, void *player)
{
    // The watch is removed with its pipeline, so the player is alive here.
    static_cast<GstAudioPlayer *>(player)->onMessage(message);
    return TRUE;
}

void GstAudioPlayer::build()
{
    tearDown();
    ++m_generation;
    m_rateHeld = !qFuzzyCompare(m_rate, 1.0);
    const quint64 generation = m_generation;
    const auto failSoon = [this, generation](const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, message] {
                if (generation == m_generation)
                    fail(message);
            },
            Qt::QueuedConnection);
    };
    if (!gstReady()) {
        failSoon(QStringLiteral("声音组件无法启动，音频无法播放"));
        return;
    }
    const QByteArray uri = m_source.toEncoded();
    if (!gst_uri_is_valid(uri.constData())) {
        failSoon(QStringLiteral("音频地址无效"));
        return;
    }
    GstElement *playbin = owned(gst_element_factory_make("playbin", nullptr));
    if (!playbin) {
        failSoon(QStringLiteral("声音组件无法启动，音频无法播放"));
        return;
    }
    m_pipeline.reset(playbin);
    g_object_set(playbin, "uri", uri.constData(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, "volume",
                 m_volume, nullptr);
    if (GstElement *tempo = makeTempoStage()) {
        // A new pipeline that is to start at a place prerolls at its start, is sent there, and
        // prerolls again: the sound server's stream is made at the first preroll, and
        // the sink lays the first sound as much later into it as the stream is old when it plays
        // (twice that, in GStreamer 1.22's sink), which is heard as silence before the place. The
        // gate holds the decoded sound back before it reaches the sink, the place is sent from
        // there, and the stream is made only once the sound of the place comes.
        m_gate = std::make_shared<AudioGate>();
        m_gate->pipeline = playbin;
        m_gatePad = gst_element_get_static_pad(tempo, "sink");
        if (m_gatePad)
            m_gateProbe = gst_pad_add_probe(
                m_gatePad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, holdFirstSound,
                new std::shared_ptr<AudioGate>(m_gate),
                [](gpointer data) { delete static_cast<std::shared_ptr<AudioGate> *>(data); });
        g_object_set(playbin, "audio-filter", tempo, nullptr);
        gst_object_unref(tempo);
    }
    if (GstElement *sink = owned(makeSink())) {
        g_object_set(playbin, "audio-sink", sink, nullptr);
        gst_object_unref(sink);
    }
    GstBus *bus = gst_element_get_bus(playbin);
    if (glibLoopRuns(this))
        m_watch = gst_bus_add_watch(bus, &GstAudioPlayer::onBus, this);
    if (!m_watch)
        m_busPoll.start();
    gst_object_unref(bus);
}

void GstAudioPlayer::tearDown()
{
    m_ticker.stop();
    m_startWatch.stop();
    m_busPoll.stop();
    m_prerolled = false;
    m_seekTarget.reset();
    m_nextSeek.reset();
    m_playOnSeekDone = false;
    m_queried = -1;
    m_stillAt = -1;
    m_gate.reset();
    if (m_gatePad)
        gst_object_unref(std::exchange(m_gatePad, nullptr));
    m_gateProbe = 0;
    if (!m_pipeline)
        return;
    if (m_watch) {
        GstBus *bus = gst_element_get_bus(m_pipeline.get());
        gst_bus_remove_watch(bus);
        gst_object_unref(bus);
        m_watch = 0;
    }
    retire(m_pipeline.release());
}

void GstAudioPlayer::readBus()
{
    if (!m_pipeline)
        return;
    GstBus *bus = gst_element_get_bus(m_pipeline.get());
    const quint64 generation = m_generation;
    QPointer self(this);
    while (GstMessage *message = gst_bus_pop(bus)) {
        onMessage(message);
        gst_message_unref(message);
        if (!self || generation != m_generation)
            break;
    }
    gst_object_unref(bus);
}

void GstAudioPlayer::onMessage(GstMessage *message)
{
    if (!m_pipeline)
        return;
    GstElement *pipeline = m_pipeline.get();
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        GstElement *sink = nullptr;
        g_object_get(pipeline, "audio-sink", &sink, nullptr);
        const bool fromSink =
            sink && (GST_MESSAGE_SRC(message) == GST_OBJECT(sink) ||
                     gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(sink)));
        if (sink)
            gst_object_unref(sink);
        qWarning("audio player: %s (%s): %s", qPrintable(m_source.toDisplayString()),
                 error ? error->message : "?", debug ? debug : "");
        const QString text = describeError(error, fromSink);
        if (error)
            g_error_free(error);
        g_free(debug);
        fail(text);
        break;
    }
    case GST_MESSAGE_WARNING: {
        GError *error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        qWarning("audio player: %s", error ? error->message : "warning");
        if (error)
            g_error_free(error);
        break;
    }
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        onBuffering(percent);
        break;
    }
    case GST_MESSAGE_EOS:
        onEndOfStream(message);
        break;
    case GST_MESSAGE_ASYNC_DONE:
        onAsyncDone();
        break;
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(message, kGateHeld))
            onGateHeld();
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        queryDuration();
        break;
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
            GstState state = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            if (state == GST_STATE_PLAYING && m_want == Want::Play && !m_buffering && !m_ticker.isActive()) {
                // (A pipeline made afresh after a stall comes here with the state already told.)
                m_startWatch.stop();
                m_stillAt = -1;
                m_ticker.start();
                QPointer self(this);
                setState(State::Playing);
                if (self)
                    tick();
            }
        }
        break;
    case GST_MESSAGE_CLOCK_LOST:
        // The sink's clock went away (its stream was lost): a new one is chosen on the way back.
        if (m_want == Want::Play && !m_buffering) {
            gst_element_set_state(pipeline, GST_STATE_PAUSED);
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
        }
        break;
    default:
        break;
    }
}

void GstAudioPlayer::onEndOfStream(GstMessage *message)
{
    // An end that was on its way before the seek now travelling belongs to the place left.
    if (m_seekTarget && gst_message_get_seqnum(message) != m_seekSeqnum)
        return;
    if (m_want == Want::Play)
        finish();
}

void GstAudioPlayer::onBuffering(int percent)
{
    if (percent < 100) {
        if (m_buffering)
            return;
        if (m_want == Want::Play && m_prerolled) {
            // Held where it stands until enough has come: a sink left to run dry looks stalled.
            m_position = position();
            gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        }
        m_ticker.stop();
        m_startWatch.stop();
        m_stillAt = -1;
        setBuffering(true);
        return;
    }
    if (!m_buffering)
        return;
    if (!setBuffering(false))
        return;
    if (m_want != Want::Play || !m_prerolled)
        return; // the preroll goes on by itself
    if (m_seekTarget)
        m_playOnSeekDone = true;
    else
        goPlaying();
}

bool GstAudioPlayer::setBuffering(bool buffering)
{
    if (m_buffering == buffering)
        return true;
    m_buffering = buffering;
    QPointer self(this);
    Q_EMIT bufferingChanged(buffering);
    return bool(self);
}

void GstAudioPlayer::onAsyncDone()
{
    queryDuration();
    if (!m_prerolled) {
        if (!m_seekTarget) {
            onPrerolled();
            return;
        }
        // Prerolled at the place sent through the gate: as a seek that has come. A place asked
        // for since goes next.
        m_prerolled = true;
        if (m_held)
            m_nextSeek = *std::exchange(m_held, std::nullopt);
    }
    if (!m_seekTarget)
        return; // a pause that settled
    m_seekTarget.reset();
    if (m_want != Want::Play && (m_nextSeek || m_rateHeld)) {
        // Paused meanwhile: what is still to send waits for a pipeline made afresh.
        const qint64 at = m_nextSeek ? *m_nextSeek : position();
        tearDown();
        m_held = at;
        return;
    }
    if (m_nextSeek) {
        // Asked for while the last one travelled: the newest place only.
        const qint64 at = *std::exchange(m_nextSeek, std::nullopt);
        if (m_duration > 0 && at >= m_duration) {
            m_held = at;
            if (m_want == Want::Play)
                endSoon();
            return;
        }
        sendSeek(at);
        return;
    }
    if (m_rateHeld) {
        sendSeek(position());
        return;
    }
    if (std::exchange(m_playOnSeekDone, false) && m_want == Want::Play)
        goPlaying();
}

void GstAudioPlayer::closeGate()
{
    int open = GateOpen;
    if (m_gate && m_held)
        m_gate->state.compare_exchange_strong(open, GateClosing);
}

void GstAudioPlayer::onGateHeld()
{
    if (!m_gate || m_gate->state.load() != GateHeld)
        return;
    // (Held, the pipeline has not prerolled, and no seek has gone.) At the end, the preroll
    // finishes the track (onPrerolled()).
    std::optional<qint64> at;
    if (m_held && (m_duration <= 0 || *m_held < m_duration))
        at = *m_held;
    m_gate->state.store(GateOpened);
    if (at) {
        sendSeek(*at);
        if (m_seekTarget) {
            m_held.reset();
            if (m_want == Want::Play) {
                m_playOnSeekDone = true;
                m_startWatch.start();
            }
        }
    }
    // What it held goes on (the seek's flush has dropped it, if one was sent).
    gst_pad_remove_probe(m_gatePad, std::exchange(m_gateProbe, 0));
}

void GstAudioPlayer::onPrerolled()
{
    m_prerolled = true;
    if (m_held) {
        const qint64 at = *m_held;
        if (m_duration > 0 && at >= m_duration) {
            // At the end: playing on completes the track; paused or stopped, it waits there.
            if (m_want == Want::Play) {
                m_held.reset();
                finish();
            }
            return;
        }
        m_held.reset();
        if (at > 0 || m_rateHeld)
            sendSeek(at); // a new pipeline stands at the start already
    } else if (m_rateHeld) {
        sendSeek(position());
    }
    if (m_want == Want::Play)
        startPlaying();
}

void GstAudioPlayer::startPlaying()
{
    GstElement *pipeline = m_pipeline.get();
    if (!m_prerolled) {
        // Straight to playing when nothing is to be sent first (the first sound comes soonest);
        // a place or a speed waits for the preroll paused, so nothing of the start, or of the
        // old speed, is heard. One given after this, before the preroll, holds it paused then
        // (holdForPreroll()).
        const bool wait = m_held || m_rateHeld;
        closeGate();
        if (gst_element_set_state(pipeline, wait ? GST_STATE_PAUSED : GST_STATE_PLAYING) ==
            GST_STATE_CHANGE_FAILURE)
            QMetaObject::invokeMethod(
                this,
                [this, generation = m_generation] {
                    if (generation != m_generation || !m_pipeline)
                        return;
                    QPointer self(this);
                    readBus(); // the error that says why
                    if (self && generation == m_generation && m_pipeline)
                        fail(QStringLiteral("音频无法播放"));
                },
                Qt::QueuedConnection);
        return;
    }
    if (m_held) {
        const qint64 at = *m_held;
        if (m_duration > 0 && at >= m_duration) {
            endSoon();
            return;
        }
        m_held.reset();
        sendSeek(at);
    } else if (m_rateHeld && !m_seekTarget) {
        sendSeek(position());
    }
    if (m_buffering)
        return; // plays once enough has come
    if (m_seekTarget) {
        // Set playing while a flushing seek prerolls, the sink now and then keeps the sound
        // server's stream corked: the pipeline says it plays, its position stands and nothing is
        // heard. Its preroll takes what the first sound would take anyway.
        m_playOnSeekDone = true;
        m_startWatch.start();
        return;
    }
    goPlaying();
}

void GstAudioPlayer::goPlaying()
{
    if (m_buffering)
        return;
    GstElement *pipeline = m_pipeline.get();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstState now = GST_STATE_NULL;
    if (gst_element_get_state(pipeline, &now, nullptr, 0) == GST_STATE_CHANGE_SUCCESS &&
        now == GST_STATE_PLAYING && !m_ticker.isActive()) {
        m_stillAt = -1;
        m_ticker.start();
        setState(State::Playing);
    } else if (now != GST_STATE_PLAYING) {
        m_startWatch.start();
    }
}

void GstAudioPlayer::sendSeek(qint64 positionMs)
{
    GstEvent *seek = gst_event_new_seek(
        m_rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        GST_SEEK_TYPE_SET, GstClockTime(positionMs) * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    const quint32 seqnum = gst_event_get_seqnum(seek);
    if (!gst_element_send_event(m_pipeline.get(), seek)) {
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("audio player: the source cannot be sought (%s)",
                     qPrintable(m_source.toDisplayString()));
        return;
    }
    m_rateHeld = false;
    m_seekTarget = positionMs;
    m_seekSeqnum = seqnum;
    m_seekClock.start();
    m_position = positionMs;
    m_floor = -1;
    m_queried = -1;
}

void GstAudioPlayer::fail(const QString &message)
{
    const bool asked = m_want != Want::Nothing;
    if (!m_held) {
        const qint64 at = position();
        // Playing again starts afresh from here.
        if (at > 0)
            m_held = at;
        m_position = at;
    }
    tearDown();
    m_want = Want::Nothing;
    m_floor = -1;
    QPointer self(this);
    if (!setBuffering(false))
        return;
    // A failure of a file prerolled before anyone asked for it is not told: playing it tries
    // again, and tells then.
    if (!asked)
        return;
    // The error first, so that whoever hears of the stop knows why.
    const bool wasStopped = m_state == State::Stopped;
    m_state = State::Stopped;
    Q_EMIT errorOccurred(message);
    // (Unless a listener has asked for more meanwhile.)
    if (self && !wasStopped && m_state == State::Stopped && m_want == Want::Nothing)
        Q_EMIT stateChanged(State::Stopped);
}

void GstAudioPlayer::finish()
{
    queryDuration();
    const qint64 end = m_duration > 0 ? m_duration : position();
    m_want = Want::Nothing;
    m_held.reset();
    // The next play makes a pipeline afresh from the start (a kept one sought back while paused
    // now and then played with its position standing).
    tearDown();
    m_rewind = true;
    m_position = end;
    m_floor = -1;
    m_reported = end;
    QPointer self(this);
    if (!setBuffering(false))
        return;
    Q_EMIT positionChanged(end);
    if (!self)
        return;
    setState(State::Stopped);
    if (self)
        Q_EMIT completed();
}

void GstAudioPlayer::nudge(const char *why)
{
    m_stillAt = -1;
    qint64 at = position();
    if (const qint64 taken = takenMs(); taken > at + kStillMs) {
        // The pipeline took the file on while its position stood: the sound went on (only its
        // clock stood), so it goes on from about where that has come, not from what was heard.
        qWarning("audio player: the position stood at %lld ms while the file was read to %lld ms", at, taken);
        at = taken;
    }
    if (m_nudges >= kMaxNudges) {
        qWarning("audio player: the pipeline %s at %lld ms, after %d new ones; giving up", why, at, m_nudges);
        fail(kStalled);
        return;
    }
    ++m_nudges;
    m_nudgedAt = at;
    qWarning("audio player: the pipeline %s at %lld ms; a new one goes on from there", why, at);
    // A flushing seek does not free a sink stalled so (it stays corked, its clock standing): a
    // pipeline made afresh resumes from the same place.
    build();
    if (!m_pipeline)
        return;
    if (at > 0)
        m_held = at;
    startPlaying();
}

qint64 GstAudioPlayer::takenMs() const
{
    const qint64 perSecond = m_stream ? m_stream->bytesPerSecond() : 0;
    if (perSecond <= 0)
        return -1;
    // Less what stands between the source and the sink, about a second of sound.
    const qint64 read = m_stream->lastRead() * 1000 / perSecond;
    return std::max<qint64>(0, read - qint64(kQueuedMs * m_rate));
}

void GstAudioPlayer::endSoon()
{
    // Silent from now; completed once the caller's turn is over, as a real end would come.
    gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
    m_ticker.stop();
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation == m_generation && m_want == Want::Play && m_held && m_duration > 0 &&
                *m_held >= m_duration) {
                m_held.reset();
                finish();
            }
        },
        Qt::QueuedConnection);
}

void GstAudioPlayer::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void GstAudioPlayer::queryDuration()
{
    gint64 duration = -1;
    if (!m_pipeline || !gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) ||
        duration <= 0)
        return;
    const qint64 ms = duration / GST_MSECOND;
    if (ms == m_duration)
        return;
    m_duration = ms;
    Q_EMIT durationChanged(ms);
}

void GstAudioPlayer::tick()
{
    QPointer self(this);
    if (m_duration <= 0)
        queryDuration();
    if (!self)
        return;
    const qint64 at = position();
    if (seeking() || at != m_stillAt) {
        if (m_nudgedAt >= 0 && at > m_nudgedAt + 1000) {
            m_nudges = 0; // played on well since: a later stall gets its own tries
            m_nudgedAt = -1;
        }
        m_stillAt = seeking() ? -1 : at;
        m_stillSince.start();
    } else if (m_stillSince.elapsed() >= kStillMs && (m_duration <= 0 || at + 200 < m_duration)) {
        nudge("stands still while playing");
        return;
    }
    if (at == m_reported)
        return;
    m_reported = at;
    Q_EMIT positionChanged(at);
}

bool GstAudioPlayer::seeking() const
{
    return m_seekTarget && m_seekClock.elapsed() < kSeekLimitMs;
}

void GstAudioPlayer::setSource(const QUrl &source)
{
    tearDown();
    m_source = source;
    // A file still downloading is held while it is the source, so its address stays good for
    // every pipeline made on it.
    m_stream = GrowingFile::find(source);
    m_want = Want::Nothing;
    m_held.reset();
    m_rewind = false;
    m_position = 0;
    m_floor = -1;
    m_reported = -1;
    QPointer self(this);
    if (!setBuffering(false))
        return;
    if (m_duration != 0) {
        m_duration = 0;
        Q_EMIT durationChanged(0);
        if (!self)
            return;
    }
    setState(State::Stopped);
}

QUrl GstAudioPlayer::source() const
{
    return m_source;
}

void GstAudioPlayer::play()
{
    if (m_source.isEmpty() || (m_want == Want::Play && m_pipeline))
        return;
    m_want = Want::Play;
    m_nudges = 0;
    if (std::exchange(m_rewind, false) && !m_held)
        m_held = 0;
    if (!m_pipeline)
        build();
    if (m_pipeline)
        startPlaying();
}

void GstAudioPlayer::pause()
{
    if (m_want != Want::Play)
        return;
    m_position = position();
    m_want = Want::Pause;
    m_playOnSeekDone = false;
    m_ticker.stop();
    m_startWatch.stop();
    if (m_pipeline && m_nextSeek) {
        // A place still waiting for the seek before it: held for a pipeline made afresh at the
        // next play, rather than sent to a paused one.
        tearDown();
        m_held = m_position;
    } else if (m_pipeline) {
        gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
    }
    setState(State::Paused);
}

void GstAudioPlayer::stop()
{
    const qint64 before = position();
    m_want = Want::Nothing;
    m_held.reset();
    m_rewind = false;
    // Made afresh at the next play, from the start.
    tearDown();
    m_position = 0;
    m_floor = -1;
    m_reported = 0;
    QPointer self(this);
    if (!setBuffering(false))
        return;
    setState(State::Stopped);
    if (self && before != 0)
        Q_EMIT positionChanged(0);
}

void GstAudioPlayer::seek(qint64 positionMs)
{
    positionMs = std::max<qint64>(0, positionMs);
    m_rewind = false;
    m_floor = -1;
    const qint64 shown = m_duration > 0 ? std::min(positionMs, m_duration) : positionMs;
    if (m_pipeline && (m_want == Want::Pause || m_buffering)) {
        // Sought while paused (a sentence tapped): the next play makes its pipeline afresh. A
        // paused pipeline sought and set playing again, beside other work, now and then got no
        // further than its first samples (pulsesink's stream reports an overflow), and stayed so
        // for every later play; a new one is heard from the place within the same time. One held
        // paused while the network is behind is made afresh at once.
        QPointer self(this);
        restartAt(positionMs);
        if (!self)
            return;
        m_reported = shown;
        m_position = shown;
        Q_EMIT positionChanged(shown);
        return;
    }
    if (!m_pipeline || !m_prerolled || (m_duration > 0 && positionMs >= m_duration)) {
        m_held = positionMs;
        m_nextSeek.reset();
        m_position = shown;
        holdForPreroll();
        if (m_pipeline && m_prerolled && m_want == Want::Play)
            endSoon();
    } else if (seeking()) {
        // One seek travels at a time; the newest place goes when it has come.
        m_held.reset();
        m_nextSeek = positionMs;
        m_position = shown;
    } else {
        m_held.reset();
        sendSeek(positionMs);
    }
    m_reported = shown;
    Q_EMIT positionChanged(shown);
}

void GstAudioPlayer::holdForPreroll()
{
    // Set playing before it has prerolled, the pipeline has rendered nothing yet: paused now,
    // it is sent to the place or speed first, and played once there.
    if (m_pipeline && !m_prerolled)
        closeGate();
    if (m_pipeline && !m_prerolled && m_want == Want::Play)
        gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
}

void GstAudioPlayer::restartAt(qint64 positionMs)
{
    tearDown();
    m_held = positionMs;
    m_nextSeek.reset();
    // The new pipeline's source tells its own buffering.
    if (!setBuffering(false))
        return;
    if (m_want != Want::Play)
        return; // made at the next play
    build();
    if (m_pipeline)
        startPlaying();
}

void GstAudioPlayer::setRate(double rate)
{
    if (rate <= 0 || rate == m_rate)
        return;
    m_rate = rate;
    // GStreamer 1.22's tempo stage does not follow an instant rate change (the sink would
    // resample, and the pitch move with the speed): the new rate goes with a seek to where it is.
    if (m_pipeline && m_prerolled && (m_want == Want::Pause || m_buffering) && !m_held) {
        // Paused (or held by the network): as a place sought then, on a pipeline made afresh.
        restartAt(position());
        return;
    }
    if (!m_pipeline || !m_prerolled || m_held || m_rewind || seeking() || m_buffering) {
        m_rateHeld = true;
        holdForPreroll();
        return;
    }
    sendSeek(position());
}

double GstAudioPlayer::rate() const
{
    return m_rate;
}

void GstAudioPlayer::setVolume(double volume)
{
    m_volume = qBound(0.0, volume, 1.0);
    if (m_pipeline)
        g_object_set(m_pipeline.get(), "volume", m_volume, nullptr);
}

qint64 GstAudioPlayer::position() const
{
    const auto clamped = [this](qint64 at) { return m_duration > 0 ? std::min(at, m_duration) : at; };
    if (m_held)
        return clamped(*m_held);
    if (m_nextSeek)
        return clamped(*m_nextSeek);
    if (!m_pipeline || !m_prerolled || m_want == Want::Nothing)
        return m_position;
    if (seeking())
        return clamped(*m_seekTarget);
    if (m_queried < 0 || m_queriedAt.elapsed() >= kQueryEveryMs) {
        gint64 at = -1;
        if (gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &at) && at >= 0) {
            m_queried = at / GST_MSECOND;
            m_queriedAt.start();
        }
    }
    qint64 at = clamped(m_queried >= 0 ? m_queried : m_position);
    if (m_state == State::Playing) {
        at = std::max(at, m_floor);
        m_floor = at;
    }
    return at;
}
qint64 GstAudioPlayer::pipelinePosition() const
{
    gint64 at = -1;
    if (!m_pipeline || !gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &at) || at < 0)
        return -1;
    return at / GST_MSECOND;
}

double GstAudioPlayer::pipelineRate() const
{
    // The tempo stage plays the rate and passes on a segment at 1.0: its own rate is the one
    // heard.
    GstElement *filter = nullptr;
    if (m_pipeline)
        g_object_get(m_pipeline.get(), "audio-filter", &filter, nullptr);
    GstElement *tempo =
        filter && GST_IS_BIN(filter) ? gst_bin_get_by_name(GST_BIN(filter), "tempo") : nullptr;
    gdouble rate = 0;
    if (tempo)
        g_object_get(tempo, "rate", &rate, nullptr);
    if (tempo)
        gst_object_unref(tempo);
    if (filter)
        gst_object_unref(filter);
    return rate;
}

qint64 GstAudioPlayer::duration() const
{
    return m_duration;
}

AudioPlayer::State GstAudioPlayer::state() const
{
    return m_state;
}

std::unique_ptr<AudioPlayer> GstAudioPlayerFactory::create()
{
    return std::make_unique<GstAudioPlayer>();
}
