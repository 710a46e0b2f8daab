// GTK 3 + WebKitGTK 4.1 implementation of the platform layer.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gtk_testing.h"
#include "platform/platform.h"
#include "platform/posix.h"

namespace tovemark::platform {

namespace {

class GtkPlatform;
GtkPlatform* g_platform = nullptr;

void report_callback_failure(const std::string& what);

// Runs `f` from a C callback of the event loop: an exception never unwinds through the
// toolkit; it is reported as a callback failure instead.
template <class F>
void guard(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    report_callback_failure(e.what());
  } catch (...) {
    report_callback_failure("unknown exception");
  }
}

uint32_t to_physical(double logical, double scale) {
  return uint32_t(std::lround(logical * scale));
}

Monitor monitor_record(GdkMonitor* m) {
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  double s = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  out.position = {int32_t(std::lround(g.x * s)), int32_t(std::lround(g.y * s))};
  out.size = {to_physical(g.width, s), to_physical(g.height, s)};
  out.work_area_position = {int32_t(std::lround(w.x * s)), int32_t(std::lround(w.y * s))};
  out.work_area_size = {to_physical(w.width, s), to_physical(w.height, s)};
  out.scale_factor = s;
  return out;
}

// The toolkit's "prefer dark" setting is also how a web view gets its colour scheme, so the
// shell writes it; what the system said last is kept apart from those writes.
bool system_prefer_dark = false;
int own_prefer_dark_writes = 0;  // main thread

void write_prefer_dark(bool dark) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return;
  ++own_prefer_dark_writes;  // the change notice arrives during the call
  g_object_set(s, "gtk-application-prefer-dark-theme", dark, nullptr);
  --own_prefer_dark_writes;
}

// A change of the setting that the shell did not write came from the system.
void note_system_prefer_dark() {
  if (own_prefer_dark_writes) return;
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return;
  gboolean dark = FALSE;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
  system_prefer_dark = dark;
}

