/*
 * Keeps computed inverses in a list ordered by last use, with an index from the hash of the
 * weights' bytes to list positions. A hit moves its entry to the front; a miss runs the callback,
 * stores the result in front and evicts from the back until the budget holds or one entry is left.
 * The returned reference lasts until a later miss evicts its entry.
 */
#include <cstring>
#include <string_view>

#include "evolution/evolution.h"

namespace {

size_t hashOf(const std::vector<float>& weights) {
  return std::hash<std::string_view>()(std::string_view(
      reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(float)));
}

// Compares bytes, as the hash does: 0.0f and -0.0f differ, while a NaN matches an identical NaN.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

size_t bytesOf(const cv::Mat& m) { return m.total() * m.elemSize(); }

void evictBeyondBudget(InverseCache& cache) {
  // The newest entry stays even when it alone exceeds the budget: it is in use.
  while (cache.bytes > cache.budget && cache.entries.size() > 1) {
    const auto oldest = std::prev(cache.entries.end());
    // The index goes first, while the entry's weights can still be hashed.
    const auto range = cache.index.equal_range(hashOf(oldest->weights));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == oldest) {
        cache.index.erase(it);
        break;
      }
    }
    cache.bytes -= bytesOf(oldest->inverse);
    cache.entries.erase(oldest);
  }
}

}  // namespace

const cv::Mat& cachedInverse(InverseCache& cache, std::vector<float> weights,
                             const std::function<cv::Mat()>& invert) {
  const size_t hash = hashOf(weights);
  const auto range = cache.index.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) {
    if (sameBits(it->second->weights, weights)) {
      ++cache.hits;
      cache.entries.splice(cache.entries.begin(), cache.entries, it->second);
      return it->second->inverse;
    }
  }
  ++cache.misses;
  cache.entries.push_front({std::move(weights), invert()});
  cache.index.emplace(hash, cache.entries.begin());
  cache.bytes += bytesOf(cache.entries.front().inverse);
  evictBeyondBudget(cache);
  return cache.entries.front().inverse;
}
