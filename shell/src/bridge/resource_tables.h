// The resource tables of the web views: each made on first use, closed with its web view.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/resources.h"

namespace tovemark::bridge {

class ResourceTables {
 public:
  // The table of `webview`. Any thread.
  std::shared_ptr<ResourceTable> of(const std::string& webview);
  // Closes every resource of one web view; its next table starts empty.
  void close(const std::string& webview);
  // Closes every resource of every web view.
  void close_all();

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<ResourceTable>> tables_;
};

}  // namespace tovemark::bridge
