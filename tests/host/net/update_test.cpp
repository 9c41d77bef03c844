// Updates, checks, verification and repair against the scenario server's /game/ archive, which has two versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "archive/zip_extract.hpp"
#include "games/game_update.hpp"
#include "games/install.hpp"
#include "games/installed_record.hpp"
#include "games/verify_files.hpp"
#include "games/check.hpp"
#include "games/work_marks.hpp"
#include "net/https_get.hpp"
#include "scenario_server.hpp"

namespace fs = std::filesystem;
using vh::games::JobPurpose;
using vh::test::ScenarioServer;

namespace {

class NoEvents final : public vh::EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

class Collect final : public vh::net::ResponseReceiver {
 public:
  vh::Result<void> head(const vh::net::ResponseHead&) override { return vh::success(); }
  vh::Result<void> chunk(std::string_view data) override {
    body.append(data);
    return vh::success();
  }
  std::string body;
};

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/** Every file and folder under `folder`: relative path to content ("/" for a folder). */
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string path = item.path().lexically_relative(folder).generic_string();
    entries[path] = item.is_directory() ? "/" : read_all(item.path());
  }
  return entries;
}

class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = &ScenarioServer::instance();
    root_ = vh::test::make_temp_folder();
    folders_.temp = root_ / "temp";
    folders_.game_library = root_ / "games";
    folders_.launcher_data = root_ / "launcher";
    fs::create_directories(folders_.temp);
    options_.retry_delays = {};
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  /** A /game/ address of its own for each test: the server keeps each one's version. */
  std::string game_url(const std::string& id, const char* mode = "ranges") const {
    return server_->url("/game/" + id + "/" + mode + "/game.zip");
  }
  vh::Result<void> install(const std::string& title, const std::string& url) {
    return vh::games::download_and_install_game(title, url, folders_, events_, options_);
  }
  vh::games::JobResult run(const std::string& title, const std::string& url, JobPurpose purpose) {
    vh::games::InstallJob job(title, url, folders_, purpose);
    return vh::games::run_install_job(job, events_, options_);
  }
  vh::games::UpdateCheck check(const std::string& title, const std::string& url) {
    const auto checked = vh::games::check_game_update(title, url, folders_);
    EXPECT_TRUE(checked) << checked.message();
    return checked ? *checked : vh::games::UpdateCheck{};
  }
  /** What unpacking version `version` of the archive into an empty folder gives. */
  std::map<std::string, std::string> archive_tree(const std::string& id, int version) {
    server_->set_game_version(id + "-reference", version);
    Collect whole;
    EXPECT_TRUE(vh::net::https_get(game_url(id + "-reference"), whole));
    const fs::path archive = root_ / ("reference-" + std::to_string(version) + ".zip");
    std::ofstream(archive, std::ios::binary) << whole.body;
    const fs::path folder = root_ / ("reference-" + std::to_string(version));
    EXPECT_TRUE(vh::archive::extract_zip(archive, folder));
    whole_size_ = whole.body.size();
    return tree(folder);
  }
  /** The bytes of the bodies the server sent since `mark` (a log size), and whether every request asked for a part. */
  std::pair<std::uint64_t, bool> sent_since(std::size_t mark) const {
    const auto log = server_->log();
    std::uint64_t sent = 0;
    bool all_parts = true;
    for (std::size_t i = mark; i < log.size(); ++i) {
      if (log[i].rfind("SENT ", 0) == 0) sent += std::stoull(log[i].substr(5));
      if (log[i].rfind("GET /game/", 0) == 0 && (i + 1 >= log.size() || log[i + 1].rfind("RANGE ", 0) != 0)) all_parts = false;
    }
    return {sent, all_parts};
  }
  void add_user_files(const fs::path& game) {
    fs::create_directories(game / "Game" / "saves");
    std::ofstream(game / "Game" / "saves" / "slot1.sav") << "level 12";
    std::ofstream(game / "settings.ini") << "volume=3";
  }
  static void expect_user_files(std::map<std::string, std::string>& expected) {
    expected["Game/saves"] = "/";
    expected["Game/saves/slot1.sav"] = "level 12";
    expected["settings.ini"] = "volume=3";
  }

  ScenarioServer* server_ = nullptr;
  fs::path root_;
  vh::platform::Folders folders_;
  vh::games::InstallOptions options_;
  NoEvents events_;
  std::uint64_t whole_size_ = 0;
};

