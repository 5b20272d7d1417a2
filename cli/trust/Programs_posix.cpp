/*
 * Finds helper programs, decides whether they may be run, and runs one with its output captured.
 * findProgram and programAt hand back a resolved path only when changeableByOthers has no
 * objection; a caller passes that path to runProgram, which checks nothing about it itself.
 * runProgram feeds the input and collects stdout and stderr in one text under a single deadline,
 * then reaps the child.
 */
#include "Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>

namespace pwcli {
namespace {

constexpr const char* kSystemFolders[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
constexpr auto kLimit = std::chrono::minutes(2);

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Closes its descriptor on every way out of a function; -1 marks none, so reset may be called
// again. A copy would close the same number twice.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

}  // namespace

// Returns the objection, or an empty string when there is none. The folders count too, since
// whoever may write in one can swap what it holds: for a resolved /usr/bin/trust the loop checks
// that file, then /usr/bin, /usr and /. A world-writable folder is refused even with the sticky
// bit.
std::string changeableByOthers(const std::string& path) {
    const std::string real = realPath(path);
    if (real.empty()) return path + ": " + std::strerror(errno);
    const uid_t self = geteuid();
    for (std::filesystem::path p = real;; p = p.parent_path()) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) return p.string() + ": " + std::strerror(errno);
        if (st.st_uid != 0 && st.st_uid != self) return p.string() + " belongs to another user";
        // Group root is the administrators'; any other group's members are other users.
        if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0))
            return "others may write in " + p.string();
        if (p == p.root_path()) return "";
    }
}

FoundProgram programAt(const std::string& path) {
    if (!isExecutableFile(path)) return {"", path + " is not there", true};
    if (const std::string why = changeableByOthers(path); !why.empty()) return {"", path + " is not run: " + why};
    return {realPath(path), ""};
}

FoundProgram findProgram(std::string_view name) {
    std::vector<std::string> folders;
    // A relative or empty entry names the current folder, which is nobody's choice here.
    if (const char* path = std::getenv("PATH"))
        for (std::string_view rest = path; !rest.empty();) {
            // With no further colon, find gives npos, cut here to the length of the rest.
            // "/opt/a::bin" yields /opt/a, then an empty entry and bin, both passed over.
            const size_t colon = std::min(rest.find(':'), rest.size());
            if (rest.substr(0, colon).starts_with('/')) folders.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    folders.insert(folders.end(), std::begin(kSystemFolders), std::end(kSystemFolders));
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + std::string(name);
        // The first match decides: if programAt refuses it, later folders are not tried.
        if (isExecutableFile(candidate)) return programAt(candidate);
    }
    return {"", std::string(name) + " not found", true};
}

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args, std::string_view input) {
    ProgramRun run;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return run;
    // Owned before the second pipe2, so a failure there closes this pair.
    Fd inRead{in[0]}, inWrite{in[1]};
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    Fd outRead{out[0]}, outWrite{out[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes stay open in the tool; the pipes' own descriptors are close-on-exec
    // and vanish when it starts.
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Nothing of the caller's environment: no JAVA_TOOL_OPTIONS, LD_PRELOAD or
    // TMPDIR reaches a tool that may run as root; messages in English.
    const char* env[] = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "LANG=C",
                         nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), const_cast<char**>(env));
    posix_spawn_file_actions_destroy(&actions);
    // The tool has its own copies. Were outWrite kept open here, read would never see the end of
    // the output.
    inRead.reset();
    outWrite.reset();
    if (spawned != 0) {
        run.output = path + ": " + std::strerror(spawned);
        return run;
    }
    // A blocking write of a large input could stall while the tool itself waits for its output to
    // be read.
    fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
    if (input.empty()) inWrite.reset();
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    bool timedOut = false;
    while (outRead.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {inWrite.fd, POLLOUT, 0}};
        const int ready = poll(fds, inWrite.fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Not only POLLIN: a closed pipe may report just POLLHUP, and the read of 0 bytes then
        // ends the loop.
        if (fds[0].revents != 0) {
            char block[16384];
            const ssize_t got = read(outRead.fd, block, sizeof block);
            if (got > 0) run.output.append(block, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) outRead.reset();
        }
        if (inWrite.fd >= 0 && fds[1].revents != 0) {
            const ssize_t put = write(inWrite.fd, input.data(), input.size());
            if (put > 0) input.remove_prefix(static_cast<size_t>(put));
            // A tool that closed its input early has what it wanted.
            if (input.empty() || (put < 0 && errno != EAGAIN && errno != EINTR)) inWrite.reset();
        }
    }
    // One that closed its output may still be running.
    int status = 0;
    // The same deadline holds here: a tool that closes its output after 90 seconds has 30 left to
    // exit. Past it, the next pass kills the tool and waits for it, so no zombie stays.
    for (;;) {
        if (timedOut) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) timedOut = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (timedOut) {
        run.output += "\n(killed: it ran past two minutes)";
    } else if (WIFEXITED(status)) {
        // A tool ended by a signal does not get here, so callers test ended before status.
        run.ended = true;
        run.status = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace pwcli
