#include "evolution/lapack.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

extern "C" {
// Fortran LAPACK; the trailing length is that of the character argument.
void dpbtrf_(const char* uplo, const int* n, const int* kd, double* ab, const int* ldab,
             int* info, size_t uploLength);
}

namespace {

const int kBandwidth = 2;
const int kBandRows = kBandwidth + 1;

// A symbol of the process's LAPACK. RTLD_DEFAULT sees what the host loaded
// globally; a host that loaded this library with RTLD_LOCAL (Python's ctypes does)
// keeps our dependencies out of that scope, so they are searched from our own
// handle as well.
void* lapackSymbol(const char* name) {
  if (void* symbol = dlsym(RTLD_DEFAULT, name)) return symbol;
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&lapackSymbol), &self) == 0 || self.dli_fname == nullptr) {
    return nullptr;
  }
  void* handle = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* symbol = dlsym(handle, name);
  dlclose(handle);
  return symbol;
}

template <typename Function>
Function lapackFunction(const char* name) {
  return reinterpret_cast<Function>(lapackSymbol(name));
}

std::string providerOf(const char* name) {
  Dl_info info{};
  void* symbol = lapackSymbol(name);
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return "";
  // Debian reaches the provider through alternatives symlinks; name the file itself.
  char* resolved = realpath(info.dli_fname, nullptr);
  const std::string path = resolved != nullptr ? resolved : info.dli_fname;
  std::free(resolved);
  return path;
}

// One lock for every call into the LAPACK and its BLAS: outside the template, whose
// every instantiation would have a lock of its own.
std::mutex& serialLapack() {
  static std::mutex lock;
  return lock;
}

// OpenBLAS's serial build shares its work buffers between threads without a lock, so
// every call into it, the SVD as well as the products that OpenCV hands to its BLAS
// from 100 rows on, must run alone.
template <typename Operation>
void runOnLapack(const Operation& operation) {
  if (processLapack().kind != LapackInfo::Kind::OpenBlasSerial) {
    operation();
    return;
  }
  const std::lock_guard<std::mutex> lock(serialLapack());
  operation();
}

}  // namespace

LapackInfo detectLapack() {
  LapackInfo info;
  const auto parallel = lapackFunction<int (*)()>("openblas_get_parallel");
  const auto config = lapackFunction<char* (*)()>("openblas_get_config");
  const auto threads = lapackFunction<int (*)()>("openblas_get_num_threads");
  if (parallel == nullptr) {
    const std::string provider = providerOf("sgesdd_");
    info.description = provider.empty() ? "LAPACK (provider unknown)" : "LAPACK " + provider;
    if (provider.find("/lapack/") != std::string::npos) info.description = "reference " + info.description;
    return info;
  }
  // 0 serial, 1 its own threads, 2 OpenMP's.
  const int parallelism = parallel();
  info.kind = parallelism == 0 ? LapackInfo::Kind::OpenBlasSerial : LapackInfo::Kind::OpenBlasThreaded;
  info.threads = threads != nullptr ? threads() : 1;
  if (info.kind == LapackInfo::Kind::OpenBlasSerial) {
    info.description = "OpenBLAS serial";
  } else {
    info.description = std::string(parallelism == 2 ? "OpenBLAS OpenMP, " : "OpenBLAS threaded, ") +
                       std::to_string(info.threads) + " threads";
  }
  if (config != nullptr) info.description += std::string(" (") + config() + ")";
  return info;
}

const LapackInfo& processLapack() {
  static const LapackInfo info = detectLapack();
  return info;
}

void invertBySvd(const cv::Mat& a, cv::Mat& inverse) {
  runOnLapack([&] { cv::invert(a, inverse, cv::DECOMP_SVD); });
}

void multiplyMatrices(const cv::Mat& a, const cv::Mat& b, cv::Mat& product) {
  runOnLapack([&] { cv::gemm(a, b, 1.0, cv::noArray(), 0.0, product); });
}

int factorBand(int n, std::vector<double>& band) {
  int info = 0;
  runOnLapack([&] { dpbtrf_("L", &n, &kBandwidth, band.data(), &kBandRows, &info, 1); });
  return info;
}
