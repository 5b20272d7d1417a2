/* Error numbers: 1 to 34 mean the same on both systems but for 11 (EDEADLK
 * on macOS, EAGAIN on Linux); the rest are numbered apart (EAGAIN is 35 on
 * macOS). The slice reads errno through ___error(), which hands it a
 * variable of its own in macOS's numbering. */
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "Shims.h"

static const struct {
    int linuxNumber, macNumber;
} kNumbers[] = {
    {EDEADLK, 11},      {EAGAIN, 35},       {EINPROGRESS, 36},  {EALREADY, 37},       {ENOTSOCK, 38},
    {EDESTADDRREQ, 39}, {EMSGSIZE, 40},     {EPROTOTYPE, 41},   {ENOPROTOOPT, 42},    {EPROTONOSUPPORT, 43},
    {ESOCKTNOSUPPORT, 44}, {ENOTSUP, 45},   {EPFNOSUPPORT, 46}, {EAFNOSUPPORT, 47},   {EADDRINUSE, 48},
    {EADDRNOTAVAIL, 49}, {ENETDOWN, 50},    {ENETUNREACH, 51},  {ENETRESET, 52},      {ECONNABORTED, 53},
    {ECONNRESET, 54},   {ENOBUFS, 55},      {EISCONN, 56},      {ENOTCONN, 57},       {ESHUTDOWN, 58},
    {ETOOMANYREFS, 59}, {ETIMEDOUT, 60},    {ECONNREFUSED, 61}, {ELOOP, 62},          {ENAMETOOLONG, 63},
    {EHOSTDOWN, 64},    {EHOSTUNREACH, 65}, {ENOTEMPTY, 66},    {EUSERS, 68},         {EDQUOT, 69},
    {ESTALE, 70},       {EREMOTE, 71},      {ENOLCK, 77},       {ENOSYS, 78},         {EOVERFLOW, 84},
    {ECANCELED, 89},    {EIDRM, 90},        {ENOMSG, 91},       {EILSEQ, 92},         {EBADMSG, 94},
    {EMULTIHOP, 95},    {ENODATA, 96},      {ENOLINK, 97},      {ENOSR, 98},          {ENOSTR, 99},
    {EPROTO, 100},      {ETIME, 101},       {ENOTRECOVERABLE, 104}, {EOWNERDEAD, 105},
};

int shimMacErrno(int linuxNumber) {
    /* EOPNOTSUPP is ENOTSUP on Linux (95); macOS's ENOTSUP (45) covers both. */
    for (size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i)
        if (kNumbers[i].linuxNumber == linuxNumber) return kNumbers[i].macNumber;
    if (linuxNumber <= 34) return linuxNumber;
    return 5; /* EIO: a Linux error that macOS does not name */
}

static int linuxErrno(int macNumber) {
    for (size_t i = 0; i < sizeof kNumbers / sizeof kNumbers[0]; ++i)
        if (kNumbers[i].macNumber == macNumber) return kNumbers[i].linuxNumber;
    if (macNumber <= 34) return macNumber;
    return EIO;
}

void shimSetErrno(int macNumber) { errno = linuxErrno(macNumber); }

/* glibc's errno is taken over, and cleared, whenever the slice asks for
 * errno: what the slice writes into its variable (errno = 0 before a call)
 * then stays until glibc reports a new error. */
static _Thread_local int macErrno;

static int* macErrorLocation(void) {
    if (errno != 0) {
        macErrno = shimMacErrno(errno);
        errno = 0;
    }
    return &macErrno;
}

static char* macStrerror(int macNumber) { return strerror(linuxErrno(macNumber)); }

const struct ShimEntry kErrnoShims[] = {
    {"___error", (void*)macErrorLocation},
    {"_strerror", (void*)macStrerror},
    {NULL, NULL},
};
