/* The x86_64 slice's variadic imports: macOS passes variadic arguments as
 * the System V convention does, with the same va_list, so glibc's functions
 * take them as they come; open's mode is read here to translate its flags. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "Shims.h"

static int macOpen(const char* path, int macFlags, ...) {
    unsigned mode = 0;
    if (macFlags & 0x200) { /* O_CREAT: a mode follows */
        va_list arguments;
        va_start(arguments, macFlags);
        mode = va_arg(arguments, unsigned);
        va_end(arguments);
    }
    return shimOpen(path, macFlags, mode);
}

const struct ShimEntry kArchShims[] = {
    {"_open", (void*)macOpen},
    {"_fprintf", (void*)fprintf},
    {"_snprintf", (void*)snprintf},
    {"_sscanf", (void*)sscanf},
    {"_vfprintf", (void*)vfprintf},
    {NULL, NULL},
};
