// The assembler's hash table.  Deleted entries leave a marker in their slot;
// probes walk past markers, so an entry placed behind a removed one stays
// reachable, and an insertion after a miss reuses the first marker it passed.
#include "vok/hash.h"

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

// A unique address that no caller's text can have.
const char deleted_key[1] = {0};

// With 1024 slots the growth limit is 512. The 513th key still goes in, and the next insertion
// finds 513 used and doubles the table first.
constexpr int initial_sizelog = 10;

// Added to the index of a reading counter to give the writing one.
constexpr int access_read = 0, access_write = 1;
using access_kind = int;

// The counters are plain 32-bit words; they wrap instead of overflowing.
void count(yop_hash_table* table, int which, uint32_t n = 1) {
  table->statistics[which] = int32_t(uint32_t(table->statistics[which]) + n);
}

// Installs a slot array without freeing the old one or moving its entries; grow does both. The
// size must be a power of two, because the mask picks the slot.
void set_size(yop_hash_table* table, yop_hash_slot* slots, int sizelog) {
  uint32_t size = uint32_t(1) << sizelog;
  table->slots = slots;
  table->sizelog = sizelog;
  table->mask = size - 1;
  table->full = size / 2;
  table->wall = slots + size;
  table->statistics[YOP_HASH_STAT_SIZE] = int32_t(size);
}

// At most half the slots plus one hold live entries, so a miss meets an empty slot or a marker and
// slot is not left null.
struct probe_result {
  yop_hash_slot* slot;  // the key's slot, or where it would be stored
  bool found;
};

// On a miss the key's code is already written into the returned slot, even for a read, so an
// inserting caller fills in only key and value. That is harmless, since the hash of an empty or
// removed slot is not looked at.
probe_result hash_ask(yop_hash_table* table, const char* key, access_kind kind) {
  int32_t h = hash_slot_code(key);
  count(table, YOP_HASH_STAT_ACCESS_READ + kind);
  uint32_t collisions = 0, compares = 0;
  uint32_t size = table->mask + 1;
  yop_hash_slot* slot = table->slots + (uint32_t(h) & table->mask);
  yop_hash_slot* reuse = nullptr;
  probe_result result{nullptr, false};
  // Every slot is visited at most once, so a table crowded with markers
  // still ends the walk.
  for (uint32_t walked = 0; walked < size; ++walked) {
    const char* k = slot->key;
    if (!k) {
      result.slot = slot;
      break;
    }
    if (k == deleted_key) {
      // The walk goes on past the marker, as the key may still sit further along; storing here at
      // once could file it twice.
      if (!reuse) reuse = slot;
    } else if (k == key) {
      result = {slot, true};
      break;
    } else if (slot->hash == h) {
      if (std::strcmp(k, key) == 0) {
        result = {slot, true};
        break;
      }
      // Only comparisons that failed are counted; a match leaves the loop first.
      ++compares;
    }
    ++collisions;
    if (++slot == table->wall) slot = table->slots;
  }
  count(table, YOP_HASH_STAT_COLLISION_READ + kind, collisions);
  count(table, YOP_HASH_STAT_STRCMP_READ + kind, compares);
  if (!result.found) {
    if (reuse) result.slot = reuse;
    result.slot->hash = h;
  }
  return result;
}

// Zeroed memory makes each slot empty. Null on failure lets grow give up with the old table
// intact.
yop_hash_slot* new_slots(int sizelog) {
  std::size_t n = (std::size_t(1) << sizelog) + 1;
  return static_cast<yop_hash_slot*>(std::calloc(n, sizeof(yop_hash_slot)));
}

// Re-inserts the live entries in old slot order.
bool grow(yop_hash_table* table) {
  yop_hash_slot* slots = new_slots(table->sizelog + 1);
  if (!slots) return false;
  yop_hash_slot *old = table->slots, *old_wall = table->wall;
  set_size(table, slots, table->sizelog + 1);
  // hash_jam counts each entry again. Markers are not carried over, and the doubled limit keeps
  // these calls from growing the table again.
  table->statistics[YOP_HASH_STAT_USED] = 0;
  for (yop_hash_slot* s = old; s < old_wall; ++s)
    if (s->key && s->key != deleted_key) hash_jam(table, s->key, s->value);
  std::free(old);
  return true;
}

// Runs before the key is looked up, so even hash_jam on a present key can grow the table or fail.
// Markers are not counted as used.
bool grow_if_full(yop_hash_table* table) {
  if (uint32_t(table->statistics[YOP_HASH_STAT_USED]) <= table->full) return true;
  return grow(table);
}

}  // namespace

