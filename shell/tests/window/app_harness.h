// The real executable (built with this folder's test page) under Xvfb: a private home,
// the process, the test's loopback HTTP server that collects the page's reports and serves
// pages of another origin, and the running first instance that later launches drive.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "xtest_util.h"

extern char** environ;

namespace window_xtest {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

inline const char* kExe = TOVEMARK_WINDOW_TEST_EXECUTABLE;

// Collects the JSON reports the test page posts.
class ReportServer {
 public:
  ReportServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~ReportServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return origin() + "/report"; }
  // The server's origin: a foreign one for the app's page.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Serves `html` to a GET of `path` (the query is ignored).
  void serve(const std::string& path, std::string html) {
    std::lock_guard l(m_);
    pages_[path] = std::move(html);
  }

  // The first report that matches, waiting for it.
  std::optional<json> find(const std::function<bool(const json&)>& match,
                           std::chrono::milliseconds limit = 15s) {
    std::unique_lock l(m_);
    std::optional<json> found;
    cv_.wait_for(l, limit, [&] {
      for (const auto& r : reports_)
        if (match(r)) return found = r, true;
      return false;
    });
    return found;
  }
  // The `nth` answer to `cmd` (counted afresh on every look), waiting for it.
  std::optional<json> answer(const std::string& cmd, size_t nth = 0,
                             std::chrono::milliseconds limit = 15s) {
    std::unique_lock l(m_);
    std::optional<json> found;
    cv_.wait_for(l, limit, [&] {
      size_t seen = 0;
      for (const auto& r : reports_)
        if (r.value("kind", "") == "answer" && r.value("cmd", "") == cmd && seen++ == nth)
          return found = r, true;
      return false;
    });
    return found;
  }
  size_t count(const std::function<bool(const json&)>& match) {
    std::lock_guard l(m_);
    size_t n = 0;
    for (const auto& r : reports_) n += match(r);
    return n;
  }

 private:
  void loop() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string req;
      char buf[8192];
      size_t body_at = std::string::npos, length = 0;
      while (true) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, n);
        if (body_at == std::string::npos && (body_at = req.find("\r\n\r\n")) != std::string::npos) {
          body_at += 4;
          auto h = req.find("Content-Length: ");
          if (h == std::string::npos) h = req.find("content-length: ");
          if (h != std::string::npos) length = std::stoul(req.substr(h + 16));
        }
        if (body_at != std::string::npos && req.size() >= body_at + length) break;
      }
      std::string page;
      if (req.rfind("GET ", 0) == 0) {
        std::string path = req.substr(4, req.find(' ', 4) - 4);
        path = path.substr(0, path.find('?'));
        std::lock_guard l(m_);
        if (auto it = pages_.find(path); it != pages_.end()) page = it->second;
      }
      std::string reply = "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: " +
                          std::string(page.empty() ? "text/plain" : "text/html; charset=utf-8") +
                          "\r\nContent-Length: " + std::to_string(page.size()) +
                          "\r\nConnection: close\r\n\r\n" + page;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
      if (body_at == std::string::npos || req.rfind("POST", 0) != 0) continue;
      json r = json::parse(req.substr(body_at, length), nullptr, false);
      if (r.is_discarded()) continue;
      std::lock_guard l(m_);
      reports_.push_back(std::move(r));
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<json> reports_;
  std::map<std::string, std::string> pages_;
};

// A private home: its own data folders and its own single-instance folder.
class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/window-xtest-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
  }
  // A web process that is still shutting down may write into it; leftovers are harmless.
  ~Home() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  fs::path state_file() const { return root_ / "config/com.plovern.tovemark/.window-state.json"; }
  std::vector<std::string> env() const {
    std::vector<std::string> e;
    for (char** p = environ; *p; ++p) {
      std::string v = *p;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0) continue;
      e.push_back(v);
    }
    e.push_back("HOME=" + root_.string());
    e.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    e.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    e.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    return e;
  }

 private:
  fs::path root_;
};

class Process {
 public:
  // `err`: a file that takes the process's standard error.
  Process(const Home& home, std::vector<std::string> args, const fs::path& cwd = {},
          const fs::path& err = {}) {
    std::vector<std::string> argv{kExe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    auto env = home.env();
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!err.empty())
      posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::posix_spawn(&pid_, kExe, &fa, nullptr, a.data(), e.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Process() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code, or nothing while it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = 15s) {
    if (exit_code_) return exit_code_;
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// The visible top-level window of the process, by the window's process id.
std::string visible_window(pid_t pid) {
  std::string ids =
      sh("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  return ids.substr(0, ids.find('\n'));
}

// A running first instance whose page reports to `server`.
class App {
 public:
  App(const Home& home, ReportServer& server, const fs::path& err = {})
      : home_(home), server_(server), process_(home, {}, {}, err) {
    // A cold web process on a busy machine may take a while to paint the first time.
    EXPECT_TRUE(eventually([&] { return !(window_ = visible_window(process_.pid())).empty(); },
                           std::chrono::seconds(60)))
        << "the window was never shown";
    Process tell(home, {"report", server.url()});
    EXPECT_EQ(tell.wait(), 0);
    EXPECT_TRUE(server.find([](const json& r) { return r.value("kind", "") == "ready"; }));
  }
  // Runs a command in the page through a later launch and returns its answer record.
  json invoke(const std::string& cmd, const json& args = json::object(), bool answered = true) {
    size_t nth = server_.count([&](const json& r) {
      return r.value("kind", "") == "answer" && r.value("cmd", "") == cmd;
    });
    Process p(home_, {"invoke", cmd, args.dump()});
    EXPECT_EQ(p.wait(), 0);
    if (!answered) return json::object();
    auto a = server_.answer(cmd, nth);
    EXPECT_TRUE(a) << "no answer to " << cmd;
    return a.value_or(json::object());
  }
  const std::string& window() const { return window_; }
  Process& process() { return process_; }

 private:
  const Home& home_;
  ReportServer& server_;
  Process process_;
  std::string window_;
};

}  // namespace window_xtest
