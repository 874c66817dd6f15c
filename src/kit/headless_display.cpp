// Placeholder until this file is written; replaced by its owner.
#include "kit/display.h"
namespace {
class Headless : public Display {
  bool IsColor() override { return true; }
  void EnterWindowMode() override {}
  void LeaveWindowMode() override {}
  void ScreenChanged() override {}
  void Flush() override {}
  void ConsoleText(std::string_view) override {}
  void ShowRunTimeError(std::string_view) override {}
  void Restore() override {}
};
}  // namespace
Display& HeadlessDisplay() { static Headless d; return d; }
