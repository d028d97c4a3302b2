#include "platform/qt_audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// How far the estimate may run past the last report: a stalled pipeline stops reporting, and
// the estimate must not run on for long without it.
constexpr qint64 kMaxRunAheadMs = 250;
// How often the sink's clock is read for what is heard.
constexpr qint64 kHeardReadMs = 8;
// How often a step looks at the player while it waits.
constexpr int kPollMs = 20;
constexpr int kStartPollMs = 5;
// The longest waits for a step before it is given up: a source that never starts is an error; a
// seek or a rate change that shows no effect is let go, so that the next step can run.
constexpr qint64 kStartLimitMs = 15000;
constexpr qint64 kSeekLimitMs = 2000;
// A source that plays but never tells its length (a stream) is followed without seeks after this.
constexpr qint64 kNoDurationMs = 5000;
// How close the player's position must come to a sought position to count as arrived, and how
// far it may have run on past it by the time the step looks.
constexpr qint64 kSeekBehindMs = 120;
constexpr qint64 kSeekAheadMs = 1500;
// An end of the media this far before the known end is taken for a failed seek.
constexpr qint64 kFalseEndMs = 1500;
constexpr int kMaxFalseEnds = 5;
// A pipeline that says it plays while its position stands still this long is stuck (pause, seek
// and rate changes close together can leave it so): it is replaced and resumes from there, or,
// in its last moments, taken to have ended.
constexpr int kWatchMs = 250;
constexpr qint64 kStuckMs = 1500;
constexpr qint64 kCalmMs = 5000;

// What the audio sink keeps queued for the sound server: a tapped sentence is heard this much
// later. It must hold well more than the latency of what comes before it: with less, the tempo
// stage's few tens of milliseconds made the sink wait for room that never came after a start at
// another speed from a later place, at some sample rates (a tenth of a second stalled it quiet,
// 150 ms on a busy machine; the watch took it back a second and a half later).
constexpr gint64 kSinkBufferUs = 200000;

// Whether players catch their pipelines (see QtAudioPlayer::usePipelines).
bool pipelinesUsed = true;

// What the watch sees of the player being made on this thread, while it is made: how many
// GStreamer elements it makes (none: the back end is not GStreamer), and what it catches, its
// pipeline and the bin its audio output adds to that pipeline.
struct Making
{
    int elements = 0;
    GstElement *pipeline = nullptr;
    bool outputs = false; // the audio output is being given to the player
    GstElement *output = nullptr;
};
thread_local Making *making = nullptr;

// Qt runs its pipelines on the system clock, so the audio sink is slaved to it, by default by
// skipping or dropping samples whenever the two clocks seem to differ ("skew"). Right after a
// flushing seek the sound server's stream has no timing yet (a player that has just started, or
// one that was paused), the sink reads a time near the end of its range, takes it for a skew of
// many hours and drops every later sample as late: the position runs on and nothing is heard.
// Resampling to follow the clock misreads the same moment less often, but still does. The sink is
// left to run on its own clock (the sound server's and the system's drift apart by far less than
// a word in a chapter). Every bin's "element-added" is watched, as Qt makes its sinks out of sight;
// the same watch catches the pipeline of a player while it is made, for seeks of our own, and its
// audio output, for the tempo stage.
gboolean onElementAdded(GSignalInvocationHint *, guint count, const GValue *values, gpointer)
{
    if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[0]) || !G_VALUE_HOLDS_OBJECT(&values[1]))
        return TRUE;
    auto *element = static_cast<GObject *>(g_value_get_object(&values[1]));
    if (making)
        ++making->elements;
    if (making && pipelinesUsed && !making->pipeline) {
        GstObject *top = GST_OBJECT(gst_object_ref(g_value_get_object(&values[0])));
        while (GstObject *parent = gst_object_get_parent(top)) {
            gst_object_unref(top);
            top = parent;
        }
        if (GST_IS_PIPELINE(top))
            making->pipeline = GST_ELEMENT(top);
        else
            gst_object_unref(top);
    } else if (making && making->outputs && !making->output && element && GST_IS_BIN(element) &&
               g_value_get_object(&values[0]) == making->pipeline) {
        making->output = GST_ELEMENT(gst_object_ref(element));
    }
    const GType sink = g_type_from_name("GstAudioBaseSink");
    if (element && sink && g_type_is_a(G_OBJECT_TYPE(element), sink))
        g_object_set(element, "slave-method", 2 /* GST_AUDIO_BASE_SINK_SLAVE_NONE */, "buffer-time",
                     kSinkBufferUs, nullptr);
    return TRUE; // stays for every later element
}

