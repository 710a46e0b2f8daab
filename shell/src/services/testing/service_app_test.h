// A gtest fixture for services: the app on the in-memory platform with the window "main".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/assets.h"
#include "services/testing/page_calls.h"
#include "window/window_services.h"

namespace tovemark::services::testing {

// A test of services on the in-memory platform: the app with the services a test adds and
// the window "main", its roaming and local folders under `root_` (which the test makes).
class ServiceAppTest : public ::testing::Test {
 protected:
  void start(const std::function<void(Builder&)>& add_services) {
    p_.folders[platform::KnownFolder::RoamingData] = root_ / "config";
    p_.folders[platform::KnownFolder::LocalData] = root_ / "data";
    auto [b, bridge] = bridge::testing::shell_builder(window::make_main_window_factory());
    bridge_ = bridge;
    add_services(b);
    auto context = build_context(page_assets());
    ASSERT_TRUE(context);
    auto app = b.build(p_, *context);
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(app).value();
    ASSERT_TRUE(window::make_main_window_factory()->create(*app_, *app_->context().window("main")));
    caller_ = std::make_unique<PageCaller>(p_, *bridge_);
  }
  void TearDown() override {
    caller_.reset();
    app_.reset();
  }
  CallResult call(const std::string& command, Json args) {
    return caller_->call(command, std::move(args));
  }

  platform::MemoryPlatform p_;
  std::filesystem::path root_;
  std::unique_ptr<App> app_;
  bridge::ShellBridge* bridge_ = nullptr;
  std::unique_ptr<PageCaller> caller_;
};

}  // namespace tovemark::services::testing
