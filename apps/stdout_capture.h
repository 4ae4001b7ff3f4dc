#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Runs `call` with the process's standard output (file descriptor 1) sent to a
// temporary file and returns what was written there. The redirection is
// process-wide: nothing else may write to standard output meanwhile.
inline std::string captureStandardOutput(const std::function<void()>& call) {
  std::fflush(stdout);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::tmpfile(), &std::fclose);
  const int saved = sink ? dup(STDOUT_FILENO) : -1;
  if (saved < 0 || dup2(fileno(sink.get()), STDOUT_FILENO) < 0) {
    if (saved >= 0) close(saved);
    throw std::runtime_error(std::string("cannot capture standard output: ") +
                             std::strerror(errno));
  }
  struct Restore {
    int saved;
    ~Restore() {
      std::fflush(stdout);
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  };
  {
    const Restore restore{saved};
    call();
  }
  std::string text;
  std::rewind(sink.get());
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, sink.get())) > 0;) text.append(chunk, n);
  return text;
}
