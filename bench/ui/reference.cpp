// The responsiveness benchmark's reference: the least a program can do to show a text field and a long list in
// WebKitGTK (a plain GTK window of the launcher's size, a web view, a page of its own). It lets the web driver
// drive it, like the launcher's test build, so both are typed into, scrolled and watched the same way.
//   vh-ui-reference [LIST_ROWS]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

GtkWidget* window = nullptr;
WebKitWebView* view = nullptr;

std::string page(int rows) {
  std::string list;
  for (int i = 0; i < rows; ++i) {
    list += "<p>Line " + std::to_string(i) + ": a plain paragraph of text, as long as a chat message usually is.</p>";
  }
  return "<!doctype html><html><head><meta charset='utf-8'><title>VH reference</title><style>"
         "body{margin:0;background:#0a0a0a;color:#fff;font-family:sans-serif;height:100vh;display:flex;"
         "flex-direction:column;overflow:hidden}"
         "#list{flex:1;overflow-y:auto;padding:24px 32px;font-size:13px}"
         "textarea{margin:8px 32px 24px;height:40px;font-size:14px;background:#151515;color:#fff;border:1px solid #333}"
         "</style></head><body><div id='list'>" +
         list + "</div><textarea id='field' rows='1'></textarea></body></html>";
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vh-ui-reference");
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* { return view; }), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "VH reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_window_maximize(GTK_WINDOW(window));
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      TRUE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                     if (window) gtk_widget_destroy(window);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     window = nullptr;
                     gtk_main_quit();
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, page(rows).c_str(), "about:blank");
  gtk_main();
  return 0;
}
