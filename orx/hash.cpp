// String-keyed hash tables and output string tables.
//
// All buckets, entries and copied keys of a table live in the table's own pool, so
// a table is released in one step. The bucket count is fixed at creation; there
// is no rehashing of the buckets, which keeps the traversal order a pure function
// of the keys and the insertion order. Lookups go through the table's index
// instead, which doubles whenever it is half full. The index lives on the heap,
// so that an outgrown one is given back at once.
#include "orx/hash.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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
  // Eight bytes at a time: most names are a word or two long.
  const size_t len = std::strlen(string);
  uint64_t hash = 0x9e3779b97f4a7c15u ^ len;
  size_t at = 0;
  for (; at + 8 <= len; at += 8) {
    uint64_t word;
    std::memcpy(&word, string + at, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 29;
  }
  if (at < len) {
    // The last eight bytes (overlapping the words before), or the few there are.
    uint64_t word = 0;
    if (len >= 8)
      std::memcpy(&word, string + len - 8, 8);
    else
      for (size_t k = 0; k < len; ++k)
        word |= uint64_t{static_cast<unsigned char>(string[k])} << (8 * k);
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    hash ^= hash >> 29;
  }
  // A final mix, so that both halves depend on every byte.
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53u;
  hash ^= hash >> 33;
  return hash;
}

