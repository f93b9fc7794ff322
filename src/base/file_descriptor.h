#pragma once
// An open file, closed when it goes, for the files the program reads with plain system calls.

#include <unistd.h>

namespace vesk {

/// Owns the open file descriptor `fd` and closes it on destruction.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    /// The descriptor, still owned by this object.
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace vesk
