/* The arm64 slice's imports whose form is the architecture's.
 *
 * Apple's arm64 convention passes every variadic argument on the stack, in
 * 8-byte slots from the caller's stack pointer up, and its va_list is a plain
 * pointer to such slots; AAPCS64, glibc's, passes them in registers like any
 * other and its va_list is a record. Each variadic import is therefore a
 * small stub that hands the slots on as one more argument (the stack pointer
 * at entry is where they start), and the slots become an AAPCS64 va_list
 * whose register parts are used up, so that every va_arg reads the stack:
 * the same 8-byte slots.
 *
 * libcrypto's processor probe is Apple's own: sysctlbyname for SHA-512, then
 * sigsetjmp around the NEON, AES, PMULL, SHA-1 and SHA-256 instructions with
 * a SIGILL handler. The handler is never installed (sigaction is refused,
 * ShimsRefused.c) and sigprocmask changes nothing, so the probe takes every
 * path this processor runs, and one it did not run would stop the process
 * with SIGILL instead of jumping back through a jump buffer of macOS's size.
 *
 * The rest are names: arm64 has only 64-bit inodes, so its stat, fstat,
 * opendir and readdir carry no $INODE64 suffix, and bzero is not ___bzero. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/auxv.h>

#include "Shims.h"

#ifndef HWCAP_SHA512
#define HWCAP_SHA512 (1UL << 21)
#endif

/* AAPCS64's va_list: the next stack slot, the ends of the saved general and
 * vector registers, and (negative) how much of each is left. */
struct AapcsList {
    const void* stack;
    void* generalTop;
    void* vectorTop;
    int generalOffset, vectorOffset;
};
_Static_assert(sizeof(struct AapcsList) == sizeof(va_list), "AAPCS64's va_list");

#define FROM_SLOTS(list, slots)                                      \
    struct AapcsList raw_ = {(slots), NULL, NULL, 0, 0};             \
    memcpy(&(list), &raw_, sizeof(list))

int pellwickMacVsnprintf(char* buffer, size_t size, const char* format, const void* slots) {
    va_list list;
    FROM_SLOTS(list, slots);
    return vsnprintf(buffer, size, format, list);
}

int pellwickMacVfprintf(FILE* stream, const char* format, const void* slots) {
    va_list list;
    FROM_SLOTS(list, slots);
    return vfprintf(stream, format, list);
}

int pellwickMacVsscanf(const char* text, const char* format, const void* slots) {
    va_list list;
    FROM_SLOTS(list, slots);
    return vsscanf(text, format, list);
}

/* The variadic entries: the slots start at the stack pointer on entry, and
 * are the caller's, alive for the whole call, so a tail call passes them on.
 * open's mode is its first slot (read whether or not O_CREAT asks for it:
 * the caller's stack is there either way). */
void pellwickMacSnprintf(void);
void pellwickMacFprintf(void);
void pellwickMacSscanf(void);
void pellwickMacOpen(void);
__asm__(
    ".text\n"
    ".p2align 2\n"
    ".type pellwickMacSnprintf, %function\n"
    "pellwickMacSnprintf:\n"
    "    mov x3, sp\n"
    "    b pellwickMacVsnprintf\n"
    ".size pellwickMacSnprintf, .-pellwickMacSnprintf\n"
    ".p2align 2\n"
    ".type pellwickMacFprintf, %function\n"
    "pellwickMacFprintf:\n"
    "    mov x2, sp\n"
    "    b pellwickMacVfprintf\n"
    ".size pellwickMacFprintf, .-pellwickMacFprintf\n"
    ".p2align 2\n"
    ".type pellwickMacSscanf, %function\n"
    "pellwickMacSscanf:\n"
    "    mov x2, sp\n"
    "    b pellwickMacVsscanf\n"
    ".size pellwickMacSscanf, .-pellwickMacSscanf\n"
    ".p2align 2\n"
    ".type pellwickMacOpen, %function\n"
    "pellwickMacOpen:\n"
    "    ldr w2, [sp]\n"
    "    b shimOpen\n"
    ".size pellwickMacOpen, .-pellwickMacOpen\n");

/* The one name libcrypto asks for; any other is unknown, as on a Mac. */
static int macSysctlbyname(const char* name, void* value, size_t* size, const void* newValue, size_t newSize) {
    (void)newSize;
    if (newValue || !name || strcmp(name, "hw.optional.armv8_2_sha512") != 0) {
        shimSetErrno(2); /* ENOENT */
        return -1;
    }
    if (!value || !size || *size < sizeof(uint32_t)) {
        shimSetErrno(12); /* ENOMEM, macOS's answer to a short buffer */
        return -1;
    }
    const uint32_t has = (getauxval(AT_HWCAP) & HWCAP_SHA512) ? 1 : 0;
    memcpy(value, &has, sizeof has);
    *size = sizeof has;
    return 0;
}

static int macSigsetjmp(void* buffer, int saveMask) {
    (void)buffer;
    (void)saveMask;
    return 0; /* no handler jumps back (above) */
}

static void macSiglongjmp(void* buffer, int value) {
    (void)buffer;
    (void)value;
    fputs("macOS plug-in: siglongjmp reached, though no signal handler was installed\n", stderr);
    abort();
}

/* macOS's sigset_t is 32 bits. The process's own mask stays as it is. */
static int macSigprocmask(int how, const uint32_t* set, uint32_t* old) {
    (void)how;
    (void)set;
    if (old) *old = 0;
    return 0;
}

const struct ShimEntry kArchShims[] = {
    {"_open", (void*)pellwickMacOpen},
    {"_fprintf", (void*)pellwickMacFprintf},
    {"_snprintf", (void*)pellwickMacSnprintf},
    {"_sscanf", (void*)pellwickMacSscanf},
    {"_vfprintf", (void*)pellwickMacVfprintf},
    {"_sysctlbyname", (void*)macSysctlbyname},
    {"_sigsetjmp", (void*)macSigsetjmp},
    {"_siglongjmp", (void*)macSiglongjmp},
    {"_sigprocmask", (void*)macSigprocmask},
    {"_stat", (void*)macStat},
    {"_fstat", (void*)macFstat},
    {"_opendir", (void*)macOpendir},
    {"_readdir", (void*)macReaddir},
    {"_bzero", (void*)bzero},
    {NULL, NULL},
};
