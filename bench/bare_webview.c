/* The floors for the window benchmark: a bare WebKitGTK window that loads a blank page from a
 * custom scheme and shows itself once the page has loaded; with --reveal, the same window
 * stays hidden until its page, once loaded, asks for the theme over a posted message, waits
 * 50 ms, asks to be shown (the app's restore_state, which shows a window with nothing saved),
 * waits 50 ms more and asks again (the app's show_main_window), as the app's page does.
 * Usage: bare_webview [--reveal] [data dir] */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "lib/serve_html.h"

static const char blank_page[] = "<!doctype html><html><head><title>bare</title></head><body></body></html>";
static const char reveal_page[] =
    "<!doctype html><html><head><title>bare</title><script>"
    "function post(m) { webkit.messageHandlers.ipc.postMessage(m); }"
    "function answer(theme) {"
    "  document.documentElement.className = 'theme--' + theme;"
    "  setTimeout(function () { post('restore'); setTimeout(function () { post('show'); }, 50); }, 50);"
    "}"
    "addEventListener('load', function () { post('theme'); });"
    "</script></head><body></body></html>";

static const char *page = blank_page;
static GtkWidget *window;
static WebKitWebView *view;

static void serve(WebKitURISchemeRequest *request, gpointer data) { serve_html(request, page); }

static void loaded(WebKitWebView *v, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(window);
}

static void message(WebKitUserContentManager *ucm, WebKitJavascriptResult *result, gpointer data) {
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (strcmp(text, "theme") == 0) {
    webkit_web_view_evaluate_javascript(view, "answer('light')", -1, NULL, NULL, NULL, NULL, NULL);
  } else if (strcmp(text, "restore") == 0) {
    gtk_widget_show(window);
  } else if (strcmp(text, "show") == 0) {
    gtk_widget_show(window);
    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
  }
  g_free(text);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  int reveal = argc > 1 && strcmp(argv[1], "--reveal") == 0;
  if (reveal) page = reveal_page;
  const char *data = argc > 1 + reveal ? argv[1 + reveal] : NULL;
  WebKitWebsiteDataManager *manager =
      data ? webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", data, NULL)
           : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  if (reveal) {
    g_signal_connect(ucm, "script-message-received::ipc", G_CALLBACK(message), NULL);
    webkit_user_content_manager_register_script_message_handler(ucm, "ipc");
  }
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, NULL));
  WebKitSettings *settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
  if (!reveal) g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_main();
  return 0;
}
