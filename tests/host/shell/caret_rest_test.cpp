// The caret's blinking rests after the toolkit's timeout without input (blinking off, then a cycle of a day),
// and the next input gives the user's cycle back; a user's own choice is never changed. Needs a display (run
// under xvfb-run).
#include "shell/webkitgtk/caret_rest.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr gint kUsersCycleMs = 1200;
// A day is 86,400,000 ms, which fits a 32-bit `gint`.
constexpr gint kRestingCycleMs = 24 * 60 * 60 * 1000;

struct Blinking {
  bool on;
  gint cycle_ms;
  bool operator==(const Blinking&) const = default;
};
// GoogleTest prints a failed comparison through this operator; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Blinking& b) { return out << (b.on ? "on, " : "off, ") << b.cycle_ms << " ms"; }

const Blinking kUsers{true, kUsersCycleMs};
const Blinking kResting{true, kRestingCycleMs};

// GTK's settings belong to the screen and not to the window, so they outlive each test's window.
// `SetUp` therefore puts the user's blinking and a timeout of one second back every time.
class CaretRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    settings_ = gtk_widget_get_settings(window_);
    set(kUsers, 1);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // GTK takes the cycle in milliseconds but the timeout in seconds.
  void set(const Blinking& blinking, gint timeout_s) {
    g_object_set(settings_, "gtk-cursor-blink", blinking.on, "gtk-cursor-blink-time", blinking.cycle_ms,
                 "gtk-cursor-blink-timeout", timeout_s, nullptr);
  }
  Blinking blinking() const {
    // `g_object_get` writes a whole `gboolean`, which is an int, so a C++ `bool` cannot stand in
    // for it here.
    gboolean on = FALSE;
    gint cycle_ms = 0;
    g_object_get(settings_, "gtk-cursor-blink", &on, "gtk-cursor-blink-time", &cycle_ms, nullptr);
    return {on != FALSE, cycle_ms};
  }
  // Runs the main loop until the blinking is `wanted` or `limit` has passed; returns whether it got there.
  bool run_until(const Blinking& wanted, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The settings are looked at only once all pending work has run. The short sleep keeps the
    // wait for a timer from using a full processor core.
    while (!(blinking() == wanted) && std::chrono::steady_clock::now() < end) {
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      g_usleep(10'000);
    }
    return blinking() == wanted;
  }
  // The event is emitted straight on the view, so the window needs neither focus nor to be shown.
  // Handlers run before the emit returns, which is why the tests can check the blinking right
  // after this call without running the main loop.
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
  EXPECT_EQ(blinking(), kUsers) << "the user's blinking goes on until the timeout";
  ASSERT_TRUE(run_until({false, kUsersCycleMs})) << "first off, which stops the caret lit";
  ASSERT_TRUE(run_until(kResting)) << "then a cycle no one waits out";
  press_key();
  EXPECT_EQ(blinking(), kUsers) << "a key gives the user's blinking back at once";
  EXPECT_TRUE(run_until(kResting)) << "and it rests again after another timeout";
}

TEST_F(CaretRestTest, LeavingWhileRestingGivesTheUsersBlinkingBack) {
  // Both stages of resting are tried, since leaving between them finds other settings to undo than
  // leaving at the end.
  for (const Blinking& step : {Blinking{false, kUsersCycleMs}, kResting}) {
    SCOPED_TRACE(step.on ? "settled" : "just turned off");
    auto rest = std::make_unique<vh::shell::CaretRest>();
    rest->attach(window_, view_);
    ASSERT_TRUE(run_until(step));
    // Destroying the object here, and not at the end of the scope, lets the next line see what its
    // destructor put back.
    rest.reset();
    EXPECT_EQ(blinking(), kUsers);
  }
}

TEST_F(CaretRestTest, AUsersChoiceIsLeftAlone) {
  struct Choice {
    const char* what;
    Blinking blinking;
    gint timeout_s;
  };
  // The wait below asks for the opposite of the user's choice and must run out. For endless
  // blinking that is "off" with the user's cycle, the first step of resting; for no blinking it is
  // the caret turned on again.
  for (const Choice& choice : {Choice{"no blinking", {false, kUsersCycleMs}, 1}, Choice{"blinking without end", kUsers, G_MAXINT}}) {
    SCOPED_TRACE(choice.what);
    set(choice.blinking, choice.timeout_s);
    vh::shell::CaretRest rest;
    rest.attach(window_, view_);
    // Well over the timeout passes, and a key comes: nothing changes.
    EXPECT_FALSE(run_until({!choice.blinking.on, kUsersCycleMs}, 2500ms));
    press_key();
    EXPECT_EQ(blinking(), choice.blinking);
  }
}

}  // namespace
