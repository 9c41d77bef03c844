// The WebKitGTK back-end: the GTK window, the web view with its persistent profile and the stored page's scheme,
// and the script message handlers that carry the bridge. What it all means is the engine's.
#include "shell/webkitgtk/webkit_shell.hpp"

#define G_LOG_DOMAIN "varnholt-launcher"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/webkitgtk/script_reply.hpp"
#include "shell/webkitgtk/web_profile.hpp"

namespace vh::shell {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::string take_string(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

nlohmann::json message_of(JSCValue* value) {
  return nlohmann::json::parse(take_string(jsc_value_to_json(value, 0)), nullptr, false);
}

void finish_request(WebKitURISchemeRequest* request, PageResponse answer) {
  // The body is the stream's, and goes with it.
  auto* body = new std::string(std::move(answer.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string reason(answer.reason);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // The content type alone is not shown to the page's fetch(); as a header it is.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

struct WebKitShell::Callbacks {
  // ---- The window ----

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebKitShell*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->stack_ = nullptr;
    self->reload_button_ = nullptr;
    gtk_main_quit();
  }

  static void on_reload_clicked(GtkButton*, gpointer data) { static_cast<WebKitShell*>(data)->on_reload_chosen(); }

  // ---- The web view ----

  static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* self = static_cast<WebKitShell*>(data);
    const nlohmann::json message = message_of(value);
    self->Engine::on_page_message(decode_parsed_message(message), self->from_page(message),
                                  std::make_shared<ScriptReply>(reply, jsc_value_get_context(value)));
    return TRUE;
  }

  static gboolean on_link_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    // The link channel answers every message with nothing, and hands on only what our page sent.
    auto* self = static_cast<WebKitShell*>(data);
    const nlohmann::json message = message_of(value);
    if (self->from_page(message)) self->Engine::on_page_message(decode_parsed_message(message), true);
    g_autoptr(JSCValue) nothing = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, nothing);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    // WebKitGTK does not say whether a navigation is the top frame's or a sub-frame's: the rule holds for
    // both (the page has no frames of its own). Links dropped on the window and page scripts setting
    // `location` come here too.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (static_cast<WebKitShell*>(data)->on_navigation(uri ? uri : "", new_window)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    finish_request(request, static_cast<WebKitShell*>(data)->Engine::on_page_request(uri ? uri : ""));
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Start and end of each load in GLib's debug log (G_MESSAGES_DEBUG=varnholt-launcher), silent otherwise:
    // measurements and window tests see when the page is on its way and when it is ready.
    auto* self = static_cast<WebKitShell*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      self->load_failed_ = false;
      g_debug("page load started");
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->on_load_ended(!self->load_failed_);
    g_debug("page loaded");
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<WebKitShell*>(data)->load_failed_ = true;
    return FALSE;  // WebKit's own error page
  }

  static void on_process_failed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                          : "it was ended";
    static_cast<WebKitShell*>(data)->on_process_ended(ViewProcessEnd::page_renderer, "the web page process", why);
  }

  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::unique_ptr<std::function<void()>> ended(static_cast<std::function<void()>*>(data));
    (*ended)();
  }

  // ---- Test build only: the web driver drives our own window ----

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<WebKitShell*>(data);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context().product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automated_view), data);
  }

  static WebKitWebView* on_create_automated_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<WebKitShell*>(data)->view_;
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WebKitShell*>(data);
    if (self->window_) gtk_widget_destroy(self->window_);
  }
};

// ---- Making the window and its web view ----

Result<void> WebKitShell::run(const ApplicationContext& context) {
  use_context(context);
  choose_renderer();
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");

  WebKitWebContext* web_context = make_web_context();
  view_ = make_web_view(web_context);
  g_object_unref(web_context);  // the view keeps it

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, context.window.title.c_str());
  gtk_window_set_default_size(window, context.window.width, context.window.height);
  gtk_window_set_resizable(window, context.window.resizable);
  gtk_window_set_decorated(window, context.window.decorations);
  const auto& icon = context.icon;
  if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    // The pixbuf borrows the pixels: they are stored in the program and outlive the window.
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                           icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
  }
  stack_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), "page");
  gtk_stack_add_named(GTK_STACK(stack_), make_notice(), "crashed");
  gtk_container_add(GTK_CONTAINER(window_), stack_);
  g_signal_connect(window_, "destroy", G_CALLBACK(Callbacks::on_destroy), this);
  if (context.window.maximized) gtk_window_maximize(window);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  caret_rest_.attach(window_, GTK_WIDGET(view_));

  gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");
  load_stored_page();
  gtk_main();
  if (!failure_.empty()) return make_error(failure_);
  return success();
}

