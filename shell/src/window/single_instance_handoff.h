// The single-instance service: at start either becomes the first instance and
// delivers later launches to the callback on the main thread, or hands this launch
// over to the first instance.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace tovemark::window {

class SingleInstanceHandoff {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;
  using PostToMain = std::function<void(std::function<void()>)>;

  SingleInstanceHandoff(Callback callback, PostToMain post_to_main)
      : callback_(std::move(callback)), post_to_main_(std::move(post_to_main)) {}
  ~SingleInstanceHandoff();

  enum class Outcome { kFirst, kIndependent, kHandedOff, kUnanswered };
  // `handoff` is what this launch would send; `base` overrides the runtime folder.
  Outcome initialise(const std::string& identifier, const platform::Handoff& handoff,
                     const std::optional<std::filesystem::path>& base = std::nullopt,
                     std::chrono::milliseconds wait = platform::kHandoffWait);
  // The application's exit: stop receiving, release the lock.
  void on_exit();

 private:
  Callback callback_;
  PostToMain post_to_main_;
  std::unique_ptr<platform::InstanceReceiver> receiver_;
};

}  // namespace tovemark::window