// The system's theme: its own "prefer dark" or a dark theme name.
bool settings_prefer_dark() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return false;
  gchar* theme = nullptr;
  g_object_get(s, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  auto ends_with = [&](const char* suffix) {
    std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return system_prefer_dark || ends_with("-dark") || ends_with(":dark");
}

// ---------------------------------------------------------------------------------------

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(const WindowOptions& options, WindowEvents events)
      : label_(options.label),
        events_(std::move(events)),
        options_(options),
        forced_theme_(options.theme) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, int(options.width), int(options.height));
    gtk_window_set_decorated(window_, options.decorations);
    gtk_window_set_resizable(window_, options.resizable);
    gtk_window_set_deletable(window_, options.closable);
    gtk_window_set_keep_above(window_, options.always_on_top);
    gtk_window_set_keep_below(window_, options.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window_, options.skip_taskbar);
    gtk_window_set_accept_focus(window_, TRUE);
    gtk_window_set_focus_on_map(window_, options.focus);
    if (options.visible_on_all_workspaces) gtk_window_stick(window_);
    if (options.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (options.x && options.y) gtk_window_move(window_, int(*options.x), int(*options.y));
    if (options.min_width && options.min_height)
      min_logical_ = {uint32_t(*options.min_width), uint32_t(*options.min_height)};
    if (options.max_width && options.max_height)
      max_logical_ = {uint32_t(*options.max_width), uint32_t(*options.max_height)};
    apply_geometry();
    if (options.icon) set_icon(*options.icon);

    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
    if (!options.decorations && options.resizable) add_resize_border();

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);

    gtk_widget_show_all(GTK_WIDGET(overlay_));
    update_border();
    // Realized now so the page's viewport has its size while the window is hidden.
    gtk_widget_realize(GTK_WIDGET(window_));
    apply_geometry();
    if (options.maximized) gtk_window_maximize(window_);
    if (options.fullscreen) gtk_window_fullscreen(window_);
    theme_ = theme();
    if (options.visible) show();
  }

  ~GtkWindowImpl() override {
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      if (alive_) gtk_widget_destroy(GTK_WIDGET(window_));
      g_object_unref(window_);
    }
  }

  GtkOverlay* overlay() const { return overlay_; }
  GtkWindow* gtk() const { return window_; }

  const std::string& label() const override { return label_; }
  bool is_alive() const override { return alive_; }
  void set_events(WindowEvents events) override { events_ = std::move(events); }

  Status show() override {
    if (!alive_) return gone();
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
      gtk_widget_show(GTK_WIDGET(window_));
      if (events_.state_changed) events_.state_changed();
    }
    return Status::ok();
  }
  Status hide() override {
    if (!alive_) return gone();
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) {
      gtk_widget_hide(GTK_WIDGET(window_));
      if (events_.state_changed) events_.state_changed();
    }
    return Status::ok();
  }
  Status focus() override {
    if (!alive_) return gone();
    if (is_visible() && !is_minimized() && !gtk_window_is_active(window_))
      gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return Status::ok();
  }
  Status request_close() override {
    if (!alive_) return gone();
    bool allow = events_.close_requested ? events_.close_requested() : true;
    if (allow && alive_) gtk_widget_destroy(GTK_WIDGET(window_));
    return Status::ok();
  }
  Status destroy() override {
    if (!alive_) return gone();
    gtk_widget_destroy(GTK_WIDGET(window_));
    return Status::ok();
  }
  Status maximize() override {
    return act([&] { gtk_window_maximize(window_); });
  }
  Status unmaximize() override {
    return act([&] { gtk_window_unmaximize(window_); });
  }
  Status minimize() override {
    return act([&] { gtk_window_iconify(window_); });
  }
  Status unminimize() override {
    return act([&] { gtk_window_deiconify(window_); });
  }
  Status set_fullscreen(bool on) override {
    return act([&] { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); });
  }

  bool is_visible() const override { return alive_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_maximized() const override { return alive_ && gtk_window_is_maximized(window_); }
  bool is_minimized() const override { return alive_ && (state_ & GDK_WINDOW_STATE_ICONIFIED); }
  bool is_fullscreen() const override { return alive_ && (state_ & GDK_WINDOW_STATE_FULLSCREEN); }
  bool is_focused() const override { return alive_ && gtk_window_is_active(window_); }
  bool is_decorated() const override { return alive_ && gtk_window_get_decorated(window_); }
  bool is_resizable() const override { return alive_ && gtk_window_get_resizable(window_); }
  bool is_maximizable() const override { return options_.maximizable; }
  bool is_minimizable() const override { return options_.minimizable; }
  bool is_closable() const override { return alive_ && gtk_window_get_deletable(window_); }

  std::string title() const override {
    if (!alive_) return {};
    const char* t = gtk_window_get_title(window_);
    return t ? t : "";
  }
  Status set_title(const std::string& title) override {
    return act([&] { gtk_window_set_title(window_, title.c_str()); });
  }
  Status set_inner_size(PhysicalSize size) override {
    return act([&] {
      double s = scale_factor();
      gtk_window_resize(window_, std::max(1, int(std::lround(size.width / s))),
                        std::max(1, int(std::lround(size.height / s))));
    });
  }
  Status set_outer_position(PhysicalPosition p) override {
    return act([&] {
      double s = scale_factor();
      gtk_window_move(window_, int(std::lround(p.x / s)), int(std::lround(p.y / s)));
    });
  }
  Status set_min_inner_size(std::optional<PhysicalSize> size) override {
    return act([&] {
      min_logical_ = logical(size);
      apply_geometry();
    });
  }
  Status set_max_inner_size(std::optional<PhysicalSize> size) override {
    return act([&] {
      max_logical_ = logical(size);
      apply_geometry();
    });
  }
  Status set_decorations(bool on) override {
    return act([&] {
      gtk_window_set_decorated(window_, on);
      update_border();
    });
  }
  Status set_resizable(bool on) override {
    return act([&] {
      gtk_window_set_resizable(window_, on);
      update_border();
    });
  }
  Status set_icon(const Icon& icon) override {
    if (!alive_) return gone();
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != size_t(icon.width) * icon.height * 4)
      return Status::fail("invalid icon");
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width) * 4);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
    return Status::ok();
  }

  PhysicalPosition inner_position() const override {
    if (!alive_) return {};
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    int x = 0, y = 0;
    if (gw) gdk_window_get_origin(gw, &x, &y);
    double s = scale_factor();
    return {int32_t(std::lround(x * s)), int32_t(std::lround(y * s))};
  }
  PhysicalPosition outer_position() const override {
    if (!alive_) return {};
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    double s = scale_factor();
    if (gw) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gw, &r);
      return {int32_t(std::lround(r.x * s)), int32_t(std::lround(r.y * s))};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return {int32_t(std::lround(x * s)), int32_t(std::lround(y * s))};
  }
  PhysicalSize inner_size() const override {
    if (!alive_) return {};
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    double s = scale_factor();
    return {to_physical(w, s), to_physical(h, s)};
  }
  PhysicalSize outer_size() const override {
    if (!alive_) return {};
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gw) return inner_size();
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    double s = scale_factor();
    return {to_physical(r.width, s), to_physical(r.height, s)};
  }
  double scale_factor() const override {
    return alive_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
  }
  std::optional<Monitor> current_monitor() const override {
    if (!alive_) return std::nullopt;
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* m =
        gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return monitor_record(m);
  }

  Status start_move_drag() override {
    if (!alive_) return gone();
    int button = 1, x = 0, y = 0;
    guint32 time = pointer(button, x, y);
    gtk_window_begin_move_drag(window_, button, x, y, time);
    return Status::ok();
  }
  Status begin_resize_drag(ResizeEdge edge) override {
    if (!alive_) return gone();
    int button = 1, x = 0, y = 0;
    guint32 time = pointer(button, x, y);
    gtk_window_begin_resize_drag(window_, gdk_edge(edge), button, x, y, time);
    return Status::ok();
  }

  Theme theme() const override {
    if (forced_theme_) return *forced_theme_;
    return settings_prefer_dark() ? Theme::Dark : Theme::Light;
  }
  Status set_theme(std::optional<Theme> theme) override {
    if (!alive_) return gone();
    forced_theme_ = theme;
    theme_changed_check();
    return Status::ok();
  }

  // The system colour scheme may have changed.
  void theme_changed_check() {
    if (!alive_) return;
    Theme now = theme();
    if (now == theme_) return;
    theme_ = now;
    if (events_.theme_changed) events_.theme_changed(now);
  }

 private:
  static Status gone() { return Status::fail("window destroyed"); }

  template <class F>
  Status act(F&& f) {
    if (!alive_) return gone();
    f();
    return Status::ok();
  }

  std::optional<PhysicalSize> logical(std::optional<PhysicalSize> size) const {
    if (!size) return std::nullopt;
    double s = scale_factor();
    return PhysicalSize{uint32_t(std::lround(size->width / s)),
                        uint32_t(std::lround(size->height / s))};
  }

  void apply_geometry() {
    GdkGeometry g{};
    int hints = 0;
    if (min_logical_) {
      g.min_width = int(min_logical_->width);
      g.min_height = int(min_logical_->height);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (max_logical_) {
      g.max_width = int(max_logical_->width);
      g.max_height = int(max_logical_->height);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_, nullptr, &g, GdkWindowHints(hints));
    // GTK hands its hints to the window manager only when it maps the window; a realized
    // hidden window gets them now, so its limits hold from creation on.
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_)))
      gdk_window_set_geometry_hints(gw, &g, GdkWindowHints(hints));
  }

  // Where the pointer is and which button is held, from the current event if any.
  guint32 pointer(int& button, int& x, int& y) {
    guint32 time = GDK_CURRENT_TIME;
    if (GdkEvent* e = gtk_get_current_event()) {
      guint b = 0;
      double rx = 0, ry = 0;
      if (gdk_event_get_button(e, &b) && b) button = int(b);
      if (gdk_event_get_root_coords(e, &rx, &ry)) {
        x = int(rx);
        y = int(ry);
        time = gdk_event_get_time(e);
        gdk_event_free(e);
        return time;
      }
      gdk_event_free(e);
    }
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(d);
    if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return time;
  }

  static GdkWindowEdge gdk_edge(ResizeEdge e) {
    switch (e) {
      case ResizeEdge::North:
        return GDK_WINDOW_EDGE_NORTH;
      case ResizeEdge::South:
        return GDK_WINDOW_EDGE_SOUTH;
      case ResizeEdge::East:
        return GDK_WINDOW_EDGE_EAST;
      case ResizeEdge::West:
        return GDK_WINDOW_EDGE_WEST;
      case ResizeEdge::NorthEast:
        return GDK_WINDOW_EDGE_NORTH_EAST;
      case ResizeEdge::NorthWest:
        return GDK_WINDOW_EDGE_NORTH_WEST;
      case ResizeEdge::SouthEast:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
      case ResizeEdge::SouthWest:
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
  }

  // Input-only strips along the edges of a frameless window that start a resize drag.
  void add_resize_border() {
    constexpr int kBorder = 5;
    struct EdgeSpec {
      ResizeEdge edge;
      GtkAlign h, v;
      int w, hgt;
      const char* cursor;
    };
    const EdgeSpec specs[] = {
        {ResizeEdge::North, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kBorder, "n-resize"},
        {ResizeEdge::South, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kBorder, "s-resize"},
        {ResizeEdge::West, GTK_ALIGN_START, GTK_ALIGN_FILL, kBorder, -1, "w-resize"},
        {ResizeEdge::East, GTK_ALIGN_END, GTK_ALIGN_FILL, kBorder, -1, "e-resize"},
        {ResizeEdge::NorthWest, GTK_ALIGN_START, GTK_ALIGN_START, kBorder * 2, kBorder * 2,
         "nw-resize"},
        {ResizeEdge::NorthEast, GTK_ALIGN_END, GTK_ALIGN_START, kBorder * 2, kBorder * 2,
         "ne-resize"},
        {ResizeEdge::SouthWest, GTK_ALIGN_START, GTK_ALIGN_END, kBorder * 2, kBorder * 2,
         "sw-resize"},
        {ResizeEdge::SouthEast, GTK_ALIGN_END, GTK_ALIGN_END, kBorder * 2, kBorder * 2,
         "se-resize"},
    };
    for (const auto& spec : specs) {
      GtkWidget* box = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
      gtk_widget_set_halign(box, spec.h);
      gtk_widget_set_valign(box, spec.v);
      gtk_widget_set_size_request(box, spec.w, spec.hgt);
      g_object_set_data(G_OBJECT(box), "tovemark-edge", GINT_TO_POINTER(int(spec.edge)));
      g_object_set_data_full(G_OBJECT(box), "tovemark-cursor", g_strdup(spec.cursor), g_free);
      gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(box, "button-press-event", G_CALLBACK(on_edge_press), this);
      g_signal_connect(box, "realize", G_CALLBACK(on_edge_realize), nullptr);
      gtk_overlay_add_overlay(overlay_, box);
      gtk_overlay_set_overlay_pass_through(overlay_, box, FALSE);
      edges_.push_back(box);
    }
  }

  void update_border() {
    bool show = !gtk_window_get_decorated(window_) && gtk_window_get_resizable(window_) &&
                !(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
    for (GtkWidget* e : edges_) gtk_widget_set_visible(e, show);
  }

  static void on_edge_realize(GtkWidget* box, gpointer) {
    auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(box), "tovemark-cursor"));
    GdkWindow* gw = gtk_widget_get_window(box);
    if (!gw || !name) return;
    GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(box), name);
    // Event boxes without a visible window get an input-only child window.
    GList* children = gdk_window_peek_children(gw);
    for (GList* l = children; l; l = l->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
      if (owner == box && c) gdk_window_set_cursor(GDK_WINDOW(l->data), c);
    }
    if (c) g_object_unref(c);
  }

  static gboolean on_edge_press(GtkWidget* box, GdkEventButton* e, gpointer self) {
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    auto* w = static_cast<GtkWindowImpl*>(self);
    auto edge = ResizeEdge(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "tovemark-edge")));
    gtk_window_begin_resize_drag(w->window_, gdk_edge(edge), int(e->button), int(e->x_root),
                                 int(e->y_root), e->time);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    bool allow = true;
    if (w->events_.close_requested) guard([&] { allow = w->events_.close_requested(); });
    return allow ? FALSE : TRUE;
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (!w->alive_) return;
    w->alive_ = false;
    auto destroyed = w->events_.destroyed;
    if (destroyed) guard([&] { destroyed(); });
  }
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    PhysicalPosition p = w->outer_position();
    PhysicalSize s = w->inner_size();
    if (!(p == w->last_position_)) {
      w->last_position_ = p;
      if (w->events_.moved) guard([&] { w->events_.moved(p); });
    }
    if (!(s == w->last_size_)) {
      w->last_size_ = s;
      if (w->events_.resized) guard([&] { w->events_.resized(s); });
    }
    return FALSE;
  }
  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    w->state_ = e->new_window_state;
    w->update_border();
    if (w->events_.state_changed) guard([&] { w->events_.state_changed(); });
    return FALSE;
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (w->events_.focused) guard([&] { w->events_.focused(); });
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (w->events_.blurred) guard([&] { w->events_.blurred(); });
    return FALSE;
  }
  static void on_scale(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (w->events_.scale_changed)
      guard([&] { w->events_.scale_changed(w->scale_factor(), w->inner_size()); });
  }

  std::string label_;
  WindowEvents events_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  std::vector<GtkWidget*> edges_;
  bool alive_ = true;
  GdkWindowState state_ = GdkWindowState(0);
  std::optional<PhysicalSize> min_logical_, max_logical_;
  std::optional<Theme> forced_theme_;
  Theme theme_ = Theme::Light;
  PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
  PhysicalSize last_size_{};
};

