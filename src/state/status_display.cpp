/*
 * Shows a run's progress and its last report either in a framed window or, with EmulateMode, as
 * plain console lines. The functions share one window object, whose open flag decides whether
 * window output is drawn, so OpenStatusWindow has to come before the status and label calls.
 * SuspendRun sends its prompts through ShowStatus and passes an abort on as a flag in Totals.
 * ShowLastReport records the report while it is written, hands the text to the display and then
 * closes the window.
 */
#include "state/status_display.h"

#include <string>

#include "kit/files/dos_file.h"
#include "kit/platform.h"
#include "kit/screen/console.h"
#include "kit/screen/display.h"
#include "kit/screen/keyboard.h"
#include "kit/screen/text_window.h"
#include "kit/text/text.h"
#include "state/program_version.h"
#include "state/run_state.h"

namespace {

constexpr uint8_t kTextAttr = 0x1E;
constexpr uint8_t kHighlightAttr = 0x1F;
constexpr uint8_t kLabelAttr = 0x1B;
constexpr size_t kStatusWidth = 45;
constexpr int kStatusColumn = 19;
constexpr int kListColumn = 2;
// The list's four rows (window rows 7 to 10) but for their last column; each
// new line is written on window row 10.
constexpr TextRect kListRegion = {4, 12, 75, 15};
constexpr int kLabelColumn = 2;
constexpr int kHeadingColumn = 51;

FramedWindow status_window;

WindowLayout StatusWindowLayout(bool color) {
  WindowLayout layout;
  // Screen coordinates, both corners included: window row 1 is screen row 6, so list rows 7 to 10
  // are screen rows 12 to 15.
  layout.interior = {4, 6, 76, 16};
  layout.frame = {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
  layout.interior_attr = color ? 0x1E : 0x0F;
  layout.frame_attr = color ? 0x1F : 0x0F;
  layout.top_header = " Torvanel ";
  layout.top_header_attr = color ? 0x1F : 0x70;
  layout.bottom_header = " Version " + std::string(kProgramVersion) + " \xCD\xCD";
  layout.bottom_header_attr = color ? 0x1F : 0x70;
  layout.shadow = true;
  layout.shadow_attr = color ? 0x0B : 0x0F;
  layout.stage_delay_ms = 8;
  return layout;
}

/// Reads one whole key; an extended key gives 0 after both halves are read.
uint8_t ReadWholeKey() {
  Keyboard& keyboard = *Services().keyboard;
  uint8_t key = keyboard.ReadKey();
  // The second half is taken too; left waiting, it would count as the next key, and one equal to
  // 'A' would abort a suspended run.
  if (key == 0) keyboard.ReadKey();
  return key;
}

void ShowLabels(std::string_view item, std::string_view heading) {
  if (!status_window.open) return;
  WriteInWindow(status_window, kStatusFile, kLabelColumn, "Current File   :", kLabelAttr);
  WriteInWindow(status_window, 6, kLabelColumn, item, kLabelAttr);
  WriteInWindow(status_window, 6, kHeadingColumn, heading, kLabelAttr);
}

}  // namespace

void ShowStatus(std::string_view text, int16_t code) {
  bool highlight = false;
  // A code of 103 becomes row 3 in the highlight.
  if (code > kStatusHighlight) {
    highlight = true;
    code = static_cast<int16_t>(code - kStatusHighlight);
  }
  if (code == kStatusList) {
    // A list line comes for every topic: it is shown without a copy, and
    // never in the highlight.
    if (!Options.EmulateMode && status_window.open) {
      ScrollLineInWindow(status_window, kListRegion, kListColumn, text.substr(0, kMaxText),
                         kTextAttr);
    }
    return;
  }
  std::string shown = Fit(text);
  if (Options.EmulateMode) {
    if (code == kStatusAction || code == kStatusFile) {
      ConsoleWriteLine(PadRight(shown, kStatusWidth));
    }
    return;
  }
  if (!status_window.open) return;
  // Padding to 45 wipes what a longer text left there before; a text of more than 45 goes out
  // whole and is clipped at the window's edge.
  WriteInWindow(status_window, code, kStatusColumn, PadRight(shown, kStatusWidth),
                highlight ? kHighlightAttr : kTextAttr);
  Services().display->StatusText(shown);
}

void OpenStatusWindow() {
  Display& display = *Services().display;
  display.EnterWindowMode();
  // Dropped without closing, so nothing saved by an earlier window is drawn back.
  status_window = FramedWindow{};
  OpenFramedWindow(status_window, StatusWindowLayout(display.IsColor()));
  WriteInWindow(status_window, kStatusAction, kLabelColumn, "Current Action :", kLabelAttr);
  WriteInWindow(status_window, kStatusRemark, kLabelColumn, "Status Remark  :", kLabelAttr);
}

void ShowLastReport(const std::function<void()>& write) {
  if (Options.EmulateMode) {
    write();
    return;
  }
  ClearTextWindow();
  std::string report;
  {
    const ConsoleRecording recording(report);
    write();
  }
  // Handed over before CloseStatusWindow writes its key prompt, so the prompt is not in the kept
  // text.
  Services().display->KeepReport(report);
  CloseStatusWindow();
}

void CloseStatusWindow() {
  if (!status_window.open) return;
  Display& display = *Services().display;
  if (Options.AskForKey) {
    ConsoleWrite(" Please press a key. ");
    // The prompt has to be on display before the read starts to wait.
    display.Flush();
    ReadWholeKey();
  }
  CloseFramedWindow(status_window);
  status_window = FramedWindow{};
  display.LeaveWindowMode();
}

void ForgetStatusWindow() {
  status_window = FramedWindow{};
}

void ShowReferenceLabels() {
  ShowLabels("Indexed Item", "Added Reference");
}

void ShowDuplicateLabels() {
  ShowLabels("Duplicated Method", "Associated Object");
}

void SuspendRun() {
  // A help source whose rewrite is done is in place before the run waits.
  SettleReplace();
  // Takes the key that caused the suspension, both halves of it, so that it cannot answer the
  // prompt below.
  ReadWholeKey();
  ShowStatus("Process suspended.", kStatusAction);
  ShowStatus("Press [A] to Abort, any other key to resume.", kStatusRemark);
  Services().display->Flush();
  const uint8_t answer = ReadWholeKey();
  ShowStatus("Inserting page references.", kStatusAction);
  if (answer == 'A' || answer == 'a') {
    // Sets a flag and goes on; the run is not ended here.
    Totals.AbortRequested = true;
    ShowStatus("Request to abort pending!", kStatusHighlight + kStatusRemark);
  } else {
    ShowStatus("There are " + FormatNumber(Totals.IndexItemCount) + " topics in the index.",
               kStatusRemark);
  }
}

void FlushKeyboard() {
  Keyboard& keyboard = *Services().keyboard;
  while (keyboard.KeyPressed()) keyboard.ReadRawKey();
}

bool StatusWindowOpen() {
  return status_window.open;
}
