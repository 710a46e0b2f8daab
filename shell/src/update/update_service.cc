#include "update/update_service.h"

#include <exception>

#include "bridge/args.h"
#include "bridge/shell_bridge.h"
#include "bridge/url.h"
#include "main/app.h"
#include "platform/files.h"
#include "update/http_transport.h"
#include "update/install.h"
#include "update/updater.h"

namespace tovemark::update {

namespace {

struct UpdateResource : bridge::Resource {
  explicit UpdateResource(Update u) : update(std::move(u)) {}
  Update update;
};

struct BytesResource : bridge::Resource {
  explicit BytesResource(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  std::vector<uint8_t> bytes;
};

HeaderList header_pairs(const bridge::Invoke& inv) {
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
  explicit UpdateService(UpdateServiceOptions options) : options_(std::move(options)) {}

  std::string name() const override { return "updater"; }

  Status init(App& app, const Json& config) override {
    auto parsed = parse_config(config);
    if (!parsed) return parsed.status();
    UpdaterEnv env;
    env.current_version = app.context().config.version;
    env.product_name = app.context().config.product_name;
    env.program_args = app.platform().command_line();
    env.transport = options_.transport ? options_.transport : make_http_transport();
    env.extra_ca_file = options_.extra_ca_file;
    updater_.emplace(std::move(*parsed), std::move(env));
    return Status::ok();
  }

  bool handle(App& app, InvokeMessage message, ResponderPtr responder) override {
    using Run = void (UpdateService::*)(App&, const bridge::Invoke&, Responder&);
    Run run = nullptr;
    if (message.command == "check") run = &UpdateService::check;
    else if (message.command == "download") run = &UpdateService::download;
    else if (message.command == "install") run = &UpdateService::install;
    else if (message.command == "download_and_install") run = &UpdateService::download_and_install;
    else return false;
    app.spawn([this, &app, run, message = std::move(message), responder] {
      try {
        (this->*run)(app, bridge::invoke_of(app, message), *responder);
      } catch (const std::exception& e) {
        responder->reject(e.what());
      }
    });
    return true;
  }

 private:
  bridge::ResourceTable& resources(App& app, const bridge::Invoke& inv) {
    if (!inv.bridge) throw std::runtime_error("the updater needs the shell's bridge");
    return *inv.bridge->resources(inv.webview);
  }

  template <class T>
  std::shared_ptr<T> lookup(App& app, const bridge::Invoke& inv, const char* key) {
    auto rid = bridge::arg<uint32_t>(inv, key);
    auto found = resources(app, inv).get_as<T>(rid);
    if (!found) throw std::runtime_error(bridge::invalid_rid_text(rid));
    return found;
  }

  void check(App& app, const bridge::Invoke& inv, Responder& responder) {
    CheckOptions o;
    o.headers = header_pairs(inv);
    o.timeout_seconds = bridge::opt_arg<uint64_t>(inv, "timeout");
    o.proxy = bridge::opt_arg<std::string>(inv, "proxy");
    o.target = bridge::opt_arg<std::string>(inv, "target");
    auto update = updater_->check(o);
    if (!update) return responder.reject(update.error());
    if (!*update) return responder.resolve(nullptr);
    auto resource = std::make_shared<UpdateResource>(std::move(**update));
    uint32_t rid = resources(app, inv).add(resource);
    responder.resolve(metadata_json(resource->update, rid));
  }

  Result<std::vector<uint8_t>> fetch(App& app, const bridge::Invoke& inv, const Update& update) {
    bridge::Channel channel = inv.bridge->channel_arg(inv, "onEvent");
    return updater_->download(update, [&](Json m) { channel.send(std::move(m)); });
  }

  void download(App& app, const bridge::Invoke& inv, Responder& responder) {
    auto update = lookup<UpdateResource>(app, inv, "rid");
    auto bytes = fetch(app, inv, update->update);
    if (!bytes) return responder.reject(bytes.error());
    responder.resolve(resources(app, inv).add(std::make_shared<BytesResource>(std::move(*bytes))));
  }

  void install(App& app, const bridge::Invoke& inv, Responder& responder) {
    auto update = lookup<UpdateResource>(app, inv, "updateRid");
    auto bytes = lookup<BytesResource>(app, inv, "bytesRid");
    run_installer(app, update->update, bytes->bytes, responder);
  }

  void download_and_install(App& app, const bridge::Invoke& inv, Responder& responder) {
    auto update = lookup<UpdateResource>(app, inv, "rid");
    auto bytes = fetch(app, inv, update->update);
    if (!bytes) return responder.reject(bytes.error());
    run_installer(app, update->update, *bytes, responder);
  }

  // Returns only when the installation failed (or the platform's exit returns, in tests).
  void run_installer(App& app, const Update& update, const std::vector<uint8_t>& bytes,
                     Responder& responder) {
    auto temp = app.platform().known_folder(platform::KnownFolder::Temp);
    if (!temp) return responder.reject("the system has no temporary folder");
    InstallSystem system;
    system.temp_folder = *temp;
    auto root = platform::environment_variable("SYSTEMROOT");
    if (root && bridge::utf8_lossy(*root) == *root) system.systemroot = root;
    system.random_suffix = random_suffix;
    system.start = [&app](const InstallerCommand& c) {
      return app.platform().spawn_detached(c.program, c.args, {});
    };
    system.pre_exit = [&app] {
      if (auto* b = bridge::bridge_of(app)) b->clear_resources();
    };
    system.exit = [&app] { app.platform().exit_now(0); };
    if (auto s = update::install(bytes, update.install, system); !s) responder.reject(s.error());
  }

  UpdateServiceOptions options_;
  std::optional<Updater> updater_;
};

}  // namespace

std::unique_ptr<Service> make_update_service(UpdateServiceOptions options) {
  return std::make_unique<UpdateService>(std::move(options));
}

}  // namespace tovemark::update
