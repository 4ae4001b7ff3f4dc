// Replays every input the fuzzer ever failed on (fuzz/regressions/) and the hand-made
// starting corpus (fuzz/seeds/) through the fuzz target's own decoder. In the
// sanitizer build each replay is also checked for memory errors and undefined
// behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "stdout_capture.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> savedInputs() {
  std::vector<fs::path> inputs;
  for (const char* dir : {SNAKE_FUZZ_DIR "/regressions", SNAKE_FUZZ_DIR "/seeds"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name[0] != '.') inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string testName(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().filename().string() + "_" +
                     info.param.filename().string();
  std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name;
}

class FuzzInput : public testing::TestWithParam<fs::path> {};

TEST_P(FuzzInput, KeepsTheResultContract) {
  std::ifstream file(GetParam(), std::ios::binary);
  ASSERT_TRUE(file) << GetParam();
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const FuzzCall call = decodeFuzzCall(bytes.data(), bytes.size());
  FuzzOutcome outcome;
  const std::string out = captureStandardOutput([&] { outcome = runFuzzCall(call); });
  // Calls with options are quiet.
  EXPECT_EQ(out.substr(0, 3), call.withOptions ? "" : "a1\n");
  EXPECT_EQ(outcomeFault(call, outcome), "");
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzInput, testing::ValuesIn(savedInputs()), testName);

}  // namespace
