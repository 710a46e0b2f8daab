// The line written to standard error for a call the bridge drops (wrong invoke key). The
// command name comes from the page: it is cut short and escaped, and the lines are rate
// limited, so a page can neither forge other lines nor flood the stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tovemark::bridge {

// `text` cut to `max_bytes` and written as an ASCII-only JSON string literal (control
// characters and non-ASCII escaped); a cut text ends in "..." and gives its full length.
std::string printable_excerpt(std::string_view text, std::size_t max_bytes = 64);

class DropNotice {
 public:
  using Clock = std::chrono::steady_clock;
  // `sink` gets each line without its newline (default: standard error).
  explicit DropNotice(std::function<void(const std::string&)> sink = {},
                      std::function<Clock::time_point()> now = {});

  // Up to kBurst lines at once, then one per kRefill; the lines held back are counted
  // in the next one written.
  static constexpr int kBurst = 10;
  static constexpr std::chrono::milliseconds kRefill{1000};

  void dropped(std::string_view command);

 private:
  void write(const std::function<std::string()>& make_line);

  std::function<void(const std::string&)> sink_;
  std::function<Clock::time_point()> now_;
  std::mutex lock_;
  double tokens_ = kBurst;
  Clock::time_point last_{};
  bool started_ = false;
  std::size_t held_back_ = 0;
};

}  // namespace tovemark::bridge
