#pragma once

// Writing a command's output files all or none: each is written under a temporary
// name in its own folder and renamed into place only once every one of them is
// written, so that an error leaves no file, and none half-written, under a real name.

#include <map>
#include <string>

// Writes every {path: content}; throws std::runtime_error naming the file that failed.
void writeTogether(const std::map<std::string, std::string>& files);
