// Hash tables and string tables: the exact hash, bucket and traversal order, and
// string-table offsets with and without merging.
#include "orx/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "orx/orx.h"
#include "tests/testlib/testlib.h"

namespace {

// Expected values worked out by hand from the hash rule, not by this library.
TEST(OrxHash, ExactHashValues) {
  struct Case {
    const char* key;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0x0},
      {"a", 0x00c9a064},
      {"main", 0x03200710},
      {".text", 0x047fcbff},
      {"\xff", 0x01e360f1},                                  // bytes are taken unsigned
      {"abcdefghijklmnopqrstuvwxyz0123456789", 0x2e62384a},  // high bits wrap in 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(orx_hash_string(c.key), c.hash) << c.key;
}

bool collect(orx_hash_entry* entry, void* info) {
  static_cast<std::vector<std::string>*>(info)->push_back(entry->string);
  return true;
}

// The keys k0, k1 and on.
std::vector<std::string> numbered_keys(int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

// Makes an entry for each key, the key copied; the entries in the keys' order.
std::vector<orx_hash_entry*> add_keys(orx_hash_table* table, const std::vector<std::string>& keys) {
  std::vector<orx_hash_entry*> made;
  for (const std::string& key : keys)
    made.push_back(orx_hash_lookup(table, key.c_str(), true, true));
  return made;
}

TEST(OrxHash, TraversalIsBucketOrderThenNewestFirst) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init_n(&table, orx_hash_newfunc, 7));
  // Buckets modulo 7: a 1, b 6, main 6, _start 3, .text 2, c 0.
  for (const char* key : {"a", "b", "main", "_start", ".text", "c"})
    ASSERT_NE(orx_hash_lookup(&table, key, true, false), nullptr);
  std::vector<std::string> order;
  orx_hash_traverse(&table, collect, &order);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", ".text", "_start", "main", "b"}));
  orx_hash_table_free(&table);
  EXPECT_EQ(table.pool, nullptr);
}

TEST(OrxHash, DefaultTableAndEmptyKey) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  EXPECT_EQ(table.bucket_count, 4051u);
  orx_hash_entry* empty = orx_hash_lookup(&table, "", true, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->hash, 0u);
  EXPECT_EQ(table.buckets[0], empty);
  orx_hash_table_free(&table);
}

TEST(OrxHash, LookupCreateCopyAndMiss) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init_n(&table, orx_hash_newfunc, 7));
  char key[] = "main";
  orx_hash_entry* kept = orx_hash_lookup(&table, key, true, false);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->string, key);                                  // kept by pointer
  EXPECT_EQ(orx_hash_lookup(&table, "main", true, true), kept);  // found, not made again

  orx_hash_entry* copied = orx_hash_lookup(&table, "a", true, true);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied->string, "a");
  EXPECT_NE(copied->string, static_cast<const char*>("a"));

  // A miss without create changes nothing: every bucket is as it was.
  std::vector<orx_hash_entry*> before(table.buckets, table.buckets + 7);
  EXPECT_EQ(orx_hash_lookup(&table, "absent", false, false), nullptr);
  EXPECT_EQ(std::vector<orx_hash_entry*>(table.buckets, table.buckets + 7), before);
  orx_hash_table_free(&table);
}

// Many keys on few buckets: every key is found (the lookup index grows many
// times), none is made twice, and the traversal is still bucket order, newest first.
TEST(OrxHash, ManyKeysFoundAndTraversedInBucketOrder) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init_n(&table, orx_hash_newfunc, 7));
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i)
    keys.push_back("f" + std::to_string(i / 100) + "_" + std::to_string(i % 100));
  std::vector<orx_hash_entry*> made = add_keys(&table, keys);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(orx_hash_lookup(&table, keys[i].c_str(), true, true), made[i]) << keys[i];
    ASSERT_EQ(orx_hash_lookup(&table, (keys[i] + "x").c_str(), false, false), nullptr);
  }
  orx_hash_entry replacement = *made[12345];
  orx_hash_replace(&table, made[12345], &replacement);
  EXPECT_EQ(orx_hash_lookup(&table, keys[12345].c_str(), false, false), &replacement);

  std::vector<std::string> expected;
  for (unsigned int bucket = 0; bucket < 7; ++bucket)
    for (size_t i = keys.size(); i-- > 0;)
      if (orx_hash_string(keys[i].c_str()) % 7 == bucket) expected.push_back(keys[i]);
  std::vector<std::string> order;
  orx_hash_traverse(&table, collect, &order);
  EXPECT_EQ(order, expected);
  orx_hash_table_free(&table);
}

