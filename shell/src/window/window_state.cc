/*
 * Turns a live window into a WindowState record and back, and keeps the records by label in one
 * map that goes to the state file. Close requests and save collect a StateReading with read_window
 * and merge it with apply_reading; restore runs the other way, and records the present state when
 * nothing usable is saved. After construction map_ is touched only under mutex_, which is free
 * while windows are queried, because a query may wait for a main thread that is itself waiting for
 * the lock in on_moved.
 */
#include "window/window_state.h"

#include <cmath>
#include <limits>
#include <set>

namespace tovemark::window {

namespace {

// A window on no monitor has no scale and counts as 1.0. With scale 2.0 a physical width of 2400
// gives 1200.
double logical(uint32_t physical, std::optional<double> scale) {
  double s = scale.value_or(1.0);
  return static_cast<double>(physical) / s;
}

}  // namespace

StateReading read_window(StateWindow& window, uint32_t flags) {
  using namespace state_flags;
  StateReading r;
  // The fields filled before the failure stay in the returned reading: save gives such a reading
  // up, on_close_requested still applies it.
  auto fail = [&](const std::string& text) {
    r.error = text;
    return r;
  };
  bool m = false;
  if (flags & (kMaximized | kSize)) {
    auto v = window.is_maximized();
    if (!v) return fail(v.error());
    m = *v;
    r.maximized = m;
  }
  if (flags & kFullscreen) {
    auto v = window.is_fullscreen();
    if (!v) return fail(v.error());
    r.fullscreen = *v;
  }
  if (flags & kDecorations) {
    auto v = window.is_decorated();
    if (!v) return fail(v.error());
    r.decorated = *v;
  }
  if (flags & kVisible) {
    auto v = window.is_visible();
    if (!v) return fail(v.error());
    r.visible = *v;
  }
  if (flags & kSize) {
    auto scale = window.current_monitor_scale();
    if (!scale) return fail(scale.error());
    auto size = window.inner_size();
    if (!size) return fail(size.error());
    r.width = logical(size->width, *scale);
    r.height = logical(size->height, *scale);
  }
  if ((flags & kPosition) && !m) {
    auto pos = window.outer_position();
    if (!pos) return fail(pos.error());
    r.position = *pos;
  }
  return r;
}

void apply_reading(const StateReading& r, uint32_t flags, WindowState& s) {
  using namespace state_flags;
  const bool m = r.maximized.value_or(false);
  if ((flags & kMaximized) && r.maximized) s.maximized = *r.maximized;
  if ((flags & kFullscreen) && r.fullscreen) s.fullscreen = *r.fullscreen;
  if ((flags & kDecorations) && r.decorated) s.decorated = *r.decorated;
  if ((flags & kVisible) && r.visible) s.visible = *r.visible;
  if ((flags & kSize) && r.width && r.height && *r.width > 0 && *r.height > 0 && !m) {
    s.width = *r.width;
    s.height = *r.height;
  }
  // prev_x and prev_y are not touched here: only on_moved shifts the old position into them.
  if ((flags & kPosition) && r.position && !m) {
    s.x = r.position->x;
    s.y = r.position->y;
  }
}

uint32_t round_to_pixels(double v) {
  if (!(v > 0)) return 0;  // also NaN
  double r = std::round(v);
  // Clamped before the cast, since converting a double beyond the range of uint32_t is undefined.
  // 2.5 gives 3, 1e300 gives 4294967295.
  if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

bool size_fits_a_monitor(const WindowState& s, const std::vector<MonitorInfo>& monitors) {
  // Tested before the empty list, so that an infinite or NaN size is refused even when no monitor
  // is known.
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) return false;
  if (monitors.empty()) return true;  // nothing to measure against; the platform clamps
  for (const auto& mon : monitors) {
    const double scale = mon.scale_factor > 0 ? mon.scale_factor : 1.0;
    // One monitor has to hold both sides. A 2560x1440 monitor at scale 2.0 holds up to 1280x720
    // logical, so 1280x721 fails on it.
    if (s.width <= mon.width / scale && s.height <= mon.height / scale) return true;
  }
  return false;
}

bool rect_meets_monitor(const WindowState& s, const MonitorInfo& mon) {
  const uint32_t w = round_to_pixels(s.width);
  const uint32_t h = round_to_pixels(s.height);
  // The saved size is logical but the position is physical, so the size is scaled first: 100 at
  // scale 2.0 spans 200, and from x = -150 the right corner lands at 50.
  const int64_t ws = round_to_pixels(w * mon.scale_factor);
  const int64_t hs = round_to_pixels(h * mon.scale_factor);
  const int64_t left = mon.x, top = mon.y;
  const int64_t right = left + mon.width, bottom = top + mon.height;
  auto inside = [&](int64_t px, int64_t py) {
    // Left and top edges belong to the monitor, right and bottom do not: with left 0 and width
    // 1920, x = 1919 is in and 1920 is out.
    return left <= px && px < right && top <= py && py < bottom;
  };
  const int64_t x = s.x, y = s.y;
  return inside(x, y) || inside(x + ws, y) || inside(x, y + hs) || inside(x + ws, y + hs);
}

WindowStateStore::WindowStateStore(std::optional<std::filesystem::path> file, uint32_t flags,
                                   std::vector<std::string> no_auto_restore,
                                   OpenWindows open_windows, std::vector<std::string> denylist)
    : file_(std::move(file)),
      flags_(flags),
      no_auto_restore_(std::move(no_auto_restore)),
      denylist_(std::move(denylist)),
      open_windows_(std::move(open_windows)) {
  if (file_) map_ = read_state_file(*file_);
}

bool WindowStateStore::denied(const std::string& label) const {
  for (const auto& l : denylist_)
    if (l == label) return true;
  return false;
}

void WindowStateStore::on_window_created(StateWindow& window) {
  const std::string label = window.label();
  if (denied(label)) return;
  bool excluded = false;
  for (const auto& l : no_auto_restore_) excluded = excluded || l == label;
  if (!excluded) (void)restore(window, flags_);
  std::lock_guard lock(mutex_);
  // save passes over labels without a record, so an excluded window, or one whose restore failed,
  // still gets a default one here. An existing record is kept.
  map_.try_emplace(label);
}

void WindowStateStore::on_moved(const std::string& label, PhysicalPosition position) {
  if (!(flags_ & state_flags::kPosition) || denied(label)) return;
  std::lock_guard lock(mutex_);
  WindowState& s = map_[label];
  // Keeps one step of history, because maximizing also arrives as a move. Moves to 50,60, then
  // 70,80, then -8,-8 leave 70,80 in prev_x, prev_y.
  s.prev_x = s.x;
  s.prev_y = s.y;
  s.x = position.x;
  s.y = position.y;
}

void WindowStateStore::on_close_requested(StateWindow& window) {
  if (denied(window.label())) return;
  // Read first: the lock is never held while a window query runs.
  StateReading reading = read_window(window, flags_);
  std::lock_guard lock(mutex_);
  apply_reading(reading, flags_, map_[window.label()]);
}

void WindowStateStore::on_exit() { (void)save(flags_); }

Status WindowStateStore::restore(StateWindow& window, uint32_t flags) {
  using namespace state_flags;
  const std::string label = window.label();
  std::optional<WindowState> saved;
  {
    std::lock_guard lock(mutex_);
    auto it = map_.find(label);
    if (it != map_.end()) saved = it->second;
  }
  // A size that no monitor can hold (the file is outside input) counts as no saved state.
  if (saved && !saved->is_default() && (flags & kSize)) {
    auto monitors = window.available_monitors();
    if (!monitors) return Status::fail(monitors.error());
    // Dropping the copy sends the window down the first-run branch, which then overwrites the
    // record.
    if (!size_fits_a_monitor(*saved, *monitors)) saved.reset();
  }
  bool show = true;
  if (saved && !saved->is_default()) {
    const WindowState& s = *saved;
    if (flags & kDecorations) {
      // Each step returns on failure and leaves the earlier ones in effect; nothing is rolled
      // back.
      if (auto st = window.set_decorations(s.decorated); !st) return st;
    }
    if (flags & kSize) {
      if (auto st = window.set_logical_size(s.width, s.height); !st) return st;
    }
    if (flags & kPosition) {
      // Asked again because the list above was fetched only for kSize.
      auto monitors = window.available_monitors();
      if (!monitors) return Status::fail(monitors.error());
      for (const auto& mon : *monitors) {
        if (!rect_meets_monitor(s, mon)) continue;
        // For a maximized window x, y is where maximizing put it, such as -8,-8, and prev_x,
        // prev_y is the place before that. It is set before maximize() runs.
        auto st = s.maximized ? window.set_outer_position(s.prev_x, s.prev_y)
                              : window.set_outer_position(s.x, s.y);
        if (!st) return st;
      }
    }
    if ((flags & kMaximized) && s.maximized) {
      if (auto st = window.maximize(); !st) return st;
    }
    if (flags & kFullscreen) {
      if (auto st = window.set_fullscreen(s.fullscreen); !st) return st;
    }
    show = s.visible;
  } else {
    // Fields whose flag is not asked for stay at the WindowState defaults, and so do prev_x and
    // prev_y; the whole record is replaced, not merged.
    WindowState now;
    if (flags & kSize) {
      auto scale = window.current_monitor_scale();
      if (!scale) return Status::fail(scale.error());
      auto size = window.inner_size();
      if (!size) return Status::fail(size.error());
      now.width = logical(size->width, *scale);
      now.height = logical(size->height, *scale);
    }
    if (flags & kPosition) {
      auto pos = window.outer_position();
      if (!pos) return Status::fail(pos.error());
      now.x = pos->x;
      now.y = pos->y;
    }
    auto query = [&](uint32_t flag, Result<bool> (StateWindow::*q)(), bool& field) -> Status {
      if (!(flags & flag)) return {};
      auto v = (window.*q)();
      if (!v) return Status::fail(v.error());
      field = *v;
      return {};
    };
    if (auto st = query(kMaximized, &StateWindow::is_maximized, now.maximized); !st) return st;
    if (auto st = query(kVisible, &StateWindow::is_visible, now.visible); !st) return st;
    if (auto st = query(kDecorations, &StateWindow::is_decorated, now.decorated); !st) return st;
    if (auto st = query(kFullscreen, &StateWindow::is_fullscreen, now.fullscreen); !st) return st;
    // This lock ends with the branch, so show() and set_focus() below run without it.
    std::lock_guard lock(mutex_);
    map_[label] = now;
  }
  // show is still true on the first-run path, whatever now.visible says, so a window created
  // hidden comes up.
  if ((flags & kVisible) && show) {
    if (auto st = window.show(); !st) return st;
    if (auto st = window.set_focus(); !st) return st;
  }
  return {};
}

Status WindowStateStore::save(uint32_t flags) {
  if (!file_) return {};
  std::set<std::string> known;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, _] : map_) known.insert(label);
  }
  // Window queries may wait for the main thread: gather them before taking the lock.
  std::vector<std::pair<std::string, StateReading>> readings;
  if (open_windows_) {
    for (const auto& w : open_windows_()) {
      if (!w) continue;
      std::string label = w->label();
      if (!known.count(label)) continue;
      StateReading r = read_window(*w, flags);
      // One failing window ends the save before any record or the file is touched.
      if (r.error) return Status::fail(*r.error);
      readings.emplace_back(std::move(label), std::move(r));
    }
  }
  std::lock_guard lock(mutex_);
  for (const auto& [label, r] : readings) apply_reading(r, flags, map_[label]);
  // Writes the whole map, so records of labels with no open window stay in the file.
  return write_state_file(*file_, map_);
}

std::optional<WindowState> WindowStateStore::record(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(label);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

StateMap WindowStateStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return map_;
}

std::string invalid_flags_text(uint64_t flags) {
  return "Invalid state flags bits: " + std::to_string(flags);
}

Status restore_state_command(
    WindowStateStore& service,
    const std::function<std::shared_ptr<StateWindow>(const std::string&)>& find,
    const std::string& label, uint64_t flags) {
  // Compared at 64 bits, before the cast: 4294967297 would otherwise narrow to 1 and pass as
  // kSize. It also comes before find, so a bad mask wins over an unknown label.
  if (flags > state_flags::kAll) return Status::fail(invalid_flags_text(flags));
  auto window = find(label);
  if (!window) return Status::fail("Couldn't find window with label: " + label);
  return service.restore(*window, static_cast<uint32_t>(flags));
}

Status save_window_state_command(WindowStateStore& service, uint64_t flags) {
  if (flags > state_flags::kAll) return Status::fail(invalid_flags_text(flags));
  return service.save(static_cast<uint32_t>(flags));
}

}  // namespace tovemark::window
