/*
 * Keeps one process-wide callback pointer; each SetRoomMaker call replaces the last.
 */
#include "kit/files/room_maker.h"

namespace {

RoomMaker g_room_maker = nullptr;

}  // namespace

void SetRoomMaker(RoomMaker maker) {
  g_room_maker = maker;
}

void MakeRoom(int handle) {
  if (g_room_maker != nullptr) g_room_maker(handle);
}