// The element that feeds the sink of a player's audio output, found by following the links from
// the output's entrance (a reference the caller owns); nullptr when the chain is not a plain one.
GstElement *feedOfSink(GstElement *output)
{
    GstPad *entrance = gst_element_get_static_pad(output, "sink");
    GstPad *inner =
        entrance && GST_IS_GHOST_PAD(entrance) ? gst_ghost_pad_get_target(GST_GHOST_PAD(entrance)) : nullptr;
    GstElement *element = inner ? gst_pad_get_parent_element(inner) : nullptr;
    if (inner)
        gst_object_unref(inner);
    if (entrance)
        gst_object_unref(entrance);
    for (int hops = 0; element && hops < 16; ++hops) {
        GstPad *out = gst_element_get_static_pad(element, "src");
        GstPad *peer = out ? gst_pad_get_peer(out) : nullptr;
        GstElement *next = peer ? gst_pad_get_parent_element(peer) : nullptr;
        if (peer)
            gst_object_unref(peer);
        if (out)
            gst_object_unref(out);
        if (next && GST_OBJECT_FLAG_IS_SET(next, GST_ELEMENT_FLAG_SINK)) {
            gst_object_unref(next);
            return element;
        }
        gst_object_unref(element);
        element = next;
    }
    if (element)
        gst_object_unref(element);
    return nullptr;
}

// Puts a tempo stage into a player's audio output, just before the element that feeds its sink
// (after Qt's converters: in front of them the sink stalled after a tenth of a second at some
// sample rates), so that the rates the pipeline is given change the speed and keep the pitch
// (without it the sink plays a rate by resampling: an octave lower at half the speed). At 1.0 the
// stage passes the audio through untouched; away from it, it holds back a few tens of
// milliseconds of audio and stamps what it gives out for when it is heard, so the sink's
// position still names what is heard. Returns the stage (a reference the caller owns), or
// nullptr when the output is not as expected or the stage cannot be made; the rates then go on,
// pitched.
GstElement *addTempoStage(GstElement *output)
{
    if (!GST_IS_BIN(output))
        return nullptr;
    GstElement *feed = feedOfSink(output);
    GstPad *feedIn = feed ? gst_element_get_static_pad(feed, "sink") : nullptr;
    GstPad *upstream = feedIn ? gst_pad_get_peer(feedIn) : nullptr;
    GstElement *convert = upstream ? gst_element_factory_make("audioconvert", nullptr) : nullptr;
    GstElement *tempo = upstream ? gst_element_factory_make("scaletempo", nullptr) : nullptr;
    bool added = false;
    if (convert && tempo) {
        gst_bin_add_many(GST_BIN(output), convert, tempo, nullptr);
        GstPad *convertIn = gst_element_get_static_pad(convert, "sink");
        GstPad *tempoOut = gst_element_get_static_pad(tempo, "src");
        added = gst_pad_unlink(upstream, feedIn) && gst_element_link(convert, tempo) &&
                gst_pad_link(upstream, convertIn) == GST_PAD_LINK_OK &&
                gst_pad_link(tempoOut, feedIn) == GST_PAD_LINK_OK;
        if (added) {
            gst_element_sync_state_with_parent(convert);
            gst_element_sync_state_with_parent(tempo);
        } else {
            // The output as it was.
            gst_pad_unlink(upstream, convertIn);
            gst_pad_unlink(tempoOut, feedIn);
            gst_pad_link(upstream, feedIn);
            gst_bin_remove_many(GST_BIN(output), convert, tempo, nullptr);
        }
        gst_object_unref(tempoOut);
        gst_object_unref(convertIn);
    } else {
        if (convert)
            gst_object_unref(convert);
        if (tempo)
            gst_object_unref(tempo);
    }
    if (upstream)
        gst_object_unref(upstream);
    if (feedIn)
        gst_object_unref(feedIn);
    if (feed)
        gst_object_unref(feed);
    return added ? GST_ELEMENT(gst_object_ref(tempo)) : nullptr;
}

