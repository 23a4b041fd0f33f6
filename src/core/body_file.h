#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// An answer's body read from a file piece by piece while it is written, so
// that a large file never sits in memory whole. Whoever makes one keeps inside
// it whatever the file needs while it is read (its private directory, a share
// of a limit); all of it goes when the body dies.
class BodyFile {
 public:
  virtual ~BodyFile() = default;

  // The body's length in bytes, fixed when it was made.
  virtual std::uint64_t size() const = 0;

  // Fills `buffer` with the next bytes of the body and gives how many; fewer
  // than buffer.size() only at its end. Throws std::runtime_error when the
  // file can no longer be read. One caller at a time.
  virtual std::size_t read(std::span<char> buffer) = 0;
};
