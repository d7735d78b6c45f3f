#pragma once
// A ZIP writer for instance export archives: one disk, no comments, no
// encryption. Every entry carries host system Unix with its mode, the DOS
// time 1980-01-01 00:00:00 and a UTF-8 name ("/" separated; non-ASCII names
// get the language-encoding flag). Files are deflated at level 6 and
// streamed; folders are stored without data. No entry may exceed
// 4294967295 bytes; offsets past that get ZIP64 records.
//
// Starting an entry or finishing the archive fails with Zip, writing an
// entry's bytes with Io.
//
// The archive goes to a file, or stays in memory (in_memory(), then
// take_bytes() after finish()).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace qt::core {

class ZipWriter {
 public:
  // Creates or truncates the file.
  static core::Result<ZipWriter> create(const std::filesystem::path& path);
  // Nothing touches the disk; the archive is handed out by take_bytes().
  static ZipWriter in_memory();
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();  // finishes the archive when finish() was not called

  core::Status add_directory(std::string_view name);  // name ends with "/"
  core::Status begin_file(std::string_view name);
  // Past 4294967295 bytes the entry is dropped and Io kLargeFileText returned.
  core::Status write(std::string_view bytes);
  // Drops the open entry from the archive (its bytes are cut off).
  void abort_file();
  // Ends the open entry, writes the central directory and closes the file.
  core::Status finish();

  // The archive's length so far (compressed data still held by the
  // compressor not counted): it only grows until finish().
  uint64_t size() const;
  // The finished archive of an in-memory writer (empty for a file).
  std::string take_bytes();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The text of the error for an entry past the size limit.
inline constexpr std::string_view kLargeFileText = "Large file option has not been set";

}  // namespace qt::core
