// What a page's request may be and what it gets when refused. The browser's
// render and browser processes, the bridge and the shell each check a page
// call, so they must agree: one definition, header-only, since the browser
// does not link this library.
#pragma once
#include <stddef.h>

// What a page call or callback registration gets from a frame that may not
// use the bridge (the shell's reply to a refused request).
const char kRefusedPageCall[] = "json: method extend explicit";
// A page call (name and arguments) longer than this is refused: in a 32-bit
// process a call of some hundred megabytes, copied on its way, exhausts the
// address space. A synchronous one gets kPageRequestTooLong.
const size_t kMaxPageRequestBytes = 1048576;
const char kPageRequestTooLong[] = "json: request too long";
