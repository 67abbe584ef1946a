// String-keyed hash tables and output string tables.
//
// All buckets, entries and copied keys of a table live in the table's own pool, so
// a table is released in one step. The bucket count is fixed at creation; there
// is no rehashing of the buckets, which keeps the traversal order a pure function
// of the keys and the insertion order. Lookups go through the table's index
// instead, which doubles whenever it is half full.
#include "orx/hash.h"

#include <cstdlib>
#include <cstring>

#include "orx/orx.h"

uint32_t orx_hash_string(const char* string) {
  uint32_t hash = 0;
  uint32_t len = 0;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(string); *s != 0; ++s) {
    uint32_t c = *s;
    hash += c + (c << 17);
    hash ^= hash >> 2;
    ++len;
  }
  hash += len + (len << 17);
  hash ^= hash >> 2;
  return hash;
}

uint64_t orx_hash_index_string(const char* string) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(string); *s != 0; ++s) {
    hash ^= *s;
    hash *= 0x100000001b3u;
  }
  // A final mix, so that both halves depend on every byte.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53u;
  hash ^= hash >> 33;
  return hash;
}

namespace {

constexpr unsigned long kFirstIndexSize = 16;

uint32_t index_check(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// The place of a key in the index: its entry's, or the free one where it belongs.
orx_hash_slot* index_find(const orx_hash_table* table, const char* string, uint64_t hash) {
  uint32_t check = index_check(hash);
  for (unsigned long i = hash & table->slot_mask;; i = (i + 1) & table->slot_mask) {
    orx_hash_slot* slot = &table->slots[i];
    if (slot->entry == nullptr) return slot;
    if (slot->check == check && std::strcmp(slot->entry->string, string) == 0) return slot;
  }
}

// Doubles the index (or makes its first one) and files every entry again. The old
// index stays in the pool until the table is freed.
bool index_grow(orx_hash_table* table) {
  unsigned long size = table->slots == nullptr ? kFirstIndexSize : (table->slot_mask + 1) * 2;
  auto* slots = static_cast<orx_hash_slot*>(
      support::objalloc_alloc(table->pool, size * sizeof(orx_hash_slot)));
  if (slots == nullptr) {
    orx_set_error(orx_error_no_memory);
    return false;
  }
  std::memset(slots, 0, size * sizeof(orx_hash_slot));
  orx_hash_slot* old_slots = table->slots;
  unsigned long old_size = old_slots == nullptr ? 0 : table->slot_mask + 1;
  table->slots = slots;
  table->slot_mask = size - 1;
  for (unsigned long i = 0; i < old_size; ++i) {
    if (old_slots[i].entry == nullptr) continue;
    uint64_t hash = orx_hash_index_string(old_slots[i].entry->string);
    unsigned long j = hash & table->slot_mask;
    while (slots[j].entry != nullptr) j = (j + 1) & table->slot_mask;
    slots[j] = old_slots[i];
  }
  return true;
}

}  // namespace

bool orx_hash_table_init_n(orx_hash_table* table, orx_hash_constructor constructor,
                           unsigned int count) {
  table->pool = support::objalloc_create();
  if (table->pool == nullptr) {
    orx_set_error(orx_error_no_memory);
    return false;
  }
  size_t bytes = static_cast<size_t>(count) * sizeof(orx_hash_entry*);
  table->buckets = static_cast<orx_hash_entry**>(support::objalloc_alloc(table->pool, bytes));
  if (table->buckets == nullptr) {
    support::objalloc_free(table->pool);
    table->pool = nullptr;
    orx_set_error(orx_error_no_memory);
    return false;
  }
  std::memset(table->buckets, 0, bytes);
  table->bucket_count = count;
  table->entry_constructor = constructor;
  table->slots = nullptr;
  table->slot_mask = 0;
  table->count = 0;
  return true;
}

bool orx_hash_table_init(orx_hash_table* table, orx_hash_constructor constructor) {
  return orx_hash_table_init_n(table, constructor, orx_default_hash_table_size);
}

void orx_hash_table_free(orx_hash_table* table) {
  if (table->pool != nullptr) support::objalloc_free(table->pool);
  table->pool = nullptr;
}

orx_hash_entry* orx_hash_lookup(orx_hash_table* table, const char* string, bool create,
                                bool copy) {
  uint64_t index_hash = orx_hash_index_string(string);
  if (table->slots != nullptr) {
    orx_hash_slot* slot = index_find(table, string, index_hash);
    if (slot->entry != nullptr) return slot->entry;
  }
  if (!create) return nullptr;

  if (copy) {
    size_t size = std::strlen(string) + 1;
    char* kept = static_cast<char*>(support::objalloc_alloc(table->pool, size));
    if (kept == nullptr) {
      orx_set_error(orx_error_no_memory);
      return nullptr;
    }
    std::memcpy(kept, string, size);
    string = kept;
  }
  orx_hash_entry* entry = table->entry_constructor(nullptr, table, string);
  if (entry == nullptr) return nullptr;
  uint32_t hash = orx_hash_string(string);
  unsigned int index = hash % table->bucket_count;
  entry->string = string;
  entry->hash = hash;
  entry->next = table->buckets[index];
  table->buckets[index] = entry;
  // Found again here: a constructor may have added entries of its own.
  if (table->slots == nullptr || (table->count + 1) * 2 > table->slot_mask + 1) {
    if (!index_grow(table)) return nullptr;
  }
  orx_hash_slot* slot = index_find(table, string, index_hash);
  slot->entry = entry;
  slot->check = index_check(index_hash);
  ++table->count;
  return entry;
}

void orx_hash_replace(orx_hash_table* table, orx_hash_entry* old_entry,
                      orx_hash_entry* new_entry) {
  unsigned int index = old_entry->hash % table->bucket_count;
  for (orx_hash_entry** slot = &table->buckets[index]; *slot != nullptr; slot = &(*slot)->next) {
    if (*slot == old_entry) {
      new_entry->next = old_entry->next;
      *slot = new_entry;
      uint64_t index_hash = orx_hash_index_string(old_entry->string);
      for (unsigned long i = index_hash & table->slot_mask;; i = (i + 1) & table->slot_mask) {
        if (table->slots[i].entry == old_entry) {
          table->slots[i].entry = new_entry;
          return;
        }
      }
    }
  }
  // The old entry was never in the table: a caller's bookkeeping fault.
  orx_assert(__FILE__, __LINE__);
}

void* orx_hash_allocate(orx_hash_table* table, unsigned long size) {
  void* block = support::objalloc_alloc(table->pool, size);
  if (block == nullptr && size != 0) orx_set_error(orx_error_no_memory);
  return block;
}

orx_hash_entry* orx_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table, const char*) {
  if (entry == nullptr)
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(orx_hash_entry)));
  return entry;
}

