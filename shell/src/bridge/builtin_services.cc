/*
 * Builds the command groups that every bridge offers by itself, for events, app facts, images,
 * menus, paths and resources, and adds them to a bridge. Each group is a Service filled with
 * lambdas that read their arguments from the Invoke; a bad argument is thrown and becomes the
 * error text of the call. Commands that wait for a page script return Answer::later() and answer
 * through a copied responder when the result is known. Several lambdas refer back to the bridge,
 * so it must outlive the services.
 */
#include "bridge/builtin_services.h"

#include <filesystem>

#include "bridge/args.h"
#include "bridge/protocol.h"

namespace tovemark::bridge {

namespace {

namespace fs = std::filesystem;

// Validates the event argument with the event-name rule.
std::string event_arg(const Invoke& inv) {
  auto event = arg<std::string>(inv, "event");
  if (!is_valid_event_name(event))
    throw ArgError(invalid_args_text("event", inv.command, kEventNameRule));
  return event;
}

// Takes the argument as plain JSON first, so that EventTarget can say what is wrong with it; that
// reason, such as an unknown variant, ends up in the error text.
EventTarget target_arg(const Invoke& inv) {
  Json value = arg<Json>(inv, "target");
  std::string error;
  auto target = EventTarget::from_json(value, &error);
  if (!target) throw ArgError(invalid_args_text("target", inv.command, error));
  return *target;
}

Host::EvalDone answer_null_or_error(Responder responder) {
  // Holds its own copy of the responder, because the result may be reported after the handler has
  // returned and its Invoke is gone.
  return [responder](std::optional<std::string> error) {
    responder.respond(error ? Answer::error(*error) : Answer::ok());
  };
}

std::unique_ptr<Service> event_service(Bridge& bridge_ref) {
  // A pointer can be copied into the inner callbacks, which may run after the handler has ended;
  // they must not refer to the handler's own locals.
  Bridge* bridge = &bridge_ref;
  auto s = std::make_unique<Service>("event");
  s->add_command("listen", Mode::kSync, [bridge](Invoke& inv) {
    std::string event = event_arg(inv);
    EventTarget target = target_arg(inv);
    auto handler = arg<std::uint32_t>(inv, "handler");
    // Drawn before the script is built, because the script carries it. If the script fails, the id
    // is simply never recorded.
    std::uint32_t id = bridge->events().next_id();
    bridge->host().evaluate(inv.webview, listen_script(event, id, target, handler),
                            [bridge, webview = inv.webview, event, id, target,
                             responder = inv.responder](std::optional<std::string> error) {
                              // The page has no handler in this case, so nothing is recorded and
                              // later emissions do not address it.
                              if (error) {
                                responder.respond(Answer::error(*error));
                                return;
                              }
                              // Recorded before the answer goes out, so the listener is already
                              // known when the page learns its id and may use it to unlisten.
                              bridge->events().add(webview, event, id, target);
                              responder.respond(Answer::ok(id));
                            });
    return Answer::later();
  });
  s->add_command("unlisten", Mode::kSync, [bridge](Invoke& inv) {
    std::string event = event_arg(inv);
    auto id = arg<std::uint32_t>(inv, "eventId");
    bridge->host().evaluate(inv.webview, unlisten_script(event, id),
                            [bridge, webview = inv.webview, event, id,
                             responder = inv.responder](std::optional<std::string> error) {
                              // The record goes only when the page's side is gone too. If the
                              // script fails it stays, so both sides still agree, and the page can
                              // try again with the same id.
                              if (!error) bridge->events().remove(webview, event, id);
                              responder.respond(error ? Answer::error(*error) : Answer::ok());
                            });
    return Answer::later();
  });
  s->add_command("emit", Mode::kSync, [bridge](Invoke& inv) {
    std::string event = event_arg(inv);
    // A missing payload is sent as JSON null.
    Json payload = opt_arg<Json>(inv, "payload").value_or(nullptr);
    bridge->emit(event, payload, answer_null_or_error(inv.responder));
    return Answer::later();
  });
  s->add_command("emit_to", Mode::kSync, [bridge](Invoke& inv) {
    // Read before the event, so if both arguments are bad the error is about the target.
    EventTarget target = target_arg(inv);
    std::string event = event_arg(inv);
    Json payload = opt_arg<Json>(inv, "payload").value_or(nullptr);
    bridge->emit_to(target, event, payload, answer_null_or_error(inv.responder));
    return Answer::later();
  });
  return s;
}

// The texts are copied into the lambdas, so the package info need not outlive this call.
std::unique_ptr<Service> app_service(const PackageInfo& package) {
  auto s = std::make_unique<Service>("app");
  s->add_command("name", Mode::kSync, [name = package.name](Invoke&) { return Answer::ok(name); });
  s->add_command("version", Mode::kSync, [v = package.version](Invoke&) { return Answer::ok(v); });
  s->add_command("shell_version", Mode::kSync,
                 [v = package.shell_version](Invoke&) { return Answer::ok(v); });
  return s;
}

// Once stored by the `new` command, rgba matches the size: four bytes for each pixel.
struct Image : Resource {
  Bytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Searches only the table of the web view that makes the call, so an id from another web view is
// as invalid as an unknown one. The returned pointer shares ownership, which keeps the image alive
// while a command uses it.
std::shared_ptr<Image> image_arg(Bridge& bridge, const Invoke& inv) {
  auto rid = arg<std::uint32_t>(inv, "rid");
  auto image = bridge.resources(inv.webview)->get_as<Image>(rid);
  if (!image) throw std::runtime_error(invalid_rid_text(rid));
  return image;
}

std::unique_ptr<Service> image_service(Bridge& bridge) {
  auto s = std::make_unique<Service>("image");
  s->add_command("new", Mode::kSync, [&bridge](Invoke& inv) {
    auto image = std::make_shared<Image>();
    image->rgba = arg<Bytes>(inv, "rgba");
    image->width = arg<std::uint32_t>(inv, "width");
    image->height = arg<std::uint32_t>(inv, "height");
    std::uint64_t want = std::uint64_t(image->width) * image->height * 4;
    // A 2 x 1 image needs 2 * 1 * 4 = 8 bytes, so eight are stored and three are refused with both
    // numbers in the text.
    if (image->rgba.size() != want)
      return Answer::error("the RGBA data holds " + std::to_string(image->rgba.size()) +
                           " bytes, but a " + std::to_string(image->width) + " x " +
                           std::to_string(image->height) + " image needs " + std::to_string(want));
    // The table now holds the image, and the page gets its id, to be passed back as `rid` until
    // `close` removes it.
    return Answer::ok(bridge.resources(inv.webview)->add(image));
  });
  // Answers with raw bytes rather than JSON, so the pixels are not turned into a list of numbers.
  s->add_command("rgba", Mode::kSync,
                 [&bridge](Invoke& inv) { return Answer::raw(image_arg(bridge, inv)->rgba); });
  s->add_command("size", Mode::kSync, [&bridge](Invoke& inv) {
    auto image = image_arg(bridge, inv);
    return Answer::ok(Json{{"width", image->width}, {"height", image->height}});
  });
  // Registered although it only refuses, so that the page is told why; without it the call would
  // end as a command not found.
  s->add_command("from_bytes", Mode::kSync, [](Invoke&) {
    return Answer::error("decoding images from bytes is not supported in this build");
  });
  s->add_command("from_path", Mode::kSync, [](Invoke&) {
    return Answer::error("decoding images from files is not supported in this build");
  });
  return s;
}

std::unique_ptr<Service> resources_service(Bridge& bridge) {
  auto s = std::make_unique<Service>("resources");
  s->add_command("close", Mode::kSync, [&bridge](Invoke& inv) {
    auto rid = arg<std::uint32_t>(inv, "rid");
    // close() reports false for an id this web view's table does not hold, which includes one that
    // was closed before.
    if (!bridge.resources(inv.webview)->close(rid)) return Answer::error(invalid_rid_text(rid));
    return Answer::ok();
  });
  return s;
}

// The generic form uses forward slashes on every platform, which matches the separator the script
// below gives the page.
std::string path_text(const fs::path& p) { return p.generic_string(); }

std::unique_ptr<Service> path_service() {
  auto s = std::make_unique<Service>("path");
  // Adds a frozen `path` object to the bridge object's plugins, so the page can read the
  // separators without a call. The bridge object and its plugins must exist when this script runs.
  s->set_script("Object.defineProperty(window[\"" + std::string(protocol::kBridgeObject) +
                "\"].plugins,\"path\",{value:Object.freeze({sep:\"/\",delimiter:\":\"})});");
  s->add_command("basename", Mode::kSync, [](Invoke& inv) {
    fs::path p(arg<std::string>(inv, "path"));
    auto ext = opt_arg<std::string>(inv, "ext");
    std::string name = path_text(p.filename());
    // A path that ends in a slash, such as `/a/b/`, has an empty file name and lands here.
    if (name.empty()) return Answer::error("the path has no base name");
    // The name must be longer than the ending, so something is always left: `a.txt` with `.txt`
    // gives `a`, but a file called just `.txt` keeps its name.
    if (ext && name.size() > ext->size() && name.ends_with(*ext))
      name.resize(name.size() - ext->size());
    return Answer::ok(name);
  });
  s->add_command("dirname", Mode::kSync, [](Invoke& inv) {
    fs::path p(arg<std::string>(inv, "path"));
    // The root is its own parent, so the second test catches `/`; the first catches a bare name
    // such as `file`. `/a` still gives `/`.
    if (!p.has_parent_path() || p.parent_path() == p)
      return Answer::error("the path has no parent");
    return Answer::ok(path_text(p.parent_path()));
  });
  s->add_command("extname", Mode::kSync, [](Invoke& inv) {
    fs::path p(arg<std::string>(inv, "path"));
    std::string ext = p.extension().string();
    // The extension comes with its dot, so fewer than two characters means none or a lone dot, as
    // in `a.`. For `a.tar.gz` it is `.gz`, and the answer is `gz`.
    if (ext.size() < 2) return Answer::error("the path has no extension");
    return Answer::ok(ext.substr(1));
  });
  s->add_command("is_absolute", Mode::kSync, [](Invoke& inv) {
    return Answer::ok(fs::path(arg<std::string>(inv, "path")).is_absolute());
  });
  s->add_command("join", Mode::kSync, [](Invoke& inv) {
    fs::path out;
    // Appending an absolute part replaces what was collected so far: `a` and `/b` give `/b`. An
    // empty list gives an empty text.
    for (const auto& part : arg<std::vector<std::string>>(inv, "paths")) out /= part;
    return Answer::ok(path_text(out.lexically_normal()));
  });
  // Works on the text alone and does not look at the disk, so links are not followed: `a/../b`
  // becomes `b` even if `a` does not exist.
  s->add_command("normalize", Mode::kSync, [](Invoke& inv) {
    return Answer::ok(path_text(fs::path(arg<std::string>(inv, "path")).lexically_normal()));
  });
  s->add_command("resolve", Mode::kSync, [](Invoke& inv) {
    // Starts from the process's working directory, so relative parts are resolved against it; an
    // absolute part drops everything before it.
    fs::path out = fs::current_path();
    for (const auto& part : arg<std::vector<std::string>>(inv, "paths")) out /= part;
    return Answer::ok(path_text(out.lexically_normal()));
  });
  s->add_command("resolve_directory", Mode::kSync, [](Invoke&) {
    return Answer::error("resolving base directories is not supported in this build");
  });
  return s;
}

std::unique_ptr<Service> menu_service() {
  auto s = std::make_unique<Service>("menu");
  // The names are listed with their modes so that each gets the refusal below instead of a command
  // not found. A command that gains a real handler has to leave its list, or it would be
  // registered twice.
  static const char* kSync[] = {"append",
                                "create_default",
                                "get",
                                "insert",
                                "is_checked",
                                "is_enabled",
                                "items",
                                "new",
                                "prepend",
                                "remove",
                                "remove_at",
                                "set_accelerator",
                                "set_as_help_menu_for_nsapp",
                                "set_as_windows_menu_for_nsapp",
                                "set_checked",
                                "set_enabled",
                                "set_icon",
                                "set_text",
                                "text"};
  static const char* kAsync[] = {"popup", "set_as_app_menu", "set_as_window_menu"};
  // Captures nothing, so one lambda can serve the commands of both lists.
  auto refuse = [](Invoke&) { return Answer::error("menus are not supported in this build"); };
  for (const char* c : kSync) s->add_command(c, Mode::kSync, refuse);
  for (const char* c : kAsync) s->add_command(c, Mode::kAsync, refuse);
  return s;
}

}  // namespace

// The bridge takes ownership of each group. The event, image and resources groups keep referring
// to the bridge passed here. The order of adding is also the order of the groups' page scripts, so
// those added later by the program follow the path script.
void register_builtin_services(Bridge& bridge, const PackageInfo& package) {
  bridge.add_group(app_service(package));
  bridge.add_group(event_service(bridge));
  bridge.add_group(image_service(bridge));
  bridge.add_group(menu_service());
  bridge.add_group(path_service());
  bridge.add_group(resources_service(bridge));
}

}  // namespace tovemark::bridge
