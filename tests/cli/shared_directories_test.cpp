// The --out directory against the other users of the machine: files they
// plant where a run looks for a dead run's leftovers, a link of theirs at a
// target, a directory they can write in or own, a lock they take and keep,
// and the directories a run makes under any umask. Acting as another user
// needs root; those cases are skipped otherwise.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/CliRun.h"
#include "fixtures/CliSets.h"

namespace {

using clitest::Launch;
using clitest::run;

constexpr unsigned kAttacker = 65534;  // nobody
constexpr unsigned kVictim = 4242;     // a user of no name, neither root nor the attacker

std::vector<std::string> makeInto(const std::string& out) { return {"make-certificate", "--bits", "512", "--out", out}; }

// Why the test cannot act as two users here, or "".
// A shell command run as uid.
clitest::Outcome shellAs(unsigned uid, const std::string& command) {
    Launch launch;
    launch.program = "sh";
    launch.uid = uid;
    launch.args = {"-c", command};
    return run(launch);
}

// A sticky folder every user may write in, as /tmp is, inside the test's own.
std::string stickyFolder(const clitest::TempDir& dir, const std::string& name) {
    chmod(dir.path().c_str(), 0755);
    const std::string shared = dir / name;
    mkdir(shared.c_str(), 0777);
    chmod(shared.c_str(), 01777);
    return shared;
}

unsigned ownerOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : ~0u;
}

// make-certificate's set in dir, judged apart from whatever else lies there:
// the four files linked into a folder of their own.
std::string setProblemsAmong(const std::string& dir, const std::string& scratch) {
    std::filesystem::create_directory(scratch);
    for (const auto& name : clitest::kCertificateSet) link((dir + "/" + name).c_str(), (scratch + "/" + name).c_str());
    return clitest::setProblems(scratch);
}

// Names another user plants in a shared folder, in the form of a dead run's
// leftovers: its own key and certificate as "old" files to be put back, a
// directory where a file is looked for, a marker that says a target had no
// old file (so that the clean-up would remove it), a probe of its own.
const char* const kPlanted =
    "echo attacker key > .private-key.pem.old.AAAAAA && echo attacker cert > .certificate.pem.old.AAAAAA && "
    "echo x > .public-key.pem.new.AAAAAA && mkdir .request.pem.old.BBBBBB && echo x > .request.pem.new.BBBBBB && "
    "touch .public-key.pem.none.CCCCCC && echo x > .request.pem.new.CCCCCC && touch .pellwick-probe-1";
const std::vector<std::string> kPlantedNames = {
    ".certificate.pem.old.AAAAAA", ".pellwick-probe-1",         ".private-key.pem.old.AAAAAA",
    ".public-key.pem.new.AAAAAA",  ".public-key.pem.none.CCCCCC", ".request.pem.new.BBBBBB",
    ".request.pem.new.CCCCCC",     ".request.pem.old.BBBBBB"};

// As found: in a shared sticky folder, another user's planted files made
// root's run put the attacker's key in place of root's, or remove a file,
// and every run of another user there fail. The clean-up trusts only what
// this user's own runs can have left: these are left alone, and the run
// writes its own set.
TEST(CliSharedDirectories, PlantedLeftoversAreLeftAloneWholeAndTheRunWritesItsSet) {
    if (const std::string why = clitest::cannotActAs({kAttacker, kVictim}); !why.empty()) GTEST_SKIP() << why;
    clitest::TempDir dir;
    for (const unsigned user : {0u, kVictim}) {
        SCOPED_TRACE(user == 0 ? "root's run" : "another user's run");
        const std::string shared = stickyFolder(dir, "shared-" + std::to_string(user));
        Launch launch;
        launch.uid = user;
        launch.args = makeInto(shared);
        ASSERT_EQ(run(launch).status, 0);
        const auto before = clitest::setContents(shared);
        ASSERT_EQ(shellAs(kAttacker, "cd " + shared + " && " + kPlanted).status, 0);

        const auto r = run(launch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("note: left alone in " + shared), std::string::npos) << r.err;
        EXPECT_EQ(setProblemsAmong(shared, dir / ("judged-" + std::to_string(user))), "");
        const auto after = clitest::setContents(shared);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NE(after[i], before[i]) << clitest::kCertificateSet[i] << " is the new one";
            EXPECT_EQ(ownerOf(shared + "/" + clitest::kCertificateSet[i]), user) << clitest::kCertificateSet[i];
        }
        for (const auto& name : kPlantedNames) EXPECT_TRUE(std::filesystem::exists(shared + "/" + name)) << name;
    }
}

// A target of another user in a sticky folder stops the run before any
// move, for root too: it was put there by that user.
TEST(CliSharedDirectories, AnotherUsersLinkAtATargetStopsRootsRun) {
    if (const std::string why = clitest::cannotActAs({kAttacker, kVictim}); !why.empty()) GTEST_SKIP() << why;
    clitest::TempDir dir;
    const std::string shared = stickyFolder(dir, "shared");
    ASSERT_EQ(shellAs(kAttacker, "ln -s " + (dir / "elsewhere") + " " + shared + "/private-key.pem").status, 0);
    const auto r = run(makeInto(shared));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot replace " + shared + "/private-key.pem: it belongs to another user"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/private-key.pem"));
    EXPECT_EQ(clitest::listing(shared), std::vector<std::string>{"private-key.pem"});
}

