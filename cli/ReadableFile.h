// A file read by descriptor: the little of reading that differs by platform
// (the open call and its flags, the file's kind, the read call). What is read
// and the limits and messages are the callers', the same everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pwcli {

enum class FileKind { Regular, Directory, Other };

// What path names, where the platform cannot open every kind (Windows opens
// no directory) and the caller must look first; nothing where opening tells.
std::optional<FileKind> kindBeforeOpening(const std::string& path);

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

private:
    ReadableFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_;
    bool owned_;
};

}  // namespace pwcli
