#include "kit/screen/text_window.h"

#include <algorithm>

#include "kit/platform.h"
#include "kit/process/clock.h"
#include "kit/screen/display.h"
#include "kit/screen/scroll_ring.h"

namespace {

/// Frames shown while the window opens, the last one at full size. Opening
/// pauses after each frame but the last; closing pauses on the full window and
/// after each smaller frame, so each way pauses at most kAnimationStages times.
constexpr int kAnimationStages = 5;

TextRect FrameRect(const WindowLayout& layout) {
  const TextRect& in = layout.interior;
  return {in.left - 1, in.top - 1, in.right + 1, in.bottom + 1};
}

/// The frame and, with a shadow, the two columns right of it and the row below,
/// clipped to the screen.
TextRect SavedRect(const WindowLayout& layout) {
  // An interior of 11..30 by 6..12 has its frame at 10..31 by 5..13; with a shadow the result is
  // 10..33 by 5..14, which is 240 cells.
  TextRect r = FrameRect(layout);
  if (layout.shadow) {
    r.right += 2;
    r.bottom += 1;
  }
  return {std::max(r.left, 1), std::max(r.top, 1), std::min(r.right, kScreenColumns),
          std::min(r.bottom, kScreenRows)};
}

// Cells off the screen are dropped here, so the drawing code may pass a frame that reaches past an
// edge.
void Put(int column, int row, uint8_t ch, uint8_t attr) {
  if (ScreenGrid::Inside(column, row)) Screen().At(column, row) = Cell{ch, attr};
}

void SaveScreen(FramedWindow& window) {
  const TextRect r = SavedRect(window.layout);
  // Cells are stored row by row, left to right; RestoreScreen must walk them in the same order.
  window.saved.clear();
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) {
      window.saved.push_back(Screen().At(column, row));
    }
  }
}

void RestoreScreen(const FramedWindow& window) {
  const TextRect r = SavedRect(window.layout);
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int column = r.left; column <= r.right; ++column) {
      // The saved cells are read without being used up, so closing can restore them before every
      // stage.
      if (i < window.saved.size()) Screen().At(column, row) = window.saved[i++];
    }
  }
}

/// A blank interior in the interior attribute with the frame around it.
void DrawBox(const WindowLayout& layout, const TextRect& frame) {
  const FrameChars& f = layout.frame;
  for (int row = frame.top + 1; row < frame.bottom; ++row) {
    for (int column = frame.left + 1; column < frame.right; ++column) {
      Put(column, row, ' ', layout.interior_attr);
    }
    Put(frame.left, row, f.vertical, layout.frame_attr);
    Put(frame.right, row, f.vertical, layout.frame_attr);
  }
  for (int column = frame.left + 1; column < frame.right; ++column) {
    Put(column, frame.top, f.horizontal, layout.frame_attr);
    Put(column, frame.bottom, f.horizontal, layout.frame_attr);
  }
  Put(frame.left, frame.top, f.top_left, layout.frame_attr);
  Put(frame.right, frame.top, f.top_right, layout.frame_attr);
  Put(frame.left, frame.bottom, f.bottom_left, layout.frame_attr);
  Put(frame.right, frame.bottom, f.bottom_right, layout.frame_attr);
}

/// The frame of animation stage `stage` (1 to kAnimationStages): the full
/// frame scaled towards its centre, never less than one cell each way.
TextRect StageRect(const WindowLayout& layout, int stage) {
  const TextRect full = FrameRect(layout);
  const int cx = (full.left + full.right) / 2;
  const int cy = (full.top + full.bottom) / 2;
  // Distances are rounded up, so the last stage gives the full frame exactly. For a frame of
  // 10..31 by 5..13 the centre is 20, 9; stage 1 turns the distances 10, 4, 11, 4 into 2, 1, 2, 1
  // and gives 18..22 by 8..10.
  auto part = [stage](int distance) {
    return std::max(1, (distance * stage + kAnimationStages - 1) / kAnimationStages);
  };
  return {cx - part(cx - full.left), cy - part(cy - full.top), cx + part(full.right - cx),
          cy + part(full.bottom - cy)};
}

void Pause(const WindowLayout& layout) {
  Display& display = *Services().display;
  // The flush comes before the delay, so the stage just drawn is on show during the wait.
  display.ScreenChanged();
  display.Flush();
  Services().clock->Delay(layout.stage_delay_ms);
}

void WriteHeader(const TextRect& frame, int first_column, int row, const std::string& text,
                 uint8_t attr) {
  int column = first_column;
  for (unsigned char c : text) {
    // The corners stay untouched, and the column advances even for a skipped character, so a long
    // text is cut rather than shifted.
    if (column > frame.left && column < frame.right) Put(column, row, c, attr);
    ++column;
  }
}