// A table past the size whose index is mapped on its own: every key is found, a
// prefetch of present and absent keys (and of a table without an index yet)
// changes nothing, and freeing it leaves no index behind.
TEST(OrxHash, LargeIndexFindsEveryKeyAndPrefetchChangesNothing) {
  orx_hash_table empty;
  ASSERT_TRUE(orx_hash_table_init(&empty, orx_hash_newfunc));
  const char* none[] = {"a"};
  orx_hash_prefetch(&empty, none, 1);
  EXPECT_EQ(orx_hash_lookup(&empty, "a", false, false), nullptr);
  orx_hash_table_free(&empty);

  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  std::vector<std::string> keys;
  for (int i = 0; i < 70000; ++i)
    keys.push_back("d" + std::to_string(i % 700) + "_" + std::to_string(i / 700));
  std::vector<orx_hash_entry*> made = add_keys(&table, keys);
  EXPECT_GE((table.slot_mask + 1) * sizeof(orx_hash_slot), size_t{2} << 20);
  std::vector<const char*> asked;
  std::vector<std::string> absent;
  for (size_t i = 0; i < keys.size(); i += 7) absent.push_back(keys[i] + "_");
  for (size_t i = 0; i < keys.size(); i += 7) asked.push_back(keys[i].c_str());
  for (const std::string& key : absent) asked.push_back(key.c_str());
  orx_hash_prefetch(&table, asked.data(), static_cast<unsigned>(asked.size()));
  EXPECT_EQ(table.count, keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(orx_hash_lookup(&table, keys[i].c_str(), false, false), made[i]) << keys[i];
  for (const std::string& key : absent)
    ASSERT_EQ(orx_hash_lookup(&table, key.c_str(), false, false), nullptr) << key;
  orx_hash_table_free(&table);
  EXPECT_EQ(table.slots, nullptr);
}

// Past its first thousand entries a table carves its entries and copied keys
// from runs of its own, one after another: each key just before its entry, and
// a line-aligned block on a line.
TEST(OrxHash, ALargeTableKeepsItsEntriesAndKeysTogether) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  const std::vector<std::string> keys = numbered_keys(6000);
  std::vector<orx_hash_entry*> made = add_keys(&table, keys);
  unsigned together = 0;
  for (size_t i = 2000; i + 1 < made.size(); ++i) {
    const auto* key = reinterpret_cast<const char*>(made[i]->string);
    const auto* entry = reinterpret_cast<const char*>(made[i]);
    ASSERT_EQ(std::string(made[i]->string), keys[i]);
    const ptrdiff_t after_key = entry - (key + keys[i].size() + 1);
    EXPECT_TRUE(after_key >= 0 && after_key < 8) << keys[i];
    const ptrdiff_t step = reinterpret_cast<const char*>(made[i + 1]) - entry;
    if (step > 0 && step < 64) ++together;
  }
  // Only where one run ends and the next begins is an entry elsewhere.
  EXPECT_GE(together, 3990u);
  for (int i = 0; i < 100; ++i) {
    void* line = orx_hash_allocate_line(&table, 100);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(line) % 64, 0u);
    std::memset(line, 0xab, 100);
  }
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(orx_hash_lookup(&table, keys[i].c_str(), false, false), made[i]) << keys[i];
  orx_hash_table_free(&table);
}

