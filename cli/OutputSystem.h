// The system's part of the all-or-nothing writes in Output.cpp: files made
// as temporaries, backups of the files they replace, moves into place or
// back, interrupts held off while the set changes, and standard output.
// Output.cpp holds the order of the steps and every message.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pwcli {

// Why a step failed, in the system's words; nothing when it did not.
using SystemError = std::optional<std::string>;

// Makes a file in dir and removes it again: proves that files can be made there.
SystemError probeDirectory(const std::string& dir);

bool isDirectory(const std::string& path);  // a symbolic link to one is not
void removeFile(const std::string& path);
// After the moves into dir: makes them last, where the system needs telling.
void syncDirectory(const std::string& dir);

// What can be known before the first move about replacing target in dir
// (a file of another user in a sticky directory, a read-only file).
SystemError checkReplaceable(const std::string& dir, const std::string& target);
// A second name for what target names, made beside it, so that the old file
// outlives its replacement until the whole set is in place. backup is left
// empty when there is no target.
SystemError backUp(const std::string& target, std::string& backup);
// Moves from onto to, replacing what is there.
SystemError moveFile(const std::string& from, const std::string& to);

// The texts byte for byte, LF line ends as they are.
SystemError writeStandardOutput(std::span<const std::string_view> texts);

// While it lives, interrupts (catchable signals, console events) wait; when
// it goes, the ones that came are acted on. The set of files changes inside.
class CommitWindow {
public:
    CommitWindow();
    ~CommitWindow();
    CommitWindow(const CommitWindow&) = delete;
    CommitWindow& operator=(const CommitWindow&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The temporary files of one write. Where the system can, a temporary has no
// name until the commit (so that a killed run leaves nothing); otherwise it
// is named from the start. Named ones not moved into place are removed when
// it goes, and also when an interrupt ends the run meanwhile.
class Temporaries {
public:
    static constexpr size_t kMaxFiles = 8;

    Temporaries();
    ~Temporaries();
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    enum class Step { Protect, Create, Write };
    struct Failure {
        Step step;
        std::string reason;
    };
    // Makes a file in dir for target name and writes content to it, flushed
    // to the disk. A secret file admits only its owner from its creation on
    // (mode 0600); the others get the usual access.
    std::optional<Failure> add(const std::string& dir, std::string_view name, std::string_view content, bool secret);
    // Gives the i-th file a fresh name in its directory if it has none yet.
    SystemError name(size_t i);
    // Moves the i-th file to target, replacing what is there.
    SystemError moveTo(size_t i, const std::string& target);
    // After the moves: nothing is left to remove.
    void release();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pwcli
