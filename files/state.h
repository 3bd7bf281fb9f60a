// The file layer's state: one object per process.
#pragma once

#include <array>
#include <memory>

#include "files/files.h"

namespace vorane::files::detail {

struct State {
  FileOptions options;  // lookup.cpp: how names are found (configure)
  // builtins.cpp: the scripts' read handles (handle = index + 1), under the built-in lock.
  std::array<std::unique_ptr<ExpFile>, kScriptHandles> handles;

  // As a run starts: every script handle closed. The options stay as configured.
  void reset() {
    for (auto& file : handles) file.reset();
  }
};
extern State g_state;

}  // namespace vorane::files::detail