// Past sixteen thousand entries a table carves each new key and entry from the
// run of its bucket's group, one of sixteen ranges of neighbouring buckets: an
// entry follows the last one made in its group, each key still just before its
// entry, and every key is still found.
TEST(OrxHash, AVeryLargeTableKeepsEachGroupOfBucketsTogether) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  const std::vector<std::string> keys = numbered_keys(60000);
  std::vector<orx_hash_entry*> made = add_keys(&table, keys);
  const orx_hash_entry* last[16] = {};
  unsigned grouped = 0, together = 0;
  for (size_t i = 16384; i < made.size(); ++i) {
    const unsigned group = made[i]->hash % table.bucket_count * 16 / table.bucket_count;
    const auto* key = reinterpret_cast<const char*>(made[i]->string);
    const auto* entry = reinterpret_cast<const char*>(made[i]);
    ASSERT_EQ(std::string(made[i]->string), keys[i]);
    const ptrdiff_t after_key = entry - (key + keys[i].size() + 1);
    EXPECT_TRUE(after_key >= 0 && after_key < 8) << keys[i];
    if (last[group] != nullptr) {
      ++grouped;
      const ptrdiff_t step = key - reinterpret_cast<const char*>(last[group] + 1);
      if (step >= 0 && step < 8) ++together;
    }
    last[group] = made[i];
  }
  // Only where a group's run ends and its next begins is an entry elsewhere.
  EXPECT_GE(together, grouped - grouped / 50);
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(orx_hash_lookup(&table, keys[i].c_str(), false, false), made[i]) << keys[i];
  orx_hash_table_free(&table);
}

// Lookups after a prefetch reuse its hashes only for the very strings it was
// given: in order, with one passed over, out of order, as an equal string at
// another address, and, once forgotten, a buffer that now holds another key.
TEST(OrxHash, LookupsAfterPrefetchFindTheirOwnKeys) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  const std::vector<std::string> keys = numbered_keys(300);
  std::vector<orx_hash_entry*> made = add_keys(&table, keys);
  std::vector<const char*> asked;
  for (const std::string& key : keys) asked.push_back(key.c_str());
  orx_hash_prefetch(&table, asked.data(), static_cast<unsigned>(asked.size()));
  for (size_t i : {0, 1, 3, 2, 4, 299, 5}) {
    EXPECT_EQ(orx_hash_lookup(&table, keys[i].c_str(), false, false), made[i]) << i;
    const std::string copy = keys[i];
    EXPECT_EQ(orx_hash_lookup(&table, copy.c_str(), false, false), made[i]) << i;
  }
  char buffer[8] = "k7";
  const char* one[] = {buffer};
  orx_hash_prefetch(&table, one, 1);
  orx_hash_forget_prefetched();
  std::strcpy(buffer, "k8");
  EXPECT_EQ(orx_hash_lookup(&table, buffer, false, false), made[8]);
  orx_hash_prefetch(&table, one, 1);
  std::strcpy(buffer, "k9");
  orx_hash_prefetch(&table, asked.data(), 1);  // a new prefetch drops the old hashes too
  EXPECT_EQ(orx_hash_lookup(&table, buffer, false, false), made[9]);
  // So does a prefetch in a table that has no index yet.
  orx_hash_table fresh;
  ASSERT_TRUE(orx_hash_table_init(&fresh, orx_hash_newfunc));
  orx_hash_prefetch(&table, one, 1);
  orx_hash_prefetch(&fresh, one, 1);
  std::strcpy(buffer, "k10");
  EXPECT_EQ(orx_hash_lookup(&table, buffer, false, false), made[10]);
  orx_hash_table_free(&fresh);
  orx_hash_table_free(&table);
}

// Room made ahead, on an empty table and on one that already holds keys: the
// index takes the keys without growing, and every key, old and new, is found.
TEST(OrxHash, ReservedIndexHoldsItsCountWithoutGrowing) {
  for (int before : {0, 1000}) {
    orx_hash_table table;
    ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) keys.push_back("r" + std::to_string(i));
    std::vector<orx_hash_entry*> made;
    for (int i = 0; i < before; ++i)
      made.push_back(orx_hash_lookup(&table, keys[i].c_str(), true, true));
    ASSERT_TRUE(orx_hash_reserve(&table, keys.size()));
    orx_hash_slot* reserved = table.slots;
    const unsigned long size = table.slot_mask + 1;
    EXPECT_GE(size, 2 * keys.size()) << before;
    EXPECT_LT(size, 4 * keys.size()) << before;
    ASSERT_TRUE(orx_hash_reserve(&table, 10));  // never shrinks
    EXPECT_EQ(table.slots, reserved);
    for (size_t i = before; i < keys.size(); ++i)
      made.push_back(orx_hash_lookup(&table, keys[i].c_str(), true, true));
    EXPECT_EQ(table.slots, reserved) << before;
    for (size_t i = 0; i < keys.size(); ++i)
      ASSERT_EQ(orx_hash_lookup(&table, keys[i].c_str(), false, false), made[i]) << keys[i];
    orx_hash_table_free(&table);
  }
}

