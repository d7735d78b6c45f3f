// The window "main" and its web view: our scheme serving the embedded front
// end, persistent web storage, the navigation guard, the command channel, the
// WebDriver hook of automation mode, and the dark look and rendering mode the
// window has from its first frame.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "shell/assets.hpp"
#include "shell/languages.hpp"
#include "shell/page_script.hpp"
#include "shell/render_policy.hpp"
#include "shell/shell.hpp"

namespace qt::shell {

namespace {

constexpr const char* kTarget = "quarrytide_lib::shell";

// The page's background (--color-base in ui/src/index.css): the window and the
// web view show it before the page has painted, so a start never flashes white.
constexpr GdkRGBA kPageBackground{0x09 / 255.0, 0x09 / 255.0, 0x0d / 255.0, 1.0};
constexpr const char* kWindowCss = "window { background-color: #09090d; }";

// The machine's graphics as EGL lists them. Listing devices loads the EGL
// driver but creates no display or context (a context on llvmpipe takes a
// second or more).
GraphicsFacts graphics_facts() {
  GraphicsFacts facts;
  facts.libgl_always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  facts.webkit_disable_compositing = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  if (mesa_env_flag(facts.libgl_always_software)) return facts;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return facts;
  EGLint count = 0;
  if (!query_devices(0, nullptr, &count) || count < 0) return facts;
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (count > 0 && !query_devices(count, devices.data(), &count)) return facts;
  facts.egl_devices_listed = true;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = query_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    facts.egl_device_extensions.emplace_back(extensions ? extensions : "");
  }
  return facts;
}

// The dark look from the start: GTK's dark variant for what GTK draws (the
// select popups, the file choosers, menus), and the page's colour behind the
// main window's web view (only there: the file choosers keep their theme).
void apply_dark_look(GtkWidget* window) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto path = app_path_of(webkit_uri_scheme_request_get_uri(request));
  if (!path) return finish_not_found(request);
  auto asset = load_asset(*shell->context().files, *path);
  if (!asset) {
    core::log::error(kTarget, "{}", asset.error().display());
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, asset.error().payload().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  if (!*asset) return finish_not_found(request);

  auto* bytes = new std::string(std::move((*asset)->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string mime((*asset)->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // The headers the page sees on fetch(); the content type alone is not among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  const std::string& policy = shell->content_policy();
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// Only our own pages may be shown; other addresses are not followed (links the
// page wants opened go through the opener instead), and no second window opens.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_page(target, shell->context().dev_url) || target == "about:blank" || target == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  core::log::info(kTarget, "navigation to {} blocked", target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page (or a WebDriver session ending) closing the view closes the window.
void on_close(WebKitWebView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(window)) gtk_widget_destroy(window);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(data)->on_page_committed();
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  core::log::warn(kTarget, "web process ended ({}); reloading the page", static_cast<int>(reason));
  webkit_web_view_reload(view);
  return TRUE;
}

// Only our top-level page posts behind the window's seal. Anything else came
// from a frame inside the page and is dropped unanswered: an answer would go
// to the page, under an id the frame chose.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::optional<std::string> message;
  if (text) {
    if (auto inner = unsealed_message(text, shell->bridge_seal())) message.emplace(*inner);
    g_free(text);
  }
  if (!message) {
    core::log::warn(kTarget, "ignored a message from a frame other than the page");
    return;
  }
  shell->on_script_message(*message);
}

// Automation: the WebDriver session drives our one web view instead of opening its own.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context().package.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell->context().package.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

}  // namespace

void build_window(Shell& shell, GtkWidget*& window_out, WebKitWebView*& view_out) {
  const AppContext& ctx = shell.context();
  const WindowConfig& wc = ctx.window;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_dark_look(window);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (!ctx.icons.empty()) {
    // The default icon of every window of the application (the file dialogs too).
    GList* list = nullptr;
    for (GdkPixbuf* icon : ctx.icons) list = g_list_append(list, icon);
    gtk_window_set_default_icon_list(list);
    g_list_free(list);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Web storage persists in the data folder, so the page's local storage
  // survives a restart.
  std::string data_dir = (shell.folders().data_dir / "webview").string();
  std::string cache_dir = (shell.folders().data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  // The page starts in the desktop's language.
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  std::vector<std::string> languages = web_languages(names);
  if (!languages.empty()) {
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web, list.data());
  }

  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_scheme_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (shell.options().automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  const Rendering rendering = choose_rendering(graphics_facts());
  core::log::info(kTarget, "rendering: {}",
                  rendering == Rendering::software ? "software (no accelerated compositing)" : "engine default");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::quarrytide", G_CALLBACK(on_script_message), &shell);
  webkit_user_content_manager_register_script_message_handler(content, "quarrytide");
  std::string start_script = page_start_script(shell.bridge_seal());
  WebKitUserScript* script = webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (std::string_view mark = rendering_mark(rendering); !mark.empty()) {
    std::string set_mark = fmt::format(
        "(function () {{ var mark = function () {{ document.documentElement.dataset.rendering = \"{}\"; }};"
        " if (document.documentElement) mark(); else document.addEventListener(\"readystatechange\", mark,"
        " {{ once: true }}); }})();",
        mark);
    WebKitUserScript* marker = webkit_user_script_new(set_mark.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, marker);
    webkit_user_script_unref(marker);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, !ctx.dev_url.empty());
  if (rendering == Rendering::software)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                            "settings", settings, "is-controlled-by-automation",
                                            shell.options().automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  webkit_web_view_set_background_color(view, &kPageBackground);

  // Files dropped onto the window do nothing: the page never sees the drop and
  // the view does not navigate to the file.
  gtk_drag_dest_unset(GTK_WIDGET(view));

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(view, "close", G_CALLBACK(on_close), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  window_out = window;
  view_out = view;
}

}  // namespace qt::shell
