// The runtime tests' script memory fixture.
#pragma once

#include "runtime/runtime.h"
#include "support/script_fixture.h"

namespace vorane::runtime::testing {
using testing_support::ScriptTest;
}  // namespace vorane::runtime::testing
