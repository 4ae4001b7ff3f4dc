/*
 * Caches prepared systems, dense inverse or banded factors, under the exact bytes of their
 * weights, so that a step meeting the same weights again skips the preparation. The hash only
 * narrows the search; a full byte comparison decides a hit. Recently used entries stay in front,
 * and eviction takes them from the back.
 */
#include <cstring>
#include <string_view>

#include "evolution/evolution.h"

namespace {

size_t hashOf(const std::vector<float>& weights) {
  return std::hash<std::string_view>()(std::string_view(
      reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(float)));
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Counts the key too: for 100 points, snakeStep's 201 floats add 804 bytes to a dense inverse's
// 40,000.
size_t bytesOf(const SystemCache::Entry& entry) {
  return entry.weights.size() * sizeof(float) + entry.system.bytes();
}

void evictBeyondBudget(SystemCache& cache) {
  // The newest entry stays even when it alone exceeds the budget: it is in use.
  while (cache.bytes > cache.budget && cache.entries.size() > 1) {
    const auto oldest = std::prev(cache.entries.end());
    const auto range = cache.index.equal_range(hashOf(oldest->weights));
    for (auto it = range.first; it != range.second; ++it) {
      // Compared by position, since entries with different weights can share a hash.
      if (it->second == oldest) {
        cache.index.erase(it);
        break;
      }
    }
    cache.bytes -= bytesOf(*oldest);
    cache.entries.erase(oldest);
  }
}

}  // namespace

size_t PreparedSystem::bytes() const {
  const size_t doubles = factors.band.size() + factors.border.size() + factors.coupled.size();
  return inverse.total() * inverse.elemSize() + doubles * sizeof(double);
}

const PreparedSystem& cachedSystem(SystemCache& cache, std::vector<float> weights,
                                   const std::function<PreparedSystem()>& prepare) {
  const size_t hash = hashOf(weights);
  const auto range = cache.index.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) {
    if (sameBits(it->second->weights, weights)) {
      ++cache.hits;
      // Splicing relinks the node, so the iterators held by the index stay valid.
      cache.entries.splice(cache.entries.begin(), cache.entries, it->second);
      return it->second->system;
    }
  }
  ++cache.misses;
  // If prepare() throws, the list and index are unchanged, but the miss stays counted.
  cache.entries.push_front({std::move(weights), prepare()});
  cache.index.emplace(hash, cache.entries.begin());
  cache.bytes += bytesOf(cache.entries.front());
  evictBeyondBudget(cache);
  return cache.entries.front().system;
}
