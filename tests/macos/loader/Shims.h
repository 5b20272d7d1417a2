/* The shim table: for each symbol the macOS slices import from libSystem,
 * what this process gives them instead. Most are glibc's own functions, whose
 * calls mean the same on both systems; the rest translate what differs
 * (structure layouts, flag bits, error numbers, the static initialisers of
 * the thread primitives). Each area keeps its entries in a file of its own;
 * the ones whose form depends on the calling convention (variadic functions)
 * are the architecture's (Shims_<arch>.c). An import that no entry names
 * fails the load by name. */
#ifndef PELLWICK_MACHO_SHIMS_H
#define PELLWICK_MACHO_SHIMS_H

#ifdef __cplusplus
extern "C" {
#endif

struct ShimEntry {
    const char* symbol; /* as Mach-O spells it: "_strcmp", "___stderrp" */
    void* address;
};

/* Each list ends with an entry whose symbol is null. */
extern const struct ShimEntry kLibcShims[];    /* ShimsLibc.c: glibc's own, unchanged */
extern const struct ShimEntry kMemoryShims[];  /* ShimsMemory.c */
extern const struct ShimEntry kErrnoShims[];   /* ShimsErrno.c */
extern const struct ShimEntry kFileShims[];    /* ShimsFiles.c */
extern const struct ShimEntry kThreadShims[];  /* ShimsThreads.c */
extern const struct ShimEntry kCtypeShims[];   /* ShimsCtype.c */
extern const struct ShimEntry kRefusedShims[]; /* ShimsRefused.c */
extern const struct ShimEntry kArchShims[];    /* Shims_<arch>.c */

/* open(2) with macOS's flag bits and the mode, for the architecture's
 * variadic entry. */
int shimOpen(const char* path, int macFlags, unsigned mode);
/* stat, fstat, opendir and readdir of macOS's 64-bit inodes, which the
 * architectures name differently (ShimsFiles.c). */
struct MacStat;
struct MacDir;
struct MacDirent;
int macStat(const char* path, struct MacStat* out);
int macFstat(int fd, struct MacStat* out);
struct MacDir* macOpendir(const char* path);
struct MacDirent* macReaddir(struct MacDir* d);
/* The slice's operator new, which the host may fail as it fails a test
 * twin's: the allocations made from inside [start, end) (addresses in this
 * process) fail whenever askHost answers non-zero. */
void shimAskBeforeOperatorNew(char (*askHost)(void), const void* start, const void* end);
/* macOS's number for one of glibc's error numbers. */
int shimMacErrno(int linuxErrno);
/* Sets glibc's errno to a macOS error number's equivalent. */
void shimSetErrno(int macErrno);

#ifdef __cplusplus
}

#include <string>
#include <string_view>
#include <vector>

namespace shims {
// The address for an import; null when no entry names it.
void* find(std::string_view symbol);
// Every symbol the table offers, sorted.
std::vector<std::string> names();
}  // namespace shims
#endif

#endif