// What a run makes admits no other user to write, whatever the umask: the
// directory itself 0700 (it takes the private key), the levels above it
// 0755 or narrower.
TEST(CliSharedDirectories, TheLevelsARunMakesAreClosedToOthersWhateverTheUmask) {
    struct Row {
        unsigned umask;
        std::vector<std::string> command;
        mode_t above, itself;
    };
    const Row rows[] = {
        {000, {"make-certificate", "--bits", "512"}, 0755, 0700},
        {000, {"make-authority", "--bits", "512"}, 0755, 0700},
        {077, {"make-certificate", "--bits", "512"}, 0700, 0700},
        {022, {"make-certificate", "--bits", "512"}, 0755, 0700},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command[0] + " under umask " + std::to_string(row.umask));
        clitest::TempDir dir;
        Launch launch;
        launch.umask = row.umask;
        launch.args = row.command;
        launch.args.insert(launch.args.end(), {"--out", dir / "d/a/b"});
        const auto r = run(launch);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(clitest::modeOf(dir / "d"), row.above);
        EXPECT_EQ(clitest::modeOf(dir / "d/a"), row.above);
        EXPECT_EQ(clitest::modeOf(dir / "d/a/b"), row.itself);
    }
}

// An existing directory that another user could replace files in is
// refused before anything is made: one others may write in without the
// sticky bit, one that belongs to another user. A sticky shared one is
// taken (another user's targets in it are refused, above).
TEST(CliSharedDirectories, ADirectoryOthersCanReplaceFilesInIsRefused) {
    const bool root = geteuid() == 0;
    struct Row {
        const char* what;
        mode_t mode;
        bool otherOwner;
        std::string says;  // "" where it is taken
    };
    const Row rows[] = {
        {"writable by all", 0777, false, "other users can write in it (mode 0777, not sticky)"},
        {"writable by its group", 0770, false, "other users can write in it (mode 0770, not sticky)"},
        {"another user's, closed to others", 0755, true, "it belongs to another user (uid 65534)"},
        {"sticky and writable by all", 01777, false, ""},
        {"the user's own", 0700, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.otherOwner && !root) continue;
        clitest::TempDir dir;
        const std::string out = dir / "out";
        mkdir(out.c_str(), 0700);
        chmod(out.c_str(), row.mode);
        if (row.otherOwner) chown(out.c_str(), kAttacker, kAttacker);
        const auto r = run(makeInto(out));
        if (row.says.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("refusing directory " + out + ": " + row.says), std::string::npos) << r.err;
        EXPECT_EQ(clitest::listing(out), std::vector<std::string>{});
    }
}

// A process that takes the directory's lock (a shared one needs nothing but
// the right to read the directory) and keeps it until release() or the
// holder goes.
class LockHolder {
public:
    LockHolder(const std::string& dir, std::optional<unsigned> uid) {
        int ready[2], hold[2];
        // Kept from the runs started meanwhile, or one of them would hold the pipe open.
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(ready[0]);
            close(hold[1]);
            if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(1);
            const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(1);
            char c = 'x';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            while (read(hold[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char c = 0;
        held_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (hold_ >= 0) close(hold_);
        hold_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool held_ = false;
};

// As found: a user who could merely read the directory held its lock, and
// every run there waited for ever without a word. Now a run says it waits,
// goes on once the lock is free, and gives up after its time.
TEST(CliSharedDirectories, ALockAnotherUserHoldsDelaysARunWithANoteAndCannotStopIt) {
    clitest::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string out = dir / "out";
    ASSERT_EQ(run(makeInto(out)).status, 0);
    chmod(out.c_str(), 0755);
    const auto old = clitest::setContents(out);
    const std::optional<unsigned> other = geteuid() == 0 ? std::optional<unsigned>(kAttacker) : std::nullopt;
    {
        LockHolder holder(out, other);
        ASSERT_TRUE(holder.held());
        std::thread releaser([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            holder.release();
        });
        const auto r = run(makeInto(out));
        releaser.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("waiting for the lock on directory " + out), std::string::npos) << r.err;
        EXPECT_EQ(clitest::setProblems(out), "");
        EXPECT_NE(clitest::setContents(out), old);
    }
    // Kept past the run's patience (the test build's fault point stands for
    // the 30 seconds): nothing written.
    LockHolder holder(out, other);
    ASSERT_TRUE(holder.held());
    const auto now = clitest::setContents(out);
    Launch launch;
    launch.program = PELLWICK_CLI_TESTHOOKS;
    launch.args = makeInto(out);
    launch.env = {{"PELLWICK_TEST_FAULT", "lock:2:ETIMEDOUT"}};
    const auto r = run(launch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot lock directory " + out + ": another process has held its lock for 30 seconds"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(clitest::setContents(out), now);
    EXPECT_EQ(clitest::setProblems(out), "");
}

}  // namespace
