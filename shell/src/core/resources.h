// Per-web-view tables of objects that commands leave for later commands, under random ids.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovemark {

// An object kept under a resource id. close() runs when the page closes it or its web view
// goes away.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual void close() {}
};

inline std::string invalid_rid_text(std::uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

class ResourceTable {
 public:
  using IdSource = std::function<std::uint32_t()>;
  // Ids come from the system's random source unless a source is given (tests).
  explicit ResourceTable(IdSource ids = {});
  ~ResourceTable();

  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // Removes the resource and runs its close action; false when the id is not in the table.
  bool close(std::uint32_t rid);
  // Removes without closing.
  std::shared_ptr<Resource> take(std::uint32_t rid);
  // Closes every resource.
  void clear();
  size_t size() const;

 private:
  IdSource ids_;
  mutable std::mutex lock_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

}  // namespace tovemark