// The traversal follows the chains as they are when it reaches them: an entry
// added on the way to a bucket not yet visited is visited too, at its head.
TEST(OrxHash, TraversalSeesEntriesAddedOnTheWay) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init_n(&table, orx_hash_newfunc, 7));
  // Buckets modulo 7: c 0, a 1, .text 2, _start 3, b 6; main, added on the way, 6.
  for (const char* key : {"a", "b", "_start", ".text", "c"})
    ASSERT_NE(orx_hash_lookup(&table, key, true, false), nullptr);
  struct Walk {
    orx_hash_table* table;
    std::vector<std::string> order;
  } walk{&table, {}};
  orx_hash_traverse(
      &table,
      [](orx_hash_entry* entry, void* info) {
        auto* w = static_cast<Walk*>(info);
        w->order.push_back(entry->string);
        if (w->order.size() == 1) orx_hash_lookup(w->table, "main", true, false);
        return true;
      },
      &walk);
  EXPECT_EQ(walk.order, (std::vector<std::string>{"c", "a", ".text", "_start", "main", "b"}));
  orx_hash_table_free(&table);
}

// The walk ahead asks about most entries before their visits, once the key is
// readable, and leaves the order of the visits as a plain traversal has it. A
// place prefetch of any key, in a table with or without an index, finds nothing.
TEST(OrxHash, TraversalAsksAheadOfVisitsInTheSameOrder) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  orx_hash_prefetch_place(&table, "none yet");
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back("g" + std::to_string(i));
  for (const std::string& key : keys)
    ASSERT_NE(orx_hash_lookup(&table, key.c_str(), true, true), nullptr);
  orx_hash_prefetch_place(&table, "g1");
  orx_hash_prefetch_place(&table, "absent");
  EXPECT_EQ(orx_hash_lookup(&table, "absent", false, false), nullptr);

  std::vector<std::string> plain;
  orx_hash_traverse(&table, collect, &plain);
  struct Walk {
    std::vector<std::string> order;
    std::unordered_set<const orx_hash_entry*> visited;
    unsigned asked_before = 0;
    unsigned asked = 0;
    bool keys_readable = true;
  } walk;
  orx_hash_traverse_ahead(
      &table,
      [](orx_hash_entry* entry, void* info) {
        auto* w = static_cast<Walk*>(info);
        w->order.push_back(entry->string);
        w->visited.insert(entry);
        return true;
      },
      [](const orx_hash_entry* entry, void* info) {
        auto* w = static_cast<Walk*>(info);
        ++w->asked;
        if (entry->string == nullptr || entry->string[0] != 'g') w->keys_readable = false;
        if (w->visited.count(entry) == 0) ++w->asked_before;
      },
      &walk);
  EXPECT_EQ(walk.order, plain);
  EXPECT_TRUE(walk.keys_readable);
  EXPECT_LE(walk.asked, keys.size());
  EXPECT_GE(walk.asked_before, keys.size() * 9 / 10);
  orx_hash_table_free(&table);
}

// Entries added on the way are visited without notes, so the near walk falls
// behind the visits; it starts again at the next visit and never asks about an
// entry already visited.
TEST(OrxHash, TraversalWithAdditionsNeverAsksAfterAVisit) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init(&table, orx_hash_newfunc));
  std::vector<std::string> keys;
  for (int i = 0; i < 20000; ++i) keys.push_back("g" + std::to_string(i));
  for (const std::string& key : keys)
    ASSERT_NE(orx_hash_lookup(&table, key.c_str(), true, true), nullptr);
  struct Walk {
    orx_hash_table* table;
    std::unordered_set<const orx_hash_entry*> visited;
    unsigned added = 0;
    unsigned asked_after = 0;
  } walk{&table, {}};
  orx_hash_traverse_ahead(
      &table,
      [](orx_hash_entry* entry, void* info) {
        auto* w = static_cast<Walk*>(info);
        w->visited.insert(entry);
        // A key of the bucket being visited, added at its head: never visited.
        if (w->visited.size() % 3 == 0 && w->added < 2000) {
          std::string key = "h" + std::to_string(w->added++);
          orx_hash_lookup(w->table, key.c_str(), true, true);
        }
        return true;
      },
      [](const orx_hash_entry* entry, void* info) {
        auto* w = static_cast<Walk*>(info);
        if (w->visited.count(entry) != 0) ++w->asked_after;
      },
      &walk);
  EXPECT_EQ(walk.asked_after, 0u);
  EXPECT_GE(walk.visited.size(), keys.size());
  orx_hash_table_free(&table);
}

