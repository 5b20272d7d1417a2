// The peers' own tools (certutil, keytool, update-ca-certificates, ...):
// found only where no other user can change them, and run with an argument
// vector (never through a shell), a fixed environment, their input on
// standard input and all they print captured.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pwcli {

struct FoundProgram {
    std::string path;  // the program's real path; empty when it was not found or is refused
    std::string whyNot;
    bool missing = false;  // not found at all
};

// name in the absolute folders of PATH, then in the system's own folders.
// A program found is refused (whyNot) when it, or a folder above it, could
// be changed by a user other than this one or root.
FoundProgram findProgram(std::string_view name);

// The program at a fixed path, on the same terms.
FoundProgram programAt(const std::string& path);

// Why a user other than this one or root could change path or a folder
// above it (a file or folder of theirs, one others may write in); "" when
// none could.
std::string changeableByOthers(const std::string& path);

struct ProgramRun {
    bool ended = false;  // ended by itself with a status (not started, killed or timed out: false)
    int status = -1;
    std::string output;  // stdout and stderr together, as they came
};

// Runs the program with args, input on its standard input. One that runs
// past two minutes is killed.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args, std::string_view input = {});

// The last lines of a run's output, for a message: a tool's own words.
std::string outputTail(const ProgramRun& run);

}  // namespace pwcli
