// Downloading chosen spans of a file (the entries an update needs) into one local file, one after the other.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "games/download.hpp"
#include "games/update_plan.hpp"

namespace vh::games {

/** The French text an update fails with when the archive changed on the server while its parts were fetched. */
inline constexpr std::string_view kArchiveChangedMeanwhile =
    "Le fichier du jeu a changé sur le serveur pendant la mise à jour : réessayez.";

/**
 * GETs each span of `url` by a range request naming the file by `validator` (If-Range) and writes them to `file`
 * one after the other, with `download-progress` events over their whole size. Dropped connections and busy answers
 * (408, 429, 5xx) are tried again after the settings' pauses, asking for what is missing of the span; a whole
 * file instead of a part means the file changed (`kArchiveChangedMeanwhile`). `settings.resume`, `watcher` and
 * `body_begins` are not used.
 */
DownloadOutcome download_spans(std::string_view url, const std::string& validator, const std::vector<ByteSpan>& spans,
                               const std::filesystem::path& file, EventSink& events, const DownloadSettings& settings);

}  // namespace vh::games