TEST(OrxHash, TraverseStopsAtFirstFalse) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init_n(&table, orx_hash_newfunc, 7));
  for (const char* key : {"a", "b", "c"}) orx_hash_lookup(&table, key, true, false);
  int calls = 0;
  orx_hash_traverse(
      &table, [](orx_hash_entry*, void* info) { return ++*static_cast<int*>(info) < 2; }, &calls);
  EXPECT_EQ(calls, 2);
  orx_hash_table_free(&table);
}

TEST(OrxHash, ReplaceKeepsChainPosition) {
  orx_hash_table table;
  ASSERT_TRUE(orx_hash_table_init_n(&table, orx_hash_newfunc, 7));
  orx_hash_entry* b = orx_hash_lookup(&table, "b", true, false);        // bucket 6
  orx_hash_entry* main = orx_hash_lookup(&table, "main", true, false);  // bucket 6, head
  orx_hash_entry replacement = *b;
  orx_hash_replace(&table, b, &replacement);
  EXPECT_EQ(table.buckets[6], main);
  EXPECT_EQ(main->next, &replacement);
  EXPECT_EQ(orx_hash_lookup(&table, "b", false, false), &replacement);
  orx_hash_table_free(&table);
}

TEST(OrxStringtab, OffsetsWithAndWithoutMerging) {
  struct Case {
    bool hash;
    std::vector<int64_t> offsets;
    uint64_t size;
  };
  const Case cases[] = {{true, {0, 2, 0}, 4}, {false, {0, 2, 4}, 6}};
  for (const Case& c : cases) {
    orx_stringtab* tab = _orx_stringtab_init();
    ASSERT_NE(tab, nullptr);
    std::vector<int64_t> got;
    for (const char* s : {"a", "b", "a"}) got.push_back(_orx_stringtab_add(tab, s, c.hash, true));
    EXPECT_EQ(got, c.offsets) << "hash " << c.hash;
    EXPECT_EQ(_orx_stringtab_size(tab), c.size);
    _orx_stringtab_free(tab);
  }
}

TEST(OrxStringtab, LengthPrefixedOffsets) {
  orx_stringtab* tab = _orx_xcoff_stringtab_init();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(_orx_stringtab_add(tab, "abc", true, false), 2);
  EXPECT_EQ(_orx_stringtab_size(tab), 6u);
  EXPECT_EQ(_orx_stringtab_add(tab, "", false, false), 8);
  EXPECT_EQ(_orx_stringtab_size(tab), 9u);
  _orx_stringtab_free(tab);
}

}  // namespace

namespace {

TEST(OrxStringtab, EmitWritesInInsertionOrder) {
  testlib::TempDir dir;
  struct Case {
    bool prefixed;
    std::string bytes;
  };
  const Case cases[] = {{false, std::string("a\0b\0", 4)},
                        {true, std::string("\0\4abc\0\0\1\0", 9)}};
  for (const Case& c : cases) {
    std::string path = dir.file(c.prefixed ? "prefixed" : "plain");
    orx_file* file = orx_openw(path.c_str(), "binary");
    ASSERT_NE(file, nullptr);
    orx_stringtab* tab = c.prefixed ? _orx_xcoff_stringtab_init() : _orx_stringtab_init();
    ASSERT_NE(tab, nullptr);
    if (c.prefixed) {
      _orx_stringtab_add(tab, "abc", true, false);
      _orx_stringtab_add(tab, "", true, false);
      _orx_stringtab_add(tab, "abc", true, false);  // merged: written once
    } else {
      for (const char* s : {"a", "b", "a"}) _orx_stringtab_add(tab, s, true, false);
    }
    EXPECT_TRUE(_orx_stringtab_emit(file, tab));
    _orx_stringtab_free(tab);
    ASSERT_TRUE(orx_close_all_done(file));
    EXPECT_EQ(testlib::read_file(path), c.bytes) << c.prefixed;
  }
}

}  // namespace
