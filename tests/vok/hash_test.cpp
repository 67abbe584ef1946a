// The assembler hash table: growth at more than half full, insert versus jam,
// deletion (entries behind a removed one stay reachable), statistics.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vok/hash.h"

namespace {

struct table_deleter {
  void operator()(yop_hash_table* t) const { hash_die(t); }
};
using table_ptr = std::unique_ptr<yop_hash_table, table_deleter>;

std::vector<std::string> keys(int n, const char* prefix = "k") {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
  return v;
}

std::string statistics(yop_hash_table* t) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  hash_print_statistics(f, "test", t);
  std::fclose(f);
  std::string s(text, size);
  std::free(text);
  return s;
}

// Two distinct keys whose first probed slot is the same in a 1024-slot table.
std::pair<std::string, std::string> same_first_slot() {
  std::vector<std::string> seen(1024);
  for (int i = 0;; ++i) {
    std::string k = "c" + std::to_string(i);
    uint32_t slot = uint32_t(hash_slot_code(k.c_str())) & 1023;
    if (!seen[slot].empty()) return {seen[slot], k};
    seen[slot] = k;
  }
}

TEST(Hash, GrowsWhenMoreThanHalfFull) {
  table_ptr t(hash_new());
  auto k = keys(514);
  for (int i = 0; i < 513; ++i) ASSERT_EQ(hash_insert(t.get(), k[i].c_str(), &k[i]), nullptr);
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_SIZE], 1024);
  EXPECT_EQ(t->sizelog, 10);
  ASSERT_EQ(hash_insert(t.get(), k[513].c_str(), &k[513]), nullptr);
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_SIZE], 2048);
  EXPECT_EQ(t->mask, 2047u);
  EXPECT_EQ(t->full, 1024u);
  EXPECT_EQ(t->wall, t->slots + 2048);
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_USED], 514);
  for (auto& key : k) {
    std::string copy = key;  // found by text, not only by pointer
    EXPECT_EQ(hash_find(t.get(), copy.c_str()), &key);
  }
}

TEST(Hash, InsertJamReplaceFind) {
  table_ptr t(hash_new());
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(hash_insert(t.get(), "x", &a), nullptr);
  EXPECT_STREQ(hash_insert(t.get(), "x", &b), "exists");
  EXPECT_EQ(hash_find(t.get(), "x"), &a);
  EXPECT_EQ(hash_jam(t.get(), "x", &b), nullptr);
  EXPECT_EQ(hash_find(t.get(), "x"), &b);
  EXPECT_EQ(hash_replace(t.get(), "x", &c), &b);
  EXPECT_EQ(hash_replace(t.get(), "y", &c), nullptr);
  EXPECT_EQ(hash_find(t.get(), "y"), nullptr);
  EXPECT_EQ(hash_find(t.get(), "x"), &c);
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_USED], 1);
  EXPECT_EQ(hash_code("", 10), 0);
}

TEST(Hash, DeletionKeepsLaterEntriesReachable) {
  table_ptr t(hash_new());
  auto [first, second] = same_first_slot();
  int a = 1, b = 2, c = 3;
  ASSERT_EQ(hash_insert(t.get(), first.c_str(), &a), nullptr);
  ASSERT_EQ(hash_insert(t.get(), second.c_str(), &b), nullptr);
  EXPECT_EQ(hash_delete(t.get(), first.c_str()), &a);
  EXPECT_EQ(hash_delete(t.get(), first.c_str()), nullptr);
  EXPECT_EQ(hash_find(t.get(), first.c_str()), nullptr);
  EXPECT_EQ(hash_find(t.get(), second.c_str()), &b);
  // Inserting the survivor again finds it instead of storing a duplicate in
  // the freed slot; a new key reuses the freed slot.
  EXPECT_STREQ(hash_insert(t.get(), second.c_str(), &c), "exists");
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_USED], 1);
  ASSERT_EQ(hash_insert(t.get(), first.c_str(), &c), nullptr);
  EXPECT_EQ(hash_find(t.get(), first.c_str()), &c);
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_USED], 2);
}