WebKitWebContext* WebKitShell::make_web_context() {
  WebKitWebsiteDataManager* data_manager = make_profile_data(context().web_profile);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  const std::string scheme = context().origin_scheme;
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), Callbacks::on_page_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (context().automation_allowed) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(Callbacks::on_automation_started), this);
  }
  return web_context;
}

WebKitWebView* WebKitShell::make_web_view(WebKitWebContext* web_context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& [name, callback] :
       {std::pair{std::string(PageChannel::kCommandHandler), G_CALLBACK(Callbacks::on_page_message)},
        std::pair{std::string(PageChannel::kLinkHandler), G_CALLBACK(Callbacks::on_link_message)}}) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + name).c_str(), callback, this);
  }
  const std::string start = channel_.start_script(context().origin());
  WebKitUserScript* script = webkit_user_script_new(start.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);

  const gboolean automated = context().automation_allowed ? TRUE : FALSE;
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation", automated,
                                            nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(Callbacks::on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(Callbacks::on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(Callbacks::on_process_failed), this);
  if (automated) g_signal_connect(view, "close", G_CALLBACK(Callbacks::on_view_close), this);
  return view;
}

GtkWidget* WebKitShell::make_notice() {
  GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice, GTK_ALIGN_CENTER);
  const std::string notice_text(kPageStoppedNotice);
  const std::string reload_label(kReloadLabel);
  gtk_box_pack_start(GTK_BOX(notice), gtk_label_new(notice_text.c_str()), FALSE, FALSE, 0);
  reload_button_ = gtk_button_new_with_label(reload_label.c_str());
  gtk_widget_set_halign(reload_button_, GTK_ALIGN_CENTER);
  g_signal_connect(reload_button_, "clicked", G_CALLBACK(Callbacks::on_reload_clicked), this);
  gtk_box_pack_start(GTK_BOX(notice), reload_button_, FALSE, FALSE, 0);
  return notice;
}

// ---- The shell's operations ----

void WebKitShell::load_stored_page() {
  if (view_) webkit_web_view_load_uri(view_, context().page_url().c_str());
}

void WebKitShell::evaluate_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitShell::post_to_ui_thread(std::function<void()> work) {
  // An idle source rather than g_main_context_invoke: the latter runs at once when called on the UI thread,
  // and an answer must never be given from inside the call that asked for it.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)), delete_posted);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

Result<void> WebKitShell::minimize_window() {
  if (!window_) return make_error("the window is closed");
  gtk_window_iconify(GTK_WINDOW(window_));
  return success();
}

void WebKitShell::present_window() {
  if (!window_) return;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_deiconify(window);
  // Asked from another process, outside any input event of ours: the X server's current time lets the
  // window manager see a fresh request rather than a stale one it may ignore.
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
#endif
  gtk_window_present_with_time(window, time);
}

bool WebKitShell::from_page(const nlohmann::json& message) {
  // The secret only ever reaches our page's top frame; the view must also still show a page of our origin.
  return channel_.carries_secret(message) && shows_page();
}

// ---- The engine's operations ----

std::string WebKitShell::shown_address() {
  const char* shown = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return shown ? shown : "";
}

bool WebKitShell::run_in_page(const std::string& script, std::function<void()> ended) {
  if (!view_) return false;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, Callbacks::on_evaluated, new std::function<void()>(std::move(ended)));
  return true;
}

bool WebKitShell::set_timer(std::chrono::milliseconds wait, std::function<void()> fire) {
  auto* work = new std::function<void()>([this, fire = std::move(fire)] {
    timer_ = 0;
    fire();
  });
  timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), run_posted, work, delete_posted);
  return timer_ != 0;
}

void WebKitShell::cancel_timer() {
  if (timer_ != 0) g_source_remove(std::exchange(timer_, 0));
}

void WebKitShell::show_notice(bool shown) {
  if (!stack_) return;
  if (shown) g_message("the web page process ended; offering a reload");
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), shown ? "crashed" : "page");
  gtk_widget_grab_focus(shown ? reload_button_ : GTK_WIDGET(view_));
}

void WebKitShell::close_with_failure(std::string message) {
  // The loop ends and the program with it; the view is not destroyed from inside its own signal.
  if (failure_.empty()) failure_ = std::move(message);
  gtk_main_quit();
}

Shell& main_shell() {
  // Never destroyed: command threads still running when the window closes may post their answers late.
  static auto* shell = new WebKitShell();
  return *shell;
}

}  // namespace vh::shell