// ---------------------------------------------------------------------------------------
// Web views

class GtkWebViewImpl;

// One web context per profile folder; schemes are registered on it once and dispatched
// to the web view that made the request.
struct Profile {
  WebKitWebContext* context = nullptr;
  std::map<std::string, bool> schemes;
};

std::map<WebKitWebView*, GtkWebViewImpl*>& live_views() {
  static std::map<WebKitWebView*, GtkWebViewImpl*> views;
  return views;
}

class GtkSchemeResponder : public SchemeResponder {
 public:
  explicit GtkSchemeResponder(WebKitURISchemeRequest* request) : request_(request) {
    g_object_ref(request_);
  }
  ~GtkSchemeResponder() override;
  void respond(SchemeResponse response) override;

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// A scheme request whose body is being read on a worker thread.
struct BodyRead {
  GInputStream* stream;
  size_t limit;
  SchemeRequest request;
  WebKitWebView* view;
  std::string scheme;
  WebKitURISchemeRequest* scheme_request;  // referenced
  ~BodyRead() {
    g_object_unref(stream);
    g_object_unref(scheme_request);
  }
};

void on_body_read(GObject*, GAsyncResult*, gpointer data);

class GtkWebViewImpl : public WebView {
 public:
  GtkWebViewImpl(GtkWindowImpl& window, const WebViewOptions& options, WebKitWebContext* context)
      : label_(options.label), window_label_(window.label()), options_(options) {
    ucm_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", ucm_, nullptr));
    g_object_ref_sink(view_);
    live_views()[view_] = this;

    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(s, options.devtools);
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    if (options.user_agent) webkit_settings_set_user_agent(s, options.user_agent->c_str());
    if (options.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }

    // The message channel lives in a script world of its own: the page reaches it only
    // through window.ipc, which only the top frame of an allowed origin has.
    webkit_user_content_manager_register_script_message_handler_in_world(ucm_, "ipc",
                                                                         kMessageWorld);
    g_signal_connect(ucm_, "script-message-received::ipc", G_CALLBACK(on_message), this);
    if (!options.message_origins.empty()) add_message_channel(options.message_origins);
    for (const auto& script : options.user_scripts) add_user_script(script);

    g_signal_connect(view_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(view_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    gtk_container_add(GTK_CONTAINER(window.overlay()), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    if (!options.url.empty()) webkit_web_view_load_uri(view_, options.url.c_str());
  }

  ~GtkWebViewImpl() override {
    live_views().erase(view_);
    g_signal_handlers_disconnect_by_data(ucm_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
    g_object_unref(ucm_);
  }

  void handle_scheme(const std::string& scheme, WebKitURISchemeRequest* request) {
    const SchemeHandler* handler = nullptr;
    for (const auto& [name, h] : options_.schemes)
      if (name == scheme) handler = &h;
    if (!handler) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for scheme");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    SchemeRequest r;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    r.method = method ? method : "GET";
    r.uri = webkit_uri_scheme_request_get_uri(request);
    r.webview_label = label_;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      const char *k, *v;
      soup_message_headers_iter_init(&it, h);
      while (soup_message_headers_iter_next(&it, &k, &v)) r.headers.emplace_back(k, v);
    }
    SchemeScreening screening;
    for (const auto& [name, screen] : options_.scheme_screens)
      if (name == scheme && screen) guard([&] { screening = screen(r); });
    if (screening.kind == SchemeScreening::Kind::kAnswer) {
      GtkSchemeResponder(request).respond(std::move(screening.answer));
      return;
    }
    if (screening.kind == SchemeScreening::Kind::kDrop) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "request refused");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
      guard([&] { (*handler)(std::move(r), std::make_shared<GtkSchemeResponder>(request)); });
      return;
    }
    // The body is read on a worker thread; the handler then runs on the main thread.
    auto* read = new BodyRead{body, screening.max_body, std::move(r), view_, scheme, request};
    g_object_ref(request);
    GTask* task = g_task_new(nullptr, nullptr, on_body_read, read);
    g_task_set_task_data(task, read, nullptr);
    g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
      auto* job = static_cast<BodyRead*>(data);
      uint8_t buf[65536];
      for (;;) {
        gssize n = g_input_stream_read(job->stream, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        if (job->limit && job->request.body.size() + size_t(n) > job->limit) {
          job->request.body.clear();
          job->request.body.shrink_to_fit();
          job->request.body_over_limit = true;
          break;
        }
        job->request.body.insert(job->request.body.end(), buf, buf + n);
      }
    });
    g_object_unref(task);
  }

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  bool is_alive() const override { return alive_; }