// Whether this thread is giving a player its source. The back end seeks to 0 as it loads a
// source, holding the pipeline's state locks while the seek travels up from the sink; when the
// decoder's thread meanwhile links the audio output (it waits for those locks, holding the
// parser's stream lock the seek waits for), both threads wait for ever. That seek is of no use on
// a source just given, so it stops at the audio output's entrance.
thread_local bool loading = false;

GstPadProbeReturn dropLoadingSeek(GstPad *, GstPadProbeInfo *info, gpointer)
{
    const GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    return loading && event && GST_EVENT_TYPE(event) == GST_EVENT_SEEK ? GST_PAD_PROBE_DROP
                                                                       : GST_PAD_PROBE_OK;
}

void stopLoadingSeeks(GstElement *output)
{
    if (GstPad *entrance = gst_element_get_static_pad(output, "sink")) {
        gst_pad_add_probe(entrance, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, dropLoadingSeek, nullptr, nullptr);
        gst_object_unref(entrance);
    }
}

// The layer works on the pipelines of Qt's GStreamer back end (another back end, ffmpeg's, even
// crashes on a missing file): it is used whatever the environment asks for. It has to be named
// before Qt makes its first media object in the process.
void useGStreamer()
{
    const QByteArray asked = qgetenv("QT_MEDIA_BACKEND");
    if (asked == "gstreamer")
        return;
    if (!asked.isEmpty())
        qWarning("audio player: QT_MEDIA_BACKEND=%s set aside, sound plays through GStreamer",
                 asked.constData());
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

// The sound sink inside a pipeline (a reference the caller owns), or nullptr while there is none:
// Qt's audio output may make it only as the pipeline first readies.
GstElement *soundSinkIn(GstElement *pipeline)
{
    const GType type = g_type_from_name("GstAudioBaseSink");
    if (!type || !GST_IS_BIN(pipeline))
        return nullptr;
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue found = G_VALUE_INIT;
    const auto isSink = [](gconstpointer value, gconstpointer wanted) -> gint {
        GObject *element = static_cast<GObject *>(g_value_get_object(static_cast<const GValue *>(value)));
        return element && g_type_is_a(G_OBJECT_TYPE(element), *static_cast<const GType *>(wanted)) ? 0 : 1;
    };
    GstElement *sink = nullptr;
    if (gst_iterator_find_custom(elements, isSink, &found, const_cast<GType *>(&type))) {
        sink = GST_ELEMENT(g_value_dup_object(&found));
        g_value_unset(&found);
    }
    gst_iterator_free(elements);
    return sink;
}

void watchAudioSinks()
{
    static const bool watching = [] {
        useGStreamer();
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        const guint added = g_signal_lookup("element-added", GST_TYPE_BIN);
        return added != 0 && g_signal_add_emission_hook(added, 0, onElementAdded, nullptr, nullptr) != 0;
    }();
    Q_UNUSED(watching);
}

} // namespace

QtAudioPlayer::QtAudioPlayer(QObject *parent) : AudioPlayer(parent)
{
    watchAudioSinks();
    m_clock.start();
    m_kick.setSingleShot(true);
    m_kick.setInterval(0);
    connect(&m_kick, &QTimer::timeout, this, &QtAudioPlayer::drive);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &QtAudioPlayer::drive);
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &QtAudioPlayer::watch);
}

QtAudioPlayer::~QtAudioPlayer()
{
    // The players (the current one and any still waiting to be deleted) are children and go
    // with this object; they must not call back into it on their way.
    for (QMediaPlayer *player : findChildren<QMediaPlayer *>(Qt::FindDirectChildrenOnly))
        player->disconnect(this);
    if (m_pipeline)
        gst_object_unref(m_pipeline);
    if (m_tempo)
        gst_object_unref(m_tempo);
    if (m_sink)
        gst_object_unref(m_sink);
}

void QtAudioPlayer::usePipelines(bool use)
{
    pipelinesUsed = use;
}

GstElement *QtAudioPlayer::pipeline() const
{
    return pipelinesUsed ? m_pipeline : nullptr;
}

