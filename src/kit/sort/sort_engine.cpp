// The kit's sort engine.
#include "kit/sort/sort_engine.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace SortEngine {
namespace {

struct Item {
  size_t offset;
  size_t length;
};

enum class Phase { kIdle, kFeeding, kSorting, kCollecting };

// The one engine of the process; between runs it holds nothing.
struct Engine {
  Phase phase = Phase::kIdle;
  size_t count = 0;
  size_t capacity = std::numeric_limits<size_t>::max();
  size_t room = 0;  // bytes left for element copies in this run
  bool refused = false;
  std::vector<Item> items;
  std::string bytes;
  size_t next = 0;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// Gives the run's memory back however the run ends.
struct RunScope {
  ~RunScope() {
    Engine& e = TheEngine();
    e.phase = Phase::kIdle;
    std::vector<Item>().swap(e.items);
    std::string().swap(e.bytes);
    e.next = 0;
  }
};

}  // namespace

size_t Capacity() {
  return TheEngine().capacity;
}

void SetCapacity(size_t bytes) {
  TheEngine().capacity = bytes;
}

uint8_t Run(size_t count, FeedCallback feed, OrderCallback order, CollectCallback collect) {
  Engine& e = TheEngine();
  if (e.phase != Phase::kIdle) return kSortNoRoom;
  RunScope scope;
  if (count > e.capacity / sizeof(Item)) return kSortNoRoom;
  try {
    e.items.reserve(count);
  } catch (const std::bad_alloc&) {
    return kSortNoRoom;
  }
  e.count = count;
  e.room = e.capacity - count * sizeof(Item);
  e.refused = false;
  e.phase = Phase::kFeeding;
  feed();
  if (e.refused) return kSortNoRoom;

  e.phase = Phase::kSorting;
  const char* base = e.bytes.data();
  std::sort(e.items.begin(), e.items.end(), [base, order](const Item& a, const Item& b) {
    return order(std::string_view(base + a.offset, a.length),
                 std::string_view(base + b.offset, b.length));
  });
  e.phase = Phase::kCollecting;
  e.next = 0;
  collect();
  return kSortDone;
}

bool Submit(std::string_view element) {
  Engine& e = TheEngine();
  if (e.phase != Phase::kFeeding) return false;
  if (e.items.size() >= e.count || element.size() > e.room) {
    e.refused = true;
    return false;
  }
  const size_t offset = e.bytes.size();
  try {
    e.bytes.append(element);
  } catch (const std::bad_alloc&) {
    e.refused = true;
    return false;
  }
  e.items.push_back(Item{offset, element.size()});  // room reserved by Run
  e.room -= element.size();
  return true;
}

bool Retrieve(std::string& element) {
  Engine& e = TheEngine();
  if (e.phase != Phase::kCollecting || e.next >= e.items.size()) return false;
  const Item& item = e.items[e.next++];
  element.assign(e.bytes, item.offset, item.length);
  return true;
}

}  // namespace SortEngine