  Status load_url(const std::string& url) override {
    if (!alive_) return gone();
    webkit_web_view_load_uri(view_, url.c_str());
    return Status::ok();
  }
  Status reload() override {
    if (!alive_) return gone();
    webkit_web_view_reload(view_);
    return Status::ok();
  }
  std::string url() const override {
    const char* u = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }
  Status evaluate_script(const std::string& script,
                         std::function<void(Result<std::string>)> done) override {
    if (!alive_) return gone();
    auto* cb = done ? new std::function<void(Result<std::string>)>(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, cb ? on_evaluated : nullptr, cb);
    return Status::ok();
  }
  Status add_user_script(const UserScript& script) override {
    if (!alive_) return gone();
    add_script(script.source, script.allowed_origins, nullptr);
    return Status::ok();
  }
  Status focus() override {
    if (!alive_) return gone();
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return Status::ok();
  }
  Status set_preferred_color_scheme(Theme theme) override {
    if (!alive_) return gone();
    // WebKitGTK reports the toolkit's preference to prefers-color-scheme.
    write_prefer_dark(theme == Theme::Dark);
    return Status::ok();
  }

 private:
  static Status gone() { return Status::fail("webview destroyed"); }

  static constexpr const char* kMessageWorld = "tovemark-ipc";
  static constexpr const char* kMessageEvent = "__tovemark_ipc__";

