// Helpers shared by the window suites that run under Xvfb.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace window_xtest {

// Output of a shell command, trailing blanks and line feeds cut.
inline std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls `f` every 50 ms until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& f,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return f();
}

// A window's place on the screen, as X has it.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Geometry& g) {
  return o << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The geometry of the X window `id`; -1 for a field xwininfo does not give.
inline Geometry geometry(const std::string& id) {
  std::string out = sh("xwininfo -id " + id);
  auto field = [&](const char* name) {
    auto at = out.find(name);
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + std::strlen(name)));
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

// Sizes and moves the X window `id` (as a user would) and waits until X has it there.
// A window manager still placing a window it has just mapped may undo the first request, so
// the request is made again until it holds.
inline bool place_window(const std::string& id, const Geometry& want) {
  return eventually([&] {
    if (geometry(id) == want) return true;
    sh("xdotool windowsize " + id + " " + std::to_string(want.width) + " " +
       std::to_string(want.height));
    sh("xdotool windowmove " + id + " " + std::to_string(want.x) + " " + std::to_string(want.y));
    return false;
  });
}

// Moves the X window `id` as a user would, again until the window manager leaves it there.
inline bool move_window(const std::string& id, int x, int y) {
  return eventually([&] {
    Geometry now = geometry(id);
    if (now.x == x && now.y == y) return true;
    sh("xdotool windowmove " + id + " " + std::to_string(x) + " " + std::to_string(y));
    return false;
  });
}

}  // namespace window_xtest