void DrawDecoration(const WindowLayout& layout) {
  const TextRect frame = FrameRect(layout);
  const int inner_width = frame.right - frame.left - 1;
  const int width = frame.right - frame.left + 1;
  if (!layout.top_header.empty()) {
    const int len = static_cast<int>(layout.top_header.size());
    // A header too long for the line gets a start left of the interior: 24 characters in an inner
    // width of 20 start at frame.left - 1 and lose two at either end.
    WriteHeader(frame, frame.left + (inner_width - len) / 2 + 1, frame.top, layout.top_header,
                layout.top_header_attr);
  }
  if (!layout.bottom_header.empty()) {
    const int len = static_cast<int>(layout.bottom_header.size());
    // The last character lands on frame.right - 1, so an overlong header loses its beginning.
    WriteHeader(frame, frame.left + (width - len - 1), frame.bottom, layout.bottom_header,
                layout.bottom_header_attr);
  }
  if (layout.shadow) {
    auto shade = [&layout](int column, int row) {
      if (ScreenGrid::Inside(column, row)) Screen().At(column, row).attr = layout.shadow_attr;
    };
    // The shadow starts one row below the frame's top and two columns in from its left. These
    // cells lie within SavedRect, so RestoreScreen removes the shadow too.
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

void OpenFramedWindow(FramedWindow& window, const WindowLayout& layout) {
  window.layout = layout;
  // Both copies must be taken before the first box is drawn and the console is changed.
  window.saved_console = Console();
  SaveScreen(window);
  for (int stage = 1; stage <= kAnimationStages; ++stage) {
    // No restore is needed between these stages, because each box covers the one before it.
    DrawBox(layout, StageRect(layout, stage));
    // The full-size box gets no pause, so it is not shown by itself without its headers and
    // shadow.
    if (stage < kAnimationStages) Pause(layout);
  }
  DrawDecoration(layout);
  ConsoleState& console = Console();
  console.window = layout.interior;
  console.attr = layout.interior_attr;
  console.column = layout.interior.left;
  console.row = layout.interior.top;
  window.open = true;
  NoteScreenChange();
}

void CloseFramedWindow(FramedWindow& window) {
  if (!window.open) return;
  // Shows the window as last written for one delay before it starts to shrink.
  Pause(window.layout);
  for (int stage = kAnimationStages - 1; stage >= 1; --stage) {
    // A smaller box uncovers cells of the larger one, so the screen beneath has to come back
    // first.
    RestoreScreen(window);
    DrawBox(window.layout, StageRect(window.layout, stage));
    Pause(window.layout);
  }
  // The smallest box is still on the grid after the loop.
  RestoreScreen(window);
  Console() = window.saved_console;
  window.saved.clear();
  window.saved.shrink_to_fit();
  window.open = false;
  NoteScreenChange();
}

void WriteInWindow(const FramedWindow& window, int row, int column, std::string_view text,
                   uint8_t attr) {
  const TextRect& in = window.layout.interior;
  const int screen_row = in.top + row - 1;
  if (row < 1 || screen_row > in.bottom || screen_row < 1 || screen_row > kScreenRows) return;
  const int first = in.left + column - 1;
  // The start is moved right to the first visible column, while first keeps where the text would
  // have begun.
  const int start = std::max({first, in.left, 1});
  const int last = std::min(in.right, kScreenColumns);
  if (start <= last) {
    // Skips the characters cut off at the left: with the interior at 11, column -1 gives first 9
    // and start 11, so writing begins at the third character. The pointer then steps through
    // neighbouring cells of one row.
    size_t i = static_cast<size_t>(start - first);
    Cell* cell = &Screen().At(start, screen_row);
    for (int c = start; c <= last && i < text.size(); ++c, ++i) {
      *cell++ = Cell{static_cast<uint8_t>(text[i]), attr};
    }
  }
  NoteScreenChange();
}

void ScrollLineInWindow(const FramedWindow& window, const TextRect& region, int column,
                        std::string_view text, uint8_t attr) {
  const TextRect& in = window.layout.interior;
  // The region is in screen coordinates; this is its bottom row counted from 1 in the window.
  const int row = region.bottom - in.top + 1;
  const bool row_shown =
      row >= 1 && region.bottom <= in.bottom && region.bottom >= 1 && region.bottom <= kScreenRows;
  // A row outside the interior takes no cell: an empty span of columns.
  const int clip_left = row_shown ? in.left : kScreenColumns + 1;
  ScrollLineIn(region, in.left + column - 1, clip_left, in.right, text, attr);
}
