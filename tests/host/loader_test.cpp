// The plug-in as the host sees it: loaded from its bundle, initialised, and
// sent events and command numbers through FourDPackex.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <thread>

#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"

using namespace pwhost;
namespace fs = std::filesystem;

namespace {

// What differs by platform: where a bundle keeps the library and what it is
// called, and a system library that is no plug-in.
struct Platform {
    const char* folder;
    const char* suffix;
    const char* foreignLibrary;
};
constexpr Platform kLinux{"Linux64", ".so", "/lib/x86_64-linux-gnu/libz.so.1"};
constexpr Platform kWindows{"Windows64", ".4DX", "C:/windows/system32/version.dll"};
#ifdef _WIN32
constexpr const Platform& kPlatform = kWindows;
#else
constexpr const Platform& kPlatform = kLinux;
#endif

fs::path libraryIn(const fs::path& bundle, const std::string& stem) {
    return bundle / "Contents" / kPlatform.folder / (stem + kPlatform.suffix);
}

class Entry : public pwtest::PluginTest {};

TEST_F(Entry, LoadsTheBundlesLibraryAndItsManifest) {
    EXPECT_EQ(plugin().library(), libraryIn(PELLWICK_BUNDLE, "pellwick"));
    ASSERT_TRUE(plugin().hasManifest());
    const CommandDecl* p12 = plugin().manifest().find("P12_TO_PEM");
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(p12->number, 1);
    EXPECT_EQ(plugin().manifest().find(2)->name, "MAKE_CERTIFICATE");
}

TEST_F(Entry, BothInitialisationSelectorsAnswerTheApiVersion) {
    for (int32_t selector : {int32_t(kInitPlugin), int32_t(kServerInitPlugin), int32_t(kInitPlugin)}) {
        SCOPED_TRACE(selector);
        PackInitBlock init = initBlock();
        PA_ResultCell cell = 0x5A5A5A5A5A5A5A5Aull;
        plugin().send(selector, &init, &cell);
        EXPECT_EQ(init.fSupportedVersion, 5120);
        EXPECT_EQ(cell, 0x5A5A5A5A5A5A5A5Aull) << "the result slot is not written";
        EXPECT_EQ(plugin().initialise(selector), 5120);
    }
}

// Selector -4 and every selector without a command change nothing: not the
// parameters, not the result cell, not the host's ledger.
TEST_F(Entry, EventsAndUnknownCommandNumbersHaveNoEffect) {
    for (int32_t selector : {int32_t(kCloseProcess), 0, fixtures::firstNumberWithoutCommand(), -2, -3, 1000, -1000}) {
        SCOPED_TRACE(selector);
        Call call;
        call.addLongint(7);
        call.addText("keep");
        call.addTextArray(std::vector<std::string>{"", "a"});
        call.addBlob("b");
        call.addUndefined();
        call.resultCell() = 0xA5A5A5A5A5A5A5A5ull;
        call.run(plugin(), selector);
        EXPECT_EQ(call.longint(1), 7);
        EXPECT_EQ(call.text(2), "keep");
        EXPECT_EQ(call.textArray(3), (std::vector<std::string>{"", "a"}));
        EXPECT_EQ(call.blob(4), pwtest::bytes("b"));
        EXPECT_EQ(call.variableKind(5), eVK_Undefined);
        EXPECT_EQ(call.resultCell(), 0xA5A5A5A5A5A5A5A5ull);
    }
    plugin().closeProcess();
}

TEST_F(Entry, ACallByNameWhoseArgumentsDoNotMatchIsRefusedWithoutCallingThePlugin) {
    uint64_t calls = plugin().entryCalls();
    Call call;
    call.addText("not a BLOB");
    call.addText("password");
    call.addText("");
    call.addText("");
    try {
        call.run(plugin(), "P12_TO_PEM");
        ADD_FAILURE() << "the call was made";
    } catch (const CallError& e) {
        EXPECT_STREQ(e.what(), "P12_TO_PEM: parameter 1 is declared blob but text was given");
    }
    EXPECT_THROW(call.run(plugin(), "NO_SUCH_COMMAND"), CallError);
    EXPECT_EQ(plugin().entryCalls(), calls);
}

TEST_F(Entry, ThePluginFileLoadsOnItsOwnToo) {
    Plugin direct(plugin().library());
    EXPECT_EQ(direct.library(), plugin().library());
    EXPECT_TRUE(direct.hasManifest()) << "found where the host reads it, in Contents/Resources";
}

TEST_F(Entry, CallsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, unknown = fixtures::firstNumberWithoutCommand()] {
            for (int i = 0; i < 200; ++i) {
                Call call;
                call.addText("thread " + std::to_string(t));
                call.addTextArray(std::vector<std::string>{"", "x", "y"});
                call.run(pwtest::plugin(), unknown);
                if (call.text(1) != "thread " + std::to_string(t)) ADD_FAILURE() << "text changed";
            }
        });
    for (auto& t : threads) t.join();
}