bool QtAudioPlayer::pipelineRuns() const
{
    GstState state = GST_STATE_NULL;
    GstState pending = GST_STATE_NULL;
    return pipeline() && gst_element_get_state(pipeline(), &state, &pending, 0) == GST_STATE_CHANGE_SUCCESS &&
           state == GST_STATE_PLAYING;
}

void QtAudioPlayer::playPlayer()
{
    noteSetOut();
    m_player->play();
}

void QtAudioPlayer::noteSetOut()
{
    GstClock *clock = m_pipeline ? gst_element_get_clock(m_pipeline) : nullptr;
    if (!clock)
        clock = gst_system_clock_obtain();
    m_setOutAt = gst_clock_get_time(clock);
    gst_object_unref(clock);
    m_heardReadAt = -1;
}

// The pipeline runs on the system clock and the sink on its own (the sound server's), matched
// once as the sink sets out (each play, each seek): from then on a sample is heard when the sink's
// clock comes to it. The pipeline's position is reckoned on its own clock, so it runs ahead of
// the sound by whatever the sound server lost or was late with since (a stream started late on a
// busy machine, a stall; tens of milliseconds even when quiet, more at other speeds), and it
// stops at what the sink holds while the sink waits. The same reckoning on the sink's clock is
// what is heard.
qint64 QtAudioPlayer::heardPosition() const
{
    if (!pipeline())
        return -1;
    const qint64 now = m_clock.elapsed();
    if (m_heardReadAt >= 0 && now - m_heardReadAt < kHeardReadMs)
        return m_heard;
    m_heardReadAt = now;
    m_heard = -1;
    if (!m_sink)
        m_sink = soundSinkIn(m_pipeline);
    if (!m_sink || !GST_IS_BASE_SINK(m_sink))
        return -1;
    GstClock *own = gst_element_provide_clock(m_sink);
    GstClock *clock = gst_element_get_clock(m_sink);
    GST_OBJECT_LOCK(m_sink);
    const bool playing =
        GST_STATE(m_sink) == GST_STATE_PLAYING && GST_STATE_PENDING(m_sink) == GST_STATE_VOID_PENDING;
    GstSegment segment;
    gst_segment_copy_into(&GST_BASE_SINK(m_sink)->segment, &segment);
    GST_OBJECT_UNLOCK(m_sink);
    GstClockTime matchedAt = GST_CLOCK_TIME_NONE;
    if (own && clock && own != clock)
        gst_clock_get_calibration(own, nullptr, &matchedAt, nullptr, nullptr);
    // Matched before it was last asked to set out: its clock tells of another run.
    if (playing && segment.format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(matchedAt) &&
        matchedAt >= m_setOutAt) {
        const GstClockTime heardAt = gst_clock_get_time(own);
        const GstClockTime from =
            gst_element_get_base_time(m_sink) + gst_base_sink_get_latency(GST_BASE_SINK(m_sink));
        const GstClockTime running = heardAt > from ? heardAt - from : 0;
        const guint64 place = gst_segment_position_from_running_time(&segment, GST_FORMAT_TIME, running);
        const guint64 stream = GST_CLOCK_TIME_IS_VALID(place)
                                   ? gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, place)
                                   : place;
        if (GST_CLOCK_TIME_IS_VALID(stream))
            m_heard = qint64(stream / GST_MSECOND);
    }
    if (own)
        gst_object_unref(own);
    if (clock)
        gst_object_unref(clock);
    return m_heard;
}

bool QtAudioPlayer::seekPipeline(qint64 positionMs, double rate)
{
    // Open-ended, unlike the back end's own seeks (which end at the length known, or at 0), so
    // it holds before the length is known; the end is set to none, as one left as it was keeps
    // an end the back end gave.
    return pipeline() && gst_element_seek(pipeline(), rate, GST_FORMAT_TIME,
                                          GstSeekFlags(GST_SEEK_FLAG_FLUSH), GST_SEEK_TYPE_SET,
                                          positionMs * GST_MSECOND, GST_SEEK_TYPE_SET, GST_CLOCK_TIME_NONE);
}

void QtAudioPlayer::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void QtAudioPlayer::kick()
{
    m_kick.start();
}

bool QtAudioPlayer::playerPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

