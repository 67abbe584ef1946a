// The assembler's own string-keyed hash table: open addressing with linear
// probing, doubling when more than half full, with the access statistics that
// --statistics prints.  Symbols, pseudo-ops, opcodes and macros live in it.
// Keys are not copied: an entry refers to the caller's text, which must live
// as long as the entry.
#pragma once

#include <cstdint>
#include <cstdio>

struct yop_hash_slot {
  const char* key;  // null: empty; the deleted marker: a removed entry
  void* value;
  int32_t hash;  // the full slot code of the key stored here
};

// Indexes of yop_hash_table::statistics.
enum : int {
  YOP_HASH_STAT_SIZE,
  YOP_HASH_STAT_ACCESS_READ,
  YOP_HASH_STAT_ACCESS_WRITE,
  YOP_HASH_STAT_COLLISION_READ,
  YOP_HASH_STAT_COLLISION_WRITE,
  YOP_HASH_STAT_USED,
  YOP_HASH_STAT_STRCMP_READ,
  YOP_HASH_STAT_STRCMP_WRITE,
  YOP_HASH_STATISTICS
};

struct yop_hash_table {
  yop_hash_slot* slots;  // size + 1 slots; the last is the wall
  int sizelog;
  uint32_t mask;
  uint32_t full;  // growth starts when more slots than this are used
  yop_hash_slot* wall;
  int32_t statistics[YOP_HASH_STATISTICS];
};

yop_hash_table* hash_new();
void hash_die(yop_hash_table* table);
// Null, "exists" (the old value stays) or "no_room".
const char* hash_insert(yop_hash_table* table, const char* key, void* value);
// Inserts or replaces; null or "no_room".
const char* hash_jam(yop_hash_table* table, const char* key, void* value);
// The old value, or null when the key is absent (nothing is inserted then).
void* hash_replace(yop_hash_table* table, const char* key, void* value);
void* hash_find(yop_hash_table* table, const char* key);
// The removed value, or null.
void* hash_delete(yop_hash_table* table, const char* key);
void hash_print_statistics(std::FILE* stream, const char* title, yop_hash_table* table);

// The shift-add hash code of a key for a table of 2^sizelog slots.
int32_t hash_code(const char* key, int sizelog);
// The code the table files a key under: its first slot is the code's low bits.
// Well mixed, so that names alike in all but a few digits spread over the whole
// table instead of gathering into long probe runs.
int32_t hash_slot_code(const char* key);
