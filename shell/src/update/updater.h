// The self-update logic behind the "updater" service: its configuration, the check of the
// endpoints, the download with its progress messages and the signature check. The
// service (update_service.cc) adds the page's side: arguments, resources and channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/result.h"
#include "update/http_get.h"
#include "update/install.h"
#include "update/rfc3339.h"

namespace tovemark::update {

// A download larger than this is refused (installers are far smaller).
inline constexpr uint64_t kMaxPackageBytes = 512ull << 20;
// A manifest larger than this is refused.
inline constexpr uint64_t kMaxManifestBytes = 4ull << 20;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
};

// Reads the service's configuration ("endpoints", "pubkey", "windows").
Result<UpdaterConfig> parse_config(const Json& value);

// What the updater knows of the running program.
struct UpdaterEnv {
  std::string current_version;            // "0.1.1-beta.29"
  std::string product_name;               // "Tovemark"
  std::vector<std::string> program_args;  // program path first
  std::string target = "windows";
  std::string arch = "x86_64";
  HttpTransport transport;
  std::optional<std::string> extra_ca_file;  // test builds only
};

struct CheckOptions {
  HeaderList headers;  // as the page sent them, in order
  std::optional<uint64_t> timeout_seconds;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
};

// One offered release.
struct Update {
  std::string current_version;
  std::string version;
  std::optional<DateTime> date;
  std::optional<std::string> body;
  std::string download_url;
  std::string signature;
  HeaderList headers;  // the check's, without "Accept"
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  InstallOptions install;
};

// `Metadata` of an update under resource id `rid`, members in the page's order.
nlohmann::ordered_json metadata_json(const Update& update, uint32_t rid);

// The download's channel messages.
Json started_event(std::optional<uint64_t> content_length);
Json progress_event(uint64_t chunk_length);
Json finished_event();

class Updater {
 public:
  Updater(UpdaterConfig config, UpdaterEnv env);

  const UpdaterConfig& config() const { return config_; }

  // Nothing when no newer release is offered.
  Result<std::optional<Update>> check(const CheckOptions& options) const;
  // The verified package; `send` gets the channel messages in order.
  Result<std::vector<uint8_t>> download(const Update& update,
                                        const std::function<void(Json)>& send) const;

 private:
  UpdaterConfig config_;
  UpdaterEnv env_;
};

// Checks a header list as an HTTP client would; the error is its message.
Status check_headers(const HeaderList& headers);

}  // namespace tovemark::update
