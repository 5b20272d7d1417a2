// The command line under bad input: files that are not containers or cannot
// be read, password files that are not files, output directories that cannot
// be written, a closed stdout. Always a clear message and the tool's own exit
// status, never a signal, never a file left behind.
#include <fcntl.h>
#include <sys/stat.h>

#include "fixtures/CliPkcs12.h"

namespace {

using clitest::Containers;
using clitest::Launch;
using clitest::run;

bool privileged() { return geteuid() == 0; }  // permission bits do not stop root

// One row of the table below. Status 2 goes with a path that cannot be opened, is not a regular
// file or is over the size limit. Status 1 goes with a file that was read but holds no PKCS#12
// container.
struct FileCase {
    const char* name;
    // Called inside the test body with that test's own directory, not when the table is built, so
    // each row creates its input fresh. An empty result makes the test skip.
    std::function<std::string(const clitest::TempDir&)> make;  // returns the FILE argument
    int status;
    const char* message;
    // GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages;
    // without it the struct would be printed as raw bytes.
    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

class BadContainers : public Containers, public testing::WithParamInterface<FileCase> {};

TEST_P(BadContainers, GiveAClearLineAndTheirStatus) {
    const auto& c = GetParam();
    clitest::TempDir dir;
    const std::string file = c.make(dir);
    // Two makers can return an empty string: the unreadable file when the test runs as root, and
    // sized() when the file could not be created or stretched. Both skip here rather than fail.
    if (file.empty()) GTEST_SKIP() << "not observable as this user";
    Launch launch;
    // The output path is two levels deep and neither level exists yet, so the check on "out" at
    // the end covers the outer and the inner directory at once.
    launch.args = {"p12-to-pem", file, "--password-env", "PW", "--out", dir / "out/inner"};
    launch.env = {{"PW", "secret"}};
    const auto r = run(launch);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // One line: a file that fails is no usage error, and gets no usage line.
    EXPECT_EQ(clitest::lineCount(r.err), 1u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << "the directories made for the run are gone";
}

// Makes a file of the given length without writing data: ftruncate only sets the size, so on a
// file system with sparse files even the 1 GiB row takes almost no disk space. The limit row asks
// for (64 << 20) + 1 = 67108865 bytes, one more than 64 MiB. Any failure gives an empty string,
// which the test turns into a skip.
std::string sized(const clitest::TempDir& dir, off_t size) {
    const std::string file = dir / "big.p12";
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0) close(fd);
    return ok ? file : "";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BadContainers,
    testing::Values(
        FileCase{"Missing", [](const auto& d) { return d / "missing.p12"; }, 2, "No such file or directory"},
        FileCase{"Directory", [](const auto& d) { return d.path().string(); }, 2, "it is a directory"},
        FileCase{"Unreadable",
                 [](const auto& d) {
                     // Spelled std::string() and not "" because the lambda's return type is
                     // deduced, and both returns must agree on it.
                     if (privileged()) return std::string();
                     clitest::writeFile(d / "locked.p12", clitest::readFile(Containers::path("secret.p12")));
                     // The mode is dropped only after the copy is written; the other way round,
                     // the write itself would be refused. The content is that of the fixture, so
                     // the permission is what the run trips over.
                     chmod((d / "locked.p12").c_str(), 0);
                     return d / "locked.p12";
                 },
                 2, "Permission denied"},
        FileCase{"Empty",
                 [](const auto& d) {
                     clitest::writeFile(d / "empty", "");
                     return d / "empty";
                 },
                 1, "the file is empty"},
        FileCase{"Truncated",
                 [](const auto& d) {
                     // Keeps the first half, rounded down: a file of 2501 bytes is cut to 1250.
                     // The outer DER length then promises more bytes than the file has.
                     const std::string whole = clitest::readFile(Containers::path("secret.p12"));
                     clitest::writeFile(d / "cut.p12", whole.substr(0, whole.size() / 2));
                     return d / "cut.p12";
                 },
                 1, "is not a PKCS#12 container"},
        FileCase{"Random",
                 [](const auto& d) {
                     std::string bytes(4096, '\0');
                     // A fixed start gives the same 4096 bytes on every run, so a failure can be
                     // repeated. It must not be zero: shifts and XORs of zero stay zero, and the
                     // file would be all NUL bytes.
                     uint32_t x = 2463534242u;
                     for (auto& b : bytes) {
                         x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                         b = static_cast<char>(x);
                     }
                     clitest::writeFile(d / "random.p12", bytes);
                     return d / "random.p12";
                 },
                 1, "is not a PKCS#12 container"},
        FileCase{"PemInsteadOfDer", [](const auto&) { return Containers::path("cert.pem"); }, 1,
                 "is PEM text, not a DER PKCS#12 container"},
        FileCase{"HugeSparse", [](const auto& d) { return sized(d, off_t{1} << 30); }, 2, "larger than 64 MiB"},
        FileCase{"JustOverTheLimit", [](const auto& d) { return sized(d, (off_t{64} << 20) + 1); }, 2,
                 "larger than 64 MiB"},
        FileCase{"EndlessStream", [](const auto&) { return std::string("/dev/zero"); }, 2, "not a regular file"},
        FileCase{"Fifo",  // no writer ever comes: the open must not wait for one
                 [](const auto& d) {
                     mkfifo((d / "fifo").c_str(), 0600);
                     return d / "fifo";
                 },
                 2, "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row for a password source that must be refused. The last two fields have defaults, so rows
// that use neither stdin nor the variable can stop after the message.
struct PasswordCase {
    const char* name;
    std::vector<std::string> options;  // "@" stands for the test's directory
    // Rows that need no file pass {}, an empty std::function; calling that would throw, so the
    // test checks it first.
    std::function<void(const clitest::TempDir&)> prepare;
    const char* message;
    std::optional<std::string> input = std::nullopt;  // on stdin
    std::string variable = "";                        // the value of PELLWICK_PW
    friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

class BadPasswords : public Containers, public testing::WithParamInterface<PasswordCase> {};

// Every row expects status 2, whichever source the password comes from. No --out is given, so the
// empty stdout also shows that nothing was written before the password was refused.
TEST_P(BadPasswords, AreToldAlone) {
    const auto& c = GetParam();
    clitest::TempDir dir;
    if (c.prepare) c.prepare(dir);
    Launch launch;
    launch.args = {"p12-to-pem", path("secret.p12")};
    // Only a leading "@" is replaced: "@/pw" becomes the directory's path plus "/pw", and "@"
    // alone becomes the directory itself.
    for (const auto& option : c.options)
        launch.args.push_back(option.starts_with("@") ? dir.path().string() + option.substr(1) : option);
    // Keeps the unset-variable row true even if the caller's environment happens to define that
    // name.
    launch.unsetEnv = {"PELLWICK_UNSET"};
    launch.input = c.input;
    if (!c.variable.empty()) launch.env = {{"PELLWICK_PW", c.variable}};
    const auto r = run(launch);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(clitest::lineCount(r.err), 1u) << "no usage line: " << r.err;
}

// The strings with a NUL inside give their length, as the constructor would otherwise stop at the
// NUL: "secret", NUL, "b" and newline make 9. The one-byte rows sit on the 64 KiB edge, 65536
// bytes. The stdin row has 65537 characters before its line end; the file row has 65536 and a lone
// "\r", which with no "\n" after it counts as part of the line. In the UTF-8 row, 0xE9 opens a
// three-byte sequence that the newline breaks off.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadPasswords,
    testing::Values(
        PasswordCase{"FileMissing", {"--password-file", "@/none"}, {}, "cannot read password file"},
        PasswordCase{"FileIsDirectory", {"--password-file", "@"}, {}, "is not a regular file"},
        PasswordCase{"FileIsDevice", {"--password-file", "/dev/null"}, {}, "is not a regular file"},
        PasswordCase{"FileIsFifo", {"--password-file", "@/fifo"},
                     [](const auto& d) { mkfifo((d / "fifo").c_str(), 0600); }, "is not a regular file"},
        PasswordCase{"FileNotUtf8", {"--password-file", "@/pw"},
                     [](const auto& d) { clitest::writeFile(d / "pw", "caf\xe9\n"); }, "not valid UTF-8"},
        PasswordCase{"FileLineTooLong", {"--password-file", "@/pw"},
                     [](const auto& d) { clitest::writeFile(d / "pw", std::string(100000, 'x')); },
                     "longer than 64 KiB"},
        PasswordCase{"VariableUnset", {"--password-env", "PELLWICK_UNSET"}, {},
                     "environment variable PELLWICK_UNSET is not set"},
        PasswordCase{"FileHoldsNul", {"--password-file", "@/pw"},
                     [](const auto& d) { clitest::writeFile(d / "pw", std::string("secret\0b\n", 9)); }, "NUL byte"},
        PasswordCase{"StdinHoldsNul", {"--password-stdin"}, {}, "NUL byte", std::string("secret\0\n", 8)},
        PasswordCase{"StdinLineTooLong", {"--password-stdin"}, {}, "longer than 64 KiB", std::string(70000, 'x')},
        PasswordCase{"StdinLineOneByteTooLong", {"--password-stdin"}, {}, "longer than 64 KiB",
                     std::string(64 * 1024 + 1, 'x') + "\r\n"},
        PasswordCase{"FileLineOneByteTooLongWithoutLineEnd", {"--password-file", "@/pw"},
                     [](const auto& d) { clitest::writeFile(d / "pw", std::string(64 * 1024, 'x') + "\r"); },
                     "longer than 64 KiB"},
        PasswordCase{"VariableTooLong", {"--password-env", "PELLWICK_PW"}, {}, "longer than 64 KiB", std::nullopt,
                     std::string(70000, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutCase {
    const char* name;
    std::function<std::string(const clitest::TempDir&)> make;  // returns DIR; empty to skip
    const char* message;
    friend void PrintTo(const OutCase& c, std::ostream* os) { *os << c.name; }
};

class BadOutputDirectories : public testing::TestWithParam<OutCase> {};

// Refused before any key is made, with status 2 and one line: a directory
// that cannot take the files is no error in the arguments, and gets no
// usage line.
TEST_P(BadOutputDirectories, AreRefusedInOneLine) {
    clitest::TempDir dir;
    const std::string out = GetParam().make(dir);
    if (out.empty()) GTEST_SKIP() << "not observable as this user";
    // Taken after make(), so the entries the row itself created are in both listings and only what
    // the run leaves behind can differ.
    const auto before = clitest::listing(dir.path());
    const auto r = run({"make-certificate", "--bits", "1024", "--out", out});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(clitest::lineCount(r.err), 1u) << r.err;
    EXPECT_EQ(clitest::listing(dir.path()), before);
}

// The /proc/self row needs no check for root, since procfs refuses new files to root as well; the
// row that relies on permission bits does need one.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadOutputDirectories,
    testing::Values(
        OutCase{"UnderARegularFile",
                [](const auto& d) {
                    clitest::writeFile(d / "file", "x");
                    return d / "file/sub";
                },
                "cannot create directory"},
        OutCase{"IsARegularFile",
                [](const auto& d) {
                    clitest::writeFile(d / "file", "x");
                    return d / "file";
                },
                "file"},
        OutCase{"ReadOnlyFileSystem", [](const auto&) { return std::string("/proc/self"); }, "cannot write in directory"},
        OutCase{"NoWritePermission",
                [](const auto& d) {
                    if (privileged()) return std::string();
                    // Mode 0500 lets the owner list and enter the directory but not create
                    // anything in it, so it is the write that fails.
                    mkdir((d / "closed").c_str(), 0500);
                    return d / "closed";
                },
                "cannot write in directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The directory has the name of one output file and full owner access, so its type is the
// obstacle, not its permissions. The final listing must hold that one name, which also rules out
// other files of the set and temporary ones.
TEST(CliBadInput, ADirectoryInAnOutputFilesPlaceLeavesNoFileBehind) {
    clitest::TempDir dir;
    mkdir((dir / "private-key.pem").c_str(), 0700);
    const auto r = run({"make-certificate", "--bits", "1024", "--out", dir.path().string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("private-key.pem is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::listing(dir.path()), std::vector<std::string>{"private-key.pem"});
}

// With no --out the run writes its result to standard output, so the closed stream is met at the
// very end of its work.
TEST(CliBadInput, AClosedStdoutIsAnErrorNotASignal) {
    Launch launch;
    launch.args = {"make-certificate", "--bits", "1024"};
    launch.closeStdout = true;
    const auto r = run(launch);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
}

// Standard output cannot be taken back: a full disk part way is status 2 and
// the reason, never a success with a cut key.
TEST(CliBadInput, AFullDiskOnStdoutIsStatusTwoWithTheReason) {
    Launch launch;
    launch.args = {"make-certificate", "--bits", "1024"};
    // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the error shows up
    // only when output is written or flushed. The text expected below is the system's message for
    // that code.
    launch.stdoutFile = "/dev/full";
    const auto r = run(launch);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"), std::string::npos) << r.err;
}

// The variable names a path that does not exist. The error must repeat that path, so a user can
// see which setting to correct, and stdout must stay empty.
TEST(CliBadInput, AMissingPluginIsReportedNotFatal) {
    Launch launch;
    launch.args = {"make-certificate", "--bits", "1024"};
    launch.env = {{"PELLWICK_BUNDLE", "/nonexistent/pellwick.bundle"}};
    const auto r = run(launch);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/nonexistent/pellwick.bundle"), std::string::npos) << r.err;
}

}  // namespace
