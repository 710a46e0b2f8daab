/*
 * Hands out one shared resource table per web view label, making it under the lock on first
 * request, and clears a table only after taking it out of the map.
 */
#include "bridge/resource_tables.h"

namespace tovemark::bridge {

std::shared_ptr<ResourceTable> ResourceTables::of(const std::string& webview) {
  std::lock_guard g(lock_);
  auto& table = tables_[webview];
  if (!table) table = std::make_shared<ResourceTable>();
  return table;
}

// Resources close outside the lock: a close action may call back into the tables.
void ResourceTables::close(const std::string& webview) {
  // Declared outside the locked block, so the table outlives the lock and can be cleared after it.
  std::shared_ptr<ResourceTable> table;
  {
    std::lock_guard g(lock_);
    if (auto it = tables_.find(webview); it != tables_.end()) {
      table = std::move(it->second);
      tables_.erase(it);
    }
  }
  if (table) table->clear();
}

void ResourceTables::close_all() {
  std::map<std::string, std::shared_ptr<ResourceTable>> tables;
  {
    std::lock_guard g(lock_);
    tables.swap(tables_);
  }
  for (auto& [webview, table] : tables) table->clear();
}

}  // namespace tovemark::bridge
