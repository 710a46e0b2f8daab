// Monitors and the pointer, in physical pixels.
#include <cmath>

#include "platform/platform_gtk.h"

namespace tovemark::platform::gtk {

namespace {

// lround rounds to the nearest integer, halves away from zero, so coordinates left of or above the
// origin round the same way as positive ones.
PhysicalPosition physical_point(int x, int y, double scale) {
  return {int32_t(std::lround(x * scale)), int32_t(std::lround(y * scale))};
}

}  // namespace

uint32_t to_physical(double logical, double scale) {
  return uint32_t(std::lround(logical * scale));
}

Monitor monitor_record(GdkMonitor* m) {
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  double s = gdk_monitor_get_scale_factor(m);
  // GDK reports both rectangles in application pixels, so they are multiplied by the monitor's
  // scale: 1920 x 1080 at scale 2 becomes 3840 x 2160. The work area leaves out space kept by
  // panels and the like.
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  out.position = physical_point(g.x, g.y, s);
  out.size = {to_physical(g.width, s), to_physical(g.height, s)};
  out.work_area_position = physical_point(w.x, w.y, s);
  out.work_area_size = {to_physical(w.width, s), to_physical(w.height, s)};
  out.scale_factor = s;
  return out;
}

std::vector<Monitor> available_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
    out.push_back(monitor_record(gdk_display_get_monitor(d, i)));
  return out;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // Some setups name no primary monitor; the first one stands in, and no value is returned if
  // there are no monitors.
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  return monitor_record(m);
}

std::optional<PhysicalPosition> cursor_position() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(d);
  if (!seat) return std::nullopt;
  int x = 0, y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(gdk_seat_get_pointer(seat), &screen, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
  // The scale is that of the monitor GDK finds at the pointer. Without one the coordinates stay as
  // they are.
  return physical_point(x, y, m ? gdk_monitor_get_scale_factor(m) : 1);
}

}  // namespace tovemark::platform::gtk
