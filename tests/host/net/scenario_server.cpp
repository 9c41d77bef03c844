// Starts scenario_server.py for the test process and waits, bounded, for it to name its port.
#include "scenario_server.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

// Runs a Python script as an HTTPS server in a child process and gives tests its address, its log
// and a few controls. The constructor makes a temporary folder, gets a certificate ready, spawns
// the script with its standard output on a pipe and blocks until a port number arrives there, so a
// constructed object has a port. Apart from the requests themselves, the two sides then share that
// folder: the log is read from it, and the controls leave files in it. The destructor ends the
// child before it deletes the folder.
extern char** environ;

namespace vh::test {

namespace {

std::string read_port_line(int fd) {
  std::string line;
  for (int waited_ms = 0; waited_ms < 30000;) {
    pollfd ready{fd, POLLIN, 0};
    // Only silent polls count towards the limit: 300 of them at 100 ms make the 30 seconds.
    if (poll(&ready, 1, 100) == 0) {
      waited_ms += 100;
      continue;
    }
    char c;
    // A return of 0 means the child closed its output, for instance by exiting early, so the wait
    // ends at once.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  throw std::runtime_error("the scenario server did not start");
}

}  // namespace

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vh-net-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the string must be writable and is afterwards
  // the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string versioned_bytes(std::size_t size, int version) {
  std::string bytes(size, '\0');
  // As 7 is no multiple of 251, versions 0 and 1 differ at every offset: byte 0 is 0 or 7, byte
  // 244 is 244 or 0.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + 7 * static_cast<std::size_t>(version)) % 251);
  return bytes;
}

ScenarioServer& ScenarioServer::instance() {
  static ScenarioServer server;
  return server;
}

ScenarioServer::ScenarioServer() : ScenarioServer(std::string()) {}

std::unique_ptr<ScenarioServer> ScenarioServer::untrusted() {
  // The constructor is private, which make_unique could not reach; any text that is not empty
  // selects the self-signed branch.
  return std::unique_ptr<ScenarioServer>(new ScenarioServer("self-signed"));
}

ScenarioServer::ScenarioServer(const std::string& certificate) : folder_(make_temp_folder()) {
  const std::string source = VH_SOURCE_DIR;
  std::string cert_dir = VH_TEST_CERT_DIR;
  if (certificate.empty()) {
    // One certificate for all test processes of this build; the script renews it when the CA changed.
    const std::string make_cert =
        "flock '" + cert_dir + ".lock' '" + source + "/scripts/test-ca.sh' server-cert '" + cert_dir + "' >/dev/null";
    // flock makes test processes that start together take turns, and passes on the script's exit
    // status.
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("scripts/test-ca.sh server-cert failed");
  } else {
    // Signed by itself: no authority of the system's store vouches for it.
    cert_dir = (folder_ / "cert").string();
    std::filesystem::create_directories(cert_dir);
    const std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                  "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" + cert_dir +
                                  "/server.key' -out '" + cert_dir + "/server.crt' 2>/dev/null";
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl req failed");
  }

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string script = source + "/tests/host/net/scenario_server.py";
  const std::string log_path = (folder_ / "log").string();
  std::string python = VH_PYTHON;
  char* argv[] = {python.data(), const_cast<char*>(script.c_str()), const_cast<char*>(cert_dir.c_str()),
                  const_cast<char*>(log_path.c_str()), nullptr};
  const int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end closed, a child that dies gives end of file instead of a full
  // timeout.
  close(out[1]);
  if (spawned != 0) throw std::runtime_error("could not start the scenario server");
  const std::string port = read_port_line(out[0]);
  close(out[0]);
  port_ = std::stoi(port);
}

ScenarioServer::~ScenarioServer() {
  // The guard matters: kill with -1, the initial value, would signal every process we may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ScenarioServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> ScenarioServer::log() const {
  std::ifstream file(folder_ / "log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

void ScenarioServer::release(std::string_view token) const {
  // The file's existence is the message, so it stays empty.
  std::ofstream(folder_ / ("release-" + std::string(token)));
}

void ScenarioServer::set_game_version(std::string_view id, int version) const {
  std::ofstream(folder_ / ("game-" + std::string(id))) << version;
}

}  // namespace vh::test
