#include "bridge/recent_calls.h"

namespace tovemark::bridge {

bool RecentCalls::seen_before(const std::string& webview, std::uint32_t callback,
                              std::uint32_t error) {
  std::uint64_t key = (std::uint64_t(callback) << 32) | error;
  std::lock_guard g(lock_);
  auto& calls = calls_[webview];
  if (!calls.set.insert(key).second) return true;
  calls.order.push_back(key);
  if (calls.order.size() > kRecentCalls) {
    calls.set.erase(calls.order.front());
    calls.order.pop_front();
  }
  return false;
}

void RecentCalls::forget(const std::string& webview) {
  std::lock_guard g(lock_);
  calls_.erase(webview);
}

}  // namespace tovemark::bridge
