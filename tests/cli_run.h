// Running the built command line (and, where the platform allows, the openssl
// tool) as a child process, for the command-line tests: arguments,
// environment, standard input, and what came back. The process side is the
// platform's (cli_run_posix.h, cli_run_win32.h); the rest is shared.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

struct Launch {
    std::vector<std::string> args;                                    // without the program
    std::vector<std::pair<std::string, std::string>> env;             // set in the child
    std::vector<std::string> unsetEnv;                                // removed in the child
    std::optional<std::string> input;                                 // stdin text; none: /dev/null
    bool closeStdout = false;                                         // the reader is gone before the child writes
    std::optional<std::string> stdoutFile;                            // stdout opened on this file (POSIX)
    std::optional<unsigned> uid;                                      // run as this user (POSIX, from root)
    std::string program = PELLWICK_CLI;
};

struct Outcome {
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Names in a directory, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The labels of the PEM blocks in text, in order.
inline std::vector<std::string> pemLabels(const std::string& text) {
    std::vector<std::string> labels;
    const std::string begin = "-----BEGIN ";
    for (size_t pos = text.find(begin); pos != std::string::npos; pos = text.find(begin, pos)) {
        pos += begin.size();
        const size_t end = text.find("-----", pos);
        if (end == std::string::npos) break;
        labels.push_back(text.substr(pos, end - pos));
    }
    return labels;
}

// The PEM blocks of text, each from its BEGIN line to its END line and line feed.
inline std::vector<std::string> pemBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    size_t pos = 0;
    while ((pos = text.find("-----BEGIN ", pos)) != std::string::npos) {
        const size_t end = text.find("-----END ", pos);
        if (end == std::string::npos) break;
        const size_t close = text.find('\n', end);
        const size_t stop = close == std::string::npos ? text.size() : close + 1;
        blocks.push_back(text.substr(pos, stop - pos));
        pos = stop;
    }
    return blocks;
}

inline size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The platform's side, defined in cli_run_posix.h or cli_run_win32.h.
inline Outcome run(const Launch& launch);
inline std::filesystem::path newTempDirectory();
// Undoes what a test may have done to the tree that would stop its removal.
inline void allowRemoval(const std::filesystem::path& dir);

inline Outcome run(std::vector<std::string> args) {
    Launch launch;
    launch.args = std::move(args);
    return run(launch);
}

// A directory of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir() : path_(newTempDirectory()) {}
    ~TempDir() {
        allowRemoval(path_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace clitest

#ifdef _WIN32
#include "cli_run_win32.h"
#else
#include "cli_run_posix.h"
#endif
