// Owning holders for GLib, GObject and WebKit references, so that every path frees once.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovemark::platform::gtk {

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

// A GObject reference owned by the holder.
template <class T>
using Ref = std::unique_ptr<T, Freer<g_object_unref>>;

// Takes over a reference the caller already owns (a full "transfer" return).
template <class T>
Ref<T> adopt(T* object) {
  return Ref<T>(object);
}
// Takes a reference of its own: sinks a floating one, else adds one.
template <class T>
Ref<T> retain(T* object) {
  if (object) g_object_ref_sink(object);
  return Ref<T>(object);
}

using Text = std::unique_ptr<gchar, Freer<g_free>>;
using ErrorBox = std::unique_ptr<GError, Freer<g_error_free>>;
using BytesBox = std::unique_ptr<GBytes, Freer<g_bytes_unref>>;
using EventBox = std::unique_ptr<GdkEvent, Freer<gdk_event_free>>;
using UserScriptBox = std::unique_ptr<WebKitUserScript, Freer<webkit_user_script_unref>>;
using ProxyBox =
    std::unique_ptr<WebKitNetworkProxySettings, Freer<webkit_network_proxy_settings_free>>;

// The text of a string the caller owns (freed here); empty for nullptr.
inline std::string take_text(gchar* text) {
  Text owned(text);
  return text ? text : "";
}

// GBytes over `bytes` themselves, without a copy: the vector lives as long as the GBytes.
inline BytesBox take_bytes(std::vector<uint8_t>&& bytes) {
  auto* held = new std::vector<uint8_t>(std::move(bytes));
  return BytesBox(g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
      held));
}

// For GError out parameters: `f(..., error.out())`, freed with the box.
class ErrorOut {
 public:
  GError** out() { return &error_; }
  ~ErrorOut() {
    if (error_) g_error_free(error_);
  }
  std::string message(const char* fallback) const { return error_ ? error_->message : fallback; }
  bool is(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }

 private:
  GError* error_ = nullptr;
};

}  // namespace tovemark::platform::gtk