// sizelog must be at least 3, or the shift count is negative. For "a" and sizelog 10, h becomes
// 97, then 776 + 0 + 97 = 873.
int32_t hash_code(const char* key, int sizelog) {
  int n = sizelog - 3;
  uint32_t h = 0;
  for (const char* p = key; *p; ++p) {
    uint32_t c = uint32_t(int32_t(static_cast<signed char>(*p)));
    h += c;
    h = (h << 3) + uint32_t(int32_t(h) >> n) + c;
  }
  return int32_t(h);
}

int32_t hash_slot_code(const char* key) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
    h ^= *p;
    h *= 16777619u;
  }
  // The slot comes from the low bits, so the high ones are folded down into them.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return int32_t(h);
}

yop_hash_table* hash_new() {
  auto* table = static_cast<yop_hash_table*>(support::xmalloc(sizeof(yop_hash_table)));
  std::memset(table, 0, sizeof *table);
  std::size_t n = (std::size_t(1) << initial_sizelog) + 1;
  auto* slots = static_cast<yop_hash_slot*>(support::xmalloc(n * sizeof(yop_hash_slot)));
  std::memset(slots, 0, n * sizeof(yop_hash_slot));
  set_size(table, slots, initial_sizelog);
  return table;
}

// Keys and values are left to the caller.
void hash_die(yop_hash_table* table) {
  std::free(table->slots);
  std::free(table);
}

const char* hash_insert(yop_hash_table* table, const char* key, void* value) {
  if (!grow_if_full(table)) return "no_room";
  probe_result p = hash_ask(table, key, access_write);
  if (p.found) return "exists";
  p.slot->key = key;
  p.slot->value = value;
  count(table, YOP_HASH_STAT_USED);
  return nullptr;
}

const char* hash_jam(yop_hash_table* table, const char* key, void* value) {
  if (!grow_if_full(table)) return "no_room";
  probe_result p = hash_ask(table, key, access_write);
  if (!p.found) {
    p.slot->key = key;
    count(table, YOP_HASH_STAT_USED);
  }
  // A present entry keeps its first key pointer, so that earlier text must stay alive, not the one
  // passed now.
  p.slot->value = value;
  return nullptr;
}

// Null can also mean that the stored value was null. The table does not grow here.
void* hash_replace(yop_hash_table* table, const char* key, void* value) {
  probe_result p = hash_ask(table, key, access_write);
  if (!p.found) return nullptr;
  void* old = p.slot->value;
  p.slot->value = value;
  return old;
}

void* hash_find(yop_hash_table* table, const char* key) {
  probe_result p = hash_ask(table, key, access_read);
  return p.found ? p.slot->value : nullptr;
}

void* hash_delete(yop_hash_table* table, const char* key) {
  probe_result p = hash_ask(table, key, access_write);
  if (!p.found) return nullptr;
  p.slot->key = deleted_key;
  // Adding 2^32 - 1 wraps around to subtract one.
  count(table, YOP_HASH_STAT_USED, uint32_t(-1));
  return p.slot->value;
}

void hash_print_statistics(std::FILE* stream, const char* title, yop_hash_table* table) {
  if (!table) return;
  const int32_t* s = table->statistics;
  unsigned long used = uint32_t(s[YOP_HASH_STAT_USED]), size = uint32_t(s[YOP_HASH_STAT_SIZE]);
  // Half the size is added to round to the nearest percent: 6 of 1024 gives 1112 / 1024 = 1, while
  // 5 gives 0.
  std::fprintf(stream, "%s hash statistics:\n\t%lu/%lu slots used (%lu%%)\n", title, used, size,
               (used * 100 + size / 2) / size);
  static constexpr struct {
    const char* name;
    int read, write;
  } rows[] = {
      {"accesses:", YOP_HASH_STAT_ACCESS_READ, YOP_HASH_STAT_ACCESS_WRITE},
      {"collisions:", YOP_HASH_STAT_COLLISION_READ, YOP_HASH_STAT_COLLISION_WRITE},
      {"string compares:", YOP_HASH_STAT_STRCMP_READ, YOP_HASH_STAT_STRCMP_WRITE},
  };
  for (const auto& row : rows)
    std::fprintf(stream, "\t%-16s %6dr + %6dw = %7d\n", row.name, int(s[row.read]),
                 int(s[row.write]), int(int32_t(uint32_t(s[row.read]) + uint32_t(s[row.write]))));
}
