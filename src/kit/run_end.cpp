// Placeholder until this file is written; replaced by its owner.
#include "kit/run_end.h"
void EndRun(int code) { throw RunEnd{code}; }
int DosErrorFromErrno(int, bool writing) { return writing ? 101 : 100; }
std::string RunTimeErrorText(int, std::string_view, std::string_view) { return {}; }
void FailFileOperation(int e, std::string_view, std::string_view) { EndRun(e); }
