// The clipboard and opening URIs with the system's handler.
#include "platform/gobject_gtk.h"
#include "platform/platform_gtk.h"

namespace tovemark::platform::gtk {

Status set_clipboard_text(const std::string& text) {
  GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!c) return Status::fail("no clipboard");
  // The byte length is passed along, and GTK makes its own copy, so the string may go away
  // afterwards.
  gtk_clipboard_set_text(c, text.c_str(), gint(text.size()));
  // Asks a clipboard manager to keep the text after this process ends.
  gtk_clipboard_store(c);
  return Status::ok();
}

Result<std::optional<std::string>> clipboard_text() {
  GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!c) return Error{"no clipboard"};
  // Waits by running the main loop, so other events may be handled before this returns.
  gchar* text = gtk_clipboard_wait_for_text(c);
  // No text on the clipboard is a success without a value.
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(take_text(text));
}

Status open_uri(const std::string& uri) {
  std::string target = uri;
  if (!uri.empty() && uri[0] == '/') {
    if (gchar* u = g_filename_to_uri(uri.c_str(), nullptr, nullptr)) target = take_text(u);
  }
  ErrorOut error;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, error.out()))
    return Status::fail(error.message("failed to open"));
  return Status::ok();
}

}  // namespace tovemark::platform::gtk
