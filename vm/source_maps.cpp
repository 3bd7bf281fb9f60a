// Where compiled code came from: each program image's source map, kept host-side beside the
// image (never in it, so images and listings stay as they are) in the context table, which
// drops it with the image.
#include <algorithm>
#include <mutex>

#include "vm/state.h"
#include "vm/vm.h"

namespace vorane::vm {
namespace {

detail::ContextTable& contexts = detail::g_state.contexts;

// The last entry at or before `offset` in a table sorted by offset; null when none.
template <class Entry>
const Entry* covering(const std::vector<Entry>& entries, std::uint32_t offset) {
  const auto after = std::upper_bound(entries.begin(), entries.end(), offset,
                                      [](std::uint32_t o, const Entry& e) { return o < e.offset; });
  return after == entries.begin() ? nullptr : &*(after - 1);
}

}  // namespace

void attach_source_map(std::uint32_t image, SourceMap map) {
  auto shared = std::make_shared<const SourceMap>(std::move(map));
  std::lock_guard lock(contexts.mutex);
  if (contexts.users.contains(image)) contexts.source_maps[image] = std::move(shared);
}

std::string describe_position(const Context* context) {
  if (!context) return {};
  // The pc is past the opcode byte of the instruction that stopped. It may be in another
  // module's image (an extern function): the map whose code holds it says.
  const std::uint32_t address = context->pc - 1;
  std::shared_ptr<const SourceMap> map;
  std::uint32_t offset = 0;
  {
    std::lock_guard lock(contexts.mutex);
    for (const auto& [image, candidate] : contexts.source_maps) {
      if (address >= image && address - image < candidate->code_bytes) {
        map = candidate;
        offset = address - image;
        break;
      }
    }
  }
  if (!map) return {};
  const SourceMap::Line* line = covering(map->lines, offset);
  const SourceMap::Function* function = covering(map->functions, offset);
  if (!line || line->file >= map->files.size()) return {};
  std::string text = "at " + map->files[line->file] + ":" + std::to_string(line->line);
  if (function) text += " in " + function->name + "()";
  return text;
}

}  // namespace vorane::vm