void expectRefused(const fs::path& path, const std::string& says) {
    SCOPED_TRACE(path.string());
    try {
        Plugin p(path);
        ADD_FAILURE() << "loaded";
    } catch (const PluginError& e) {
        EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
}

TEST(EntryRefusal, ALibraryWithoutFourDPackexIsRefused) {
    fs::path foreign = kPlatform.foreignLibrary;
    if (!fs::exists(foreign)) GTEST_SKIP() << "no " << foreign;
    expectRefused(foreign, "is not a 4D plug-in: it has no entry point FourDPackex");
}

TEST(EntryRefusal, MissingAndNonLibraryFilesAreRefused) {
    expectRefused("/no/such/plugin.so", "no plug-in file at /no/such/plugin.so");
    expectRefused("/no/such.bundle", "no plug-in file at " + libraryIn("/no/such.bundle", "such").string());
    expectRefused(fs::path(PELLWICK_BUNDLE) / "Contents" / "Resources" / "manifest.json", "cannot load");
}

#ifndef _WIN32
// A bundle whose only library is a macOS file goes to the Mach-O loader
// library (the tests', beside the command line, or PELLWICK_MACHO_LOADER's),
// which refuses what it cannot run; a bundle holding this platform's library
// as well loads that one.
TEST(MacOSFile, GoesToTheMachOLoaderUnlessTheBundleHoldsThisPlatformsLibrary) {
    const fs::path root = fs::temp_directory_path() / ("pellwick-macos-" + std::to_string(getpid()));
    const fs::path bundle = root / "probe.bundle";
    fs::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "MacOS" / "probe") << "no Mach-O file";
    const char* before = std::getenv("PELLWICK_MACHO_LOADER");
    const std::string kept = before ? before : "";
    const fs::path loader = fs::path(PELLWICK_CLI).parent_path() / "libpellwick-macho.so";
    struct Case {
        std::string loader, says;
    } cases[] = {
        {"/no/such/libpellwick-macho.so", "it is a macOS plug-in and the Mach-O loader /no/such/libpellwick-macho.so does not load"},
        {loader.string(), "the slice is not a 64-bit Mach-O file"},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.loader) && c.loader == loader.string()) continue;  // a build without the tests' loader
        setenv("PELLWICK_MACHO_LOADER", c.loader.c_str(), 1);
        expectRefused(bundle, c.says);
    }
    if (before) setenv("PELLWICK_MACHO_LOADER", kept.c_str(), 1); else unsetenv("PELLWICK_MACHO_LOADER");
    fs::create_directories(bundle / "Contents" / "Linux64");
    fs::create_symlink(pwtest::plugin().library(), bundle / "Contents" / "Linux64" / "probe.so");
    EXPECT_EQ(Plugin(bundle).library(), bundle / "Contents" / "Linux64" / "probe.so");

    // A run that asks for a slice gets that slice or nothing: never this
    // platform's library in its place.
    const char* arch = std::getenv("PELLWICK_ARCH");
    const std::string keptArch = arch ? arch : "";
    setenv("PELLWICK_ARCH", "x86_64", 1);
    expectRefused(bundle, "PELLWICK_ARCH=x86_64 asks for a macOS slice, but " +
                              (bundle / "Contents" / "MacOS" / "probe").string() + " is not a Mach-O file");
    expectRefused(pwtest::plugin().library(), "PELLWICK_ARCH=x86_64 asks for a macOS slice, but " +
                                                  pwtest::plugin().library().string() + " is not a Mach-O file");
    if (arch) setenv("PELLWICK_ARCH", keptArch.c_str(), 1); else unsetenv("PELLWICK_ARCH");
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
#endif

// A bundle made here: the real library under another bundle's name, with a
// manifest of the test's choosing.
class MadeBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // Process numbers repeat across Wine's processes; a random name does not.
        sweepLeftovers();
        std::random_device random;
        root_ = fs::temp_directory_path() / ("pellwick-entry-" + std::to_string(getpid()) + "-" + std::to_string(random()));
        const fs::path library = libraryIn(bundle(), "probe");
        fs::create_directories(library.parent_path());
        // A link where the system makes one (the loader then finds the library
        // it has already), a copy elsewhere.
        std::error_code noLink;
        fs::create_symlink(pwtest::plugin().library(), library, noLink);
        if (noLink) fs::copy_file(pwtest::plugin().library(), library);
    }
    void TearDown() override {
        // Windows keeps a loaded library's file (a host never unloads a
        // plug-in), so there the folder outlives the test; a later test
        // removes it.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Folders an hour old belong to no running test.
    static void sweepLeftovers() {
        std::error_code ignored;
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored))
            if (entry.path().filename().string().rfind("pellwick-entry-", 0) == 0 && entry.last_write_time(ignored) < old)
                fs::remove_all(entry.path(), ignored);
    }
    void writeManifest(const std::string& json) {
        fs::create_directories(root_ / "probe.bundle" / "Contents" / "Resources");
        std::ofstream(root_ / "probe.bundle" / "Contents" / "Resources" / "manifest.json") << json;
    }
    fs::path bundle() const { return root_ / "probe.bundle"; }
    fs::path root_;
};

TEST_F(MadeBundle, TheLibraryIsNamedAfterTheBundleAndTheManifestIsItsOwn) {
    // PING is the 99th command declared: number 99, which no command of the
    // plug-in has.
    std::string commands;
    for (int i = 1; i < 99; ++i) commands += "{\"syntax\": \"C" + std::to_string(i) + "\"}, ";
    writeManifest(R"j({"commands": [)j" + commands + R"j({"syntax": "PING(&L)"}]})j");
    Plugin p(bundle());
    EXPECT_EQ(p.library(), libraryIn(bundle(), "probe"));
    Call call;
    call.addLongint(5);
    call.run(p, "PING");  // number 99 has no command: nothing happens
    EXPECT_EQ(call.longint(1), 5);
}

TEST_F(MadeBundle, WithoutAManifestOnlyCallsByNumberWork) {
    Plugin p(bundle());
    EXPECT_FALSE(p.hasManifest());
    Call call;
    EXPECT_THROW(call.run(p, "P12_TO_PEM"), CallError);
    call.run(p, 0);
}

TEST_F(MadeBundle, ABrokenManifestIsRefusedSayingWhere) {
    writeManifest(R"j({"commands": [{"syntax": "X(&L;&F)"}]})j");
    expectRefused(bundle(), "command 1 parameter 2: unknown kind letter \"F\"");
}

}  // namespace