// The service starts serving a new version at the same address: the check sees it without any body, the update
// fetches only the changed entries by range requests, and the folder ends as exactly the new archive's files
// beside the user's own.
TEST_F(Update, FetchesOnlyWhatChangedAndEndsWithExactlyTheNewFilesAndTheUsersOwn) {
  const std::string url = game_url("same-address");
  ASSERT_TRUE(install("Alpha", url));
  const fs::path game = folders_.game_library / "Alpha";
  add_user_files(game);
  EXPECT_FALSE(check("Alpha", url).update) << "nothing changed yet";

  server_->set_game_version("same-address", 1);
  const std::size_t before_check = server_->log().size();
  const vh::games::UpdateCheck offered = check("Alpha", url);
  ASSERT_TRUE(offered.update);
  // The program, the level list and the new note changed; the 1 MiB file and the packs did not.
  EXPECT_GT(offered.download_size, 4000u);
  EXPECT_LT(offered.download_size, 200u * 1024);
  EXPECT_TRUE(sent_since(before_check).second) << "the check asked for the archive's end only";

  const std::size_t before_update = server_->log().size();
  const vh::games::JobResult updated = run("Alpha", url, JobPurpose::kUpdate);
  ASSERT_TRUE(updated.result) << updated.result.message();
  const auto [sent, all_parts] = sent_since(before_update);
  EXPECT_TRUE(all_parts);
  std::map<std::string, std::string> expected = archive_tree("same-address", 1);
  // The update's bodies: the archive's end (its index) and the changed entries, far from the whole archive.
  EXPECT_LE(sent, 256u * 1024 + offered.download_size);
  EXPECT_LT(sent, whole_size_ / 4);
  expect_user_files(expected);
  EXPECT_EQ(tree(game), expected);
  EXPECT_EQ(vh::games::unfinished_work("Alpha", folders_), vh::games::Work::kNone);
  EXPECT_FALSE(check("Alpha", url).update) << "the record now names the new version";
  EXPECT_EQ(vh::games::read_installed_record("Alpha", folders_)->validator, "\"g1\"");
}

// A server that ignores ranges: the check still sees the new file by its ETag, the update downloads it whole
// and unpacks only what changed; the end is the same.
TEST_F(Update, AServerWithoutRangesGetsTheWholeArchiveAndTheSameEnd) {
  const std::string url = game_url("no-ranges", "noranges");
  ASSERT_TRUE(install("Beta", url));
  const fs::path game = folders_.game_library / "Beta";
  add_user_files(game);
  EXPECT_FALSE(check("Beta", url).update);
  server_->set_game_version("no-ranges", 1);
  const vh::games::UpdateCheck offered = check("Beta", url);
  std::map<std::string, std::string> expected = archive_tree("no-ranges", 1);
  EXPECT_TRUE(offered.update);
  EXPECT_EQ(offered.download_size, whole_size_);
  const vh::games::JobResult updated = run("Beta", url, JobPurpose::kUpdate);
  ASSERT_TRUE(updated.result) << updated.result.message();
  expect_user_files(expected);
  EXPECT_EQ(tree(game), expected);
  EXPECT_FALSE(fs::exists(game / "game.zip")) << "the whole archive has served";
}

// Another address: the update compares the new archive's index with what was installed, whatever its name.
TEST_F(Update, AnotherAddressIsAnUpdateOnlyWhenItsFilesDiffer) {
  ASSERT_TRUE(install("Gamma", game_url("moved-from")));
  EXPECT_FALSE(check("Gamma", game_url("moved-same")).update) << "the same files under a new address";
  EXPECT_EQ(vh::games::read_installed_record("Gamma", folders_)->url, game_url("moved-same"));
  server_->set_game_version("moved-new", 1);
  EXPECT_TRUE(check("Gamma", game_url("moved-new")).update);
  ASSERT_TRUE(run("Gamma", game_url("moved-new"), JobPurpose::kUpdate).result);
  EXPECT_EQ(tree(folders_.game_library / "Gamma"), archive_tree("moved-new", 1));
}

