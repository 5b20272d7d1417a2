// The system's part of the all-or-nothing writes in Output.cpp: the output
// directory opened once, a lock on it, temporaries, second names for the
// files they replace, moves into place or back, interrupts held off while the
// set changes, and standard output. Output.cpp and Leftovers.cpp hold the
// order of the steps and every message.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pwcli {

// Why a step failed, in the system's words; nothing when it did not.
using SystemError = std::optional<std::string>;

// The --out directory of a run. open() makes the missing levels one at a
// time and opens the directory once; every later step names a file inside
// it relative to that open directory (a handle on Windows), so that a path
// re-pointed during the run (a symbolic link flipped) cannot split the set.
// The levels it makes admit no other user to write in them, whatever the
// umask: the directory itself is made 0700 (it takes a private key), the
// ones above it 0755 or narrower as the umask says. Until keep(), the
// levels it made itself are removed again when it goes, and also when an
// interrupt ends the run (after the temporaries): each only while empty, so
// that nothing else is ever removed. A run may hold several at once (up to
// four), each taking back its own levels and temporaries.
class OutputDir {
public:
    OutputDir();
    ~OutputDir();
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;

    struct Failure {
        std::string level;   // the path as far as it got
        std::string reason;
        bool creating;       // making a missing level, or opening one that is there
    };
    std::optional<Failure> open(const std::string& path);
    void keep();

    // Makes a file in it and removes it again: proves that files can be made there.
    SystemError probe();
    // Why another user could replace the files written here: the directory
    // belongs to another user (not the superuser), or others may write in it
    // and it is not sticky. Nothing where no other user can (and on Windows,
    // where access lists decide and are not read here).
    SystemError othersCanReplace() const;
    // The lock of the directory, once taken held until it goes: a second run
    // on the same directory waits for it, and what it then finds of a run's
    // names was left by a run that died. Busy: held by another process (the
    // caller decides how long to try again); Unsupported: a file system
    // without locks (some network ones), which is no error; locked() then
    // says false.
    enum class LockAttempt { Taken, Busy, Unsupported, Failed };
    LockAttempt tryLock(std::string& error);
    bool locked() const;

    // The names in it that start with ".".
    std::vector<std::string> hiddenNames() const;
    // Whether name is a regular file of the user running (not a symbolic
    // link, not a directory): what a run of this user could have made.
    bool isOwnFile(const std::string& name) const;
    bool exists(const std::string& name) const;       // a dangling symbolic link exists
    bool isDirectory(const std::string& name) const;  // a symbolic link to one is not
    bool sameFile(const std::string& a, const std::string& b) const;
    // What can be known before the first move about replacing name (a file of
    // another user in a sticky directory, for the superuser too: such a file
    // was put there by someone else, and in a shared directory; a read-only
    // file on Windows).
    SystemError checkReplaceable(const std::string& name) const;
    // A second name for what existing names (a symbolic link stays the link it is).
    SystemError link(const std::string& existing, const std::string& name);
    // An empty file, made exclusively.
    SystemError makeEmpty(const std::string& name);
    // Moves from onto to, replacing what is there.
    SystemError rename(const std::string& from, const std::string& to);
    SystemError remove(const std::string& name);
    // After the moves: makes them last, where the system needs telling.
    void sync();

    struct State;

private:
    friend class Temporaries;
    std::unique_ptr<State> state_;
};

// The texts byte for byte, LF line ends as they are.
SystemError writeStandardOutput(std::span<const std::string_view> texts);

// While it lives, interrupts (catchable signals, console events) wait; when
// it goes, the ones that came are acted on (Until::Gone). The set of files
// changes inside. A commit's window lasts until the process exits
// (Until::Exit): the run then ends with the status that says which set the
// directory holds, and an interrupt that came meanwhile ends nothing more.
class CommitWindow {
public:
    enum class Until { Gone, Exit };
    explicit CommitWindow(Until until);
    ~CommitWindow();
    CommitWindow(const CommitWindow&) = delete;
    CommitWindow& operator=(const CommitWindow&) = delete;

    // The interrupt that came while it lived ("SIGTERM", "a console
    // interrupt"), or nothing.
    std::optional<std::string> interruption() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The temporary files of one write in one OutputDir. Where the system can, a
// temporary has no name until the commit; otherwise it is named from the
// start. Named ones not moved into place are removed when it goes, and also
// when an interrupt ends the run meanwhile.
class Temporaries {
public:
    static constexpr size_t kMaxFiles = 8;

    explicit Temporaries(OutputDir& dir);
    ~Temporaries();
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    enum class Step { Protect, Create, Write };
    struct Failure {
        Step step;
        std::string reason;
    };
    // Makes a file that is to be called name until its move and writes
    // content to it, flushed to the disk. A secret file admits only its
    // owner from its creation on (mode 0600); the others get the usual access.
    std::optional<Failure> add(const std::string& name, std::string_view content, bool secret);
    // Gives the i-th file its name if it has none yet.
    SystemError name(size_t i);
    // Moves the i-th file onto target, replacing what is there.
    SystemError moveTo(size_t i, const std::string& target);
    // After the moves: nothing is left to remove.
    void release();

private:
    struct State;
    OutputDir& dir_;
    std::unique_ptr<State> state_;
};

}  // namespace pwcli
