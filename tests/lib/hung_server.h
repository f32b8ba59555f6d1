// A sound server that hangs: a unix socket that accepts connections and
// never says a word, and the ALSA device that goes to it.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct HungServer {
  std::string path;
  int fd = -1;  // -1 when the socket could not be made
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<int> clients;
  std::thread acceptor;

  explicit HungServer(const std::string& socketPath);
  ~HungServer();
  HungServer(const HungServer&) = delete;
  HungServer& operator=(const HungServer&) = delete;
};

// The ALSA device of HungServerConfig.
constexpr char HungServerDevice[] = "quorvandel_hung";

// Writes dir/alsa/asoundrc, which defines HungServerDevice: ALSA's shm
// plugin, a client of the server. XDG_CONFIG_HOME=dir lets libasound read
// it; false when it cannot be written.
bool HungServerConfig(const HungServer& server, const std::string& dir);
