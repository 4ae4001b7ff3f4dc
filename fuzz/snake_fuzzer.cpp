// libFuzzer target: every input becomes one call of mainSnake (see fuzz_input.h).
// A sanitizer report or a result that breaks the header's promises ends the run and
// saves the input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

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
  const std::string fault = resultFault(call, runFuzzCall(call));
  if (!fault.empty()) {
    std::fprintf(stderr, "mainSnake broke its contract: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
