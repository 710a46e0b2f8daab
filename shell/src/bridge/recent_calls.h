// The calls a web view made lately, so that a call the page sent again by its other
// transport runs once. Remembers the newest kRecentCalls per web view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

namespace tovemark::bridge {

class RecentCalls {
 public:
  static constexpr size_t kRecentCalls = 4096;

  // Notes the call (its callback and error ids); true when it was noted before.
  bool seen_before(const std::string& webview, std::uint32_t callback, std::uint32_t error);
  void forget(const std::string& webview);

 private:
  struct Calls {
    std::unordered_set<std::uint64_t> set;
    std::deque<std::uint64_t> order;  // newest last
  };
  std::mutex lock_;
  std::map<std::string, Calls> calls_;
};

}  // namespace tovemark::bridge
