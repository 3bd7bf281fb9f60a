// The platform layer's state: one object per process. Each part is written by the file named
// beside it; the row-worker pool keeps its threads in its own object (row_workers.cpp), made
// on first use and kept for the life of the process.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace vorane::platform::detail {

struct State {
  ReportOptions report;                        // error_report.cpp: set before threads start
  std::mutex stdout_mutex;                     // error_report.cpp: whole lines from concurrent threads
  std::atomic<MessageSink> message_sink{nullptr};  // message_box.cpp: null, the stderr line
  std::atomic<int> end_signal{0};              // end_signals.cpp: the first ending signal
};
extern State g_state;

}  // namespace vorane::platform::detail
