// The seam by which tests that run the whole program shorten its session's
// waits (see TestSessionWaits.cpp). Every real start is unchanged.
#pragma once

namespace shellproc {

// Reads VANTREL_TEST_SESSION once at start: without it nothing changes.
void UseTestSessionWaits();

}  // namespace shellproc
