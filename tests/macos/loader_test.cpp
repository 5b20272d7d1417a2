// The tests' Mach-O loader: what its shims give the macOS slices where
// macOS and glibc differ (error numbers, open flags, struct stat and struct
// dirent, the static initialisers of the thread primitives, the ctype
// table), each checked against macOS's own values; and the slice refused by
// name when it imports something the shim table does not offer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Shims.h"
#include "fixtures/HostTest.h"
#include "fixtures/Tool.h"

namespace fs = std::filesystem;

namespace {

// Finds a shim by its macOS symbol name, leading underscore included, and casts it to F. Nothing
// checks that cast, so F has to spell out the parameter types as the macOS slice would pass them.
// A name without a shim throws with the name in the message, so the test fails there instead of
// calling through a null pointer.
template <typename F>
F shim(const char* symbol) {
    void* found = shims::find(symbol);
    if (!found) throw std::runtime_error(std::string("no shim for ") + symbol);
    return reinterpret_cast<F>(found);
}

TEST(MachOShims, ErrnoReadsInMacOSNumbersAndKeepsWhatTheSliceWrote) {
    auto error = shim<int* (*)()>("___error");
    int fds[2];
    // Both ends stay open and O_NONBLOCK is set, so reading the empty pipe fails at once instead
    // of waiting or reporting end of file.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), -1);  // nothing to read: EAGAIN
    // Linux's own EAGAIN is 11, which is EDEADLK on macOS, and its EDEADLK is 35. The two numbers
    // are swapped, so a value handed on untranslated would read as the other error.
    EXPECT_EQ(*error(), 35) << "macOS's EAGAIN";
    *error() = 0;  // as the slice clears errno before a call that reports in it
    // The EAGAIN from the read above must not come back here: strtol reports overflow through
    // errno, so a caller that cleared it takes any nonzero value for a failure.
    EXPECT_EQ(strtol("12", nullptr, 10), 12);
    EXPECT_EQ(*error(), 0) << "a call that succeeds leaves the slice's errno alone";
    errno = EDEADLK;
    EXPECT_EQ(*error(), 11) << "macOS's EDEADLK";
    errno = ENOENT;
    EXPECT_EQ(*error(), ENOENT) << "the numbers up to 34 but 11 are the same";
    // The argument is a macOS number too. Passed straight to glibc, 35 would give the text for
    // EDEADLK.
    EXPECT_STREQ(shim<char* (*)(int)>("_strerror")(35), strerror(EAGAIN));
    close(fds[0]);
    close(fds[1]);
}

TEST(MachOShims, OpenTakesMacOSFlagsAndStatGivesMacOSLayout) {
    fixtures::TempDir dir;
    const std::string file = dir.file("made");
    auto open = shim<int (*)(const char*, int, ...)>("_open");
    auto error = shim<int* (*)()>("___error");
    // These are macOS's values. Linux uses 0x40 for O_CREAT and 0x80 for O_EXCL, and reads 0x200
    // as O_TRUNC and 0x800 as O_NONBLOCK, so without translation the first open would not create
    // the file.
    constexpr int kWriteOnly = 0x1, kCreate = 0x200, kExclusive = 0x800, kShared = 0x10;
    const int fd = open(file.c_str(), kWriteOnly | kCreate | kExclusive, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    EXPECT_EQ(open(file.c_str(), kWriteOnly | kCreate | kExclusive, 0600), -1);
    EXPECT_EQ(*error(), 17) << "EEXIST";
    EXPECT_EQ(open(file.c_str(), kShared), -1) << "O_SHLOCK has no meaning here";

    unsigned char st[144];
    // The 0xee fill makes a field that the shim leaves unwritten show up as a wrong value instead
    // of a plausible zero.
    std::memset(st, 0xee, sizeof st);
    ASSERT_EQ(shim<int (*)(const char*, void*)>("_stat$INODE64")(file.c_str(), st), 0);
    uint16_t mode;
    int64_t size;
    // st_mode is 16 bits wide at offset 4 and st_size 64 bits at offset 96 in macOS's 144-byte
    // struct stat. memcpy reads them without assuming that the byte array is aligned.
    std::memcpy(&mode, st + 4, 2);
    std::memcpy(&size, st + 96, 8);
    EXPECT_EQ(mode, S_IFREG | 0600);
    EXPECT_EQ(size, 5);
    // Filled again, so that the size read next comes from fstat and is not left over from stat.
    std::memset(st, 0xee, sizeof st);
    ASSERT_EQ(shim<int (*)(int, void*)>("_fstat$INODE64")(fd, st), 0);
    std::memcpy(&size, st + 96, 8);
    EXPECT_EQ(size, 5);
    close(fd);
}

TEST(MachOShims, ReaddirGivesMacOSEntries) {
    fixtures::TempDir dir;
    for (const char* name : {"a.cnf", "b.pem"}) std::ofstream(dir.file(name)) << name;
    auto opendir = shim<void* (*)(const char*)>("_opendir$INODE64");
    auto readdir = shim<const unsigned char* (*)(void*)>("_readdir$INODE64");
    auto closedir = shim<int (*)(void*)>("_closedir");
    void* d = opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    // A set, because directory order is unspecified. Each name is copied into it before the next
    // readdir call, which may reuse the entry.
    std::set<std::string> names;
    while (const unsigned char* entry = readdir(d)) {
        uint16_t length;
        std::memcpy(&length, entry + 18, 2);  // d_namlen
        // The name is cut by d_namlen and not by its terminator, so a wrong length shows up as a
        // wrong name.
        names.emplace(reinterpret_cast<const char*>(entry + 21), length);
    }
    EXPECT_EQ(closedir(d), 0);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.cnf", "b.pem"}));
    EXPECT_EQ(opendir("/no/such/folder"), nullptr);
}

TEST(MachOShims, StaticInitialisersOfMacOSWork) {
    // PTHREAD_MUTEX_INITIALIZER and PTHREAD_COND_INITIALIZER: a signature, then zeros.
    alignas(8) unsigned char mutex[64] = {};
    const long mutexSignature = 0x32AAABA7;
    std::memcpy(mutex, &mutexSignature, sizeof mutexSignature);
    EXPECT_EQ(shim<int (*)(void*)>("_pthread_mutex_lock")(mutex), 0);
    EXPECT_EQ(shim<int (*)(void*)>("_pthread_mutex_unlock")(mutex), 0);
    // If the unlock had not taken effect, this second lock would fail or hang.
    EXPECT_EQ(shim<int (*)(void*)>("_pthread_mutex_lock")(mutex), 0) << "locks again once unlocked";
    EXPECT_EQ(shim<int (*)(void*)>("_pthread_mutex_unlock")(mutex), 0);
    alignas(8) unsigned char condition[48] = {};
    const long conditionSignature = 0x3CB0B1BB;
    std::memcpy(condition, &conditionSignature, sizeof conditionSignature);
    EXPECT_EQ(shim<int (*)(void*)>("_pthread_cond_broadcast")(condition), 0);

    // PTHREAD_ONCE_INIT: the routine runs on the first call only.
    static int runs = 0;
    // macOS's pthread_once_t is an 8-byte signature followed by 8 opaque bytes.
    alignas(8) long once[2] = {0x30B1BCBA, 0};
    auto callOnce = shim<int (*)(void*, void (*)())>("_pthread_once");
    // A lambda converts to a plain function pointer only if it captures nothing, which is why the
    // counter is static.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(callOnce(once, [] { ++runs; }), 0);
    EXPECT_EQ(runs, 1);

    // pthread_key_t is 8 bytes wide on macOS.
    unsigned long key = ~0ul;
    ASSERT_EQ(shim<int (*)(unsigned long*, void (*)(void*))>("_pthread_key_create")(&key, nullptr), 0);
    // The key started with all bits set. A shim that stored just glibc's 4-byte key would leave
    // the upper half set, and the value would be at least 1 << 32.
    EXPECT_LT(key, 1ul << 32);
    int value = 0;
    EXPECT_EQ(shim<int (*)(unsigned long, const void*)>("_pthread_setspecific")(key, &value), 0);
    EXPECT_EQ(shim<void* (*)(unsigned long)>("_pthread_getspecific")(key), &value);
    EXPECT_EQ(shim<int (*)(unsigned long)>("_pthread_key_delete")(key), 0);
}

TEST(MachOShims, TheCtypeTableHoldsMacOSTypeBits) {
    const auto* locale = static_cast<const unsigned char*>(shims::find("__DefaultRuneLocale"));
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(locale), 8), "RuneMagA");
    auto type = [&](int c) {
        uint32_t bits;
        // The type words start at offset 60, 4 bytes for each character: 'A' is 65, so its word is
        // at 60 + 260 = 320.
        std::memcpy(&bits, locale + 60 + 4 * c, 4);
        return bits;
    };
    constexpr uint32_t kAlpha = 0x100, kControl = 0x200, kDigit = 0x400, kLower = 0x1000, kSpace = 0x4000,
                       kUpper = 0x8000, kXdigit = 0x10000, kBlank = 0x20000, kPrint = 0x40000;
    EXPECT_EQ(type('A') & (kUpper | kAlpha | kXdigit | kPrint), kUpper | kAlpha | kXdigit | kPrint);
    EXPECT_EQ(type('A') & 0xff, 10u) << "a hexadecimal digit's value";
    EXPECT_EQ(type('7') & (kDigit | kXdigit), kDigit | kXdigit);
    EXPECT_EQ(type('z') & (kLower | kUpper), kLower);
    EXPECT_EQ(type('\t') & (kSpace | kBlank | kControl), kSpace | kBlank | kControl);
    EXPECT_EQ(type(0xe9), 0u) << "the C locale: nothing above ASCII";
    auto maskrune = shim<int (*)(int, unsigned long)>("___maskrune");
    // The result is the matching mask bits themselves, not 1.
    EXPECT_EQ(maskrune('a', kLower), static_cast<int>(kLower));
    // This character lies beyond the table's 256 entries, so it must be answered without indexing
    // the table.
    EXPECT_EQ(maskrune(0x4e00, kAlpha), 0);
    EXPECT_EQ(shim<int (*)(int)>("___tolower")('Q'), 'q');
}

