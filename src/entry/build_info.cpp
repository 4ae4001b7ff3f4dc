// snakeBuildInfo: the library describes itself, so that a host names the library it
// loaded rather than the one it was built against.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>

#include "evolution/lapack.h"
#include "snake.h"

namespace {

// The file that holds this code, links resolved: the library the loader chose.
std::string libraryFile() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&snakeBuildInfo), &self) == 0 || self.dli_fname == nullptr) {
    return "";
  }
  char* resolved = realpath(self.dli_fname, nullptr);
  const std::string path = resolved != nullptr ? resolved : self.dli_fname;
  std::free(resolved);
  return path;
}

std::string describeBuild() {
  std::string text = "libsnake " + std::to_string(SNAKE_VERSION_MAJOR) + "." +
                     std::to_string(SNAKE_VERSION_MINOR) + "." +
                     std::to_string(SNAKE_VERSION_PATCH);
  const std::string file = libraryFile();
  if (!file.empty()) text += " (" + file + ")";
  return text + "\nOpenCV " + cv::getVersionString() + "\nLAPACK: " +
         processLapack().description;
}

}  // namespace

const char* snakeBuildInfo(void) {
  // A function-local static is initialised by exactly one thread; nothing may throw
  // through the C interface, so a failure leaves the text empty.
  static const std::string text = []() noexcept {
    try {
      return describeBuild();
    } catch (...) {
      return std::string();
    }
  }();
  return text.c_str();
}
