/*
 * Pops up a framed text window on the shared character grid and takes it down again. Opening saves
 * the cells under the frame and shadow, draws the box in growing stages and then turns the console
 * onto the interior; closing replays the stages backwards over the saved cells and puts the
 * console back. Saved cells return just as they were, so overlapping windows must be closed in the
 * reverse order of opening.
 */
#include "kit/text_window.h"

#include <algorithm>

#include "kit/clock.h"
#include "kit/display.h"
#include "kit/platform.h"

namespace {

/// Frames shown while the window opens, the last one at full size.
constexpr int kAnimationStages = 6;

// Bounds are inclusive: an interior of columns 10 to 20 has its frame on columns 9 and 21.
TextRect FrameRect(const WindowSpec& spec) {
  const TextRect& in = spec.interior;
  return {in.left - 1, in.top - 1, in.right + 1, in.bottom + 1};
}

/// The frame and, with a shadow, the two columns right of it and the row below,
/// clipped to the screen.
TextRect SavedRect(const WindowSpec& spec) {
  TextRect r = FrameRect(spec);
  if (spec.shadow) {
    r.right += 2;
    r.bottom += 1;
  }
  // SaveScreen and RestoreScreen use these cells without an Inside check, so the rectangle must
  // lie on the screen.
  return {std::max(r.left, 1), std::max(r.top, 1), std::min(r.right, kScreenColumns),
          std::min(r.bottom, kScreenRows)};
}

void Put(int column, int row, uint8_t ch, uint8_t attr) {
  if (ScreenGrid::Inside(column, row)) Screen().At(column, row) = Cell{ch, attr};
}

void SaveScreen(FramedWindow& window) {
  const TextRect r = SavedRect(window.spec);
  window.saved.clear();
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) {
      window.saved.push_back(Screen().At(column, row));
    }
  }
}

void RestoreScreen(const FramedWindow& window) {
  // The same rectangle in the same row order as SaveScreen, so the nth saved cell returns to its
  // own place.
  const TextRect r = SavedRect(window.spec);
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) {
      if (i < window.saved.size()) Screen().At(column, row) = window.saved[i++];
    }
  }
}

/// A blank interior in the interior attribute with the frame around it.
void DrawBox(const WindowSpec& spec, const TextRect& frame) {
  const FrameChars& f = spec.frame;
  for (int row = frame.top + 1; row < frame.bottom; ++row) {
    for (int column = frame.left + 1; column < frame.right; ++column) {
      Put(column, row, ' ', spec.interior_attr);
    }
    Put(frame.left, row, f.vertical, spec.frame_attr);
    Put(frame.right, row, f.vertical, spec.frame_attr);
  }
  for (int column = frame.left + 1; column < frame.right; ++column) {
    Put(column, frame.top, f.horizontal, spec.frame_attr);
    Put(column, frame.bottom, f.horizontal, spec.frame_attr);
  }
  Put(frame.left, frame.top, f.top_left, spec.frame_attr);
  Put(frame.right, frame.top, f.top_right, spec.frame_attr);
  Put(frame.left, frame.bottom, f.bottom_left, spec.frame_attr);
  Put(frame.right, frame.bottom, f.bottom_right, spec.frame_attr);
}

/// The frame of animation stage `stage` (1 to kAnimationStages): the full
/// frame scaled towards its centre, never less than one cell each way.
TextRect StageRect(const WindowSpec& spec, int stage) {
  const TextRect full = FrameRect(spec);
  // Both sides are scaled by their own distance, since an even width has no middle column. Columns
  // 9 to 70 give cx 39 and distances 30 and 31; stage 1 rounds 30/6 and 31/6 up to 5 and 6, so the
  // frame runs from 34 to 45. At stage 6 the division gives the distances back exactly.
  const int cx = (full.left + full.right) / 2;
  const int cy = (full.top + full.bottom) / 2;
  auto part = [stage](int distance) {
    return std::max(1, (distance * stage + kAnimationStages - 1) / kAnimationStages);
  };
  return {cx - part(cx - full.left), cy - part(cy - full.top), cx + part(full.right - cx),
          cy + part(full.bottom - cy)};
}

