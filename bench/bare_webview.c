/* The floor for the window benchmark: a bare WebKitGTK window that loads a blank page
 * from a custom scheme and shows itself once the page has loaded. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void serve_blank(WebKitURISchemeRequest *request, gpointer data) {
  static const char page[] = "<!doctype html><html><head><title>bare</title></head><body></body></html>";
  GInputStream *body = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(body, sizeof page - 1);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

static void loaded(WebKitWebView *view, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *data = argc > 1 ? argv[1] : NULL;
  WebKitWebsiteDataManager *manager =
      data ? webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", data, NULL)
           : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "app", serve_blank, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  gtk_widget_realize(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_main();
  return 0;
}
