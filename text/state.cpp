/*
 * Keeps the folder's single process-wide State: reset clears the slots, work bitmap and thread
 * selections, the destructor shuts FreeType down, FreeType starts on first use, and opened faces
 * are cached by path and face index.
 */
#include "text/state.h"

namespace vorane::text::detail {

State g_state;

void State::reset() {
  for (Slot& slot : slots) slot = Slot{};  // fonts first: they hold sizes of the faces
  if (window_fonts == 0) {
    for (auto& [key, face] : faces) FT_Done_Face(face);
    faces.clear();
  }
  work = {};
  work_max_width = work_max_height = 0;
  thread_font.fill(0);
}

State::~State() {
  for (Slot& slot : slots) slot.font.reset();
  if (library) FT_Done_FreeType(library);  // and every face still open
}

FT_Library library() {
  // A failed start leaves the library null, so the next call tries again.
  if (!g_state.library && FT_Init_FreeType(&g_state.library) != 0) g_state.library = nullptr;
  return g_state.library;
}

FT_Face open_face(const FaceFile& file) {
  const auto key = std::make_pair(file.path, file.index);
  if (auto it = g_state.faces.find(key); it != g_state.faces.end()) return it->second;
  FT_Library ft = library();
  FT_Face face = nullptr;
  if (!ft || FT_New_Face(ft, file.path.c_str(), file.index, &face) != 0) return nullptr;
  // A face that is not scalable is closed and not cached, so each request for it loads it again.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  g_state.faces.emplace(key, face);
  return face;
}

}  // namespace vorane::text::detail
