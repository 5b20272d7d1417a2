/* Threads: macOS's pthread objects are larger than glibc's (a glibc object
 * fits in each) and carry a signature where a static initialiser put one:
 * a mutex still holding PTHREAD_MUTEX_INITIALIZER's 0x32AAABA7 looks locked
 * to glibc, so the signature is taken off on first use, leaving the zeros
 * that are glibc's initialiser. pthread_once_t is a signature and 8 bytes,
 * in which glibc's pthread_once_t (zero before the first call) lives.
 * pthread_key_t is 8 bytes wide on macOS, 4 here. The functions' results
 * are error numbers, given in macOS's numbering. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include "Shims.h"

enum {
    kMutexSignature = 0x32AAABA7, /* _PTHREAD_MUTEX_SIG_init */
    kCondSignature = 0x3CB0B1BB,  /* _PTHREAD_COND_SIG_init */
    kOnceSignature = 0x30B1BCBA,  /* _PTHREAD_ONCE_SIG_init */
};

_Static_assert(sizeof(pthread_mutex_t) <= 64, "glibc's mutex fits in macOS's 64 bytes");
_Static_assert(sizeof(pthread_cond_t) <= 48, "glibc's condition fits in macOS's 48 bytes");
_Static_assert(sizeof(pthread_rwlock_t) <= 200, "glibc's read-write lock fits in macOS's 200 bytes");
_Static_assert(sizeof(pthread_once_t) <= 8, "glibc's once control fits in macOS's 8 opaque bytes");

/* Whoever comes first swaps the signature for zeros; a glibc object never
 * holds a signature in its first 8 bytes (its lock word and count). */
static void adopt(void* object, long signature) {
    long expected = signature;
    __atomic_compare_exchange_n((long*)object, &expected, 0L, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

static int macMutexLock(pthread_mutex_t* m) {
    adopt(m, kMutexSignature);
    return shimMacErrno(pthread_mutex_lock(m));
}

static int macMutexUnlock(pthread_mutex_t* m) {
    adopt(m, kMutexSignature);
    return shimMacErrno(pthread_mutex_unlock(m));
}

static int macCondWait(pthread_cond_t* c, pthread_mutex_t* m) {
    adopt(c, kCondSignature);
    adopt(m, kMutexSignature);
    return shimMacErrno(pthread_cond_wait(c, m));
}

static int macCondBroadcast(pthread_cond_t* c) {
    adopt(c, kCondSignature);
    return shimMacErrno(pthread_cond_broadcast(c));
}

static int macOnce(long* control, void (*routine)(void)) {
    /* Past a signature that is not the initialiser's nothing is known. */
    if (control[0] != kOnceSignature) return 22; /* EINVAL */
    return shimMacErrno(pthread_once((pthread_once_t*)&control[1], routine));
}

static int macRwlockInit(pthread_rwlock_t* lock, const void* attributes) {
    if (attributes) return 22; /* macOS's attribute objects are not read here */
    return shimMacErrno(pthread_rwlock_init(lock, NULL));
}

static int macRwlockDestroy(pthread_rwlock_t* lock) { return shimMacErrno(pthread_rwlock_destroy(lock)); }
static int macRwlockRdlock(pthread_rwlock_t* lock) { return shimMacErrno(pthread_rwlock_rdlock(lock)); }
static int macRwlockWrlock(pthread_rwlock_t* lock) { return shimMacErrno(pthread_rwlock_wrlock(lock)); }
static int macRwlockUnlock(pthread_rwlock_t* lock) { return shimMacErrno(pthread_rwlock_unlock(lock)); }

static int macKeyCreate(unsigned long* key, void (*destructor)(void*)) {
    pthread_key_t k;
    const int result = pthread_key_create(&k, destructor);
    if (result == 0) *key = k;
    return shimMacErrno(result);
}

static int macKeyDelete(unsigned long key) { return shimMacErrno(pthread_key_delete((pthread_key_t)key)); }
static void* macGetspecific(unsigned long key) { return pthread_getspecific((pthread_key_t)key); }
static int macSetspecific(unsigned long key, const void* value) {
    return shimMacErrno(pthread_setspecific((pthread_key_t)key, value));
}

/* What the thread-local variables' descriptors are bound to: dyld's thunk,
 * which the loader replaces in every descriptor before the slice runs
 * (ThreadLocals.cpp), so a call of it is a loader fault. */
static void* macTlvBootstrap(void* descriptor) {
    (void)descriptor;
    fputs("macOS plug-in: a thread-local variable reached before the loader set it up\n", stderr);
    abort();
}

/* A thread's number (its Mach port on macOS): the kernel's thread id for
 * the calling thread, else the low bits of the handle, which differ
 * between live threads just as well. */
static unsigned macMachThread(pthread_t thread) {
    if (pthread_equal(thread, pthread_self())) return (unsigned)gettid();
    return (unsigned)(uintptr_t)thread;
}

const struct ShimEntry kThreadShims[] = {
    {"_pthread_mutex_lock", (void*)macMutexLock},
    {"_pthread_mutex_unlock", (void*)macMutexUnlock},
    {"_pthread_cond_wait", (void*)macCondWait},
    {"_pthread_cond_broadcast", (void*)macCondBroadcast},
    {"_pthread_once", (void*)macOnce},
    {"_pthread_rwlock_init", (void*)macRwlockInit},
    {"_pthread_rwlock_destroy", (void*)macRwlockDestroy},
    {"_pthread_rwlock_rdlock", (void*)macRwlockRdlock},
    {"_pthread_rwlock_wrlock", (void*)macRwlockWrlock},
    {"_pthread_rwlock_unlock", (void*)macRwlockUnlock},
    {"_pthread_key_create", (void*)macKeyCreate},
    {"_pthread_key_delete", (void*)macKeyDelete},
    {"_pthread_getspecific", (void*)macGetspecific},
    {"_pthread_setspecific", (void*)macSetspecific},
    {"_pthread_self", (void*)pthread_self},
    {"_pthread_equal", (void*)pthread_equal},
    {"_pthread_mach_thread_np", (void*)macMachThread},
    {"__tlv_bootstrap", (void*)macTlvBootstrap},
    {NULL, NULL},
};
