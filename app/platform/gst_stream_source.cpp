/*
 * Implements a push-mode GStreamer source element over a GrowingFile that is found by its address.
 * Setting the URI only stores the text; sourceStart looks the file up and keeps a shared reference
 * until sourceStop. In between, the streaming thread calls sourceCreate, which waits for bytes at
 * the requested offset, reports buffering and hands out one buffer. A seek or shutdown breaks that
 * wait from another thread through sourceUnlock, and sourceUnlockStop must run before waiting can
 * work again. The callbacks are tied to the element in the class and interface init functions, and
 * registerGrowingFileSource makes it available by name and by protocol.
 */
#include "platform/gst_stream_source.h"

#include "platform/growing_file.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace {

// Once the reader has had to wait, it goes on when about a second of sound lies ahead of it, or
// the file has ended: a link a little slower than the sound then plays in steps of a second or
// more instead of stuttering at every frame. Where the file's byte rate is not known, the step is
// taken as a second of a 64 kbps narration.
constexpr qint64 kResumeSeconds = 1;
constexpr qint64 kResumeDefault = 8 * 1024;
constexpr qint64 kResumeLeast = 2 * 1024;
constexpr qint64 kResumeMost = 64 * 1024;

// The step is held between 2 KiB and 64 KiB: 6000 bytes a second gives 6000, 500 gives 2048 and
// 200000 gives 65536. A rate of zero or less means unknown and gives 8 KiB.
qint64 resumeAhead(const GrowingFile &file)
{
    const qint64 rate = file.bytesPerSecond();
    return rate > 0 ? std::clamp(rate * kResumeSeconds, kResumeLeast, kResumeMost) : kResumeDefault;
}

// How often a waiting reader says how far the buffer has filled.
constexpr std::chrono::milliseconds kWaitSlice{100};

// GObject allocates this struct and runs no C++ constructors on it, so the C++ members are held by
// pointer, made in growing_src_init and deleted in sourceFinalize. The parent must stay first,
// because asSource and the GStreamer macros cast between the two.
struct QingchuanGrowingSrc
{
    GstBaseSrc parent;
    gchar *uri;
    std::shared_ptr<GrowingFile> *file;
    std::atomic<bool> *flushing;
    bool buffering;
};

struct QingchuanGrowingSrcClass
{
    GstBaseSrcClass parent_class;
};

void uriHandlerInit(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(QingchuanGrowingSrc, growing_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, uriHandlerInit))

QingchuanGrowingSrc *asSource(gpointer object)
{
    return reinterpret_cast<QingchuanGrowingSrc *>(object);
}

// GstBaseSrc builds its pad from the class template named "src", so the name is fixed. The caps
// are open, as nothing here looks at the file's format.
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// Keeps the flag in step with the last message posted: below 100 sourceCreate waits for a whole
// step, at 100 a single new byte is enough.
void postBuffering(QingchuanGrowingSrc *source, int percent)
{
    source->buffering = percent < 100;
    gst_element_post_message(GST_ELEMENT(source), gst_message_new_buffering(GST_OBJECT(source), percent));
}

// Fails the state change when no file answers to the address, which includes an address that was
// never set. The flags are reset here, so a restarted element does not inherit an earlier wait.
gboolean sourceStart(GstBaseSrc *base)
{
    QingchuanGrowingSrc *source = asSource(base);
    std::shared_ptr<GrowingFile> file =
        GrowingFile::find(QUrl(QString::fromUtf8(source->uri ? source->uri : "")));
    if (!file) {
        GST_ELEMENT_ERROR(source, RESOURCE, NOT_FOUND, ("the download behind this address is gone"),
                          ("%s", source->uri ? source->uri : ""));
        return FALSE;
    }
    *source->file = std::move(file);
    source->flushing->store(false);
    source->buffering = false;
    return TRUE;
}

gboolean sourceStop(GstBaseSrc *base)
{
    QingchuanGrowingSrc *source = asSource(base);
    source->file->reset();
    return TRUE;
}

gboolean sourceSeekable(GstBaseSrc *)
{
    return TRUE;
}

// A negative total means the length is not known yet, and FALSE passes that on instead of a wrong
// size.
gboolean sourceSize(GstBaseSrc *base, guint64 *size)
{
    const std::shared_ptr<GrowingFile> &file = *asSource(base)->file;
    const qint64 total = file ? file->total() : -1;
    if (total < 0)
        return FALSE;
    *size = guint64(total);
    return TRUE;
}

gboolean sourceUnlock(GstBaseSrc *base)
{
    QingchuanGrowingSrc *source = asSource(base);
    // The flag goes up before the interrupt, so a reader woken by it already finds the flag set.
    source->flushing->store(true);
    if (*source->file)
        (*source->file)->interrupt();
    return TRUE;
}

gboolean sourceUnlockStop(GstBaseSrc *base)
{
    asSource(base)->flushing->store(false);
    return TRUE;
}

gboolean sourceQuery(GstBaseSrc *base, GstQuery *query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_SCHEDULING) {
        // Push only, as a network source: in pull mode a tag reader asks for the end of the file
        // first, which would wait for the whole download before a sound is heard.
        gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
        gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(growing_src_parent_class)->query(base, query);
}

