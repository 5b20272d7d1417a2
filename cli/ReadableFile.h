// A file read by descriptor: the little of reading that differs by platform
// (the open call and its flags, the file's kind, the read call). What is read
// and the limits and messages are the callers', the same everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pwcli {

enum class FileKind { Regular, Directory, Other };

// What path names, where the platform cannot open every kind (Windows opens
// no directory) and the caller must look first; nothing where opening tells.
std::optional<FileKind> kindBeforeOpening(const std::string& path);

// Why another user could replace the files in the directory that path names
// (symbolic links followed): it belongs to another user (not the
// superuser), or others may write in it and it is not sticky. Nothing where
// no other user can; nothing on Windows, whose access lists decide and are
// not read here.
std::optional<std::string> othersCanReplaceIn(const std::string& directory, bool anyOwner = false);

class ReadableFile {
public:
    // Opens path for reading, in binary mode and kept from child processes;
    // with noWait, opening a FIFO does not wait for a writer. When it cannot,
    // isOpen() is false and errno says why.
    ReadableFile(const std::string& path, bool noWait);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Standard input as the process has it; left open.
    static ReadableFile standardInput();

    bool isOpen() const { return fd_ >= 0; }
    // The file's kind and, for a regular file, its size in bytes; false with
    // errno set when they cannot be known.
    bool describe(FileKind& kind, unsigned long long& size) const;
    // Up to room bytes: how many came, 0 at the end, -1 with errno set. An
    // interrupted read is retried.
    long long readSome(char* into, size_t room) const;
    // Why another user could change the file (it is theirs, not the
    // superuser's, or others may write it) or, for a secret, read it; nothing
    // when no one else can (and on Windows, as above).
    std::optional<std::string> exposure(bool secret, bool anyOwner = false) const;

private:
    ReadableFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_;
    bool owned_;
};

#ifndef _WIN32
// The POSIX side's shared reading of owner and mode, for the output
// directory too (OutputSystem.cpp).
std::optional<std::string> directoryExposure(const struct stat& st, bool anyOwner = false);
std::string modeText(unsigned mode);  // "0755"
#endif

}  // namespace pwcli
