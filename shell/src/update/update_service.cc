/*
 * Connects the page's update commands to the updater and the installer. Checking stores the found
 * update in the web view's resource table and answers with its id; downloading looks that id up,
 * reports progress on the page's channel and stores the bytes under a second id; installing needs
 * both. The combined command hands the bytes straight to the installer without storing them. The
 * commands use the updater and the app unchecked, so init must have succeeded before one runs.
 */
#include "update/update_service.h"

#include "bridge/args.h"
#include "bridge/url.h"
#include "core/app.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "update/http_transport.h"
#include "update/install.h"
#include "update/updater.h"

namespace tovemark::update {

namespace {

struct UpdateResource : Resource {
  explicit UpdateResource(Update u) : update(std::move(u)) {}
  Update update;
};

struct BytesResource : Resource {
  explicit BytesResource(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  std::vector<uint8_t> bytes;
};

// Gives an empty list when the page sends no headers. The order and duplicates of the pairs are
// kept. A wrong shape throws an ArgError that names the part found, so one bad pair refuses the
// whole call.
HeaderList header_pairs(const Invoke& inv) {
  auto value = bridge::opt_arg<Json>(inv, "headers");
  HeaderList out;
  if (!value) return out;
  auto fail = [&](const Json& found, const char* expected) {
    throw bridge::ArgError(bridge::invalid_args_text(
        "headers", inv.command,
        "invalid type: " + bridge::describe_json(found) + ", expected " + expected));
  };
  if (!value->is_array()) fail(*value, "a sequence");
  for (const auto& pair : *value) {
    if (!pair.is_array() || pair.size() != 2) fail(pair, "a tuple of size 2");
    if (!pair[0].is_string()) fail(pair[0], "a string");
    if (!pair[1].is_string()) fail(pair[1], "a string");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

class UpdateService final : public Service {
 public:
  explicit UpdateService(UpdateServiceOptions options)
      : Service("updater"), options_(std::move(options)) {
    add_command("check", Mode::kAsync, [this](Invoke& inv) { return check(inv); });
    add_command("download", Mode::kAsync, [this](Invoke& inv) { return download(inv); });
    add_command("install", Mode::kAsync, [this](Invoke& inv) { return install(inv); });
    add_command("download_and_install", Mode::kAsync,
                [this](Invoke& inv) { return download_and_install(inv); });
  }

  Status init(App& app, const Json& config) override {
    auto parsed = parse_config(config);
    // Returning here leaves updater_ empty, and the error fails the registration of the service.
    if (!parsed) return parsed.status();
    UpdaterEnv env;
    env.current_version = app.context().config.version;
    env.product_name = app.context().config.product_name;
    env.program_args = app.platform().command_line();
    env.transport = options_.transport ? options_.transport : make_http_transport();
    env.extra_ca_file = options_.extra_ca_file;
    updater_.emplace(std::move(*parsed), std::move(env));
    app_ = &app;
    return Status::ok();
  }

 private:
  ResourceTable& resources(const Invoke& inv) { return *app_->bridge().resources(inv.webview); }

  // The id must belong to the calling web view's table and to a resource of type T; an update's id
  // given as the bytes' id is refused with the same text as an unknown one. The shared pointer
  // keeps the resource alive while the command works, even if the table drops it meanwhile.
  template <class T>
  std::shared_ptr<T> lookup(const Invoke& inv, const char* key) {
    auto rid = bridge::arg<uint32_t>(inv, key);
    auto found = resources(inv).get_as<T>(rid);
    if (!found) throw std::runtime_error(invalid_rid_text(rid));
    return found;
  }

  Answer check(Invoke& inv) {
    CheckOptions o;
    o.headers = header_pairs(inv);
    o.timeout_seconds = bridge::opt_arg<uint64_t>(inv, "timeout");
    o.proxy = bridge::opt_arg<std::string>(inv, "proxy");
    o.target = bridge::opt_arg<std::string>(inv, "target");
    auto update = updater_->check(o);
    if (!update) return Answer::error(update.error());
    // No update is a success with null, which the page can tell apart from an error.
    if (!*update) return Answer::ok(nullptr);
    auto resource = std::make_shared<UpdateResource>(std::move(**update));
    // The resource is added first because its id is part of the metadata sent to the page.
    uint32_t rid = resources(inv).add(resource);
    return Answer::ok_in_order(metadata_json(resource->update, rid));
  }

  // The channel argument is read before the download starts, so a bad one fails the call without a
  // request for the package.
  Result<std::vector<uint8_t>> fetch(const Invoke& inv, const Update& update) {
    Channel channel = app_->bridge().channel(inv.webview, bridge::channel_id_arg(inv, "onEvent"));
    return updater_->download(update, [&](Json m) { channel.send(std::move(m)); });
  }

  Answer download(Invoke& inv) {
    auto update = lookup<UpdateResource>(inv, "rid");
    auto bytes = fetch(inv, update->update);
    if (!bytes) return Answer::error(bytes.error());
    return Answer::ok(resources(inv).add(std::make_shared<BytesResource>(std::move(*bytes))));
  }

  // Neither resource is removed here, so after a failed installation the page can try again with
  // the same ids.
  Answer install(Invoke& inv) {
    auto update = lookup<UpdateResource>(inv, "updateRid");
    auto bytes = lookup<BytesResource>(inv, "bytesRid");
    return run_installer(update->update, bytes->bytes);
  }

  Answer download_and_install(Invoke& inv) {
    auto update = lookup<UpdateResource>(inv, "rid");
    auto bytes = fetch(inv, update->update);
    if (!bytes) return Answer::error(bytes.error());
    return run_installer(update->update, *bytes);
  }

  // On success the process has ended (the in-memory platform's exit returns: no answer).
  Answer run_installer(const Update& update, const std::vector<uint8_t>& bytes) {
    App& app = *app_;
    auto temp = app.platform().known_folder(platform::KnownFolder::Temp);
    if (!temp) return Answer::error("the system has no temporary folder");
    InstallSystem system;
    system.temp_folder = *temp;
    auto root = platform::environment_variable("SYSTEMROOT");
    // A value that is not valid UTF-8 is treated like a missing one, and systemroot stays unset.
    if (root && platform::utf8_valid(*root)) system.systemroot = root;
    system.random_suffix = random_suffix;
    // The callbacks refer to the app by reference, which holds because app_ points to the object
    // that owns the running program, not to a local copy.
    system.start = [&app](const InstallerCommand& c) {
      return app.platform().spawn_detached(c.program, c.args, {});
    };
    // Tells the bridge that the program is ending, which releases the pages' resources; exit_now
    // alone would not go through this step.
    system.pre_exit = [&app] { app.bridge().on_exit(app); };
    system.exit = [&app] { app.platform().exit_now(0); };
    if (auto s = update::install(bytes, update.install, system); !s)
      return Answer::error(s.error());
    return Answer::later();
  }

  UpdateServiceOptions options_;
  // Empty until init, because the updater cannot be built without the parsed configuration.
  std::optional<Updater> updater_;
  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Service> make_update_service(UpdateServiceOptions options) {
  return std::make_unique<UpdateService>(std::move(options));
}

}  // namespace tovemark::update
