// The kit's sort engine.
#include "kit/sort/sort_engine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace SortEngine {
namespace {

// Item::place keeps the length in the low 24 bits and the offset in the 40 above: offset 5 with
// length 3 is 5 * 16777216 + 3 = 83886083.
constexpr unsigned kLengthBits = 24;
constexpr uint64_t kMaxLength = (uint64_t{1} << kLengthBits) - 1;
constexpr uint64_t kMaxOffset = (uint64_t{1} << (64 - kLengthBits)) - 1;

// An element: where its bytes are, and its first eight bytes as one number
// that orders as they do (the missing bytes of a shorter element count as 0).
struct Item {
  uint64_t prefix;
  uint64_t place;  // offset << kLengthBits | length
  size_t Offset() const { return static_cast<size_t>(place >> kLengthBits); }
  size_t Length() const { return static_cast<size_t>(place & kMaxLength); }
};

// The first byte goes to the top, so comparing numbers compares unsigned bytes: "AB" gives
// 0x4142000000000000. "A" and "A" followed by a zero byte give the same number, so equal prefixes
// do not mean equal elements.
uint64_t PrefixOf(std::string_view element) {
  uint64_t prefix = 0;
  const size_t n = std::min<size_t>(element.size(), 8);
  for (size_t i = 0; i < n; ++i) {
    prefix |= uint64_t{static_cast<unsigned char>(element[i])} << (8 * (7 - i));
  }
  return prefix;
}

// Submit works only while feeding and Retrieve only while collecting; Run starts only from idle.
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
  // Swapping with empty containers frees their memory, which clear() need not do. The capacity
  // stays, being a setting and not part of a run.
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

uint8_t Run(size_t count, FeedCallback feed, OrderCallback order, CollectCallback collect,
            bool byte_order) {
  Engine& e = TheEngine();
  // Turns away a Run called from a callback. This must come before the RunScope, whose destructor
  // would wipe the outer run's elements.
  if (e.phase != Phase::kIdle) return kSortNoRoom;
  RunScope scope;
  // Dividing avoids an overflow for a huge count and keeps the subtraction for room from going
  // below zero.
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
  // One refusal fails the whole run, even if feed ignored the false from Submit.
  if (e.refused) return kSortNoRoom;

  e.phase = Phase::kSorting;
  // The pointer stays valid because Submit appends nothing once feeding is over.
  const char* base = e.bytes.data();
  auto view = [base](const Item& item) {
    return std::string_view(base + item.Offset(), item.Length());
  };
  if (byte_order) {
    std::sort(e.items.begin(), e.items.end(), [&view, order](const Item& a, const Item& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return order(view(a), view(b));
    });
  } else {
    std::sort(e.items.begin(), e.items.end(),
              [&view, order](const Item& a, const Item& b) { return order(view(a), view(b)); });
  }
  e.phase = Phase::kCollecting;
  e.next = 0;
  collect();
  return kSortDone;
}

bool Submit(std::string_view element) {
  Engine& e = TheEngine();
  if (e.phase != Phase::kFeeding) return false;
  // These checks come before any change, so a refused element leaves no partial copy.
  if (e.items.size() >= e.count || element.size() > e.room || element.size() > kMaxLength ||
      e.bytes.size() > kMaxOffset) {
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
  e.items.push_back(Item{PrefixOf(element),  // room reserved by Run
                         uint64_t{offset} << kLengthBits | element.size()});
  e.room -= element.size();
  return true;
}

bool Retrieve(std::string& element) {
  Engine& e = TheEngine();
  // At the end the caller's string is left as it was.
  if (e.phase != Phase::kCollecting || e.next >= e.items.size()) return false;
  const Item& item = e.items[e.next++];
  element.assign(e.bytes, item.Offset(), item.Length());
  return true;
}

}  // namespace SortEngine