void Pause(const WindowSpec& spec) {
  Display& display = *Services().display;
  // The stage has to be flushed before the delay, or it would not be on show during its pause.
  display.ScreenChanged();
  display.Flush();
  Services().clock->Delay(spec.stage_delay_ms);
}

void WriteHeader(const TextRect& frame, int first_column, int row, const std::string& text,
                 uint8_t attr) {
  int column = first_column;
  for (unsigned char c : text) {
    // Characters on or past the corners are dropped while the column still advances, so an
    // overlong centred header loses both ends.
    if (column > frame.left && column < frame.right) Put(column, row, c, attr);
    ++column;
  }
}

void DrawDecoration(const WindowSpec& spec) {
  const TextRect frame = FrameRect(spec);
  const int inner_width = frame.right - frame.left - 1;
  const int width = frame.right - frame.left + 1;
  if (!spec.top_header.empty()) {
    const int len = static_cast<int>(spec.top_header.size());
    // With 20 inner columns and 5 characters the offset is 7 + 1, leaving 7 frame cells before the
    // text and 8 after it.
    WriteHeader(frame, frame.left + (inner_width - len) / 2 + 1, frame.top, spec.top_header,
                spec.top_header_attr);
  }
  if (!spec.bottom_header.empty()) {
    const int len = static_cast<int>(spec.bottom_header.size());
    WriteHeader(frame, frame.left + (width - len - 1), frame.bottom, spec.bottom_header,
                spec.bottom_header_attr);
  }
  if (spec.shadow) {
    auto shade = [&spec](int column, int row) {
      // Just the attribute changes, so the text beneath still shows in the shadow.
      if (ScreenGrid::Inside(column, row)) Screen().At(column, row).attr = spec.shadow_attr;
    };
    for (int row = frame.top + 1; row <= frame.bottom; ++row) {
      shade(frame.right + 1, row);
      shade(frame.right + 2, row);
    }
    for (int column = frame.left + 2; column <= frame.right + 2; ++column) {
      shade(column, frame.bottom + 1);
    }
  }
}

}  // namespace

void OpenFramedWindow(FramedWindow& window, const WindowSpec& spec) {
  window.spec = spec;
  window.saved_console = Console();
  SaveScreen(window);
  for (int stage = 1; stage <= kAnimationStages; ++stage) {
    DrawBox(spec, StageRect(spec, stage));
    if (stage < kAnimationStages) Pause(spec);
  }
  // Comes after the last box, whose top and bottom edges would overwrite the headers.
  DrawDecoration(spec);
  ConsoleState& console = Console();
  console.window = spec.interior;
  console.attr = spec.interior_attr;
  console.column = spec.interior.left;
  console.row = spec.interior.top;
  window.open = true;
  Services().display->ScreenChanged();
}

void CloseFramedWindow(FramedWindow& window) {
  if (!window.open) return;
  Pause(window.spec);
  for (int stage = kAnimationStages - 1; stage >= 1; --stage) {
    // A smaller box does not cover the larger one before it, so the saved cells go back first.
    RestoreScreen(window);
    DrawBox(window.spec, StageRect(window.spec, stage));
    Pause(window.spec);
  }
  RestoreScreen(window);
  Console() = window.saved_console;
  window.saved.clear();
  window.saved.shrink_to_fit();
  window.open = false;
  Services().display->ScreenChanged();
}

void WriteInWindow(const FramedWindow& window, int row, int column, std::string_view text,
                   uint8_t attr) {
  const TextRect& in = window.spec.interior;
  const int screen_row = in.top + row - 1;
  if (row < 1 || screen_row > in.bottom || screen_row < 1 || screen_row > kScreenRows) return;
  const int first = in.left + column - 1;
  // A column left of the interior skips the text that falls outside: column -1 gives first = left
  // - 2, so writing starts with the third character.
  const int start = std::max({first, in.left, 1});
  const int last = std::min(in.right, kScreenColumns);
  size_t i = static_cast<size_t>(start - first);
  Cell* cell = &Screen().At(start, screen_row);
  for (int c = start; c <= last && i < text.size(); ++c, ++i) {
    *cell++ = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  Services().display->ScreenChanged();
}
