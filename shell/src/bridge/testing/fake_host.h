// A host for bridge tests: records evaluated scripts, runs posted and spawned work on demand.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/protocol.h"

namespace tovemark::bridge::testing {

class FakeHost : public Host {
 public:
  struct Eval {
    std::string webview;
    std::string script;
  };

  void post_main(std::function<void()> task) override { main_.push_back(std::move(task)); }
  void spawn(std::function<void()> task) override { workers_.push_back(std::move(task)); }
  bool on_main_thread() const override { return !in_worker_; }
  std::optional<std::string> window_of(const std::string& webview) const override {
    auto it = windows.find(webview);
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
  std::string url_of(const std::string& webview) const override {
    auto it = urls.find(webview);
    return it == urls.end() ? "app://localhost/" : it->second;
  }
  const Service* find_service(const std::string& name) const override {
    auto it = services.find(name);
    return it == services.end() ? nullptr : it->second;
  }
  const CommandTable* app_commands() const override { return &commands; }
  void evaluate(const std::string& webview, const std::string& script, EvalDone done) override {
    // Every script ends in a function, which the web view does not hand back to the shell
    // (platform::WebView::run_script); the answer function returns one.
    static const std::string answer =
        std::string(protocol::kBridgeObject) + "." + protocol::kAnswerFunction + "(";
    EXPECT_TRUE(script.ends_with(protocol::kScriptEnd) || script.starts_with(answer)) << script;
    evals.push_back({webview, script});
    if (done) done(eval_error);
  }

  // Runs queued worker tasks (off the main thread as far as the bridge can tell), then the
  // main-thread tasks they posted.
  void run_all() {
    while (!workers_.empty() || !main_.empty()) {
      while (!workers_.empty()) {
        auto task = std::move(workers_.front());
        workers_.pop_front();
        in_worker_ = true;
        task();
        in_worker_ = false;
      }
      while (!main_.empty()) {
        auto task = std::move(main_.front());
        main_.pop_front();
        task();
      }
    }
  }
  size_t pending_workers() const { return workers_.size(); }

  std::map<std::string, std::string> windows{{"main", "main"}};
  std::map<std::string, std::string> urls;
  std::map<std::string, const Service*> services;
  CommandTable commands;
  std::vector<Eval> evals;
  std::optional<std::string> eval_error;

 private:
  std::deque<std::function<void()>> main_;
  std::deque<std::function<void()>> workers_;
  bool in_worker_ = false;
};

}  // namespace tovemark::bridge::testing
