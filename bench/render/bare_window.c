/* A bare WebKitGTK window showing the built front end (ui/dist) under the
 * same scheme as the application, with no bridge, no settings of ours and the
 * engine's defaults: the yardstick for the window's first paint, CPU at rest
 * and idle memory.
 *   bare_window DIST_DIR [--software] [--tuned]
 * --software paints without hardware acceleration, as the application's
 * window does where it finds no graphics processor: compare like with like.
 * --tuned applies the memory settings the application's window uses, to show
 * what they bring on their own. */
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* dist;

static const char* mime_of(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(dist, path && *path ? path : "/index.html", NULL);
  gchar* bytes = NULL;
  gsize size = 0;
  if (strstr(path ? path : "", "..") || !g_file_get_contents(file, &bytes, &size, NULL)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, mime_of(file));
    g_object_unref(stream);
  }
  g_free(file);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean software = FALSE, tuned = FALSE;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--software")) software = TRUE;
    else if (!strcmp(argv[i], "--tuned")) tuned = TRUE;
    else argc = 0;
  }
  if (argc < 2) {
    g_printerr("usage: bare_window DIST_DIR [--software] [--tuned]\n");
    return 2;
  }
  dist = argv[1];
  WebKitWebContext* web = webkit_web_context_get_default();
  if (tuned) webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web, "quarrytide", on_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), "quarrytide");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitSettings* settings = webkit_settings_new();
  if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "settings", settings, NULL));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quarrytide://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
