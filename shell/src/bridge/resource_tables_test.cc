/*
 * Checks that tables are kept per label and emptied with it, using resources whose close either
 * records a name or calls back into the tables.
 */
#include "bridge/resource_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovemark::bridge {
namespace {

// Writes to a list owned by the test, which must outlive the resource.
struct Noted : Resource {
  std::vector<std::string>* closed;
  std::string name;
  Noted(std::vector<std::string>* c, std::string n) : closed(c), name(std::move(n)) {}
  void close() override { closed->push_back(name); }
};

TEST(ResourceTables, EachWebViewHasItsOwnTableClosedWithIt) {
  ResourceTables tables;
  std::vector<std::string> closed;
  auto main = tables.of("main");
  EXPECT_EQ(tables.of("main"), main);
  std::uint32_t rid = main->add(std::make_shared<Noted>(&closed, "a"));
  tables.of("other")->add(std::make_shared<Noted>(&closed, "b"));
  // Both tables hold one resource, yet the id from one finds nothing in the other.
  EXPECT_EQ(tables.of("other")->get(rid), nullptr);

  tables.close("main");
  EXPECT_EQ(closed, std::vector<std::string>{"a"});
  // `main` still owns the old table, so the new one cannot have the same address.
  EXPECT_NE(tables.of("main"), main);
  EXPECT_EQ(tables.of("main")->size(), 0u);
  tables.close("gone");  // no table: nothing to do

  tables.close_all();
  // "a" does not appear twice, because its table had already left the map.
  EXPECT_EQ(closed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tables.of("other")->size(), 0u);
}

TEST(ResourceTables, AClosingResourceMayUseTheTables) {
  ResourceTables tables;
  struct Reentrant : Resource {
    ResourceTables* tables;
    explicit Reentrant(ResourceTables* t) : tables(t) {}
    void close() override { tables->of("main")->size(); }
  };
  tables.of("main")->add(std::make_shared<Reentrant>(&tables));
  tables.of("other")->add(std::make_shared<Reentrant>(&tables));
  tables.close("main");
  tables.close_all();  // would deadlock if resources closed under the lock
}

}  // namespace
}  // namespace tovemark::bridge
