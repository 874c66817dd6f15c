// What a file system asks for when a write finds the disk full: the run
// frees what a run that replaces one file at a time would have freed by then,
// and the write is tried once more.
#pragma once

/// Frees room for `handle`, the file being written (-1 for a file being
/// created): the replacements left under way before it are finished, so
/// that the old files they replace are released. It may end the run with
/// the failure of one of them, as a run that finished each at once would
/// have ended there.
using RoomMaker = void (*)(int handle);

/// Sets the RoomMaker that MakeRoom calls (nullptr: none).
void SetRoomMaker(RoomMaker maker);

/// Calls the RoomMaker set, if any.
void MakeRoom(int handle);
