#include "bridge/recent_calls.h"

namespace tovemark::bridge {

namespace {

constexpr size_t kMask = 2 * RecentCalls::kRecentCalls - 1;
static_assert((kMask & (kMask + 1)) == 0, "the table's size is a power of two");

// Spreads ids the page chose over the table (the finaliser of splitmix64).
size_t home_of(std::uint64_t key) {
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebULL;
  key ^= key >> 31;
  return size_t(key) & kMask;
}

}  // namespace

size_t RecentCalls::Calls::find(std::uint64_t key) const {
  size_t i = home_of(key);
  while (slots[i].used && slots[i].key != key) i = (i + 1) & kMask;
  return i;
}

void RecentCalls::Calls::erase(size_t hole) {
  // Later keys of the run whose home is not between the hole and themselves move into it.
  for (size_t j = (hole + 1) & kMask; slots[j].used; j = (j + 1) & kMask) {
    size_t home = home_of(slots[j].key);
    bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots[hole] = slots[j];
    hole = j;
  }
  slots[hole].used = false;
}

bool RecentCalls::seen_before(const std::string& webview, std::uint32_t callback,
                              std::uint32_t error) {
  std::uint64_t key = (std::uint64_t(callback) << 32) | error;
  std::lock_guard g(lock_);
  auto it = calls_.find(webview);
  if (it == calls_.end()) it = calls_.try_emplace(webview).first;
  Calls& calls = it->second;
  size_t slot = calls.find(key);
  if (calls.slots[slot].used) return true;
  if (calls.count == kRecentCalls) {
    calls.erase(calls.find(calls.ring[calls.next]));
    slot = calls.find(key);  // the erase may have moved the run this key probes
  } else {
    ++calls.count;
  }
  calls.slots[slot] = {key, true};
  calls.ring[calls.next] = key;
  calls.next = (calls.next + 1) % kRecentCalls;
  return false;
}

void RecentCalls::forget(const std::string& webview) {
  std::lock_guard g(lock_);
  calls_.erase(webview);
}

}  // namespace tovemark::bridge
