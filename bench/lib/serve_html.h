/* Answers a custom-scheme request with an HTML text (the bare windows of the benchmarks). */
#ifndef BENCH_SERVE_HTML_H
#define BENCH_SERVE_HTML_H
#include <string.h>
#include <webkit2/webkit2.h>

static void serve_html(WebKitURISchemeRequest *request, const char *html) {
  gsize size = strlen(html);
  GInputStream *body = g_memory_input_stream_new_from_data(html, size, NULL);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(body, size);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}
#endif
