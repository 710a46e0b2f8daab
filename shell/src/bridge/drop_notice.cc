/*
 * Turns dropped calls into escaped, rate-limited lines. dropped passes write a function that
 * builds the text, and write runs it only if a token is left in the bucket it keeps under the
 * lock. A call without a token is just counted, and the next line written carries that count.
 */
#include "bridge/drop_notice.h"

#include <algorithm>
#include <cstdio>

#include "core/json.h"

namespace tovemark::bridge {

std::string printable_excerpt(std::string_view text, std::size_t max_bytes) {
  bool cut = text.size() > max_bytes;
  std::string head(text.substr(0, std::min(text.size(), max_bytes)));
  // The cut can split a UTF-8 sequence; replace writes U+FFFD there, where the default handler
  // would throw.
  std::string out = Json(head).dump(-1, ' ', true, Json::error_handler_t::replace);
  if (cut) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

DropNotice::DropNotice(std::function<void(const std::string&)> sink,
                       std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), now_(std::move(now)) {
  if (!sink_) sink_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  if (!now_) now_ = [] { return Clock::now(); };
}

void DropNotice::dropped(std::string_view command) {
  write([&] {
    return "dropped a call of " + printable_excerpt(command) + " with a wrong invoke key";
  });
}

void DropNotice::write(const std::function<std::string()>& make_line) {
  std::string line;
  {
    std::lock_guard g(lock_);
    Clock::time_point now = now_();
    if (started_) {
      double refill =
          std::chrono::duration<double>(now - last_) / std::chrono::duration<double>(kRefill);
      tokens_ = std::min<double>(kBurst, tokens_ + std::max(0.0, refill));
    }
    started_ = true;
    // Held-back calls move last_ too; their part of a token is already in tokens_.
    last_ = now;
    if (tokens_ < 1) {
      ++held_back_;
      return;
    }
    tokens_ -= 1;
    line = make_line();
    if (held_back_) {
      line += " (" + std::to_string(held_back_) + " more not shown)";
      held_back_ = 0;
    }
  }
  sink_(line);
}

}  // namespace tovemark::bridge
