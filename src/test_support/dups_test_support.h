// Test helpers of the duplicate methods: the run's files live in the current
// directory, so a test works inside its own scratch directory.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/binary_run.h"

/// A scratch directory that is the current directory for the scope's lifetime.
class ScratchCurrentDir {
 public:
  ScratchCurrentDir() : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
  }
  ~ScratchCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  ScratchCurrentDir(const ScratchCurrentDir&) = delete;
  ScratchCurrentDir& operator=(const ScratchCurrentDir&) = delete;

  ScratchDir dir;

 private:
  std::filesystem::path saved_;
};
