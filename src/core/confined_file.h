#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// A regular file opened for reading by open_confined; closes it when it dies.
// Thread-safe for reading.
class ConfinedFile {
 public:
  ConfinedFile(ConfinedFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  ConfinedFile(const ConfinedFile&) = delete;
  ConfinedFile& operator=(const ConfinedFile&) = delete;
  ConfinedFile& operator=(ConfinedFile&&) = delete;
  ~ConfinedFile();

  // The whole content, read to its end even when the file grows or shrinks
  // meanwhile; nullopt when reading fails.
  std::optional<std::string> read_all() const;
  // The path the system resolved the file to.
  std::filesystem::path real_path() const;

 private:
  friend std::optional<ConfinedFile> open_confined(const std::filesystem::path&,
                                                   const std::string&);
  // The platform's descriptor or handle; both platforms' invalid value is -1.
  static constexpr std::intptr_t kClosed = -1;
  explicit ConfinedFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Opens the regular file that `relative` (UTF-8, "/"-separated, already
// checked to hold no empty, "." or ".." segment) names below `directory`. The
// system resolves the name beneath the directory (Linux: openat2 with
// RESOLVE_BENEATH, Linux 5.6 and later), so no symbolic link, absolute or
// relative, can lead out of it; a FIFO cannot hold the caller in open.
// nullopt when it names nothing, a directory or another non-regular file, or
// leads outside `directory`.
std::optional<ConfinedFile> open_confined(const std::filesystem::path& directory,
                                          const std::string& relative);

// The content of the file that open_confined(directory, relative) opens, read
// as ConfinedFile::read_all reads it, but kept between calls while the file is
// unchanged: a call still looks the name up beneath the directory, so a file
// replaced, changed, removed or turned into a link is seen at once, and a link
// leading out is refused as open_confined refuses it. Only small files that
// have not changed for a while are kept (a change within the file system's
// timestamp resolution could otherwise go unseen), within a bound on the total
// size. nullptr where open_confined gives nullopt or reading fails.
// Thread-safe.
std::shared_ptr<const std::string> read_confined_cached(const std::filesystem::path& directory,
                                                        const std::string& relative);
