// DOS-style text files: the reader, the writer and the replacement of a file
// by its rewrite, for the subsystems that use all of them.
#pragma once

#include "kit/files/line_scan.h"
#include "kit/files/replacement.h"
#include "kit/files/text_reader.h"
#include "kit/files/text_writer.h"
