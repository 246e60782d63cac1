// Two effects with their editors open under Xvfb, called from several threads, for the
// ThreadSanitizer program of tests/shell/effect_tsan.cpp (its `--editors` mode).
#pragma once

namespace editor_tsan {

// What Run answers when the run cannot take place (no Xvfb): ctest counts it as skipped.
inline constexpr int kSkipped = 77;

// Runs the threads for a bounded time; 0 when every thread got its work done and the editors and
// effects closed cleanly, kSkipped (with the reason printed) without an X server.
int Run();

}  // namespace editor_tsan
