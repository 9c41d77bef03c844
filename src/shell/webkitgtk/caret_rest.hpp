// The text caret of a GTK field blinks for `gtk-cursor-blink-timeout` seconds after the last input, then stays
// lit. The web view's caret blinks for as long as a field has the focus, and with the shared-memory renderer
// every blink draws a frame of the whole window. CaretRest gives the page the toolkit's rule: after that many
// seconds without a key, a click or the window coming back, it stops the caret lit (see rest()), and the next
// input gives the user's blinking back. A user who chose no blinking, or blinking without end, keeps it.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkSettings GtkSettings;

namespace vh::shell {

class CaretRest {
 public:
  CaretRest() = default;
  CaretRest(const CaretRest&) = delete;
  CaretRest& operator=(const CaretRest&) = delete;
  ~CaretRest();

  /** Watches the input that `view` and `window` receive, and starts counting now. */
  void attach(GtkWidget* window, GtkWidget* view);
  /** Input came: the caret blinks again, for another timeout. */
  void wake();
  /** The timeout passed without input: the caret stays lit. */
  void rest();
  /** The second step of resting (see rest()). */
  void settle();

 private:
  GtkSettings* settings_ = nullptr;
  unsigned timer_ = 0;  // GLib source of the next step (rest or settle), 0 when none
  unsigned timeout_s_ = 0;
  int blink_time_ms_ = 0;  // the user's blink cycle, given back on waking
  bool resting_ = false;
};

}  // namespace vh::shell
