/* A bare WebKitGTK window doing a console's least work: a scroll box of
 * monospace rows kept at its end, fed RATE lines a second, handed over every
 * INTERVAL ms (default 16, once a frame) as one small script each, the last
 * 200 rows kept. The yardstick for the CPU a console following a game costs in
 * the engine alone.
 *   bare_console RATE [INTERVAL_MS] */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><head><style>"
    "html,body{margin:0;height:100%;background:#09090d;color:#e4e4e7}"
    "#box{position:absolute;inset:16px;overflow-y:auto;padding:8px 12px;font:12px/1.55 monospace;"
    "white-space:pre-wrap;background:#07070a}"
    "</style></head><body><div id=box></div><script>"
    "const box=document.getElementById('box');"
    "window.add=(lines)=>{for(const l of lines){const d=document.createElement('div');d.textContent=l;box.append(d);}"
    "while(box.childElementCount>200)box.firstElementChild.remove();box.scrollTop=box.scrollHeight;};"
    "</script></body></html>";

static WebKitWebView* view;
static int rate;
static int interval_ms = 16;
static gint64 started;
static long sent;

static gboolean feed(gpointer data) {
  (void)data;
  long due = (long)((g_get_monotonic_time() - started) * rate / G_USEC_PER_SEC);
  if (due <= sent) return G_SOURCE_CONTINUE;
  GString* script = g_string_new("add([");
  for (; sent < due; ++sent)
    g_string_append_printf(script, "%s'[12:00:00] [Render thread/INFO]: steady line %ld'", script->len > 5 ? "," : "",
                           sent);
  g_string_append(script, "])");
  webkit_web_view_evaluate_javascript(view, script->str, (gssize)script->len, NULL, NULL, NULL, NULL, NULL);
  g_string_free(script, TRUE);
  return G_SOURCE_CONTINUE;
}

static void on_load(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  (void)v;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || started) return;
  started = g_get_monotonic_time();
  g_timeout_add((guint)interval_ms, feed, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2 || argc > 3 || atoi(argv[1]) <= 0 || (argc == 3 && atoi(argv[2]) <= 0)) {
    g_printerr("usage: bare_console RATE [INTERVAL_MS]\n");
    return 2;
  }
  rate = atoi(argv[1]);
  if (argc == 3) interval_ms = atoi(argv[2]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare console");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
