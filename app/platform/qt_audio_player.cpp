#include "platform/qt_audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// How far the estimate may run past the last report: a stalled pipeline stops reporting, and
// the estimate must not run on for long without it.
constexpr qint64 kMaxRunAheadMs = 250;
// How often a step looks at the player while it waits.
constexpr int kPollMs = 20;
constexpr int kStartPollMs = 5;
// The longest waits for a step before it is given up: a source that never starts is an error; a
// seek or a rate change that shows no effect is let go, so that the next step can run.
constexpr qint64 kStartLimitMs = 15000;
constexpr qint64 kSeekLimitMs = 2000;
constexpr qint64 kRateLimitMs = 2000;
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
// later (200 ms by default; a tenth of a second still leaves a busy machine room).
constexpr gint64 kSinkBufferUs = 100000;

// What the watch catches of the player being made on this thread, while it is made: its pipeline,
// and the bin its audio output adds to that pipeline.
struct Making
{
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
    if (making && !making->pipeline) {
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

// Puts a tempo stage at the entrance of a player's audio output, so that the rates the pipeline
// is given change the speed and keep the pitch (without it the sink plays a rate by resampling:
// an octave lower at half the speed). At 1.0 the stage passes the audio through untouched; away
// from it, it holds back a few tens of milliseconds of audio and stamps what it gives out for
// when it is heard, so the sink's position still names what is heard. False when the output has
// no entrance to put it in or the stage cannot be made; the rates then go on, pitched.
bool addTempoStage(GstElement *output)
{
    if (!GST_IS_BIN(output))
        return false;
    GstPad *entrance = gst_element_get_static_pad(output, "sink");
    if (!entrance)
        return false;
    GstPad *inner = GST_IS_GHOST_PAD(entrance) ? gst_ghost_pad_get_target(GST_GHOST_PAD(entrance)) : nullptr;
    GstElement *convert = inner ? gst_element_factory_make("audioconvert", nullptr) : nullptr;
    GstElement *tempo = inner ? gst_element_factory_make("scaletempo", nullptr) : nullptr;
    bool added = false;
    if (convert && tempo) {
        gst_bin_add_many(GST_BIN(output), convert, tempo, nullptr);
        GstPad *tempoOut = gst_element_get_static_pad(tempo, "src");
        GstPad *convertIn = gst_element_get_static_pad(convert, "sink");
        // The entrance lets go of the element it led to, which then follows the stage.
        const bool linked = gst_element_link(convert, tempo) &&
                            gst_ghost_pad_set_target(GST_GHOST_PAD(entrance), nullptr) &&
                            gst_pad_link(tempoOut, inner) == GST_PAD_LINK_OK;
        added = linked && gst_ghost_pad_set_target(GST_GHOST_PAD(entrance), convertIn);
        if (added) {
            gst_element_sync_state_with_parent(convert);
            gst_element_sync_state_with_parent(tempo);
        } else {
            // The output as it was.
            gst_pad_unlink(tempoOut, inner);
            gst_ghost_pad_set_target(GST_GHOST_PAD(entrance), inner);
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
    if (inner)
        gst_object_unref(inner);
    gst_object_unref(entrance);
    return added;
}

void watchAudioSinks()
{
    static const bool watching = [] {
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
}

bool QtAudioPlayer::pipelineRuns() const
{
    GstState state = GST_STATE_NULL;
    GstState pending = GST_STATE_NULL;
    return m_pipeline && gst_element_get_state(m_pipeline, &state, &pending, 0) == GST_STATE_CHANGE_SUCCESS &&
           state == GST_STATE_PLAYING;
}

bool QtAudioPlayer::seekPipeline(qint64 positionMs, double rate)
{
    // Open-ended, unlike the back end's own seeks (which end at the length known, or at 0), so
    // it holds before the length is known.
    return m_pipeline && gst_element_seek(m_pipeline, rate, GST_FORMAT_TIME,
                                          GstSeekFlags(GST_SEEK_FLAG_FLUSH), GST_SEEK_TYPE_SET,
                                          positionMs * GST_MSECOND, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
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
    const bool tempo = caught.output && addTempoStage(caught.output);
    if (caught.output)
        gst_object_unref(caught.output);
    if (!tempo && m_pipeline) {
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("audio player: no tempo stage in the audio output; other speeds change the pitch");
    }
    m_playerRate = 1.0;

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
    m_player->setSource(m_source);
    m_player->play();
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
    else if (m_step == Step::Rating || m_step == Step::Starting)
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
        if (m_state != State::Playing || m_source.isEmpty())
            return;
        if (m_seek && m_duration > 0 && *m_seek >= m_duration) {
            finish();
            return;
        }
        startPlayer();
        return;
    }

    const qint64 at = m_player->position();
    const qint64 waited = m_stepClock.elapsed();
    switch (m_step) {
    case Step::Starting: {
        if (m_state != State::Playing) {
            // Held before it got going: the wait starts again once it is played.
            if (playerPlaying())
                m_player->pause();
            m_stepClock.start();
            return;
        }
        if (!playerPlaying())
            m_player->play();
        if (waited > kStartLimitMs) {
            fail(QStringLiteral("The audio did not start."));
            return;
        }
        if (at > m_stepFrom) {
            ++m_rises;
            m_stepFrom = at;
        }
        // A place or a rate is given to the pipeline itself as soon as it plays, before the
        // length is known or the position has moved.
        const bool toPlace = m_pipeline && (m_seek || !qFuzzyCompare(m_rate, m_playerRate));
        const bool moving = m_rises >= 1 && (toPlace || m_player->duration() > 0 || waited >= kNoDurationMs);
        if (!moving && !(toPlace && pipelineRuns()))
            return;
        onDuration(m_player->duration());
        break;
    }
    case Step::Seeking: {
        const bool near = at >= m_target - kSeekBehindMs && at <= m_target + kSeekAheadMs;
        // Playing, the position must also be seen moving from there: right after the request
        // the player may still show the old position, or the target it was merely asked for.
        const bool arrived = near && (!playerPlaying() || (m_stepFrom >= 0 && at > m_stepFrom));
        m_stepFrom = near ? at : -1;
        if (!arrived && waited < kSeekLimitMs)
            return;
        break;
    }
    case Step::Rating:
        if (at > m_stepFrom) {
            ++m_rises;
            m_stepFrom = at;
        }
        if (m_rises < 2 && waited < kRateLimitMs)
            return;
        break;
    case Step::Ready:
        break;
    }
    if (m_step != Step::Ready) {
        m_step = Step::Ready;
        m_poll.stop();
        restartEstimate(at);
    }

    // One step towards what is wanted.
    bool playing = playerPlaying();
    if (m_state == State::Paused && playing) {
        m_player->pause();
        playing = false;
    }
    if (m_state == State::Playing && playing && !qFuzzyCompare(m_playerRate, m_rate)) {
        // The rate goes to the pipeline with the place, in one seek that needs no length; through
        // the back end only when that cannot be done.
        const qint64 target = position();
        const qint64 duration = m_player->duration();
        if ((duration <= 0 || target < duration) && seekPipeline(target, m_rate)) {
            m_playerRate = m_rate;
            m_seek.reset();
            awaitSeek(target);
            if (m_muted)
                setMuted(false);
            return;
        }
        if (duration > 0) {
            m_position = target;
            m_playerRate = m_rate;
            beginStep(Step::Rating);
            m_player->setPlaybackRate(m_rate);
            return;
        }
    }
    if (m_seek) {
        const qint64 duration = m_player->duration();
        const qint64 target = *m_seek;
        if (duration > 0 && target >= duration) {
            // At the end: playing on completes the track; paused, it waits there.
            if (m_state == State::Playing)
                finish();
            return;
        }
        m_seek.reset();
        if (duration > 0 || m_pipeline) {
            awaitSeek(target);
            if (!seekPipeline(target, m_playerRate))
                m_player->setPosition(target);
            else if (m_muted && qFuzzyCompare(m_playerRate, m_rate))
                setMuted(false); // the flush took what came before; the place is heard from its start
            return;
        }
        // A source with no length cannot be sought in.
    }
    if (m_state == State::Playing && !playing) {
        m_player->play();
        kick();
        return;
    }
    if (m_muted)
        setMuted(false);
    if (m_state == State::Playing)
        m_watch.start();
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
    // A real jump back (not an estimate a little ahead of this report) starts over from it.
    if (position < m_given - kMaxRunAheadMs || position < m_reported)
        m_given = position;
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
        if (m_duration > 0)
            estimate = std::min(estimate, m_duration);
    }
    // The next report usually lands a few milliseconds behind the estimate: hold rather than
    // step back.
    if (estimate < m_given && m_given - estimate <= kMaxRunAheadMs)
        estimate = m_given;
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
