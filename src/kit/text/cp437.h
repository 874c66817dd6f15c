// Code page 437 as the PC text screen shows it: every byte, the control bytes
// and the box-drawing bytes included, has a glyph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The Unicode character the PC screen shows for `byte` (0x00 shows as a
/// blank, 0x01 as ☺, 0xCD as ═, 0xFF as a no-break space).
char32_t Cp437Glyph(uint8_t byte);

/// The byte whose glyph is `glyph`; false when code page 437 has none. A blank
/// gives 0x20, never 0x00.
bool Cp437FromGlyph(char32_t glyph, uint8_t* byte);

/// Appends the UTF-8 form of `glyph` to `out`.
void AppendUtf8(char32_t glyph, std::string& out);

/// For a terminal without UTF-8: the terminfo line-drawing letter (the
/// alternate character set's "l", "q", "x", ...) that comes nearest to the
/// byte's glyph, or 0 when there is none.
char Cp437LineDrawingLetter(uint8_t byte);

/// For a terminal without UTF-8 or line drawing: a printable ASCII stand-in
/// for `byte` (the byte itself when it is printable ASCII).
char Cp437AsciiStandIn(uint8_t byte);

/// `bytes` as UTF-16 text for a system whose calls take wide characters: every
/// byte as its glyph, except that 0x00 stays U+0000 (it ends a name there as
/// it does for the C calls).
std::u16string Cp437ToUtf16(std::string_view bytes);

/// The code page 437 bytes of UTF-16 `text`: U+0000 to U+007F as the same byte,
/// every other character as the byte whose glyph it is, and `missing` for a
/// character that has none (a surrogate half included). `*exact`, when given,
/// tells whether every character had a byte.
std::string Cp437FromUtf16(std::u16string_view text, char missing, bool* exact = nullptr);
