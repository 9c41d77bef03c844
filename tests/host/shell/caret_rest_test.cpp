// The caret's blinking rests after the toolkit's timeout without input, and comes back with the next input;
// a user's own choice (no blinking) is never changed. Needs a display (run under xvfb-run).
#include "shell/webkitgtk/caret_rest.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>

namespace {

class CaretRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    settings_ = gtk_widget_get_settings(window_);
    g_object_set(settings_, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-timeout", 1, nullptr);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  bool blinks() const {
    gboolean value = FALSE;
    g_object_get(settings_, "gtk-cursor-blink", &value, nullptr);
    return value;
  }
  // Runs the main loop until blinking is `wanted` or `limit` has passed; returns whether it got there.
  bool run_until_blinking_is(bool wanted, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (blinks() != wanted && std::chrono::steady_clock::now() < end) {
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      g_usleep(10'000);
    }
    return blinks() == wanted;
  }
  void press_key() {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, "key-press-event", event, &handled);
    gdk_event_free(event);
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkSettings* settings_ = nullptr;
};

TEST_F(CaretRestTest, BlinkingRestsAfterTheTimeoutAndComesBackWithTheNextKey) {
  vh::shell::CaretRest rest;
  rest.attach(window_, view_);
  EXPECT_TRUE(blinks()) << "blinking goes on until the timeout";
  ASSERT_TRUE(run_until_blinking_is(false));
  press_key();
  EXPECT_TRUE(blinks()) << "a key wakes it at once";
  EXPECT_TRUE(run_until_blinking_is(false)) << "and it rests again after another timeout";
}

TEST_F(CaretRestTest, LeavingWhileRestingGivesTheBlinkingBack) {
  auto rest = std::make_unique<vh::shell::CaretRest>();
  rest->attach(window_, view_);
  ASSERT_TRUE(run_until_blinking_is(false));
  rest.reset();
  EXPECT_TRUE(blinks());
}

TEST_F(CaretRestTest, AUsersChoiceIsLeftAlone) {
  struct Choice {
    const char* what;
    gboolean blink;
    gint timeout;
  };
  for (const Choice& choice : {Choice{"no blinking", FALSE, 1}, Choice{"blinking without end", TRUE, G_MAXINT}}) {
    SCOPED_TRACE(choice.what);
    g_object_set(settings_, "gtk-cursor-blink", choice.blink, "gtk-cursor-blink-timeout", choice.timeout, nullptr);
    vh::shell::CaretRest rest;
    rest.attach(window_, view_);
    // More than two of the timeout's seconds pass, and a key comes: nothing changes.
    EXPECT_FALSE(run_until_blinking_is(!choice.blink, std::chrono::milliseconds(2500)));
    press_key();
    EXPECT_EQ(blinks(), choice.blink);
  }
}

}  // namespace
