// The command line as a POSIX child process: fork and exec, pipes, a
// pseudo-terminal, signals, and the openssl tool. Included by cli_run.h.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "cli_run.h"

extern char** environ;

namespace clitest {

inline std::vector<std::string> childEnvironment(const Launch& launch) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(launch.env.begin(), launch.env.end(), [&](const auto& kv) { return kv.first == name; }) ||
            std::find(launch.unsetEnv.begin(), launch.unsetEnv.end(), name) != launch.unsetEnv.end();
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : launch.env) env.push_back(name + "=" + value);
    return env;
}

// A launch's program, arguments and environment as exec takes them, made
// before the fork.
class ExecVectors {
public:
    explicit ExecVectors(const Launch& launch) : args_{launch.program}, env_(childEnvironment(launch)) {
        args_.insert(args_.end(), launch.args.begin(), launch.args.end());
        for (auto& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    std::vector<char*> argv, envp;  // into the strings below

private:
    std::vector<std::string> args_, env_;
};

// A child whose standard streams the caller chooses: fds[0..2] are dup'ed
// onto 0..2 in the child. Returns its pid.
inline pid_t spawn(const Launch& launch, const int fds[3], const std::vector<int>& closeInChild) {
    ExecVectors exec(launch);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (int i = 0; i < 3; ++i) dup2(fds[i], i);
        for (int fd : closeInChild) close(fd);
        signal(SIGPIPE, SIG_DFL);
        if (launch.uid && (setgroups(0, nullptr) != 0 || setgid(*launch.uid) != 0 || setuid(*launch.uid) != 0)) _exit(126);
        if (launch.program.find('/') == std::string::npos)
            execvpe(exec.argv[0], exec.argv.data(), exec.envp.data());
        else
            execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    return pid;
}

inline void waitFor(pid_t pid, Outcome& outcome) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

// Reads the given fds to their end, all at once, so that neither pipe fills.
inline void drain(std::vector<std::pair<int, std::string*>> sources) {
    while (!sources.empty()) {
        std::vector<pollfd> polls;
        for (auto& [fd, sink] : sources) polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
        for (size_t i = polls.size(); i-- > 0;) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char block[65536];
            const ssize_t got = read(sources[i].first, block, sizeof block);
            if (got > 0) {
                sources[i].second->append(block, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(sources[i].first);
                sources.erase(sources.begin() + static_cast<long>(i));
            }
        }
    }
}

inline Outcome run(const Launch& launch) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    int devnull = -1;
    int stdinFd = in[0];
    if (!launch.input) {
        devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        stdinFd = devnull;
    }
    if (launch.closeStdout) close(out[0]);
    const int file = launch.stdoutFile ? open(launch.stdoutFile->c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (launch.stdoutFile && file < 0) throw std::runtime_error("cannot open " + *launch.stdoutFile);
    const int fds[3] = {stdinFd, file >= 0 ? file : out[1], err[1]};
    const pid_t pid = spawn(launch, fds, {});
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (devnull >= 0) close(devnull);
    if (file >= 0) close(file);
    if (launch.input) {
        signal(SIGPIPE, SIG_IGN);  // a child that stops reading early is not the test's failure
        const std::string& text = *launch.input;
        size_t put = 0;
        while (put < text.size()) {
            const ssize_t n = write(in[1], text.data() + put, text.size() - put);
            if (n <= 0) break;
            put += static_cast<size_t>(n);
        }
    }
    close(in[1]);
    Outcome outcome;
    std::vector<std::pair<int, std::string*>> sources{{err[0], &outcome.err}};
    if (!launch.closeStdout) sources.push_back({out[0], &outcome.out});
    drain(sources);
    waitFor(pid, outcome);
    return outcome;
}

// The openssl tool, for checking outputs the way their users will.
inline Outcome openssl(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
    Launch launch;
    launch.program = "openssl";
    launch.args = std::move(args);
    launch.input = std::move(input);
    return run(launch);
}

// A child with a terminal on the chosen standard streams and pipes on the
// others; the test talks to the terminal through master().
class TerminalSession {
public:
    TerminalSession(Launch launch, bool stdinTerminal, bool stderrTerminal) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const std::string slaveName = ptsname(master_);
        int out[2], err[2], in[2];
        if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        ExecVectors exec(launch);
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            setsid();
            const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
            const int fds[3] = {stdinTerminal ? slave : in[0], out[1], stderrTerminal ? slave : err[1]};
            for (int i = 0; i < 3; ++i) dup2(fds[i], i);
            execve(exec.argv[0], exec.argv.data(), exec.envp.data());
            _exit(127);
        }
        pid_ = pid;
        close(out[1]);
        close(err[1]);
        close(in[0]);
        close(in[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~TerminalSession() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, out_, err_})
            if (fd >= 0) close(fd);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // What the terminal showed until text appeared (or 60 seconds passed).
    std::string readTerminalUntil(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (shown_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            if (showMore(200) < 0) break;
        return shown_;
    }
    void type(const std::string& text) {
        if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot type on the terminal");
    }
    void interrupt() { kill(pid_, SIGTERM); }

    // Waits for the child; the terminal's remaining output is added to shown().
    Outcome finish() {
        Outcome outcome;
        drain({{out_, &outcome.out}, {err_, &outcome.err}});
        out_ = err_ = -1;
        waitFor(pid_, outcome);
        pid_ = -1;
        while (showMore(0) > 0) {
        }
        return outcome;
    }
    const std::string& shown() const { return shown_; }

private:
    // Adds to shown() what the terminal shows within waitMs: 1 when something
    // came, 0 when nothing did, -1 at the terminal's end.
    int showMore(int waitMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return 0;
        char block[4096];
        const ssize_t got = read(master_, block, sizeof block);
        if (got <= 0) return -1;
        shown_.append(block, static_cast<size_t>(got));
        return 1;
    }

    int master_ = -1, out_ = -1, err_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
};

inline std::filesystem::path newTempDirectory() {
    std::string templ = (std::filesystem::temp_directory_path() / "pellwick-cli-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// Restores permissions a test took away, so everything can be removed.
inline void allowRemoval(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec)) chmod(it->path().c_str(), 0700);
}

inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace clitest