TEST(MachOShims, DynamicLoadingIsRefused) {
    EXPECT_EQ(shim<void* (*)(const char*, int)>("_dlopen")("/usr/lib/libSystem.B.dylib", 0), nullptr);
    // Zero is dladdr's failure result, unlike most calls, where it means success.
    EXPECT_EQ(shim<int (*)(const void*, void*)>("_dladdr")(nullptr, nullptr), 0);
}

// The macOS bundle that the run names (PELLWICK_BUNDLE), copied with one
// import's name changed in the slice's bind streams.
TEST(MachOLoader, AnImportTheShimTableDoesNotOfferFailsTheLoadByName) {
    const fs::path slices = pwtest::bundlePath() / "Contents" / "MacOS" / "pellwick";
    if (!fs::exists(slices)) GTEST_SKIP() << "no macOS bundle named: scripts/test --macos names one";
    std::ifstream in(slices, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM, then the name.
    const std::string bound("\x40_getpid\0", 9), renamed("\x40_getpiX\0", 9);
    size_t changed = 0;
    // Both strings are 9 bytes: the opcode byte, seven characters and the terminator. Equal
    // lengths leave every offset in the file valid. The search goes on to the end, so each
    // occurrence is changed, whichever slice holds it.
    for (size_t at = bytes.find(bound); at != std::string::npos; at = bytes.find(bound, at + 1), ++changed)
        bytes.replace(at, bound.size(), renamed);
    // Without a changed import the load could succeed or fail for another reason, and the test
    // would prove nothing.
    ASSERT_GT(changed, 0u);
    fixtures::TempDir dir;
    const fs::path bundle = dir.path() / "probe.bundle";
    fs::create_directories(bundle / "Contents" / "MacOS");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the loader opens it.
    std::ofstream(bundle / "Contents" / "MacOS" / "probe", std::ios::binary) << bytes;
    try {
        pwhost::Plugin plugin(bundle);
        ADD_FAILURE() << "loaded";
    } catch (const pwhost::PluginError& e) {
        // The message must name the changed symbol, so a load that fails for some other reason
        // does not pass.
        EXPECT_NE(std::string(e.what()).find("imports that the shim table does not offer: _getpiX"), std::string::npos)
            << e.what();
    }
}

}  // namespace
