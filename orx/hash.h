// String-keyed hash tables and output string tables of the object-file library.
//
// Every keyed table of the library (link hash table, archive symbol search,
// stabs include files, ELF tables) embeds orx_hash_entry at the start of its own
// entry and supplies a constructor that chains to its base's. The hash function,
// the bucket count and the traversal order are fixed: later output (symbol order
// in link maps and string tables) follows them, so they must not change.
//
// Lookups do not walk the buckets: each table also keeps an open-addressed index of
// its entries under a second, well-mixed hash, grown as the table fills, so a
// lookup takes constant time however many entries share a bucket. The index only
// finds entries; the buckets alone decide the traversal order. Each place keeps
// the whole index hash of its key, so a key that only shares the place costs no
// string compare and growing the index reads no key again.
#pragma once

#include <cstdint>

#include "support/objalloc.h"

struct orx_file;
struct orx_hash_table;

struct orx_hash_entry {
  orx_hash_entry* next;  // next entry of the same bucket
  const char* string;    // the key
  uint32_t hash;         // hash of the key
};

using orx_hash_constructor = orx_hash_entry* (*)(orx_hash_entry* entry, orx_hash_table* table,
                                                 const char* string);

// One place of a table's lookup index: the entry (null when free) and its key's
// index hash.
struct orx_hash_slot {
  orx_hash_entry* entry;
  uint64_t hash;
};

// The rest of a run of a table's pool: where its free part starts, and its size.
struct orx_hash_run {
  char* next;
  std::size_t left;
};

struct orx_hash_table {
  orx_hash_entry** buckets;
  unsigned int bucket_count;
  orx_hash_constructor entry_constructor;
  support::objalloc* pool;  // buckets, entries and copied keys
  orx_hash_slot* slots;     // the lookup index (heap; freed with the table); a power of
                            // two in size, at most half full
  unsigned long slot_mask;  // its size less one
  unsigned long count;      // entries in the table
  // A large table's entries and keys are carved from runs taken from the pool
  // (orx/hash.cpp): from one run at a time, and once the table is very large,
  // from a run for each group of neighbouring buckets, the group of the
  // bucket of the key being entered.
  orx_hash_run run;
  orx_hash_run* group_runs;  // from the pool; null until the table is that large
  unsigned int run_group;
};

inline constexpr unsigned int orx_default_hash_table_size = 4051;

// The library's hash of a key; the bucket of a key is this modulo the bucket count.
uint32_t orx_hash_string(const char* string);
// The hash the lookup index files a key under; it decides no order.
uint64_t orx_hash_index_string(const char* string);

bool orx_hash_table_init_n(orx_hash_table* table, orx_hash_constructor constructor,
                           unsigned int count);
bool orx_hash_table_init(orx_hash_table* table, orx_hash_constructor constructor);
void orx_hash_table_free(orx_hash_table* table);
orx_hash_entry* orx_hash_lookup(orx_hash_table* table, const char* string, bool create, bool copy);
// Makes room in the index for count entries in all, so that it does not grow
// again before the table holds that many. It changes no order.
bool orx_hash_reserve(orx_hash_table* table, unsigned long count);
void orx_hash_replace(orx_hash_table* table, orx_hash_entry* old_entry, orx_hash_entry* new_entry);
void* orx_hash_allocate(orx_hash_table* table, unsigned long size);
// A block that starts a cache line, for entries that are reached at random: an
// entry of two lines then never spans three.
void* orx_hash_allocate_line(orx_hash_table* table, unsigned long size);
orx_hash_entry* orx_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table, const char* string);
void orx_hash_traverse(orx_hash_table* table, bool (*func)(orx_hash_entry*, void*), void* info);
// The same walk; ask_ahead is also called for most entries a while before their
// visits, once an entry's first lines and its key are in, to ask for more of
// what the visit reads. It only reads, and it must change nothing.
void orx_hash_traverse_ahead(orx_hash_table* table, bool (*func)(orx_hash_entry*, void*),
                             void (*ask_ahead)(const orx_hash_entry*, void*), void* info);
// A hint that these keys are about to be looked up: starts loading their places in
// the index, their entries and the entries' keys, so that the misses of many keys
// overlap instead of coming one after another. It changes nothing. Lookups of the
// same strings (the same pointers) in the same order then reuse the hashes
// computed here, so the caller leaves the strings as they are until it calls
// orx_hash_forget_prefetched, prefetches again or frees the table.
void orx_hash_prefetch(const orx_hash_table* table, const char* const* keys, unsigned count);
void orx_hash_forget_prefetched();
// A hint that this key is about to be looked up or entered: starts loading its
// place in the index. The key must be in the cache already, since it is hashed.
void orx_hash_prefetch_place(const orx_hash_table* table, const char* string);

// Output string tables: strings get consecutive offsets in insertion order.
struct orx_strtab_hash_entry {
  orx_hash_entry root;
  int64_t offset;  // of the string in the table; -1 while unassigned
  orx_strtab_hash_entry* next_added;
};

struct orx_stringtab {
  orx_hash_table table;
  uint64_t total_size;
  orx_strtab_hash_entry* first_added;
  orx_strtab_hash_entry* last_added;
  bool length_prefixed;  // each string preceded by a 2-byte length
};

orx_stringtab* _orx_stringtab_init();
orx_stringtab* _orx_xcoff_stringtab_init();
void _orx_stringtab_free(orx_stringtab* table);
// The string's offset, or -1 on failure. With hash, equal strings share one place.
int64_t _orx_stringtab_add(orx_stringtab* table, const char* string, bool hash, bool copy);
uint64_t _orx_stringtab_size(const orx_stringtab* table);
// A hint that this string is about to be added; see orx_hash_prefetch_place.
inline void _orx_stringtab_prefetch(const orx_stringtab* table, const char* string) {
  orx_hash_prefetch_place(&table->table, string);
}
bool _orx_stringtab_emit(orx_file* file, orx_stringtab* table);
