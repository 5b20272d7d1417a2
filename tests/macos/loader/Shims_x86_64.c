/* The x86_64 slice's variadic imports: macOS passes variadic arguments as
 * the System V convention does, with the same va_list, so glibc's functions
 * take them as they come; open's mode is read here to translate its flags.
 * And the names of the 64-bit inode calls ($INODE64) and of bzero on x86_64. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <strings.h>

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
    {"_stat$INODE64", (void*)macStat},
    {"_fstat$INODE64", (void*)macFstat},
    {"_opendir$INODE64", (void*)macOpendir},
    {"_readdir$INODE64", (void*)macReaddir},
    {"___bzero", (void*)bzero},
    {NULL, NULL},
};
