/* Memory: glibc's allocator, and the test twin's failures. The Linux build's
 * test twin asks the host before each operator new (plugin/testhooks); the
 * slice's operator new is libc++abi's, which takes its memory from malloc and
 * throws std::bad_alloc when it gets none. So a malloc called from inside
 * the slice's operator new asks the host the same question, and a refusal
 * becomes the slice's own bad_alloc, thrown and caught inside the slice. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "Shims.h"

static char (*hostWantsFailure)(void);
static uintptr_t operatorNewStart, operatorNewEnd;

void shimAskBeforeOperatorNew(char (*askHost)(void), const void* start, const void* end) {
    hostWantsFailure = askHost;
    operatorNewStart = (uintptr_t)start;
    operatorNewEnd = (uintptr_t)end;
}

static int refused(const void* caller) {
    const uintptr_t at = (uintptr_t)caller;
    if (!hostWantsFailure || at < operatorNewStart || at >= operatorNewEnd) return 0;
    return hostWantsFailure() != 0;
}

static void* macMalloc(size_t size) {
    if (refused(__builtin_return_address(0))) {
        errno = ENOMEM;
        return NULL;
    }
    return malloc(size);
}

static void* macAlignedAlloc(size_t alignment, size_t size) {
    if (refused(__builtin_return_address(0))) {
        errno = ENOMEM;
        return NULL;
    }
    return aligned_alloc(alignment, size);
}

const struct ShimEntry kMemoryShims[] = {
    {"_malloc", (void*)macMalloc},
    {"_aligned_alloc", (void*)macAlignedAlloc},
    {NULL, NULL},
};