void QtAudioPlayer::setSource(const QUrl &source)
{
    dropPlayer();
    m_falseEnds = 0;
    m_source = source;
    m_seek.reset();
    m_position = 0;
    restartEstimate(0);
    if (m_duration != 0) {
        m_duration = 0;
        Q_EMIT durationChanged(0);
    }
    setState(State::Stopped);
}

QUrl QtAudioPlayer::source() const
{
    return m_source;
}

void QtAudioPlayer::play()
{
    if (m_source.isEmpty())
        return;
    m_falseEnds = 0;
    if (m_state != State::Playing)
        restartEstimate(position());
    setState(State::Playing);
    kick();
}

void QtAudioPlayer::pause()
{
    if (m_state != State::Playing)
        return;
    m_position = position();
    restartEstimate(m_position);
    setState(State::Paused);
    kick();
}

void QtAudioPlayer::stop()
{
    const qint64 before = position();
    dropPlayer();
    m_seek.reset();
    m_position = 0;
    restartEstimate(0);
    setState(State::Stopped);
    if (before != 0)
        Q_EMIT positionChanged(0);
}

void QtAudioPlayer::seek(qint64 positionMs)
{
    positionMs = std::max<qint64>(0, positionMs);
    m_seek = positionMs;
    m_position = m_duration > 0 ? std::min(positionMs, m_duration) : positionMs;
    restartEstimate(m_position);
    Q_EMIT positionChanged(m_position);
    kick();
}

void QtAudioPlayer::setRate(double rate)
{
    if (rate <= 0)
        return;
    m_rate = rate;
    kick();
}

double QtAudioPlayer::rate() const
{
    return m_rate;
}

void QtAudioPlayer::setVolume(double volume)
{
    m_volume = qBound(0.0, volume, 1.0);
    if (m_output && !m_muted)
        m_output->setVolume(float(m_volume));
}

void QtAudioPlayer::setMuted(bool muted)
{
    m_muted = muted;
    if (m_output)
        m_output->setVolume(muted ? 0.0f : float(m_volume));
}

void QtAudioPlayer::startPlayer()
{
    // The pipeline and its audio output are made out of sight, within these calls, and caught on
    // their way.
    Making caught;
    making = &caught;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(m_player);
    caught.outputs = caught.pipeline != nullptr;
    m_player->setAudioOutput(m_output);
    making = nullptr;
    m_pipeline = caught.pipeline;
    m_tempo = caught.output ? addTempoStage(caught.output) : nullptr;
    if (caught.output) {
        stopLoadingSeeks(caught.output);
        gst_object_unref(caught.output);
    }
    m_playerRate = 1.0;
    if (caught.elements == 0) {
        // Not on GStreamer after all (another part of the program made Qt's first media object
        // first): nothing is played rather than played wrong.
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("audio player: Qt's media back end is not GStreamer; nothing is played");
        fail(QStringLiteral("The audio back end is not supported."));
        return;
    }
    if (!m_pipeline) {
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("audio player: the back end's pipeline was not caught; places and rates go "
                     "through the back end, which takes them only once the length is known");
    } else if (!m_tempo) {
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("audio player: no tempo stage in the audio output; other speeds change the pitch");
    }

    QMediaPlayer *player = m_player;
    connect(player, &QMediaPlayer::positionChanged, this, [this, player](qint64 position) {
        if (player == m_player)
            onReport(position);
    });
    connect(player, &QMediaPlayer::durationChanged, this, [this, player](qint64 duration) {
        if (player == m_player)
            onDuration(duration);
    });
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) {
                if (player != m_player)
                    return;
                if (status == QMediaPlayer::EndOfMedia)
                    onEnd();
                else if (status == QMediaPlayer::InvalidMedia)
                    fail(player->errorString());
            });
    connect(player, &QMediaPlayer::errorOccurred, this,
            [this, player](QMediaPlayer::Error error, const QString &text) {
                if (player == m_player && error != QMediaPlayer::NoError)
                    fail(text);
            });

    // Anywhere but at the start, or at another rate, the first moments play muted: the position
    // and the rate can be given only once the audio runs.
    const qint64 start = m_seek.value_or(0);
    const bool prepare = start > 0 || !qFuzzyCompare(m_rate, 1.0);
    setMuted(prepare);
    if (prepare)
        m_seek = start;
    else
        m_seek.reset();
    m_position = start;
    restartEstimate(start);
    loading = true;
    m_player->setSource(m_source);
    loading = false;
    playPlayer();
    beginStep(Step::Starting);
}

