// gload: a picture file into a plane slot, the format chosen by the name's last four
// characters. The slot rule is galloc's: an explicit slot is emptied first (so a failed load
// leaves it empty), a variable address receives the highest empty slot or −1.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/image_files.h"
#include "platform/platform.h"

namespace vorane::graphics {
namespace {


bool ends_with_folded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char s, char n) { return s == (n >= 'A' && n <= 'Z' ? static_cast<char>(n - 'A' + 'a') : n); });
}

}  // namespace

ImageFormat image_format(std::string_view name) {
  if (ends_with_folded(name, ".png")) return ImageFormat::png;
  if (ends_with_folded(name, ".jpg")) return ImageFormat::jpeg;
  return ImageFormat::bmp;
}

std::unique_ptr<Plane> load_image(std::string_view name) {
  std::unique_ptr<ImageSource> source = open_image_source(name);
  if (!source) return nullptr;
  switch (image_format(name)) {
    case ImageFormat::png: return decode_png(*source);
    case ImageFormat::jpeg: return decode_jpeg(*source);
    case ImageFormat::bmp: break;
  }
  std::unique_ptr<Plane> plane = decode_bmp(*source);
  if (plane) {
    char* field = plane->record->file_name;
    const std::size_t n = std::min(name.size(), sizeof plane->record->file_name - 1);
    std::memcpy(field, name.data(), n);
    field[n] = '\0';
  }
  return plane;
}

std::uint32_t bi_gload(vm::Args args) {
  const std::uint32_t name_address = args.u(1);
  if (name_address == 0) return 0;
  std::int32_t slot = args.i(0);
  if (static_cast<std::uint32_t>(slot) < kPlaneSlots) {
    set_plane(slot, nullptr);
  } else {
    // The argument is a script variable that receives the highest empty slot, or −1.
    const std::uint32_t variable = args.u(0);
    if (!vm::accessible(variable, 4)) return 0;
    slot = kPlaneSlots - 1;
    while (slot >= 0 && plane(slot)) --slot;
    vm::store_word(variable, static_cast<std::uint32_t>(slot));
    if (slot < 0) return 0;
  }
  const std::optional<std::string> name = vm::read_string(name_address);
  std::unique_ptr<Plane> loaded = name ? load_image(*name) : nullptr;
  if (!loaded) {
    platform::report_error(1, platform::system_message(platform::SystemMessage::image_load_failed), platform::cp932_to_utf8_lossy(name.value_or("")).c_str());
    return 0;
  }
  set_plane(slot, std::move(loaded));
  return 1;
}

}  // namespace vorane::graphics
