/*
 * Fills a CrashStart with callables that start the crash client and its companion and wrap each
 * returned hold in an owning Guard. The client has to be started first, because starting the
 * companion takes the client's guard and hands over a callback that releases it.
 */
#include "main/crash_parts.h"

namespace tovemark {

namespace {

template <typename Hold>
class HoldGuard final : public Guard {
 public:
  explicit HoldGuard(Hold hold) : hold_(std::move(hold)) {}
  void release() override { hold_.release(); }

 private:
  Hold hold_;
};

}  // namespace

CrashStart make_crash_start(crash::CrashSettings settings) {
  CrashStart start;
  start.init_client = [settings](const std::string& release) -> std::unique_ptr<Guard> {
    return std::make_unique<HoldGuard<crash::ClientHold>>(crash::start_client(settings, release));
  };
  start.start_companion = [settings](platform::Platform& platform,
                                     Guard& client) -> std::unique_ptr<Guard> {
    // The callback keeps a reference to the client's guard, not a copy, so that guard must outlive
    // the companion.
    return std::make_unique<HoldGuard<crash::CompanionHold>>(
        crash::start_companion(platform, settings, [&client] { client.release(); }));
  };
  start.record_fatal = crash::record_fatal;
  start.remember_secrets = crash::remember_secrets;
  return start;
}

}  // namespace tovemark
