// libFuzzer target: every input becomes one call of the library (see fuzz_input.h).
// A sanitizer report or a result that breaks the header's promises ends the run and
// saves the input.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

namespace {
thread_local bool insideCall = false;
}

// The region stage ends every call with a 100 ms pause on which nothing depends; it
// would cap fuzzing at ten inputs a second, so a sleep during a call returns at once.
// Sleeps of libFuzzer itself, outside a call, still sleep.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (insideCall) return 0;
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}

// The library writes its diagnostic lines to standard output for every call; they
// would bury libFuzzer's own report, which goes to standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int sink = open("/dev/null", O_WRONLY);
  if (sink >= 0) {
    dup2(sink, STDOUT_FILENO);
    close(sink);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzCall call = decodeFuzzCall(data, size);
  insideCall = true;
  const FuzzOutcome outcome = runFuzzCall(call);
  insideCall = false;
  const std::string fault = outcomeFault(call, outcome);
  if (!fault.empty()) {
    std::fprintf(stderr, "the library broke its contract: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