  // A top-frame script at document start, for the documents of `origins` (all when empty),
  // in the page's own world or in `world`.
  void add_script(const std::string& source, const std::vector<std::string>& origins,
                  const char* world) {
    std::vector<std::string> patterns;
    for (const auto& origin : origins) patterns.push_back(origin + "/*");
    std::vector<const char*> list;
    for (const auto& p : patterns) list.push_back(p.c_str());
    list.push_back(nullptr);
    const char* const* allow = patterns.empty() ? nullptr : list.data();
    WebKitUserScript* s =
        world ? webkit_user_script_new_for_world(
                    source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm_, s);
    webkit_user_script_unref(s);
  }

  // window.ipc in the page's world hands the text to a relay in the channel's world by a
  // document event; frames other than the top one have neither.
  void add_message_channel(const std::vector<std::string>& origins) {
    std::string event = std::string("\"") + kMessageEvent + "\"";
    add_script(
        "(function () {\n"
        "  var doc = document, Make = CustomEvent, send = EventTarget.prototype.dispatchEvent;\n"
        "  Object.defineProperty(window, \"ipc\", { value: Object.freeze({\n"
        "    postMessage: function (message) {\n"
        "      send.call(doc, new Make(" +
            event +
            ", { detail: String(message) }));\n"
            "    }\n"
            "  }) });\n"
            "})();",
        origins, nullptr);
    add_script(
        "(function () {\n"
        "  var post = window.webkit.messageHandlers.ipc;\n"
        "  document.addEventListener(" +
            event +
            ", function (e) {\n"
            "    if (typeof e.detail === \"string\") post.postMessage(e.detail);\n"
            "  }, true);\n"
            "})();",
        origins, kMessageWorld);
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self) {
    auto* w = static_cast<GtkWebViewImpl*>(self);
    if (w->options_.web_process_ended) guard([&] { w->options_.web_process_ended(); });
  }

