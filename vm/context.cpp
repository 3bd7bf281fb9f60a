// VM contexts with their program images and stacks, and the extern data area, all inside
// the script address space. An image block carries its reference count in the 4 bytes after
// the image; every context running the image holds one reference.
//
// A script can write over its own context record and the count, so what each context owns
// and how many contexts use each image is also kept here, outside the space; freeing goes by
// that alone and keeps the script-visible count up to date.
#include <unordered_map>

#include "vm/state.h"

namespace vorane::vm {
namespace {

// This file's part of the VM state.
detail::ContextTable& contexts = detail::g_state.contexts;

void store_count(std::uint32_t address, std::int32_t count) { store_word(address, static_cast<std::uint32_t>(count)); }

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
  {
    std::lock_guard lock(contexts.mutex);
    contexts.owned[addr(context)] = {image, context->ref_count, stack, image_size, stack_size};
    contexts.users[image] = 1;
  }
  context->stack_base = stack;
  context->stack_size = stack_size;
  context->pc = image;
  context->r[7] = stack + static_cast<std::uint32_t>(stack_size);
  return context;
}

Context* create_thread_context(const Context* existing, std::int32_t stack_size) {
  if (!existing) return nullptr;
  detail::ContextOwnership shared;
  {
    std::lock_guard lock(contexts.mutex);
    const auto found = contexts.owned.find(addr(existing));
    if (found == contexts.owned.end()) return nullptr;
    shared = found->second;
  }
  if (stack_size <= 0) stack_size = shared.stack_size;
  Context* context = new_record();
  if (!context) return nullptr;
  const std::uint32_t stack = alloc(static_cast<std::uint32_t>(stack_size), true);
  if (!stack) {
    free(addr(context));
    return nullptr;
  }
  {
    std::lock_guard lock(contexts.mutex);
    const std::int32_t users = ++contexts.users[shared.image];
    store_count(shared.ref_count, users);
    contexts.owned[addr(context)] = {shared.image, shared.ref_count, stack, shared.image_size, stack_size};
  }
  context->image_base = shared.image;
  context->image_size = shared.image_size;
  context->ref_count = shared.ref_count;
  context->stack_base = stack;
  context->stack_size = stack_size;
  context->pc = existing->image_base;
  context->r[7] = stack + static_cast<std::uint32_t>(stack_size);
  return context;
}

void free_context(Context* context) {
  if (!context) return;
  detail::ContextOwnership owned;
  bool last_user = false;
  {
    std::lock_guard lock(contexts.mutex);
    const auto found = contexts.owned.find(addr(context));
    if (found == contexts.owned.end()) return;  // not a context of ours
    owned = found->second;
    contexts.owned.erase(found);
    const std::int32_t users = --contexts.users[owned.image];
    last_user = users <= 0;
    if (last_user) {
      contexts.users.erase(owned.image);
      contexts.source_maps.erase(owned.image);
    }
    else store_count(owned.ref_count, users);
  }
  if (last_user) free(owned.image);
  free(owned.stack);
  free(addr(context));
}

std::uint32_t init_extern_area(std::uint32_t bytes) {
  if (!contexts.extern_area) {
    contexts.extern_area = alloc(bytes, true);
    contexts.extern_size = contexts.extern_area ? bytes : 0;
  }
  return contexts.extern_area;
}
std::uint32_t extern_area() { return contexts.extern_area; }
std::uint32_t extern_area_size() { return contexts.extern_size; }
void free_extern_area() {
  free(contexts.extern_area);
  contexts.extern_area = 0;
  contexts.extern_size = 0;
}

}  // namespace vorane::vm
