// The start-up benchmark's reference: the least a program can do to show the same page in WebKitGTK (a plain
// GTK window, a web view, the page files read from ui/dist as they are). Prints "page loaded" when it is.
//   vh-startup-reference DIST_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

std::string dist;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = dist + webkit_uri_scheme_request_get_path(request);
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const char* type = g_str_has_suffix(path.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                                                              : "text/html";
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::fprintf(stderr, "page loaded\n");
    std::fflush(stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vh-startup-reference DIST_DIR\n");
    return 2;
  }
  dist = argv[1];
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://main/index.html");
  gtk_main();
  return 0;
}
