/* What the slice imports but the commands never need, refused the way the
 * functions report failure: loading further code (the DSO functions of
 * libcrypto), and the terminal handling of libcrypto's password prompt
 * (signals, terminal modes), which the commands never open: they take their
 * passwords as parameters. dyld_stub_binder is never reached, as every lazy
 * import is bound before the first call. */
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "Shims.h"

static void* macDlopen(const char* path, int mode) {
    (void)path;
    (void)mode;
    return NULL;
}

static const char* macDlerror(void) { return "a macOS plug-in loaded here cannot load further code"; }
static void* macDlsym(void* handle, const char* name) {
    (void)handle;
    (void)name;
    return NULL;
}
static int macDladdr(const void* address, void* info) {
    (void)address;
    (void)info;
    return 0;
}
static int macDlclose(void* handle) {
    (void)handle;
    return -1;
}

static int macSigaction(int signal, const void* action, void* old) {
    (void)signal;
    (void)action;
    (void)old;
    shimSetErrno(22); /* EINVAL */
    return -1;
}

static void* macSignal(int signal, void* handler) {
    (void)signal;
    (void)handler;
    shimSetErrno(22);
    return (void*)SIG_ERR;
}

static int macTcgetattr(int fd, void* modes) {
    (void)fd;
    (void)modes;
    shimSetErrno(25); /* ENOTTY */
    return -1;
}

static int macTcsetattr(int fd, int when, const void* modes) {
    (void)fd;
    (void)when;
    (void)modes;
    shimSetErrno(25);
    return -1;
}

static void stubBinder(void) {
    fputs("macOS plug-in: dyld_stub_binder reached, a lazy import was left unbound\n", stderr);
    abort();
}

const struct ShimEntry kRefusedShims[] = {
    {"_dlopen", (void*)macDlopen},
    {"_dlerror", (void*)macDlerror},
    {"_dlsym", (void*)macDlsym},
    {"_dladdr", (void*)macDladdr},
    {"_dlclose", (void*)macDlclose},
    {"_sigaction", (void*)macSigaction},
    {"_signal", (void*)macSignal},
    {"_tcgetattr", (void*)macTcgetattr},
    {"_tcsetattr", (void*)macTcsetattr},
    {"dyld_stub_binder", (void*)stubBinder},
    {NULL, NULL},
};
