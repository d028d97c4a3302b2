// The reader route (picture books, and through them ebooks).
#include "pages/reader/reader_page.h"
#include "pages/route_registry.h"
#include "services/route_keys.h"

namespace {

QWidget *buildReaderPage(const RouteContext &context, QWidget *parent)
{
    return new ReaderPage(context.itemId, context.trackId, context.back, context.onReaderMode, parent);
}

const RouteArea area([](RouteRegistry &r) { r.addPage(routes::reader, &buildReaderPage); });

} // namespace
