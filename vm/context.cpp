// VM contexts with their program images and stacks, and the extern data area, all inside
// the script address space. An image block carries its reference count in the 4 bytes after
// the image; every context running the image holds one reference.
#include <cstring>

#include "vm/vm.h"

namespace vorane::vm {
namespace {

std::uint32_t g_extern_area = 0;
std::uint32_t g_extern_size = 0;

std::int32_t load_count(std::uint32_t address) {
  std::int32_t count;
  std::memcpy(&count, ptr(address), 4);
  return count;
}
void store_count(std::uint32_t address, std::int32_t count) { std::memcpy(ptr(address), &count, 4); }

Context* new_record() {
  const std::uint32_t address = alloc(sizeof(Context), true);
  return address ? ptr<Context>(address) : nullptr;
}

}  // namespace

Context* create_module_context(std::int32_t image_size, std::int32_t stack_size) {
  if (image_size < 0 || stack_size <= 0 || static_cast<std::uint32_t>(image_size) > 0xFFFFFFFBu) return nullptr;
  Context* context = new_record();
  if (!context) return nullptr;
  const std::uint32_t image = alloc(static_cast<std::uint32_t>(image_size) + 4, true);
  const std::uint32_t stack = image ? alloc(static_cast<std::uint32_t>(stack_size), true) : 0;
  if (!stack) {
    free(image);
    free(addr(context));
    return nullptr;
  }
  context->image_base = image;
  context->image_size = image_size;
  context->ref_count = image + static_cast<std::uint32_t>(image_size);
  store_count(context->ref_count, 1);
  context->stack_base = stack;
  context->stack_size = stack_size;
  context->pc = image;
  context->r[7] = stack + static_cast<std::uint32_t>(stack_size);
  return context;
}

Context* create_thread_context(const Context* existing, std::int32_t stack_size) {
  if (!existing) return nullptr;
  if (stack_size <= 0) stack_size = existing->stack_size;
  if (stack_size <= 0) return nullptr;
  Context* context = new_record();
  if (!context) return nullptr;
  const std::uint32_t stack = alloc(static_cast<std::uint32_t>(stack_size), true);
  if (!stack) {
    free(addr(context));
    return nullptr;
  }
  context->image_base = existing->image_base;
  context->image_size = existing->image_size;
  context->ref_count = existing->ref_count;
  store_count(context->ref_count, load_count(context->ref_count) + 1);
  context->stack_base = stack;
  context->stack_size = stack_size;
  context->pc = existing->image_base;
  context->r[7] = stack + static_cast<std::uint32_t>(stack_size);
  return context;
}

void free_context(Context* context) {
  if (!context) return;
  const std::int32_t count = load_count(context->ref_count) - 1;
  store_count(context->ref_count, count);
  if (count <= 0) free(context->image_base);
  free(context->stack_base);
  free(addr(context));
}

std::uint32_t init_extern_area(std::uint32_t bytes) {
  if (!g_extern_area) {
    g_extern_area = alloc(bytes, true);
    g_extern_size = g_extern_area ? bytes : 0;
  }
  return g_extern_area;
}
std::uint32_t extern_area() { return g_extern_area; }
std::uint32_t extern_area_size() { return g_extern_size; }
void free_extern_area() {
  free(g_extern_area);
  g_extern_area = 0;
  g_extern_size = 0;
}

}  // namespace vorane::vm
