#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// Runs `call` with the process's standard output sent to a temporary file and
// returns what it wrote there.
inline std::string captureStdout(const std::function<void()>& call) {
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(sink), STDOUT_FILENO);
  call();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}