GstFlowReturn sourceCreate(GstBaseSrc *base, guint64 offset, guint length, GstBuffer **out)
{
    QingchuanGrowingSrc *source = asSource(base);
    // A copy of the shared pointer, so the file outlives this call even if sourceStop resets the
    // element's own reference.
    const std::shared_ptr<GrowingFile> file = *source->file;
    if (!file)
        return GST_FLOW_ERROR;
    const qint64 from = qint64(offset);
    // Having waited, go on only with a good step ahead (or whatever is left of the file).
    qint64 need = from + 1;
    for (;;) {
        qint64 available = 0;
        const qint64 step = resumeAhead(*file);
        // Say from is 10000 and the step 6000. The first wait asks for 10001; if that times out,
        // buffering begins and the next waits ask for 16000. With 13000 bytes there, 50 percent is
        // reported.
        const qint64 want = source->buffering ? from + step : need;
        const GrowingFile::Wait wait = file->waitFor(want, *source->flushing, kWaitSlice, &available);
        // The buffering flag is left as it is, so a call after the flush still waits for a full
        // step.
        if (wait == GrowingFile::Wait::Interrupted)
            return GST_FLOW_FLUSHING;
        // At the end of the file the last bytes are played even when they are fewer than a step;
        // end of stream is given only when nothing lies past the offset.
        if (wait == GrowingFile::Wait::Ready || (wait == GrowingFile::Wait::End && available > from))
            break;
        if (wait == GrowingFile::Wait::End)
            return GST_FLOW_EOS;
        if (wait == GrowingFile::Wait::Failed) {
            if (available > from)
                break; // what came before the failure plays
            GST_ELEMENT_ERROR(source, RESOURCE, READ, ("the download stopped"),
                              ("at byte %lld", static_cast<long long>(from)));
            return GST_FLOW_ERROR;
        }
        // Still coming: say how far the step has filled.
        const qint64 ahead = std::max<qint64>(0, available - from);
        // Held at 99, because 100 would clear the flag and tell the pipeline to play while this
        // loop is still waiting.
        postBuffering(source, int(std::min<qint64>(99, ahead * 100 / step)));
    }
    if (source->buffering)
        postBuffering(source, 100);
    // Asked again, since more may have come since the wait ended. The buffer may be shorter than
    // requested: with 1000 bytes ahead and a length of 4096 it holds 1000.
    const qint64 available = file->available();
    const qint64 size = std::min<qint64>(qint64(length), available - from);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, gsize(size), nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const qint64 read = file->readAt(from, reinterpret_cast<char *>(map.data), size);
    gst_buffer_unmap(buffer, &map);
    if (read <= 0) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(source, RESOURCE, READ, ("the partial file could not be read"), (nullptr));
        return GST_FLOW_ERROR;
    }
    // The read may return less than was allocated, so size and end offset follow the bytes really
    // read: 1000 bytes from offset 8192 end at 9192, which is exclusive.
    gst_buffer_set_size(buffer, gsize(read));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + guint64(read);
    *out = buffer;
    return GST_FLOW_OK;
}

// The fields are released before chaining up, as the parent's finalize ends the object's life.
void sourceFinalize(GObject *object)
{
    QingchuanGrowingSrc *source = asSource(object);
    g_free(source->uri);
    delete source->file;
    delete source->flushing;
    G_OBJECT_CLASS(growing_src_parent_class)->finalize(object);
}

void growing_src_class_init(QingchuanGrowingSrcClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = sourceFinalize;
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Growing file source", "Source/File",
                                          "Reads a file while its download writes it", "qingchuan");
    GstBaseSrcClass *base = GST_BASE_SRC_CLASS(klass);
    base->start = sourceStart;
    base->stop = sourceStop;
    base->is_seekable = sourceSeekable;
    base->get_size = sourceSize;
    base->unlock = sourceUnlock;
    base->unlock_stop = sourceUnlockStop;
    base->query = sourceQuery;
    base->create = sourceCreate;
}

void growing_src_init(QingchuanGrowingSrc *source)
{
    source->uri = nullptr;
    source->file = new std::shared_ptr<GrowingFile>();
    source->flushing = new std::atomic<bool>(false);
    source->buffering = false;
    // Makes the offsets given to sourceCreate, and the seeks, count in bytes. The block size below
    // is the length asked for when downstream names none.
    gst_base_src_set_format(GST_BASE_SRC(source), GST_FORMAT_BYTES);
    gst_base_src_set_blocksize(GST_BASE_SRC(source), 4096);
}

GstURIType uriType(GType)
{
    return GST_URI_SRC;
}

// The array is static because the caller keeps using the returned pointer and does not free it.
const gchar *const *uriProtocols(GType)
{
    static const gchar *protocols[] = {"qingchuan-stream", nullptr};
    return protocols;
}

gchar *uriGet(GstURIHandler *handler)
{
    return g_strdup(asSource(handler)->uri);
}

// A refused address leaves the stored one untouched. An accepted one is copied and takes effect at
// the next sourceStart, since a file already open is not looked up again.
gboolean uriSet(GstURIHandler *handler, const gchar *uri, GError **error)
{
    if (!uri || !g_str_has_prefix(uri, "qingchuan-stream:")) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_UNSUPPORTED_PROTOCOL, "not a growing file");
        return FALSE;
    }
    QingchuanGrowingSrc *source = asSource(handler);
    g_free(source->uri);
    source->uri = g_strdup(uri);
    return TRUE;
}

void uriHandlerInit(gpointer iface, gpointer)
{
    auto *handler = static_cast<GstURIHandlerInterface *>(iface);
    handler->get_type = uriType;
    handler->get_protocols = uriProtocols;
    handler->get_uri = uriGet;
    handler->set_uri = uriSet;
}

} // namespace

// The static initialiser registers once, and later calls return that first result. The primary
// rank lets playbin pick this element for its protocol.
bool registerGrowingFileSource()
{
    static const bool registered =
        gst_element_register(nullptr, "qingchuangrowingsrc", GST_RANK_PRIMARY, growing_src_get_type());
    return registered;
}
