// The colour scheme. The toolkit's "prefer dark" setting is also how a web view gets its
// prefers-color-scheme, so the shell writes it; what the system said last is kept apart
// from those writes.
#include <string_view>

#include "platform/gobject_gtk.h"
#include "platform/gtk_testing.h"
#include "platform/platform_gtk.h"

namespace tovemark::platform::gtk {

namespace {

// Main thread only.
bool system_prefer_dark = false;
int own_writes = 0;
std::function<void()> theme_changed;

bool read_prefer_dark(GtkSettings* s) {
  gboolean dark = FALSE;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

void write_prefer_dark(bool dark) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return;
  ++own_writes;  // the change notice arrives during the call
  g_object_set(s, "gtk-application-prefer-dark-theme", dark, nullptr);
  --own_writes;
}

void on_theme(GObject*, GParamSpec*, gpointer) {
  if (theme_changed) theme_changed();
}

// A change of the setting that the shell did not write came from the system.
void on_prefer_dark(GObject* settings, GParamSpec* spec, gpointer data) {
  if (!own_writes) system_prefer_dark = read_prefer_dark(GTK_SETTINGS(settings));
  on_theme(settings, spec, data);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

void watch_system_theme(std::function<void()> changed) {
  theme_changed = std::move(changed);
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return;
  system_prefer_dark = read_prefer_dark(s);
  g_signal_connect(s, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_prefer_dark),
                   nullptr);
  g_signal_connect(s, "notify::gtk-theme-name", G_CALLBACK(on_theme), nullptr);
}

// The system's own "prefer dark" or a dark theme name.
Theme system_theme() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return Theme::Light;
  gchar* name = nullptr;
  g_object_get(s, "gtk-theme-name", &name, nullptr);
  std::string theme = take_text(name);
  return system_prefer_dark || ends_with(theme, "-dark") || ends_with(theme, ":dark")
             ? Theme::Dark
             : Theme::Light;
}

bool set_toolkit_theme(std::optional<Theme> theme) {
  if (!gtk_settings_get_default()) return false;
  write_prefer_dark(theme ? *theme == Theme::Dark : system_prefer_dark);
  return true;
}

}  // namespace tovemark::platform::gtk

namespace tovemark::platform::testing {

std::string set_system_theme_name(const std::string& name) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return {};
  gchar* old = nullptr;
  g_object_get(s, "gtk-theme-name", &old, nullptr);
  std::string previous = gtk::take_text(old);
  g_object_set(s, "gtk-theme-name", name.c_str(), nullptr);
  return previous;
}

}  // namespace tovemark::platform::testing
