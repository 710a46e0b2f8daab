/* The font floor of the web view: a bare WebKitGTK window loads a blank page; once loaded, the
 * page adds a frame of text (a title and 40 lines, or the lines given) in the CSS font-family
 * given, forces layout and waits for the next frame. It prints "<ms to layout> <ms to the next
 * frame>" from the moment the text was added, and exits. Each run is a new web process, so nothing
 * is cached from the last.
 * Usage: font_stack <font-family value> [lines: a JSON array of [size, weight, style, text]] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "lib/serve_html.h"

static const char page[] =
    "<!doctype html><html><head><title>fonts</title><script>"
    "function post(m) { webkit.messageHandlers.ipc.postMessage(m); }"
    "addEventListener('load', function () {"
    "  var t0 = performance.now(), frame = document.createElement('div');"
    "  frame.style.fontFamily = FAMILY; frame.style.fontSize = '14px';"
    "  var lines = LINES;"
    "  if (lines) lines.forEach(function (l) {"
    "    var line = document.createElement('div');"
    "    line.style.fontSize = l[0]; line.style.fontWeight = l[1]; line.style.fontStyle = l[2];"
    "    line.textContent = l[3]; frame.appendChild(line);"
    "  });"
    "  else {"
    "    var title = document.createElement('h3'); title.textContent = 'Groceries (5000)';"
    "    frame.appendChild(title);"
    "    for (var i = 0; i < 40; i++) {"
    "      var row = document.createElement('div');"
    "      row.textContent = 'Item ' + i + ': buy milk, bread and 12 eggs \\u2014 due Friday';"
    "      frame.appendChild(row);"
    "    }"
    "  }"
    "  document.body.appendChild(frame);"
    "  frame.getBoundingClientRect();"
    "  var t1 = performance.now();"
    "  requestAnimationFrame(function () { setTimeout(function () {"
    "    post((t1 - t0).toFixed(1) + ' ' + (performance.now() - t0).toFixed(1));"
    "  }, 0); });"
    "});"
    "</script></head><body></body></html>";

static char *html;

static void serve(WebKitURISchemeRequest *request, gpointer data) { serve_html(request, html); }

static void message(WebKitUserContentManager *ucm, WebKitJavascriptResult *result, gpointer data) {
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: font_stack <font-family value> [lines]\n");
    return 2;
  }
  /* The family goes into the page as a JSON-style string literal. */
  GString *literal = g_string_new("'");
  for (const char *c = argv[1]; *c; c++) {
    if (*c == '\\' || *c == '\'') g_string_append_c(literal, '\\');
    if (*c == '<') g_string_append(literal, "\\x3c");
    else g_string_append_c(literal, *c);
  }
  g_string_append_c(literal, '\'');
  GString *doc = g_string_new(page);
  const char *at = strstr(doc->str, "FAMILY");
  gssize offset = at - doc->str;
  g_string_erase(doc, offset, 6);
  g_string_insert(doc, offset, literal->str);
  /* The lines go in as JSON, which is a script literal once no "<" can end the script. */
  GString *lines = g_string_new(NULL);
  for (const char *c = argc > 2 ? argv[2] : "null"; *c; c++) {
    if (*c == '<') g_string_append(lines, "\\u003c");
    else g_string_append_c(lines, *c);
  }
  at = strstr(doc->str, "LINES");
  offset = at - doc->str;
  g_string_erase(doc, offset, 5);
  g_string_insert(doc, offset, lines->str);
  html = doc->str;

  WebKitWebContext *context =
      webkit_web_context_new_with_website_data_manager(webkit_website_data_manager_new_ephemeral());
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::ipc", G_CALLBACK(message), NULL);
  webkit_user_content_manager_register_script_message_handler(ucm, "ipc");
  WebKitWebView *view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, NULL));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_main();
  return 0;
}
