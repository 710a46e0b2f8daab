// Windows: a toplevel with an overlay for the web view and, when frameless and resizable,
// the strips along its edges that start a resize drag.
#include <cmath>

#include "platform/gobject_gtk.h"
#include "platform/platform_gtk.h"
#include "platform/trace.h"

namespace tovemark::platform::gtk {

namespace {

// Marks the first draw after a show, then removes itself so later frames cost nothing. The
// disconnect matches on function and data together, so its null data has to equal what show()
// connected with. Returning FALSE lets the normal drawing go on.
gboolean trace_first_draw(GtkWidget* widget, cairo_t*, gpointer) {
  trace_mark("window: first draw");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(trace_first_draw),
                                       nullptr);
  return FALSE;
}

// Wraps one GtkWindow. Calls come in through the public methods, and GTK signals come back through
// the static handlers, which receive this object as their data and pass changes on to events_. GTK
// can destroy the window while this object lives on, so alive_ is tested before the window is
// used: commands then fail with "window destroyed" and queries return empty or default values. GTK
// counts in logical pixels and the public sizes and positions are physical, so each crossing
// multiplies or divides by scale_factor().
class NativeWindow final : public GtkWindowImpl {
 public:
  NativeWindow(const WindowOptions& options, WindowEvents events)
      : label_(options.label),
        events_(std::move(events)),
        options_(options),
        held_(retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
        window_(held_.get()),
        forced_theme_(options.theme) {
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
    // A position counts only when both coordinates are given. It comes after the centering
    // request, so an explicit place is applied last.
    if (options.x && options.y) gtk_window_move(window_, int(*options.x), int(*options.y));
    // A limit needs both of its sides; a width alone is ignored. The options are taken as logical
    // pixels already, so nothing is divided by the scale, and the cast drops any fraction.
    if (options.min_width && options.min_height)
      min_logical_ = {uint32_t(*options.min_width), uint32_t(*options.min_height)};
    if (options.max_width && options.max_height)
      max_logical_ = {uint32_t(*options.max_width), uint32_t(*options.max_height)};
    apply_geometry();
    // The status is dropped on purpose of going on: an icon that set_icon refuses does not stop
    // the window from being built.
    if (options.icon) set_icon(*options.icon);

    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
    if (!options.decorations && options.resizable) add_resize_border();

    // Every handler on the window gets this object as its data, which lets the destructor remove
    // them all with one disconnect by data.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
    // Sees every press on its way to the page, taking none: a move asked for by the page then
    // starts from where the button went down, so steps the pointer made meanwhile are kept.
    press_watch_ = gtk_gesture_multi_press_new(GTK_WIDGET(window_));
    // Button 0 means any button, so press_ also records presses that are not the primary one;
    // start_move_drag compares the number before using the place.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press_watch_), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press_watch_),
                                               GTK_PHASE_CAPTURE);
    g_signal_connect(press_watch_, "pressed", G_CALLBACK(on_press), this);

    // Shows the overlay and its children but not the window itself, which stays hidden until
    // show(). This also makes the edge strips visible, so update_border has to follow to hide them
    // where they do not belong.
    gtk_widget_show_all(GTK_WIDGET(overlay_));
    update_border();
    // Realized now so the page's viewport has its size while the window is hidden.
    gtk_widget_realize(GTK_WIDGET(window_));
    // The first call ran before there was a GdkWindow and could only reach GTK. This second one,
    // after realizing, also puts the limits on the GdkWindow.
    apply_geometry();
    if (options.maximized) gtk_window_maximize(window_);
    if (options.fullscreen) gtk_window_fullscreen(window_);
    // Sets the starting point for theme_changed_check, so that its first call reports a change
    // only if the theme differs from the one at creation.
    theme_ = theme();
    // Comes last because show() reports state_changed, and by then the window, its handlers and
    // its theme are in place.
    if (options.visible) show();
  }

