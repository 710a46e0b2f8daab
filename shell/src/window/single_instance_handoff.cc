/*
 * Runs the single-instance check and, for the first instance only, starts a receiver that sends
 * later launches to the callback through post_to_main_. In the other outcomes receiver_ stays
 * empty. Both the destructor and the owner may call on_exit, as resetting an empty receiver does
 * nothing.
 */
#include "window/single_instance_handoff.h"

#include "platform/system.h"

namespace tovemark::window {

SingleInstanceHandoff::~SingleInstanceHandoff() { on_exit(); }

SingleInstanceHandoff::Outcome SingleInstanceHandoff::initialise(
    const std::string& identifier, const platform::Handoff& handoff,
    const std::optional<std::filesystem::path>& base, std::chrono::milliseconds wait) {
  auto check =
      platform::SingleInstanceCheck::run(platform::instance_paths(identifier, base), handoff, wait);
  switch (check.role) {
    case platform::InstanceRole::kHandedOff:
      return Outcome::kHandedOff;
    case platform::InstanceRole::kUnanswered:
      return Outcome::kUnanswered;
    case platform::InstanceRole::kIndependent:
      callback_ = nullptr;
      return Outcome::kIndependent;
    case platform::InstanceRole::kFirst:
      break;
  }
  receiver_ = std::move(check.receiver);
  // The callback runs on the main thread; the receipt goes out when it has returned.
  receiver_->start(
      [callback = callback_, post = post_to_main_](platform::Handoff h,
                                                   std::function<void()> done) {
        post([callback, h = std::move(h), done]() mutable {
          if (callback) callback(std::move(h.args), std::move(h.cwd));
          done();
        });
      },
      platform::current_user_id());
  return Outcome::kFirst;
}

void SingleInstanceHandoff::on_exit() { receiver_.reset(); }

}  // namespace tovemark::window
