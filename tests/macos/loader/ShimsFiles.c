/* Files and folders: open(2)'s flag bits, struct stat of the 64-bit inode
 * calls (stat$INODE64, 144 bytes) and struct dirent of readdir$INODE64
 * differ from glibc's. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "Shims.h"

/* macOS's open flags, with glibc's equivalent. */
static const struct {
    int mac, linux_;
} kOpenFlags[] = {
    {0x0004, O_NONBLOCK}, {0x0008, O_APPEND},  {0x0080, O_SYNC},     {0x0100, O_NOFOLLOW}, {0x0200, O_CREAT},
    {0x0400, O_TRUNC},    {0x0800, O_EXCL},    {0x20000, O_NOCTTY},  {0x100000, O_DIRECTORY},
    {0x1000000, O_CLOEXEC},
};

int shimOpen(const char* path, int macFlags, unsigned mode) {
    int flags = macFlags & 3; /* O_RDONLY, O_WRONLY, O_RDWR: the same */
    int rest = macFlags & ~3;
    for (size_t i = 0; i < sizeof kOpenFlags / sizeof kOpenFlags[0]; ++i)
        if (rest & kOpenFlags[i].mac) {
            flags |= kOpenFlags[i].linux_;
            rest &= ~kOpenFlags[i].mac;
        }
    if (rest != 0) { /* a flag with no meaning here (O_SHLOCK, O_EVTONLY, ...) */
        errno = EINVAL;
        return -1;
    }
    return open(path, flags, mode);
}

struct MacTimespec {
    int64_t seconds, nanoseconds;
};

struct MacStat {
    int32_t dev;
    uint16_t mode; /* the S_IF* and permission bits are the same */
    uint16_t nlink;
    uint64_t ino;
    uint32_t uid, gid;
    int32_t rdev;
    int32_t pad;
    struct MacTimespec atime, mtime, ctime, birthtime;
    int64_t size, blocks;
    int32_t blksize;
    uint32_t flags, gen;
    int32_t lspare;
    int64_t qspare[2];
};
_Static_assert(sizeof(struct MacStat) == 144, "macOS's struct stat (64-bit inodes) is 144 bytes");
_Static_assert(offsetof(struct MacStat, size) == 96, "st_size at 96");

static void toMac(const struct stat* s, struct MacStat* m) {
    memset(m, 0, sizeof *m);
    m->dev = (int32_t)s->st_dev;
    m->mode = (uint16_t)s->st_mode;
    m->nlink = (uint16_t)s->st_nlink;
    m->ino = s->st_ino;
    m->uid = s->st_uid;
    m->gid = s->st_gid;
    m->rdev = (int32_t)s->st_rdev;
    m->atime = (struct MacTimespec){s->st_atim.tv_sec, s->st_atim.tv_nsec};
    m->mtime = (struct MacTimespec){s->st_mtim.tv_sec, s->st_mtim.tv_nsec};
    m->ctime = (struct MacTimespec){s->st_ctim.tv_sec, s->st_ctim.tv_nsec};
    m->birthtime = m->ctime;
    m->size = s->st_size;
    m->blocks = s->st_blocks;
    m->blksize = (int32_t)s->st_blksize;
}

int macStat(const char* path, struct MacStat* out) {
    struct stat s;
    if (stat(path, &s) != 0) return -1;
    toMac(&s, out);
    return 0;
}

int macFstat(int fd, struct MacStat* out) {
    struct stat s;
    if (fstat(fd, &s) != 0) return -1;
    toMac(&s, out);
    return 0;
}

struct MacDirent {
    uint64_t ino, seekoff;
    uint16_t reclen, namlen;
    uint8_t type; /* DT_* are the same */
    char name[1024];
};
_Static_assert(offsetof(struct MacDirent, name) == 21, "d_name at 21");

/* The slice's DIR: glibc's stream and the entry readdir last gave. */
struct MacDir {
    DIR* dir;
    struct MacDirent entry;
};

struct MacDir* macOpendir(const char* path) {
    struct MacDir* d = calloc(1, sizeof *d);
    if (!d) return NULL;
    d->dir = opendir(path);
    if (!d->dir) {
        free(d);
        return NULL;
    }
    return d;
}

struct MacDirent* macReaddir(struct MacDir* d) {
    const struct dirent* e = readdir(d->dir);
    if (!e) return NULL;
    const size_t length = strnlen(e->d_name, sizeof e->d_name); /* 255 at most: fits macOS's 1024 */
    memset(&d->entry, 0, sizeof d->entry);
    d->entry.ino = e->d_ino;
    d->entry.seekoff = (uint64_t)e->d_off;
    d->entry.reclen = sizeof d->entry;
    d->entry.namlen = (uint16_t)length;
    d->entry.type = e->d_type;
    memcpy(d->entry.name, e->d_name, length);
    return &d->entry;
}

static int macClosedir(struct MacDir* d) {
    const int result = closedir(d->dir);
    free(d);
    return result;
}

/* stat, fstat, opendir and readdir go by the architecture's names (Shims_<arch>.c). */
const struct ShimEntry kFileShims[] = {
    {"_closedir", (void*)macClosedir},
    {NULL, NULL},
};
