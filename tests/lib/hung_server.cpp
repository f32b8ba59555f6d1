/*
 * Accepts connections in a thread and never answers them, so that a client waits in vain. The
 * thread alone fills clients while it runs; the destructor sets stop and joins it before closing
 * any descriptor. If the socket cannot be made, fd is -1 and no thread starts.
 */
#include "tests/lib/hung_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

HungServer::HungServer(const std::string& socketPath) : path(socketPath) {
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0) return;
  // The path has to be shorter than the field, so that the zeroed address keeps a terminating NUL.
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    fd = -1;
    return;
  }
  path.copy(addr.sun_path, path.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    close(fd);
    fd = -1;
    return;
  }
  acceptor = std::thread([this] {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      // The 20 ms limit lets the loop see stop when nobody connects.
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      clients.push_back(c);
      accepted++;
    }
  });
}

HungServer::~HungServer() {
  stop = true;
  if (acceptor.joinable()) acceptor.join();
  for (int c : clients) close(c);
  if (fd >= 0) close(fd);
  unlink(path.c_str());
}

bool HungServerConfig(const HungServer& server, const std::string& dir) {
  const std::string alsa = dir + "/alsa";
  mkdir(alsa.c_str(), 0700);
  std::ofstream out(alsa + "/asoundrc");
  out << "server." << HungServerDevice << " { host \"localhost\" socket \"" << server.path << "\" }\n"
      << "pcm." << HungServerDevice << " { type shm server " << HungServerDevice << " pcm null }\n";
  return static_cast<bool>(out.flush());
}