  // Handlers go first, so destroying the window below cannot call on_destroy on an object that is
  // being torn down. As a result the destroyed event is not sent from here. The gesture is not
  // owned by the widget it watches, so it needs its own unref.
  ~NativeWindow() override {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (press_watch_) {
      g_signal_handlers_disconnect_by_data(press_watch_, this);
      g_object_unref(press_watch_);
    }
    if (alive_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  GtkContainer* content() const override { return GTK_CONTAINER(overlay_); }

  const std::string& label() const override { return label_; }
  bool is_alive() const override { return alive_; }
  void set_events(WindowEvents events) override { events_ = std::move(events); }

  Status show() override {
    if (!alive_) return gone();
    // Nothing happens for a window already shown, so state_changed is sent only when visibility
    // really changes. hide() keeps the same rule.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
      trace_mark("window: show");
      // The handler is added on each real show while tracing is on, and takes itself off after one
      // draw.
      if (trace_enabled())
        g_signal_connect_after(window_, "draw", G_CALLBACK(trace_first_draw), nullptr);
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
    // Presenting a window would also show it or bring it back from its icon, so a hidden or
    // minimized one is left as it is and the call still succeeds.
    if (is_visible() && !is_minimized() && !gtk_window_is_active(window_))
      gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return Status::ok();
  }
  Status request_close() override {
    if (!alive_) return gone();
    // Without a close_requested callback the answer is yes.
    bool allow = events_.close_requested ? events_.close_requested() : true;
    // alive_ is tested again because the callback may itself have destroyed the window.
    if (allow && alive_) gtk_widget_destroy(GTK_WIDGET(window_));
    return Status::ok();
  }
  // Closes without asking close_requested, unlike request_close. GTK emits "destroy" during this
  // call, so on_destroy has already cleared alive_ when it returns.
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
  // Only asks for the change. is_fullscreen() follows state_, so it gives the new answer once
  // on_state has received the window-state event.
  Status set_fullscreen(bool on) override {
    return act([&] { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); });
  }

  bool is_visible() const override { return alive_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_maximized() const override { return alive_ && gtk_window_is_maximized(window_); }
  // Read from the flags last stored by on_state, as is fullscreen below, while maximized has a GTK
  // getter of its own.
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
      // Physical to logical, rounded to nearest with halves away from zero: 801 pixels at scale 2
      // is 400.5 and becomes 401. A size of 0 is raised to 1, since GTK refuses to resize to less.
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
      // No size gives an empty limit, and apply_geometry then leaves out its flag, which lifts the
      // earlier limit.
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
      // The strips depend on decorations and on resizability, so both setters have update_border
      // look at them again.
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
    // The buffer must hold exactly four bytes per pixel, as the pixbuf reads rows of width * 4: a
    // 32 by 32 icon needs 4096 bytes. The product is computed in size_t so that it does not wrap
    // at 32 bits.
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != size_t(icon.width) * icon.height * 4)
      return Status::fail("invalid icon");
    // g_bytes_new copies the pixels, so the caller's icon may go away afterwards. The pixbuf keeps
    // its own reference to the bytes.
    BytesBox bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf =
        adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                        int(icon.height), int(icon.width) * 4));
    gtk_window_set_icon(window_, pixbuf.get());
    return Status::ok();
  }

  PhysicalPosition inner_position() const override {
    if (!alive_) return {};
    // The origin of the GdkWindow in root coordinates, without the window manager's frame. An
    // unrealized window has no GdkWindow and gives 0, 0.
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
    // Frame extents include the window manager's frame and need a GdkWindow; without one, GTK's
    // own idea of the position is used.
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
    // With no GdkWindow there is no frame to measure, so the inner size stands in.
    if (!gw) return inner_size();
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    double s = scale_factor();
    return {to_physical(r.width, s), to_physical(r.height, s)};
  }
  double scale_factor() const override {
    // A destroyed window reports 1.0, which keeps divisions by the scale defined.
    return alive_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
  }
  std::optional<Monitor> current_monitor() const override {
    if (!alive_) return std::nullopt;
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    // Tries the monitor under the window, or the primary one before the window is realized. Either
    // may be missing, so the display's first monitor comes next, and an empty result means there
    // is none at all.
    GdkMonitor* m =
        gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return monitor_record(m);
  }

  Status start_move_drag() override {
    if (!alive_) return gone();
    int button = 1, x = 0, y = 0;
    // Starts as true because pointer() writes it only when it has to ask the device. When an event
    // supplies the coordinates, the value stays as set here.
    bool held = true;
    guint32 time = pointer(button, x, y, &held);
    // Asked for once the button is up again, a move would follow the pointer until the next click.
    if (!held) return Status::ok();
    // A recorded press is used only if it was made with the same button. With a press at 100, 200
    // and the pointer now at 108, 200, the drag starts from 100, 200; with another button it
    // starts from 108, 200.
    if (press_ && press_->button == button) {
      x = press_->x;
      y = press_->y;
    }
    gtk_window_begin_move_drag(window_, button, x, y, time);
    return Status::ok();
  }
  Status begin_resize_drag(ResizeEdge edge) override {
    if (!alive_) return gone();
    int button = 1, x = 0, y = 0;
    // No held argument here: the drag is begun whether or not the button is still down, and from
    // the pointer's current place.
    guint32 time = pointer(button, x, y);
    gtk_window_begin_resize_drag(window_, gdk_edge(edge), button, x, y, time);
    return Status::ok();
  }

  Theme theme() const override {
    // A forced theme hides the system's, so a system change then leaves theme() as it was and
    // theme_changed_check reports nothing.
    if (forced_theme_) return *forced_theme_;
    return system_theme();
  }
  Status set_theme(std::optional<Theme> theme) override {
    if (!alive_) return gone();
    forced_theme_ = theme;
    theme_changed_check();
    return Status::ok();
  }

  void theme_changed_check() override {
    if (!alive_) return;
    Theme now = theme();
    if (now == theme_) return;
    // Stored before the callback runs, so a check made from inside it finds no difference and does
    // not report again.
    theme_ = now;
    if (events_.theme_changed) events_.theme_changed(now);
  }

 private:
  static Status gone() { return Status::fail("window destroyed"); }

  // Runs a step only while the window is alive. The step runs before act returns, which is why
  // callers may capture their arguments by reference.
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

  // Passes the stored limits on as a whole each time. A side without a limit keeps zeros in the
  // struct, but its flag is missing, so GTK does not read them; with neither limit the flags are 0
  // and the window is unrestricted.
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

  // The pointer's place and button, from the event being handled or else from the device; `held`,
  // when asked for, tells whether that button is down.
  guint32 pointer(int& button, int& x, int& y, bool* held = nullptr) {
    guint32 time = GDK_CURRENT_TIME;
    if (EventBox e{gtk_get_current_event()}) {
      guint b = 0;
      double rx = 0, ry = 0;
      // An event without a button, such as pointer motion, leaves the caller's default in place.
      if (gdk_event_get_button(e.get(), &b) && b) button = int(b);
      // Event coordinates win over the device's and carry a real timestamp. An event without them
      // falls through to the device query, keeping any button it did name.
      if (gdk_event_get_root_coords(e.get(), &rx, &ry)) {
        x = int(rx);
        y = int(ry);
        return gdk_event_get_time(e.get());
      }
    }
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(d);
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (device) {
      GdkModifierType mask{};
      gdk_window_get_device_position(gdk_screen_get_root_window(gdk_display_get_default_screen(d)),
                                     device, &x, &y, &mask);
      // The button masks are consecutive bits, so button 1 tests GDK_BUTTON1_MASK itself and
      // button 3 the bit two places higher, GDK_BUTTON3_MASK.
      if (held) *held = (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
    }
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
    // Ends the function with a defined edge for a value that no case names, which a cast from int
    // can produce.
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
    // A size of -1 makes no request, so the side strips stretch along their edge and are 5 pixels
    // thick. The 10 by 10 corners come last because later overlay children lie on top: a point 3
    // pixels from both the top and left edges is in three boxes, and the diagonal one must get it.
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
      // Without a visible window the box paints nothing and the page shows through, while it still
      // receives input.
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
      gtk_widget_set_halign(box, spec.h);
      gtk_widget_set_valign(box, spec.v);
      gtk_widget_set_size_request(box, spec.w, spec.hgt);
      g_object_set_data(G_OBJECT(box), "tovemark-edge", GINT_TO_POINTER(int(spec.edge)));
      // The box owns this copy of the name and frees it with itself; on_edge_realize reads it
      // later.
      g_object_set_data_full(G_OBJECT(box), "tovemark-cursor", g_strdup(spec.cursor), g_free);
      gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(box, "button-press-event", G_CALLBACK(on_edge_press), this);
      g_signal_connect(box, "realize", G_CALLBACK(on_edge_realize), nullptr);
      gtk_overlay_add_overlay(overlay_, box);
      // Pass-through is off so that a press on a strip stays with the strip and does not reach the
      // page beneath.
      gtk_overlay_set_overlay_pass_through(overlay_, box, FALSE);
      edges_.push_back(box);
    }
  }

  // Strips show only on a frameless, resizable window that is neither maximized nor fullscreen. It
  // has to run again after any of these changes, hence the calls from the two setters and from
  // on_state.
  void update_border() {
    bool show = !gtk_window_get_decorated(window_) && gtk_window_get_resizable(window_) &&
                !(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
    for (GtkWidget* e : edges_) gtk_widget_set_visible(e, show);
  }

  static void on_edge_realize(GtkWidget* box, gpointer) {
    auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(box), "tovemark-cursor"));
    // For a box without a visible window this is the parent's window, so a cursor set on it would
    // cover more than the strip. The loop below finds the child that belongs to this box.
    GdkWindow* gw = gtk_widget_get_window(box);
    if (!gw || !name) return;
    auto cursor = adopt(gdk_cursor_new_from_name(gtk_widget_get_display(box), name));
    if (!cursor) return;
    // Event boxes without a visible window get an input-only child window.
    for (GList* l = gdk_window_peek_children(gw); l; l = l->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
      if (owner == box) gdk_window_set_cursor(GDK_WINDOW(l->data), cursor.get());
    }
  }

  static gboolean on_edge_press(GtkWidget* box, GdkEventButton* e, gpointer self) {
    // A double click also sends a GDK_2BUTTON_PRESS, and the type test keeps that from starting a
    // second drag.
    if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
    auto* w = static_cast<NativeWindow*>(self);
    auto edge = ResizeEdge(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "tovemark-edge")));
    gtk_window_begin_resize_drag(w->window_, gdk_edge(edge), int(e->button), int(e->x_root),
                                 int(e->y_root), e->time);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    bool allow = true;
    if (w->events_.close_requested) guard([&] { allow = w->events_.close_requested(); });
    // FALSE lets GTK go on to destroy the window, which leads to on_destroy; TRUE stops the close.
    return allow ? FALSE : TRUE;
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    if (!w->alive_) return;
    // Cleared before the callback, so anything it calls on this window already sees it as gone.
    w->alive_ = false;
    // A copy, so the callable stays valid through its own call even if it replaces the events or
    // releases this object.
    auto destroyed = w->events_.destroyed;
    if (destroyed) guard([&] { destroyed(); });
  }
  // One GTK event covers both moves and resizes and may repeat the same values, so each half is
  // compared with the last one reported and sent only if it differs.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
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
    auto* w = static_cast<NativeWindow*>(self);
    // Stored before update_border and the callback, since both may read the new flags.
    w->state_ = e->new_window_state;
    w->update_border();
    if (w->events_.state_changed) guard([&] { w->events_.state_changed(); });
    return FALSE;
  }
  // Takes the root coordinates from the event because the window-relative ones passed in would not
  // suit a move drag. If there are none, the previous press is kept.
  static void on_press(GtkGestureMultiPress* g, gint, gdouble, gdouble, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    GdkEventSequence* seq = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(g));
    const GdkEvent* e = gtk_gesture_get_last_event(GTK_GESTURE(g), seq);
    double rx = 0, ry = 0;
    if (!e || !gdk_event_get_root_coords(e, &rx, &ry)) return;
    guint b = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
    w->press_ = Press{int(b), int(rx), int(ry)};
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    if (w->events_.focused) guard([&] { w->events_.focused(); });
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    if (w->events_.blurred) guard([&] { w->events_.blurred(); });
    return FALSE;
  }
  static void on_scale(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    // Sends the size along because it changes with the scale: 800 logical pixels are 800 physical
    // at scale 1 and 1600 at scale 2.
    if (w->events_.scale_changed)
      guard([&] { w->events_.scale_changed(w->scale_factor(), w->inner_size()); });
  }

  std::string label_;
  WindowEvents events_;
  WindowOptions options_;
  // Declared before window_, which is initialized from it. It keeps the object valid after GTK has
  // destroyed the window, as the destructor still disconnects handlers from it.
  Ref<GtkWindow> held_;
  GtkWindow* const window_;  // held_
  GtkOverlay* overlay_ = nullptr;
  GtkGesture* press_watch_ = nullptr;
  // The last button press in the window, in root coordinates.
  struct Press {
    int button, x, y;
  };
  std::optional<Press> press_;
  // Not owned here: the strips belong to the overlay and go away with it.
  std::vector<GtkWidget*> edges_;
  // Goes from true to false once, in on_destroy, and is not set back.
  bool alive_ = true;
  GdkWindowState state_ = GdkWindowState(0);
  // Logical pixels in spite of the type, ready for GTK as they are.
  std::optional<PhysicalSize> min_logical_, max_logical_;
  std::optional<Theme> forced_theme_;
  Theme theme_ = Theme::Light;
  // A place no window is expected to have, so the first configure event reports a move even for a
  // window at 0, 0.
  PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
  PhysicalSize last_size_{};
};

}  // namespace

std::shared_ptr<GtkWindowImpl> make_window(const WindowOptions& options, WindowEvents events) {
  return std::make_shared<NativeWindow>(options, std::move(events));
}

}  // namespace tovemark::platform::gtk
