// The system's part of the all-or-nothing writes in Output.cpp: files made
// under temporary names, moved into place or removed, and standard output.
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

bool isDirectory(const std::string& path);
void removeFile(const std::string& path);
// After the moves into dir: makes them last, where the system needs telling.
void syncDirectory(const std::string& dir);

// The texts byte for byte, LF line ends as they are.
SystemError writeStandardOutput(std::span<const std::string_view> texts);

// The temporary files of one write. Those not moved into place are removed
// when it goes, and also when an interrupt (a signal, a console event) ends
// the run meanwhile.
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
    // Makes "<base>.XXXXXX" (a fresh suffix) exclusively and writes content
    // to it, flushed to the disk. A secret file admits only its owner from
    // its creation on (mode 0600); the others get the usual access.
    std::optional<Failure> add(const std::string& base, std::string_view content, bool secret);
    // Moves the i-th file to target, replacing what is there.
    SystemError moveTo(size_t i, const std::string& target);
    // After the moves: nothing is left to remove.
    void release();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pwcli