// Files deleted or damaged on disk are found, and a repair fetches only those entries.
TEST_F(Update, VerifyFindsMissingAndDamagedFilesAndARepairFetchesOnlyThose) {
  const std::string url = game_url("repair");
  ASSERT_TRUE(install("Delta", url));
  const fs::path game = folders_.game_library / "Delta";
  fs::remove(game / "Game/packs/pack03.bin");
  fs::resize_file(game / "Game/packs/pack04.bin", 100);
  {
    std::fstream big(game / "Game/data/big.bin", std::ios::in | std::ios::out | std::ios::binary);
    big.seekp(500000);
    big.put('!');
  }
  const auto report = vh::games::verify_game_files("Delta", folders_, nullptr, {});
  ASSERT_TRUE(report) << report.message();
  EXPECT_EQ(report->missing, (std::vector<std::string>{"Game/packs/pack03.bin"}));
  EXPECT_EQ(report->damaged, (std::vector<std::string>{"Game/data/big.bin", "Game/packs/pack04.bin"}));

  const std::size_t before = server_->log().size();
  const vh::games::JobResult repaired = run("Delta", url, JobPurpose::kRepair);
  ASSERT_TRUE(repaired.result) << repaired.result.message();
  const auto [sent, all_parts] = sent_since(before);
  EXPECT_TRUE(all_parts);
  EXPECT_LT(sent, 256u * 1024 + 1024 * 1024 + 3 * 70 * 1024) << "the index, the 1 MiB file and two packs";
  EXPECT_EQ(tree(game), archive_tree("repair", 0));
  const auto again = vh::games::verify_game_files("Delta", folders_, nullptr, {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->missing.empty() && again->damaged.empty());
}

// A launcher killed while an update renames its files into place: the title is not offered (the mark stays), and
// the update run again finishes with exactly the new files and the user's own.
TEST_F(Update, AnUpdateCutWhileItsFilesGoInPlaceIsNotOfferedAndFinishesWhenRunAgain) {
  const std::string url = game_url("cut");
  ASSERT_TRUE(install("Iota", url));
  const fs::path game = folders_.game_library / "Iota";
  add_user_files(game);
  server_->set_game_version("cut", 1);
  std::map<std::string, std::string> expected = archive_tree("cut", 1);
  expect_user_files(expected);
  // The new note, the program and the level list are unpacked beside their files: cut before the first and the
  // last of them goes in place.
  for (const int cut_before : {0, 2}) {
    SCOPED_TRACE(cut_before);
    const std::string command = std::string("'") + VH_CUT_INSTALL + "' '" + folders_.game_library.string() + "' '" +
                                folders_.temp.string() + "' Iota exit apply " + std::to_string(cut_before) + " '" + url + "' 0";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 86) << "the update reached its renames";
    EXPECT_EQ(vh::games::unfinished_work("Iota", folders_), vh::games::Work::kInstall);
    EXPECT_FALSE(vh::games::check_game_installed("Iota", folders_)) << "half old, half new: never offered";
  }
  const vh::games::JobResult finished = run("Iota", url, JobPurpose::kUpdate);
  ASSERT_TRUE(finished.result) << finished.result.message();
  // What the cut runs left beside the files is gone with the rest of the work.
  EXPECT_EQ(tree(game), expected);
  EXPECT_EQ(vh::games::unfinished_work("Iota", folders_), vh::games::Work::kNone);
}

// A title installed before records were kept gets one from its first check, and is up to date.
TEST_F(Update, TheFirstCheckOfATitleWithoutARecordMakesIt) {
  const std::string url = game_url("first-check");
  ASSERT_TRUE(install("Epsilon", url));
  const auto installed = vh::games::read_installed_record("Epsilon", folders_);
  ASSERT_TRUE(installed);
  fs::remove(vh::games::installed_record_path("Epsilon", folders_));
  EXPECT_FALSE(check("Epsilon", url).update);
  EXPECT_EQ(vh::games::read_installed_record("Epsilon", folders_), installed);
}

// An installer keeps only its address and validator: a changed file is offered whole, to run again.
TEST_F(Update, AnInstallersCheckComparesItsValidatorOnly) {
  const std::string url = server_->url("/game/installer/ranges/setup.exe");
  vh::games::InstalledRecord record;
  record.url = url;
  record.archive = false;
  record.validator = "\"g0\"";
  ASSERT_TRUE(vh::games::write_installed_record("Zeta", folders_, record));
  EXPECT_FALSE(check("Zeta", url).update);
  server_->set_game_version("installer", 1);
  const vh::games::UpdateCheck offered = check("Zeta", url);
  archive_tree("installer", 1);
  EXPECT_TRUE(offered.update);
  EXPECT_EQ(offered.download_size, whole_size_);
}

TEST_F(Update, ChecksAreRefusedForTitlesNotInstalledAndFailWithTheServersAnswer) {
  EXPECT_EQ(vh::games::check_game_update("Eta", game_url("none"), folders_).message(), "Eta n'est pas installé.");
  ASSERT_TRUE(install("Theta", game_url("gone")));
  const auto checked = vh::games::check_game_update("Theta", server_->url("/notfound/game.zip"), folders_);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.message().rfind("Le serveur a répondu 404 (Not Found).", 0), 0u) << checked.message();
}

}  // namespace
