// The file layer's state: one object per process.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "files/files.h"

namespace vorane::files::detail {

// The registered system file: an absolute host path (empty: none), the block and its size.
struct SystemFile {
  std::string host_path;
  std::uint32_t block = 0;
  std::uint32_t size = 0;
};

struct State {
  FileOptions options;  // lookup.cpp: how names are found (configure)
  // builtins.cpp: the scripts' read handles (handle = index + 1), under the built-in lock.
  std::array<std::unique_ptr<ExpFile>, kScriptHandles> handles;
  platform::HandleTable<Stream, kMaxStreams> streams;  // stream_builtins.cpp
  platform::HandleTable<Search, 256> searches;         // find.cpp
  SystemFile system_file;                              // system_file.cpp

  // As a run starts: every script handle, stream and search closed. The options and the
  // system file stay (the file is flushed and forgotten at the run's end).
  void reset() {
    for (auto& file : handles) file.reset();
    streams.clear();
    searches.clear();
  }
};
extern State g_state;

}  // namespace vorane::files::detail