namespace {

constexpr unsigned long kFirstIndexSize = 16;

// An index of this many bytes or more is mapped on its own, so that an outgrown
// one goes back to the system at once. It keeps small pages: a large page costs
// several times more to fault in than the small pages it stands for, more than
// the misses of the address cache that it saves.
constexpr size_t kMappedIndexBytes = size_t{2} << 20;

// A mapped index has its pages filled in by the mapping itself, in one call.
// Filing the entries touches every page of it at once, and each place is read
// before it is written, so a page left to fault would fault twice, first read as
// zeros, then written. At 800,000 entries that took a third of the growing.
#ifdef MAP_POPULATE
constexpr int kIndexMapFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE;
#else
constexpr int kIndexMapFlags = MAP_PRIVATE | MAP_ANONYMOUS;
#endif

orx_hash_slot* new_index(unsigned long size) {
  size_t bytes = size * sizeof(orx_hash_slot);
  if (bytes < kMappedIndexBytes)
    return static_cast<orx_hash_slot*>(std::calloc(size, sizeof(orx_hash_slot)));
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, kIndexMapFlags, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  return static_cast<orx_hash_slot*>(block);  // mapped memory comes zeroed
}

void free_index(orx_hash_slot* slots, unsigned long size) {
  if (slots == nullptr) return;
  size_t bytes = size * sizeof(orx_hash_slot);
  if (bytes < kMappedIndexBytes)
    std::free(slots);
  else
    munmap(slots, bytes);
}

// The index hashes of the keys last given to orx_hash_prefetch, in their order. A
// lookup in that table of the next of those keys, the very same string, takes
// its hash from here instead of computing it again. The keys must stay as they
// are until orx_hash_forget_prefetched or the next prefetch drops them.
struct prefetched_keys {
  static constexpr unsigned kCapacity = 256;
  const orx_hash_table* table = nullptr;
  unsigned count = 0;
  unsigned next = 0;
  const char* keys[kCapacity];
  uint64_t hashes[kCapacity];
};
prefetched_keys prefetched;

uint64_t index_hash_of(const orx_hash_table* table, const char* string) {
  prefetched_keys& p = prefetched;
  if (p.table == table) {
    // A key the caller passed over costs one step more.
    for (unsigned k = p.next; k < p.count && k < p.next + 2; ++k) {
      if (p.keys[k] == string) {
        p.next = k + 1;
        return p.hashes[k];
      }
    }
  }
  return orx_hash_index_string(string);
}

// The place of a key in the index: its entry's, or the free one where it belongs.
orx_hash_slot* index_find(const orx_hash_table* table, const char* string, uint64_t hash) {
  for (unsigned long i = hash & table->slot_mask;; i = (i + 1) & table->slot_mask) {
    orx_hash_slot* slot = &table->slots[i];
    if (slot->entry == nullptr) return slot;
    if (slot->hash == hash && std::strcmp(slot->entry->string, string) == 0) return slot;
  }
}

// Gives the index size places, a power of two (or makes its first one), and
// files every entry again from the hashes kept in its places. The new index is not a cleared pool
// block: a large one comes zeroed from the system and is not cleared a second time.
bool index_resize(orx_hash_table* table, unsigned long size) {
  orx_hash_slot* slots = new_index(size);
  if (slots == nullptr) {
    orx_set_error(orx_error_no_memory);
    return false;
  }
  orx_hash_slot* old_slots = table->slots;
  unsigned long old_size = old_slots == nullptr ? 0 : table->slot_mask + 1;
  table->slots = slots;
  table->slot_mask = size - 1;
  // The old places are read in order, the new ones written at random: the new
  // place of an entry a few steps on is asked for ahead of its write.
  constexpr unsigned long kAhead = 16;
  for (unsigned long i = 0; i < old_size; ++i) {
    if (i + kAhead < old_size && old_slots[i + kAhead].entry != nullptr)
      __builtin_prefetch(&slots[old_slots[i + kAhead].hash & table->slot_mask], 1);
    if (old_slots[i].entry == nullptr) continue;
    unsigned long j = old_slots[i].hash & table->slot_mask;
    while (slots[j].entry != nullptr) j = (j + 1) & table->slot_mask;
    slots[j] = old_slots[i];
  }
  free_index(old_slots, old_size);
  return true;
}

// Once a table holds this many entries, its entries and keys come from runs of
// kRunBytes taken from its pool, one after another, instead of from the pool's
// small chunks, which the heap hands out among whatever else the program
// allocates meanwhile. A large link's table then lies in its own stretch of
// memory, and a walk or a relocation that reads its entries at random needs
// fewer pages and fewer address translations. A small table never takes a run.
constexpr unsigned long kRunsFrom = 1024;
constexpr std::size_t kRunBytes = std::size_t{256} << 10;

// Once a table holds this many entries, each new entry and its key come from
// the run of their bucket's group, one of kRunGroups ranges of neighbouring
// buckets. A walk of the table goes bucket by bucket, so it then reads one
// group's part of the table after another, each small enough for its address
// translations to stay at hand, instead of every page of the table at random.
// A table smaller than this is read in a walk that keeps its pages at hand anyway.
constexpr unsigned long kGroupsFrom = 16384;
constexpr unsigned kRunGroups = 16;

// The run a block of the table comes from: its group's once it is that large.
orx_hash_run* current_run(orx_hash_table* table) {
  if (table->count < kGroupsFrom) return &table->run;
  if (table->group_runs == nullptr) {
    table->group_runs = static_cast<orx_hash_run*>(
        support::objalloc_alloc(table->pool, kRunGroups * sizeof(orx_hash_run)));
    if (table->group_runs == nullptr) return nullptr;
    for (unsigned g = 0; g < kRunGroups; ++g) table->group_runs[g] = orx_hash_run{nullptr, 0};
  }
  return &table->group_runs[table->run_group];
}

// A block of size bytes at a multiple of align (a power of two, at most 64).
void* table_alloc(orx_hash_table* table, std::size_t size, std::size_t align) {
  if (table->count < kRunsFrom || size > kRunBytes / 4) {
    void* block = align <= support::OBJALLOC_ALIGN
                      ? support::objalloc_alloc(table->pool, size)
                      : support::objalloc_alloc_aligned(table->pool, size, align);
    if (block == nullptr) orx_set_error(orx_error_no_memory);
    return block;
  }
  orx_hash_run* run = current_run(table);
  if (run == nullptr) {
    orx_set_error(orx_error_no_memory);
    return nullptr;
  }
  if (size == 0) size = 1;  // every block distinct, as the pool's are
  auto skip = [&] { return (align - reinterpret_cast<uintptr_t>(run->next) % align) % align; };
  if (run->next == nullptr || skip() + size > run->left) {
    // A request this large is a chunk of its own, freed with the pool.
    auto* fresh = static_cast<char*>(support::objalloc_alloc_aligned(table->pool, kRunBytes, 64));
    if (fresh == nullptr) {
      orx_set_error(orx_error_no_memory);
      return nullptr;
    }
    run->next = fresh;
    run->left = kRunBytes;
  }
  const std::size_t pad = skip();
  char* block = run->next + pad;
  run->next = block + size;
  run->left -= pad + size;
  if (run != &table->run && run->left >= 3 * 64) {
    // The group's next key and entry (three lines), which are written when a
    // key of this group next comes: by then a whole group's worth of other
    // reads would have pushed them out, and each write would wait for a line.
    __builtin_prefetch(run->next, 1);
    __builtin_prefetch(run->next + 64, 1);
    __builtin_prefetch(run->next + 128, 1);
  }
  return block;
}

bool index_grow(orx_hash_table* table) {
  return index_resize(table,
                      table->slots == nullptr ? kFirstIndexSize : (table->slot_mask + 1) * 2);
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
  table->run = orx_hash_run{nullptr, 0};
  table->group_runs = nullptr;
  table->run_group = 0;
  return true;
}

bool orx_hash_table_init(orx_hash_table* table, orx_hash_constructor constructor) {
  return orx_hash_table_init_n(table, constructor, orx_default_hash_table_size);
}

void orx_hash_table_free(orx_hash_table* table) {
  if (prefetched.table == table) orx_hash_forget_prefetched();
  if (table->pool != nullptr) {
    support::objalloc_free(table->pool);
    free_index(table->slots, table->slots == nullptr ? 0 : table->slot_mask + 1);
  }
  table->pool = nullptr;
  table->slots = nullptr;
}

orx_hash_entry* orx_hash_lookup(orx_hash_table* table, const char* string, bool create, bool copy) {
  uint64_t index_hash = index_hash_of(table, string);
  if (table->slots != nullptr) {
    orx_hash_slot* slot = index_find(table, string, index_hash);
    if (slot->entry != nullptr) return slot->entry;
  }
  if (!create) return nullptr;

  const uint32_t hash = orx_hash_string(string);
  const unsigned int index = hash % table->bucket_count;
  table->run_group = static_cast<unsigned>(uint64_t{index} * kRunGroups / table->bucket_count);
  if (copy) {
    size_t size = std::strlen(string) + 1;
    char* kept = static_cast<char*>(table_alloc(table, size, 1));
    if (kept == nullptr) return nullptr;
    std::memcpy(kept, string, size);
    string = kept;
  }
  orx_hash_entry* entry = table->entry_constructor(nullptr, table, string);
  if (entry == nullptr) return nullptr;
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
  slot->hash = index_hash;
  ++table->count;
  return entry;
}

bool orx_hash_reserve(orx_hash_table* table, unsigned long count) {
  unsigned long size = kFirstIndexSize;
  while (size / 2 < count) size *= 2;
  if (table->slots != nullptr && table->slot_mask + 1 >= size) return true;
  return index_resize(table, size);
}

void orx_hash_prefetch(const orx_hash_table* table, const char* const* keys, unsigned count) {
  // This prefetch's hashes replace those of the one before.
  prefetched.count = 0;
  prefetched.next = 0;
  prefetched.table = nullptr;
  if (table->slots == nullptr) return;
  prefetched.table = table;
  // A pipeline over groups of keys in three stages: the places of a group are asked
  // for while the entries found in the places of the group kLag before are asked
  // for, and the keys of the entries of the group kLag before that. Every stage
  // reads only what was asked for kLag groups earlier, long enough for a miss of
  // main memory, so it seldom waits. An entry is taken from the place that holds
  // the key's whole hash, so a key filed past its own place, or not there at all,
  // asks for nothing it will not read.
  constexpr unsigned kGroup = 16;
  constexpr unsigned kLag = 4;
  constexpr unsigned kRing = 2 * kLag + 1;
  uint64_t hashes[kRing][kGroup];
  const orx_hash_entry* found[kRing][kGroup];
  unsigned sizes[kRing] = {};
  const unsigned groups = (count + kGroup - 1) / kGroup;
  for (unsigned g = 0; g < groups + 2 * kLag; ++g) {
    if (g < groups) {
      const unsigned start = g * kGroup;
      const unsigned n = count - start < kGroup ? count - start : kGroup;
      uint64_t* group = hashes[g % kRing];
      for (unsigned k = 0; k < n; ++k) {
        const uint64_t hash = orx_hash_index_string(keys[start + k]);
        if (start + k < prefetched_keys::kCapacity) {
          prefetched.keys[start + k] = keys[start + k];
          prefetched.hashes[start + k] = hash;
          prefetched.count = start + k + 1;
        }
        group[k] = hash;
        __builtin_prefetch(&table->slots[hash & table->slot_mask]);
      }
      sizes[g % kRing] = n;
    }
    if (g >= kLag && g - kLag < groups) {
      const unsigned at = (g - kLag) % kRing;
      for (unsigned k = 0; k < sizes[at]; ++k) {
        const uint64_t hash = hashes[at][k];
        unsigned long i = hash & table->slot_mask;
        while (table->slots[i].entry != nullptr && table->slots[i].hash != hash)
          i = (i + 1) & table->slot_mask;
        const orx_hash_entry* entry = table->slots[i].entry;
        found[at][k] = entry;
        if (entry != nullptr) {
          // The base and, for the larger derived entries, their next line.
          __builtin_prefetch(entry);
          __builtin_prefetch(reinterpret_cast<const char*>(entry) + 64);
        }
      }
    }
    if (g >= 2 * kLag) {
      const unsigned at = (g - 2 * kLag) % kRing;
      for (unsigned k = 0; k < sizes[at]; ++k) {
        if (found[at][k] == nullptr) continue;
        // The comparison reads a whole vector from the start of the key, which
        // often reaches into the next line.
        const uintptr_t key = reinterpret_cast<uintptr_t>(found[at][k]->string);
        __builtin_prefetch(reinterpret_cast<const void*>(key));
        __builtin_prefetch(reinterpret_cast<const void*>(key + 31));
      }
    }
  }
}

void orx_hash_prefetch_place(const orx_hash_table* table, const char* string) {
  if (table->slots != nullptr)
    __builtin_prefetch(&table->slots[orx_hash_index_string(string) & table->slot_mask]);
}

void orx_hash_forget_prefetched() {
  prefetched.table = nullptr;
  prefetched.count = 0;
  prefetched.next = 0;
}

void orx_hash_replace(orx_hash_table* table, orx_hash_entry* old_entry, orx_hash_entry* new_entry) {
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
  return table_alloc(table, size, support::OBJALLOC_ALIGN);
}

void* orx_hash_allocate_line(orx_hash_table* table, unsigned long size) {
  return table_alloc(table, size, 64);
}

orx_hash_entry* orx_hash_newfunc(orx_hash_entry* entry, orx_hash_table* table, const char*) {
  if (entry == nullptr)
    entry = static_cast<orx_hash_entry*>(orx_hash_allocate(table, sizeof(orx_hash_entry)));
  return entry;
}

void orx_hash_traverse(orx_hash_table* table, bool (*func)(orx_hash_entry*, void*), void* info) {
  orx_hash_traverse_ahead(table, func, nullptr, info);
}

void orx_hash_traverse_ahead(orx_hash_table* table, bool (*func)(orx_hash_entry*, void*),
                             void (*ask_ahead)(const orx_hash_entry*, void*), void* info) {
  // Two walks run ahead of the visits, and both only read: the visit itself
  // follows the chains as they are at that moment.
  //
  // The far walk takes a cursor down each chain of the next few buckets, a step
  // of one of them per entry visited, so that the misses of several chains
  // overlap, and notes the entries it passes.
  //
  // The near walk goes through those notes in the order of the visits, a few
  // entries ahead. It asks for each entry's lines, then its key, and half-way to
  // the visit calls ask_ahead. So whatever a visit reads is asked for just in
  // time: asked for much further ahead, it would have lost its address
  // translation again by the visit. Since the notes say where the entries are,
  // these asks seldom wait for one another.
  constexpr unsigned kFar = 16;
  constexpr unsigned kChains = 2 * kFar;  // the chains walked, and those still noted
  struct chain {
    const orx_hash_entry* cursor = nullptr;  // null once walked to its end
    std::vector<const orx_hash_entry*> seen;
  };
  chain chains[kChains];
  auto start_far = [&](unsigned bucket) {
    if (bucket >= table->bucket_count) return;
    chain& c = chains[bucket % kChains];
    c.seen.clear();
    c.cursor = table->buckets[bucket];
    if (c.cursor != nullptr) {
      __builtin_prefetch(c.cursor);
      c.seen.push_back(c.cursor);
    }
  };
  for (unsigned b = 0; b <= kFar; ++b) start_far(b);
  unsigned turn = 0;
  auto step_far = [&](unsigned visited) {
    chain& c = chains[(visited + 1 + turn) % kChains];
    turn = (turn + 1) % kFar;
    if (c.cursor == nullptr) return;
    c.cursor = c.cursor->next;
    if (c.cursor != nullptr) {
      __builtin_prefetch(c.cursor);
      c.seen.push_back(c.cursor);
    }
  };

  constexpr unsigned kNear = 16;
  const orx_hash_entry* soon[kNear] = {};  // the last entries the near walk reached
  uint64_t produced = 0;  // entries the near walk has reached, in the order of the visits
  uint64_t visits = 0;
  unsigned near_bucket = 0;
  size_t near_index = 0;
  // The next entry of the near walk, or null where the far walk is not yet.
  auto next_near = [&](unsigned visited) -> const orx_hash_entry* {
    while (near_bucket < table->bucket_count && near_bucket <= visited + kFar) {
      chain& c = chains[near_bucket % kChains];
      if (near_index < c.seen.size()) return c.seen[near_index++];
      if (c.cursor != nullptr) {
        // Not walked that far yet. The chain being visited (the first one, or
        // one far longer than the others) is walked on here.
        if (near_bucket > visited) return nullptr;
        c.cursor = c.cursor->next;
        if (c.cursor != nullptr) c.seen.push_back(c.cursor);
        continue;
      }
      ++near_bucket;
      near_index = 0;
    }
    return nullptr;
  };
  // Before visit number visits, of the entry at place in the chain of bucket visited.
  auto step_near = [&](unsigned visited, size_t place) {
    if (produced < visits) {
      // Fallen behind the visits: start again at the one about to come.
      near_bucket = visited;
      near_index = place;
      produced = visits;
    }
    while (produced < visits + kNear) {
      const orx_hash_entry* next = next_near(visited);
      if (next == nullptr) return;
      __builtin_prefetch(next);
      __builtin_prefetch(reinterpret_cast<const char*>(next) + 64);
      soon[produced % kNear] = next;
      // A quarter of the way on, the entry's first line is in and its key is
      // asked for; half-way, the key is in too.
      if (produced >= kNear / 4 && produced - kNear / 4 >= visits)
        __builtin_prefetch(soon[(produced - kNear / 4) % kNear]->string);
      if (produced >= kNear / 2 && produced - kNear / 2 >= visits && ask_ahead != nullptr)
        ask_ahead(soon[(produced - kNear / 2) % kNear], info);
      ++produced;
    }
  };

  for (unsigned int i = 0; i < table->bucket_count; ++i) {
    size_t place = 0;
    for (orx_hash_entry* entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      // Two far steps per visit, so that a chain as long as the one visited is
      // walked to its end before its own visit begins.
      step_far(i);
      step_far(i);
      step_near(i, place++);
      if (!func(entry, info)) return;
      ++visits;
    }
    // Bucket i + 1 is visited next; the far walk goes on to bucket i + 1 + kFar.
    start_far(i + 1 + kFar);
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
  // The strings lie wherever their callers kept them: a cursor a few entries
  // ahead starts loading each one before it is written.
  constexpr int kAhead = 8;
  orx_strtab_hash_entry* ahead = table->first_added;
  for (int k = 0; k < kAhead && ahead != nullptr; ++k) {
    __builtin_prefetch(ahead->root.string);
    ahead = ahead->next_added;
  }
  for (orx_strtab_hash_entry* entry = table->first_added; entry != nullptr;
       entry = entry->next_added) {
    if (ahead != nullptr) {
      __builtin_prefetch(ahead->root.string);
      ahead = ahead->next_added;
    }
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