void orx_hash_traverse(orx_hash_table* table, bool (*func)(orx_hash_entry*, void*), void* info) {
  for (unsigned int i = 0; i < table->bucket_count; ++i) {
    for (orx_hash_entry* entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      if (!func(entry, info)) return;
    }
  }
}

namespace {

orx_hash_entry* strtab_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table,
                                    const char* string) {
  if (entry == nullptr)
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(orx_strtab_hash_entry)));
  if (entry == nullptr) return nullptr;
  entry = orx_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto* added = reinterpret_cast<orx_strtab_hash_entry*>(entry);
    added->offset = -1;
    added->next_added = nullptr;
  }
  return entry;
}

orx_stringtab* stringtab_init(bool length_prefixed) {
  auto* table = static_cast<orx_stringtab*>(orx_malloc(sizeof(orx_stringtab)));
  if (table == nullptr) return nullptr;
  if (!orx_hash_table_init(&table->table, strtab_hash_newfunc)) {
    std::free(table);
    return nullptr;
  }
  table->total_size = 0;
  table->first_added = nullptr;
  table->last_added = nullptr;
  table->length_prefixed = length_prefixed;
  return table;
}

}  // namespace

orx_stringtab* _orx_stringtab_init() { return stringtab_init(false); }

orx_stringtab* _orx_xcoff_stringtab_init() { return stringtab_init(true); }

void _orx_stringtab_free(orx_stringtab* table) {
  orx_hash_table_free(&table->table);
  std::free(table);
}

int64_t _orx_stringtab_add(orx_stringtab* table, const char* string, bool hash, bool copy) {
  orx_strtab_hash_entry* entry;
  if (hash) {
    entry = reinterpret_cast<orx_strtab_hash_entry*>(
        orx_hash_lookup(&table->table, string, true, copy));
    if (entry == nullptr) return -1;
    if (entry->offset != -1) return entry->offset;
  } else {
    entry = static_cast<orx_strtab_hash_entry*>(
        orx_hash_allocate(&table->table, sizeof(orx_strtab_hash_entry)));
    if (entry == nullptr) return -1;
    if (copy) {
      size_t size = std::strlen(string) + 1;
      char* kept = static_cast<char*>(orx_hash_allocate(&table->table, size));
      if (kept == nullptr) return -1;
      std::memcpy(kept, string, size);
      string = kept;
    }
    entry->root.next = nullptr;
    entry->root.string = string;
    entry->root.hash = 0;
    entry->next_added = nullptr;
  }

  entry->offset = static_cast<int64_t>(table->total_size);
  table->total_size += std::strlen(string) + 1;
  if (table->length_prefixed) {
    entry->offset += 2;
    table->total_size += 2;
  }

  if (table->first_added == nullptr)
    table->first_added = entry;
  else
    table->last_added->next_added = entry;
  table->last_added = entry;
  return entry->offset;
}

uint64_t _orx_stringtab_size(const orx_stringtab* table) { return table->total_size; }

bool _orx_stringtab_emit(orx_file* file, orx_stringtab* table) {
  for (orx_strtab_hash_entry* entry = table->first_added; entry != nullptr;
       entry = entry->next_added) {
    const char* string = entry->root.string;
    size_t len = std::strlen(string) + 1;
    if (table->length_prefixed) {
      uint8_t buf[2];
      // The prefix field is two bytes wide; longer strings have no valid encoding.
      file->file_target->putx16(static_cast<uint16_t>(len), buf);
      if (orx_write(buf, 1, 2, file) != 2) return false;
    }
    if (orx_write(string, 1, len, file) != len) return false;
  }
  return true;
}
