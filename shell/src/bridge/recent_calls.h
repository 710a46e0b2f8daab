// The calls a web view made lately, so that a call the page sent again by its other
// transport runs once. Remembers the newest kRecentCalls per web view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tovemark::bridge {

class RecentCalls {
 public:
  static constexpr size_t kRecentCalls = 4096;

  // Notes the call (its callback and error ids); true when it was noted before.
  bool seen_before(const std::string& webview, std::uint32_t callback, std::uint32_t error);
  void forget(const std::string& webview);

 private:
  // The newest keys in a ring, found through an open-addressed table of twice the size
  // (linear probing; a key that leaves the ring is taken out by shifting its run back).
  // One call touches a few adjacent slots and allocates nothing once the web view is known.
  struct Calls {
    static constexpr size_t kSlots = 2 * kRecentCalls;
    struct Slot {
      std::uint64_t key = 0;
      bool used = false;
    };
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    std::vector<std::uint64_t> ring = std::vector<std::uint64_t>(kRecentCalls);
    size_t next = 0;   // where the next key goes in the ring
    size_t count = 0;  // keys held

    // The slot holding `key`, or the empty slot where it would go.
    size_t find(std::uint64_t key) const;
    void erase(size_t slot);
  };
  std::mutex lock_;
  std::map<std::string, Calls, std::less<>> calls_;
};

}  // namespace tovemark::bridge
