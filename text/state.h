// The text folder's process-wide state: FreeType, the opened faces, the 32 font slots, each
// thread's selected slot and the antialiased path's work bitmap. Guarded by `mutex`, which
// every entry point of the folder takes.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "text/font.h"
#include "text/text.h"

namespace vorane::text::detail {

struct Slot {
  FontDefinition definition{};
  FontDefinition created_from{};  // the definition the font was made from
  std::unique_ptr<Font> font;
};

struct State {
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<std::pair<std::string, int>, FT_Face> faces;  // opened once, kept until stop
  std::array<Slot, kFontSlots> slots{};
  // The slot each VM thread draws with; the last entry serves callers outside the VM threads.
  std::array<std::uint8_t, vm::kThreadSlots + 1> thread_font{};
  // The antialiased path's one-bit work bitmap: it only grows (recorded maximum sides).
  std::vector<std::uint8_t> work;
  std::int32_t work_max_width = 0, work_max_height = 0;
  std::uint64_t fonts_created = 0;
  int window_fonts = 0;  // WindowFonts alive: the faces they use stay open

  // The slots' fonts and the work bitmap released (the faces too while no window font holds
  // them); the slots as at runtime start.
  void reset();
  ~State();
};
extern State g_state;

// FreeType, started on first use; null when it cannot start.
FT_Library library();
// The opened face of a file, kept for the run; null when it does not load.
FT_Face open_face(const FaceFile& file);

}  // namespace vorane::text::detail
