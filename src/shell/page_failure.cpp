// The rule for a process of the web view that ended.
#include "shell/page_failure.hpp"

namespace vh::shell {

ViewFailureAction on_view_process_end(ViewProcessEnd ended, bool page_loaded) {
  if (ended == ViewProcessEnd::other) return ViewFailureAction::ignore;
  if (!page_loaded) return ViewFailureAction::fail_start;
  return ended == ViewProcessEnd::browser ? ViewFailureAction::remake_view : ViewFailureAction::offer_reload;
}

}  // namespace vh::shell
