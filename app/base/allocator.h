#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Decoded pictures are buffers of megabytes that come and go as pages turn. glibc raises its
// mmap threshold each time such a buffer is freed, after which new ones come from the heap and
// their pages stay resident long after the pictures are gone (tens of MB over a picture book).
// A fixed threshold keeps every large buffer in its own mapping, returned when it is freed.
inline void returnLargeBuffersToTheSystem()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
