// The reserved host of the built-in pages (no network serves it): the
// client handler answers http URLs on it itself, and the "client" scheme's
// factory is registered for the same name.
#pragma once

namespace page_host {
const char kName[] = "lumora-tests";
const char kOrigin[] = "http://lumora-tests/";
}  // namespace page_host
