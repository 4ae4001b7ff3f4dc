/*
 * Writes a set of files in two passes: first every content under a temporary name, then a rename
 * of each to its target. No target is touched before all the temporaries are complete, and a
 * failure in either pass removes the temporaries still there and throws.
 */
#include "output_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

void writeTogether(const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::path, fs::path>> written;  // temporary, final
  auto removeWritten = [&] {
    std::error_code ignored;
    for (const auto& file : written) fs::remove(file.first, ignored);
  };
  for (const auto& [path, content] : files) {
    const fs::path target(path);
    // The same folder keeps the rename within one file system, and the process id keeps concurrent
    // runs apart.
    const fs::path temporary =
        target.parent_path() / (".snake-partial-" + std::to_string(getpid()) + "-" +
                                target.filename().string());
    std::FILE* stream = std::fopen(temporary.c_str(), "wb");
    const bool ok = stream != nullptr &&
                    std::fwrite(content.data(), 1, content.size(), stream) == content.size();
    // Kept now because the fclose below may change errno.
    const int error = errno;
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
    if (stream != nullptr && std::fclose(stream) != 0 && ok) {
      written.emplace_back(temporary, target);
      removeWritten();
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    if (stream != nullptr) written.emplace_back(temporary, target);
    if (!ok) {
      removeWritten();
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
  }
  for (const auto& [temporary, target] : written) {
    std::error_code failed;
    fs::rename(temporary, target, failed);
    if (failed) {
      removeWritten();
      throw std::runtime_error("cannot write " + target.string() + ": " + failed.message());
    }
  }
}
