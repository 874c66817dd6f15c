/*
 * Splits the console's own attribute into two colour nibbles, rearranges them by the style's flags
 * and packs them again.
 */
#include "kit/terminal/console_monochrome.h"

#include "kit/screen/monochrome_style.h"

namespace {

constexpr uint16_t kIntensity = 0x08;     // FOREGROUND_INTENSITY
constexpr uint16_t kUnderscore = 0x8000;  // COMMON_LVB_UNDERSCORE

}  // namespace

uint16_t ConsoleMonochromeAttribute(uint8_t attr, uint16_t own) {
  const MonochromeStyle style = MonochromeStyleOf(attr);
  uint16_t foreground = own & 0x0F;
  uint16_t background = (own >> 4) & 0x0F;
  if (style.reverse) {
    const uint16_t swapped = foreground;
    foreground = background;
    background = swapped;
  }
  // Comes after the swap, so it works on the final foreground: own 0x17 packs to 0x11 when hidden,
  // to 0x1F when bold.
  if (style.hidden) {
    foreground = background;
  } else if (style.bold) {
    foreground |= kIntensity;
  }
  uint16_t out = static_cast<uint16_t>(foreground | background << 4);
  if (style.underline) out |= kUnderscore;
  return out;
}
