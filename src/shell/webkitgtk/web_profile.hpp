// Where the web view on WebKitGTK keeps what persists between runs, and how it draws.
#pragma once

#include <filesystem>

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace vh::shell {

/**
 * Without a GPU render node (a virtual machine, a remote or virtual X server) WebKit's DMA-BUF renderer hands
 * frames over so rarely that the page gets about one animation frame every two seconds: progress bars and
 * labels stand still. The shared-memory renderer keeps the page at the display's pace there. A renderer the
 * user chose in the environment wins. Call before GTK starts and before any thread of ours exists.
 */
void choose_renderer();

/** The data manager of the profile in `folder` (made if missing): storage, cache and cookies kept there. */
WebKitWebsiteDataManager* make_profile_data(const std::filesystem::path& folder);

}  // namespace vh::shell