// Rounds of inserting and deleting 500 keys never grow the table but fill
// every slot with entries or markers; probes must still end and find.
TEST(Hash, ChurnThroughDeletedSlots) {
  table_ptr t(hash_new());
  auto k = keys(10000, "churn");
  for (int round = 0; round < 20; ++round) {
    for (int i = round * 500; i < round * 500 + 500; ++i)
      ASSERT_EQ(hash_insert(t.get(), k[i].c_str(), &k[i]), nullptr);
    if (round == 19) break;
    for (int i = round * 500; i < round * 500 + 500; ++i)
      ASSERT_EQ(hash_delete(t.get(), k[i].c_str()), &k[i]);
  }
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_SIZE], 1024);
  EXPECT_EQ(t->statistics[YOP_HASH_STAT_USED], 500);
  for (int i = 0; i < 10000; ++i)
    EXPECT_EQ(hash_find(t.get(), k[i].c_str()), i >= 9500 ? &k[i] : nullptr);
  EXPECT_EQ(hash_find(t.get(), "absent"), nullptr);
}

// Names that differ only in a few digits, as generated code has them, keep the
// probe runs short: finding each of 100,000 such names passes about 0.3 other
// slots on average (filed by the shift-add code, 1.3), inserting them all with
// the growth about 1 (the shift-add code, over 2).
TEST(Hash, ProbeRunsStayShortOnNumberedNames) {
  table_ptr t(hash_new());
  std::vector<std::string> k;
  for (int i = 0; i < 100000; ++i)
    k.push_back(i % 2 ? "g" + std::to_string(i)
                      : ".Lx" + std::to_string(i / 100) + "_" + std::to_string(i % 100));
  for (auto& key : k) ASSERT_EQ(hash_insert(t.get(), key.c_str(), &key), nullptr);
  EXPECT_LT(t->statistics[YOP_HASH_STAT_COLLISION_WRITE], 150000)
      << t->statistics[YOP_HASH_STAT_COLLISION_WRITE];
  for (auto& key : k) ASSERT_EQ(hash_find(t.get(), std::string(key).c_str()), &key);
  EXPECT_LT(t->statistics[YOP_HASH_STAT_COLLISION_READ], 60000)
      << t->statistics[YOP_HASH_STAT_COLLISION_READ];
}

TEST(Hash, StatisticsCountAccessesCollisionsAndCompares) {
  table_ptr t(hash_new());
  auto [first, second] = same_first_slot();
  int v = 0;
  hash_insert(t.get(), first.c_str(), &v);   // write, no collision
  hash_insert(t.get(), second.c_str(), &v);  // write, one collision (different code or compare)
  hash_find(t.get(), first.c_str());         // read, same pointer: no compare
  std::string copy = second;
  hash_find(t.get(), copy.c_str());  // read, passes the first slot
  const int32_t* s = t->statistics;
  EXPECT_EQ(s[YOP_HASH_STAT_ACCESS_WRITE], 2);
  EXPECT_EQ(s[YOP_HASH_STAT_ACCESS_READ], 2);
  EXPECT_EQ(s[YOP_HASH_STAT_COLLISION_WRITE], 1);
  EXPECT_EQ(s[YOP_HASH_STAT_COLLISION_READ], 1);
  bool same_code = hash_slot_code(first.c_str()) == hash_slot_code(second.c_str());
  EXPECT_EQ(s[YOP_HASH_STAT_STRCMP_WRITE], same_code ? 1 : 0);
  EXPECT_EQ(s[YOP_HASH_STAT_STRCMP_READ], same_code ? 1 : 0);

  table_ptr u(hash_new());
  auto k = keys(100);
  for (auto& key : k) hash_insert(u.get(), key.c_str(), &v);
  u->statistics[YOP_HASH_STAT_COLLISION_READ] = 7;
  u->statistics[YOP_HASH_STAT_COLLISION_WRITE] = 12;
  u->statistics[YOP_HASH_STAT_STRCMP_WRITE] = 3;
  EXPECT_EQ(statistics(u.get()),
            "test hash statistics:\n\t100/1024 slots used (10%)\n"
            "\taccesses:" +
                std::string(13, ' ') +
                "0r +    100w =     100\n"
                "\tcollisions:" +
                std::string(11, ' ') +
                "7r +     12w =      19\n"
                "\tstring compares:" +
                std::string(6, ' ') + "0r +      3w =       3\n");
  EXPECT_EQ(statistics(nullptr), "");
}

}  // namespace