void QtAudioPlayer::dropPlayer()
{
    m_poll.stop();
    m_watch.stop();
    m_stillFrom = -1;
    m_step = Step::Ready;
    m_muted = false;
    if (m_pipeline) {
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    if (m_tempo) {
        gst_object_unref(m_tempo);
        m_tempo = nullptr;
    }
    if (m_sink) {
        gst_object_unref(m_sink);
        m_sink = nullptr;
    }
    m_heard = -1;
    m_heardReadAt = -1;
    if (!m_player)
        return;
    QMediaPlayer *player = m_player;
    m_player = nullptr;
    player->disconnect(this);
    // Silent at once; the pipeline is torn down outside whatever signal got here.
    m_output->setVolume(0);
    m_output = nullptr;
    player->deleteLater();
}

void QtAudioPlayer::beginStep(Step step)
{
    m_step = step;
    m_stepClock.start();
    m_stepFrom = m_player->position();
    m_rises = 0;
    // A start waits on the pipeline's own state, which it cannot be told of: it looks often.
    m_poll.start(step == Step::Starting ? kStartPollMs : kPollMs);
}

void QtAudioPlayer::awaitSeek(qint64 target)
{
    m_target = target;
    m_position = target;
    beginStep(Step::Seeking);
}

void QtAudioPlayer::fail(const QString &message)
{
    m_position = position();
    restartEstimate(m_position);
    dropPlayer();
    // Playing again starts afresh from here, or from the place asked for before it failed.
    m_seek.reset();
    if (m_position > 0)
        m_seek = m_position;
    setState(State::Stopped);
    Q_EMIT errorOccurred(message.isEmpty() ? QStringLiteral("The audio could not be played.") : message);
}

void QtAudioPlayer::finish()
{
    dropPlayer();
    m_seek.reset();
    m_position = m_duration > 0 ? m_duration : m_position;
    restartEstimate(m_position);
    Q_EMIT positionChanged(m_position);
    setState(State::Stopped);
    Q_EMIT completed();
}

void QtAudioPlayer::onEnd()
{
    // A seek sent while the pipeline cannot tell the length (ours, or the back end's own flush
    // when it links the audio output as the source loads) ends at 0 and so ends the media at
    // once. Far from the known end, such an end is false: the same place is sought again on a
    // fresh player (a few times at most, so that a truly broken source still ends).
    qint64 resumeAt = -1;
    if (m_step == Step::Seeking)
        resumeAt = m_target;
    else if (m_step == Step::Starting)
        resumeAt = m_position;
    else if (m_duration > 0 && m_reported + kFalseEndMs < m_duration)
        resumeAt = m_reported;
    if (resumeAt >= 0 && (m_duration <= 0 || resumeAt + kFalseEndMs < m_duration) &&
        m_falseEnds < kMaxFalseEnds && m_state != State::Stopped) {
        resumeAfresh(resumeAt);
        return;
    }
    finish();
}

void QtAudioPlayer::resumeAfresh(qint64 position)
{
    ++m_falseEnds;
    m_sinceRecovery.start();
    const bool paused = m_state == State::Paused;
    dropPlayer();
    m_seek = position;
    m_position = position;
    restartEstimate(position);
    if (!paused)
        kick(); // otherwise it starts again from there when played
}

void QtAudioPlayer::watch()
{
    if (!m_player || m_state != State::Playing || m_step != Step::Ready || !playerPlaying()) {
        m_stillFrom = -1;
        if (m_state != State::Playing)
            m_watch.stop();
        return;
    }
    const qint64 at = m_player->position();
    if (at != m_stillFrom) {
        m_stillFrom = at;
        m_stillClock.start();
        // Playing on well for a while: later mishaps get their own tries.
        if (m_falseEnds > 0 && m_sinceRecovery.elapsed() > kCalmMs)
            m_falseEnds = 0;
        return;
    }
    if (m_stillClock.elapsed() < kStuckMs)
        return;
    m_stillFrom = -1;
    // Stuck in its last moments: that is the end.
    if (m_duration > 0 && at + kFalseEndMs >= m_duration)
        finish();
    else if (m_falseEnds < kMaxFalseEnds)
        resumeAfresh(at);
}

void QtAudioPlayer::drive()
{
    if (!m_player) {
        startWhenWanted();
        return;
    }
    if (m_step != Step::Ready) {
        const bool starting = m_step == Step::Starting;
        const bool done = starting ? startDone() : seekDone();
        if (!done || !m_player)
            return;
        m_step = Step::Ready;
        m_poll.stop();
        // From where it is heard, when the sink can already tell (the pipeline is ahead of it);
        // a start goes on from what it has shown, never back.
        const qint64 heard = heardPosition();
        const qint64 at = heard >= 0 ? std::min(heard, m_player->position()) : m_player->position();
        restartEstimate(starting ? std::max(at, m_given) : at);
    }
    stepTowardsWanted();
}

void QtAudioPlayer::startWhenWanted()
{
    if (m_state != State::Playing || m_source.isEmpty())
        return;
    if (m_seek && m_duration > 0 && *m_seek >= m_duration) {
        finish();
        return;
    }
    startPlayer();
}

bool QtAudioPlayer::startDone()
{
    if (m_state != State::Playing) {
        // Held before it got going: nothing looks at it meanwhile, and the wait starts again once
        // it is played.
        if (playerPlaying())
            m_player->pause();
        m_poll.stop();
        return false;
    }
    if (!m_poll.isActive()) {
        m_stepClock.start();
        m_poll.start(kStartPollMs);
    }
    if (!playerPlaying())
        playPlayer();
    const qint64 waited = m_stepClock.elapsed();
    if (waited > kStartLimitMs) {
        fail(QStringLiteral("The audio did not start."));
        return false;
    }
    const qint64 at = m_player->position();
    if (at > m_stepFrom) {
        ++m_rises;
        m_stepFrom = at;
    }
    // A place or a rate is given to the pipeline itself as soon as it plays, before the length is
    // known or the position has moved; through the back end, once it has told the length.
    const bool toPlace = pipeline() && (m_seek || !qFuzzyCompare(m_rate, m_playerRate));
    const bool moving = m_rises >= 1 && (toPlace || m_player->duration() > 0 || waited >= kNoDurationMs);
    if (!moving && !(toPlace && pipelineRuns()))
        return false;
    onDuration(m_player->duration());
    return true;
}

bool QtAudioPlayer::seekDone()
{
    const qint64 at = m_player->position();
    const bool near = at >= m_target - kSeekBehindMs && at <= m_target + kSeekAheadMs;
    // Playing, the position must also be seen moving from there: right after the request the
    // player may still show the old position, or the target it was merely asked for.
    const bool arrived = near && (!playerPlaying() || (m_stepFrom >= 0 && at > m_stepFrom));
    m_stepFrom = near ? at : -1;
    return arrived || m_stepClock.elapsed() >= kSeekLimitMs;
}

void QtAudioPlayer::stepTowardsWanted()
{
    const bool playing = playerPlaying();
    if (m_state != State::Playing) {
        m_watch.stop();
        if (playing)
            m_player->pause();
    } else if (playing && !qFuzzyCompare(m_playerRate, m_rate) && giveRate()) {
        return;
    }
    if (m_seek && giveSeek())
        return;
    if (m_state == State::Playing && !playing) {
        playPlayer();
        kick();
        return;
    }
    if (m_muted)
        setMuted(false);
    if (m_state == State::Playing)
        m_watch.start();
}

bool QtAudioPlayer::giveRate()
{
    // With the place asked for, or where it plays.
    const qint64 target = position();
    const qint64 duration = m_player->duration();
    if ((duration > 0 && target >= duration) || !seekPlayer(target, m_rate))
        return false;
    m_seek.reset();
    return true;
}

bool QtAudioPlayer::giveSeek()
{
    const qint64 duration = m_player->duration();
    const qint64 target = *m_seek;
    if (duration > 0 && target >= duration) {
        // At the end: playing on completes the track; paused, it waits there.
        if (m_state == State::Playing)
            finish();
        return true;
    }
    m_seek.reset();
    // A source with no length cannot be sought in through the back end.
    return seekPlayer(target, m_playerRate);
}

bool QtAudioPlayer::seekPlayer(qint64 target, double rate)
{
    noteSetOut();
    if (seekPipeline(target, rate)) {
        awaitSeek(target);
    } else {
        if (m_player->duration() <= 0)
            return false;
        awaitSeek(target);
        // The back end seeks at the rate it was last given, which is not the one the player plays
        // at when only the pipeline was given that: it is given the rate first, so that the speed
        // never falls back unseen.
        if (!qFuzzyCompare(m_player->playbackRate(), rate))
            m_player->setPlaybackRate(rate);
        m_player->setPosition(target);
    }
    m_playerRate = rate;
    // Either seek flushed what came before: the place is heard from its start (waiting to see the
    // position move lost the first moments on a busy machine).
    if (m_muted && qFuzzyCompare(rate, m_rate))
        setMuted(false);
    return true;
}

qint64 QtAudioPlayer::position() const
{
    if (m_seek)
        return m_duration > 0 ? std::min(*m_seek, m_duration) : *m_seek;
    const bool following = m_player && !m_muted && (m_step == Step::Ready || m_step == Step::Starting);
    if (!following)
        return m_position;
    if (m_state == State::Playing && playerPlaying())
        return estimate();
    return m_player->position();
}

qint64 QtAudioPlayer::backendPosition() const
{
    return m_player ? m_player->position() : -1;
}

qint64 QtAudioPlayer::pipelinePosition() const
{
    gint64 position = -1;
    if (!pipeline() || !gst_element_query_position(pipeline(), GST_FORMAT_TIME, &position) || position < 0)
        return -1;
    return position / GST_MSECOND;
}

double QtAudioPlayer::pipelineRate() const
{
    gdouble rate = 0;
    if (pipeline() && m_tempo)
        g_object_get(m_tempo, "rate", &rate, nullptr);
    return rate;
}

void QtAudioPlayer::onDuration(qint64 duration)
{
    if (duration <= 0 || duration == m_duration)
        return;
    m_duration = duration;
    Q_EMIT durationChanged(duration);
}

void QtAudioPlayer::restartEstimate(qint64 position)
{
    m_reported = position;
    m_reportedAt = m_clock.elapsed();
    m_moving = false;
    m_given = position;
}

void QtAudioPlayer::onReport(qint64 position)
{
    if (m_seek || m_muted || (m_step != Step::Ready && m_step != Step::Starting))
        return;
    if (m_state != State::Playing || !playerPlaying()) {
        restartEstimate(position);
        Q_EMIT positionChanged(position);
        return;
    }
    m_moving = position > m_reported;
    // A real jump back starts over from it. A report a little behind the last one is not one:
    // behind the tempo stage the pipeline's position wavers by a few tens of milliseconds, and
    // the position holds rather than steps back.
    if (position < m_given - kMaxRunAheadMs) {
        const qint64 heard = heardPosition();
        m_given = heard >= 0 ? std::min(heard, position) : position;
    }
    m_reported = position;
    m_reportedAt = m_clock.elapsed();
    Q_EMIT positionChanged(estimate());
}

qint64 QtAudioPlayer::estimate() const
{
    qint64 estimate = m_reported;
    if (m_moving) {
        const qint64 elapsed = std::min(m_clock.elapsed() - m_reportedAt, kMaxRunAheadMs);
        estimate += std::llround(double(elapsed) * m_playerRate);
    }
    // What is heard, not what the pipeline's clock says should be. The sink's clock runs on
    // whether or not it has anything to play (a pipeline stuck at its start feeds it nothing), so
    // what it tells is heard only up to where the pipeline has come.
    if (const qint64 heard = heardPosition(); heard >= 0)
        estimate = std::min(estimate, heard);
    if (m_duration > 0)
        estimate = std::min(estimate, m_duration);
    // The next report usually lands a few milliseconds behind the estimate, and a sink that falls
    // behind holds what is heard: hold rather than step back (a real jump back comes as a report).
    estimate = std::max(estimate, m_given);
    m_given = estimate;
    return estimate;
}

qint64 QtAudioPlayer::duration() const
{
    return m_duration;
}

AudioPlayer::State QtAudioPlayer::state() const
{
    return m_state;
}

std::unique_ptr<AudioPlayer> QtAudioPlayerFactory::create()
{
    return std::make_unique<QtAudioPlayer>();
}
