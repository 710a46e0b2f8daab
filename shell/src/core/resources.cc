/*
 * Maps generated ids to shared objects, with one mutex guarding the map. Entries leave it through
 * take or a swap of the whole map, and close actions run only after the lock is released, so they
 * may call back into the table.
 */
#include "core/resources.h"

#include <vector>

#include "platform/system.h"

namespace tovemark {

ResourceTable::ResourceTable(IdSource ids)
    : ids_(ids ? std::move(ids) : IdSource(platform::random_u32)) {}

ResourceTable::~ResourceTable() { clear(); }

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard g(lock_);
  // Draws again until the id is free. The source runs under the lock, so it must not use this
  // table.
  std::uint32_t rid = ids_();
  while (items_.count(rid)) rid = ids_();
  items_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard g(lock_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::take(std::uint32_t rid) {
  std::lock_guard g(lock_);
  auto it = items_.find(rid);
  if (it == items_.end()) return nullptr;
  auto r = std::move(it->second);
  items_.erase(it);
  return r;
}

bool ResourceTable::close(std::uint32_t rid) {
  // When two threads close the same id, only the one whose take finds the entry runs its close
  // action.
  auto r = take(rid);
  if (!r) return false;
  r->close();
  return true;
}

void ResourceTable::clear() {
  std::map<std::uint32_t, std::shared_ptr<Resource>> items;
  {
    std::lock_guard g(lock_);
    items.swap(items_);
  }
  for (auto& [rid, r] : items) r->close();
}

size_t ResourceTable::size() const {
  std::lock_guard g(lock_);
  return items_.size();
}

}  // namespace tovemark