 public:
  // A body read on a worker has come in (main thread).
  static void body_read(BodyRead& job) {
    auto it = live_views().find(job.view);
    if (it == live_views().end() || !it->second->alive_) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "web view gone");
      webkit_uri_scheme_request_finish_error(job.scheme_request, e);
      g_error_free(e);
      return;
    }
    GtkWebViewImpl* w = it->second;
    for (const auto& [name, handler] : w->options_.schemes) {
      if (name != job.scheme) continue;
      guard([&] {
        handler(std::move(job.request), std::make_shared<GtkSchemeResponder>(job.scheme_request));
      });
      return;
    }
  }

 private:
  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(Result<std::string>)>> cb(
        static_cast<std::function<void(Result<std::string>)>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
      std::string message = error ? error->message : "script failed";
      if (error) g_error_free(error);
      guard([&] { (*cb)(Error{message}); });
      return;
    }
    std::string json = "null";
    if (!jsc_value_is_undefined(value)) {
      if (char* j = jsc_value_to_json(value, 0)) {
        json = j;
        g_free(j);
      }
    }
    g_object_unref(value);
    guard([&] { (*cb)(json); });
  }
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* w = static_cast<GtkWebViewImpl*>(self);
    if (!w->options_.ipc_message) return;
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(v);
    std::string s = text ? text : "";
    g_free(text);
    guard([&] { w->options_.ipc_message(std::move(s), w->url()); });
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWebViewImpl*>(self);
    if (w->options_.focused) guard([&] { w->options_.focused(); });
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWebViewImpl*>(self);
    if (w->options_.blurred) guard([&] { w->options_.blurred(); });
    return FALSE;
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<GtkWebViewImpl*>(self);
    if (event == WEBKIT_LOAD_COMMITTED && w->options_.page_started)
      guard([&] { w->options_.page_started(w->url()); });
    if (event == WEBKIT_LOAD_FINISHED && w->options_.page_loaded)
      guard([&] { w->options_.page_loaded(w->url()); });
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    static_cast<GtkWebViewImpl*>(self)->alive_ = false;
  }

  std::string label_;
  std::string window_label_;
  WebViewOptions options_;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool alive_ = true;
};

// ---------------------------------------------------------------------------------------

class GtkPlatform : public Platform {
 public:
  GtkPlatform() { g_platform = this; }
  ~GtkPlatform() override {
    if (g_platform == this) g_platform = nullptr;
  }

