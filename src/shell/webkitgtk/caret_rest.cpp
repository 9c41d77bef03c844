#include "shell/webkitgtk/caret_rest.hpp"

#include <gtk/gtk.h>

#include <initializer_list>

namespace vh::shell {
namespace {

// A blink cycle no one will wait out: a day.
constexpr gint kRestingCycleMs = 24 * 60 * 60 * 1000;

gboolean on_input(GtkWidget*, GdkEvent*, gpointer rest) {
  static_cast<CaretRest*>(rest)->wake();
  return FALSE;  // the event goes on as if nobody had looked
}

gboolean on_timeout(gpointer rest) {
  static_cast<CaretRest*>(rest)->rest();
  return G_SOURCE_REMOVE;
}

gboolean on_settled(gpointer rest) {
  static_cast<CaretRest*>(rest)->settle();
  return G_SOURCE_REMOVE;
}

}  // namespace

CaretRest::~CaretRest() {
  if (timer_ != 0) g_source_remove(timer_);
  if (resting_) g_object_set(settings_, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", blink_time_ms_, nullptr);
}

void CaretRest::attach(GtkWidget* window, GtkWidget* view) {
  settings_ = gtk_widget_get_settings(window);
  gboolean blinks = FALSE;
  gint timeout_s = 0;
  g_object_get(settings_, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout_s, "gtk-cursor-blink-time",
               &blink_time_ms_, nullptr);
  if (!blinks || timeout_s <= 0 || timeout_s == G_MAXINT) return;
  timeout_s_ = static_cast<unsigned>(timeout_s);
  for (const char* signal : {"key-press-event", "button-press-event"}) g_signal_connect(view, signal, G_CALLBACK(on_input), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), this);
  wake();
}

void CaretRest::wake() {
  if (timer_ != 0) g_source_remove(timer_);
  if (resting_) {
    resting_ = false;
    g_object_set(settings_, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", blink_time_ms_, nullptr);
  }
  timer_ = g_timeout_add_seconds(timeout_s_, on_timeout, this);
}

void CaretRest::rest() {
  // Turning blinking off stops the caret lit. It cannot stay off: WebKitGTK then redraws the caret of a field
  // that takes the focus at every frame. So once the page has seen it, blinking comes back with a cycle of a
  // day, which a field taking the focus later starts lit as well.
  resting_ = true;
  g_object_set(settings_, "gtk-cursor-blink", FALSE, nullptr);
  timer_ = g_timeout_add(250, on_settled, this);
}

void CaretRest::settle() {
  timer_ = 0;
  g_object_set(settings_, "gtk-cursor-blink-time", kRestingCycleMs, "gtk-cursor-blink", TRUE, nullptr);
}

}  // namespace vh::shell
