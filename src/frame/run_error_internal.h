// SPDX-License-Identifier: MIT
// How RunError ends the library's initialisation when it strikes while the
// library is being loaded: it throws LoadAborted, which only LibraryInit
// catches. It never crosses the exported boundary.
#pragma once

namespace kestravo {

struct LoadAborted {};

}  // namespace kestravo