  Status init() override {
    if (initialised_) return Status::ok();
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* d = g_getenv("DISPLAY");
      return Status::fail(
          std::string("cannot open display") + (d ? std::string(" ") + d : "") +
          " (no X11 or Wayland display; start under a desktop session or xvfb-run)");
    }
    initialised_ = true;
    // Writing to a closed pipe is an error to report, not a reason to die.
    signal(SIGPIPE, SIG_IGN);
    main_thread_ = std::this_thread::get_id();
    if (GtkSettings* s = gtk_settings_get_default()) {
      gboolean dark = FALSE;
      g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
      system_prefer_dark = dark;
      g_signal_connect(s, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_prefer_dark),
                       this);
      g_signal_connect(s, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
    }
    return Status::ok();
  }

  int run(std::function<void()> ready) override {
    if (!initialised_) {
      if (auto st = init(); !st) return 1;
    }
    main_thread_ = std::this_thread::get_id();
    quit_requested_ = false;
    exit_code_ = 0;
    if (ready) post(std::move(ready));
    gtk_main();
    return exit_code_;
  }

  void quit(int exit_code) override {
    bool first = !quit_requested_.exchange(true);
    if (first) exit_code_ = exit_code;
    g_main_context_invoke(
        nullptr,
        [](gpointer) -> gboolean {
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  void post(std::function<void()> task) override {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      wake = !wake_pending_;
      wake_pending_ = true;
    }
    if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options,
                                                WindowEvents events) override {
    if (!initialised_) return Error{"the windowing system is not initialised"};
    auto w = std::make_shared<GtkWindowImpl>(options, std::move(events));
    windows_.push_back(w);
    return std::shared_ptr<Window>(w);
  }

  Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                  const WebViewOptions& options) override {
    auto* gw = dynamic_cast<GtkWindowImpl*>(&window);
    if (!gw || !gw->is_alive()) return Error{"window destroyed"};
    auto profile = profile_for(options);
    if (!profile) return Error{profile.error()};
    for (const auto& [name, handler] : options.schemes) register_scheme(**profile, name);
    return std::shared_ptr<WebView>(
        std::make_shared<GtkWebViewImpl>(*gw, options, (*profile)->context));
  }

  std::vector<Monitor> available_monitors() const override {
    std::vector<Monitor> out;
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      out.push_back(monitor_record(gdk_display_get_monitor(d, i)));
    return out;
  }
  std::optional<Monitor> primary_monitor() const override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return monitor_record(m);
  }
  std::optional<PhysicalPosition> cursor_position() const override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(d);
    if (!seat) return std::nullopt;
    int x = 0, y = 0;
    GdkScreen* screen = nullptr;
    gdk_device_get_position(gdk_seat_get_pointer(seat), &screen, &x, &y);
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
    double s = m ? gdk_monitor_get_scale_factor(m) : 1;
    return PhysicalPosition{int32_t(std::lround(x * s)), int32_t(std::lround(y * s))};
  }

  Theme system_theme() const override {
    return settings_prefer_dark() ? Theme::Dark : Theme::Light;
  }
  Status set_app_theme(std::optional<Theme> theme) override {
    GtkSettings* s = gtk_settings_get_default();
    if (!s) return Status::fail("the windowing system is not initialised");
    write_prefer_dark(theme ? *theme == Theme::Dark : system_prefer_dark);
    return Status::ok();
  }

  Status set_clipboard_text(const std::string& text) override {
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!c) return Status::fail("no clipboard");
    gtk_clipboard_set_text(c, text.c_str(), gint(text.size()));
    gtk_clipboard_store(c);
    return Status::ok();
  }
  Result<std::optional<std::string>> clipboard_text() override {
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!c) return Error{"no clipboard"};
    gchar* t = gtk_clipboard_wait_for_text(c);
    if (!t) return std::optional<std::string>();
    std::string s = t;
    g_free(t);
    return std::optional<std::string>(std::move(s));
  }

  Status open_uri(const std::string& uri) override {
    std::string target = uri;
    if (!uri.empty() && uri[0] == '/') {
      gchar* u = g_filename_to_uri(uri.c_str(), nullptr, nullptr);
      if (u) {
        target = u;
        g_free(u);
      }
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "failed to open";
      if (error) g_error_free(error);
      return Status::fail(message);
    }
    return Status::ok();
  }

  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override {
    if (folder == KnownFolder::Executable) {
      auto exe = posix_current_executable();
      if (!exe) return std::nullopt;
      return exe->parent_path();
    }
    return xdg_known_folder(folder);
  }
  Result<std::filesystem::path> current_executable() const override {
    return posix_current_executable();
  }
  std::vector<std::string> command_line() const override { return posix_command_line(); }
  std::string current_directory() const override { return posix_current_directory(); }
  Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& cwd) override {
    return posix_spawn_detached(program, args, cwd);
  }
  void exit_now(int code) override { posix_exit_now(code); }
  void set_callback_failure_handler(std::function<void(std::string)> handler) override {
    failure_handler_ = std::move(handler);
  }
  void callback_failed(const std::string& what) {
    if (failure_handler_) {
      auto handler = failure_handler_;
      try {
        handler(what);
      } catch (...) {
        quit(101);
      }
      return;
    }
    std::fprintf(stderr, "tovemark: uncaught exception in an event callback: %s\n", what.c_str());
    quit(101);
  }

  void dispatch_scheme(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto it = live_views().find(view);
    if (it == live_views().end()) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "web view gone");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    it->second->handle_scheme(webkit_uri_scheme_request_get_scheme(request), request);
  }

 private:
  static gboolean drain(gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(p->mutex_);
      batch.swap(p->tasks_);
      p->wake_pending_ = false;
    }
    for (auto& t : batch) guard([&] { t(); });
    return G_SOURCE_REMOVE;
  }

  static void on_prefer_dark(GObject* settings, GParamSpec* spec, gpointer self) {
    note_system_prefer_dark();
    on_theme(settings, spec, self);
  }

  static void on_theme(GObject*, GParamSpec*, gpointer self) {
    auto* p = static_cast<GtkPlatform*>(self);
    for (auto it = p->windows_.begin(); it != p->windows_.end();) {
      if (auto w = it->lock()) {
        guard([&] { w->theme_changed_check(); });
        ++it;
      } else {
        it = p->windows_.erase(it);
      }
    }
  }

  Result<Profile*> profile_for(const WebViewOptions& options) {
    std::string key = options.incognito || options.data_directory.empty()
                          ? std::string()
                          : options.data_directory.string();
    auto it = profiles_.find(key);
    if (it != profiles_.end()) return &it->second;
    WebKitWebsiteDataManager* manager;
    if (key.empty()) {
      manager = webkit_website_data_manager_new_ephemeral();
    } else {
      std::error_code ec;
      std::filesystem::create_directories(options.data_directory, ec);
      if (ec) return Error{"failed to create " + key + ": " + ec.message()};
      std::string cache = (options.data_directory / "cache").string();
      manager = WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", key.c_str(),
                       "base-cache-directory", cache.c_str(), nullptr));
    }
    if (options.proxy_url) {
      WebKitNetworkProxySettings* ps =
          webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(manager,
                                                             WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ps);
      webkit_network_proxy_settings_free(ps);
    }
    Profile p;
    p.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (options.language) {
      const char* langs[] = {options.language->c_str(), nullptr};
      webkit_web_context_set_preferred_languages(p.context, langs);
    }
    return &(profiles_[key] = p);
  }

  void register_scheme(Profile& profile, const std::string& name) {
    if (profile.schemes.count(name)) return;
    profile.schemes[name] = true;
    webkit_web_context_register_uri_scheme(
        profile.context, name.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<GtkPlatform*>(self)->dispatch_scheme(request);
        },
        this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(profile.context);
    webkit_security_manager_register_uri_scheme_as_secure(sm, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, name.c_str());
  }

  bool initialised_ = false;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
  std::map<std::string, Profile> profiles_;
  std::function<void(std::string)> failure_handler_;
};

