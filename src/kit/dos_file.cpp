// Placeholder until this file is written; replaced by its owner.
#include "kit/dos_file.h"
// Accepts the calls of text readers and writers without touching a file: nothing ever counts as
// open, and what is written, copied, deleted or replaced is dropped. A reader is at its end from
// the start, so a loop that runs until AtEnd stops at once.
struct TextReader::State {};
struct TextWriter::State {};
TextReader::TextReader(size_t) {}
TextReader::~TextReader() = default;
void TextReader::Open(std::string_view) {}
bool TextReader::IsOpen() const { return false; }
bool TextReader::AtEnd() { return true; }
std::string TextReader::ReadLine() { return {}; }
void TextReader::CopyRestOfLine(TextWriter&) {}
void TextReader::Close() {}
// The string is static because the caller gets a reference that must outlive the call.
const std::string& TextReader::Name() const { static std::string s; return s; }
TextWriter::TextWriter(size_t) {}
TextWriter::~TextWriter() = default;
void TextWriter::Create(std::string_view) {}
bool TextWriter::IsOpen() const { return false; }
void TextWriter::Write(std::string_view) {}
void TextWriter::WriteLine(std::string_view) {}
void TextWriter::Close() {}
const std::string& TextWriter::Name() const { static std::string s; return s; }
void CopyLine(TextReader&, std::string_view, TextWriter&) {}
void DeleteFile(std::string_view) {}
void ReplaceFile(std::string_view, std::string_view) {}
