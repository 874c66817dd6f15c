// The kit's sort engine: the caller's feed callback submits the elements, the
// engine sorts them by the caller's order and the collect callback retrieves
// them in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace SortEngine {

/// Submits the elements, each with Submit.
using FeedCallback = void (*)();
/// True when `a` sorts before `b`.
using OrderCallback = bool (*)(std::string_view a, std::string_view b);
/// Takes the elements back, each with Retrieve.
using CollectCallback = void (*)();

/// Status of Run: done.
constexpr uint8_t kSortDone = 0;
/// Status of Run: no room for the elements.
constexpr uint8_t kSortNoRoom = 1;

/// Sorts up to `count` elements of any length. Sets itself up for `count`
/// elements (kSortNoRoom without calling `feed` when it cannot), calls `feed`
/// once, and, when it took every element submitted, sorts them and calls
/// `collect` once; Retrieve then hands back every element exactly once, in
/// ascending order of `order`. kSortNoRoom when it refused an element.
/// With `byte_order`, `order` must be the order of unsigned bytes in which
/// a string that begins another sorts first; the engine then orders the
/// elements by their first eight bytes and calls `order` only for elements
/// that begin with the same eight.
uint8_t Run(size_t count, FeedCallback feed, OrderCallback order, CollectCallback collect,
            bool byte_order = false);

/// Inside the feed callback: true when the engine took a copy of `element`;
/// false when it has no room for it (or already holds `count` elements, or
/// the element is longer than 16 MiB).
bool Submit(std::string_view element);

/// Inside the collect callback: true with the next element in sorted order in
/// `element`; false when none is left.
bool Retrieve(std::string& element);

/// The memory the engine may take for one run, its bookkeeping of 16 bytes
/// per element included. Unlimited (up to what the heap gives) unless set.
size_t Capacity();
/// Sets that limit (tests make it small to reach the no-room path).
void SetCapacity(size_t bytes);

}  // namespace SortEngine