void report_callback_failure(const std::string& what) {
  if (g_platform) g_platform->callback_failed(what);
}

void on_body_read(GObject*, GAsyncResult*, gpointer data) {
  std::unique_ptr<BodyRead> job(static_cast<BodyRead*>(data));
  GtkWebViewImpl::body_read(*job);
}

GtkSchemeResponder::~GtkSchemeResponder() {
  if (!answered_ && g_platform) {
    // Dropped unanswered: fail the request so the page does not wait for ever.
    WebKitURISchemeRequest* r = request_;
    g_platform->post([r] {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request dropped");
      webkit_uri_scheme_request_finish_error(r, e);
      g_error_free(e);
      g_object_unref(r);
    });
    return;
  }
  if (!answered_) g_object_unref(request_);
}

void GtkSchemeResponder::respond(SchemeResponse response) {
  if (answered_.exchange(true)) return;
  WebKitURISchemeRequest* r = request_;
  auto finish = [r, res = std::move(response)]() mutable {
    GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, gint64(res.body.size()));
    webkit_uri_scheme_response_set_status(out, guint(res.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : res.headers) {
      soup_message_headers_append(headers, k.c_str(), v.c_str());
      if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(out, v.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(out, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(r, out);
    g_object_unref(out);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(r);
  };
  if (g_platform && !g_platform->is_main_thread())
    g_platform->post(std::move(finish));
  else
    finish();
}

}  // namespace

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

}  // namespace tovemark::platform

namespace tovemark::platform::testing {

std::string set_system_theme_name(const std::string& name) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return {};
  gchar* old = nullptr;
  g_object_get(s, "gtk-theme-name", &old, nullptr);
  std::string previous = old ? old : "";
  g_free(old);
  g_object_set(s, "gtk-theme-name", name.c_str(), nullptr);
  return previous;
}

}  // namespace tovemark::platform::testing
