/* The imports whose glibc function takes the same arguments and means the
 * same: strings, memory, stdio on glibc's own FILE objects, time, process
 * identities, sorting, exit handlers, the unwinder's interface. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>

#include "Shims.h"

extern int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern void* __memcpy_chk(void* to, const void* from, size_t n, size_t room);
extern void* __memmove_chk(void* to, const void* from, size_t n, size_t room);
extern void* __memset_chk(void* to, int c, size_t n, size_t room);

/* ___stderrp and ___stdinp are variables holding the FILE pointer, which
 * the slice reads through its GOT: glibc's own streams serve it. */
static FILE* macStderr;
static FILE* macStdin;

__attribute__((constructor)) static void takeStreams(void) {
    macStderr = stderr;
    macStdin = stdin;
}

const struct ShimEntry kLibcShims[] = {
    {"___stderrp", &macStderr},
    {"___stdinp", &macStdin},
    {"_strcmp", (void*)strcmp},
    {"_strlen", (void*)strlen},
    {"_strchr", (void*)strchr},
    {"_strrchr", (void*)strrchr},
    {"_strncmp", (void*)strncmp},
    {"_strcpy", (void*)strcpy},
    {"_strncpy", (void*)strncpy},
    {"_strcspn", (void*)strcspn},
    {"_strspn", (void*)strspn},
    {"_strtol", (void*)strtol},
    {"_strtoul", (void*)strtoul},
    {"_memchr", (void*)memchr},
    {"_atoi", (void*)atoi},
    {"___memcpy_chk", (void*)__memcpy_chk},
    {"___memmove_chk", (void*)__memmove_chk},
    {"___memset_chk", (void*)__memset_chk},
    {"_calloc", (void*)calloc},
    {"_realloc", (void*)realloc},
    {"_free", (void*)free},
    {"_munmap", (void*)munmap},
    {"_abort", (void*)abort},
    {"_atexit", (void*)atexit},
    {"___cxa_atexit", (void*)__cxa_atexit},
    {"_qsort", (void*)qsort},
    {"_getenv", (void*)getenv},
    {"_getpid", (void*)getpid},
    {"_getuid", (void*)getuid},
    {"_geteuid", (void*)geteuid},
    {"_getgid", (void*)getgid},
    {"_getegid", (void*)getegid},
    {"_time", (void*)time},
    {"_gmtime", (void*)gmtime}, /* struct tm: the same fields, tm_gmtoff and tm_zone included */
    {"_read", (void*)read},
    {"_close", (void*)close},
    {"_fopen", (void*)fopen},
    {"_fclose", (void*)fclose},
    {"_fread", (void*)fread},
    {"_fwrite", (void*)fwrite},
    {"_fflush", (void*)fflush},
    {"_fgets", (void*)fgets},
    {"_fputs", (void*)fputs},
    {"_fputc", (void*)fputc},
    {"_feof", (void*)feof},
    {"_ferror", (void*)ferror},
    {"_fileno", (void*)fileno},
    {"_fseek", (void*)fseek}, /* SEEK_SET, SEEK_CUR, SEEK_END are 0, 1, 2 on both */
    {"_ftell", (void*)ftell},
    {"__Unwind_RaiseException", (void*)_Unwind_RaiseException},
    {"__Unwind_Resume", (void*)_Unwind_Resume},
    {"__Unwind_DeleteException", (void*)_Unwind_DeleteException},
    {"__Unwind_GetIP", (void*)_Unwind_GetIP},
    {"__Unwind_SetIP", (void*)_Unwind_SetIP},
    {"__Unwind_SetGR", (void*)_Unwind_SetGR},
    {"__Unwind_GetLanguageSpecificData", (void*)_Unwind_GetLanguageSpecificData},
    {"__Unwind_GetRegionStart", (void*)_Unwind_GetRegionStart},
    {NULL, NULL},
};
