// A design's hosted plug-in file changing on disk while blocks run, for the ThreadSanitizer
// program of tests/shell/effect_tsan.cpp (its `--file-updates` mode).
#pragma once

namespace file_update_tsan {

// Runs the threads for a bounded time; 0 when every update reloaded the plug-in and the effect
// closed cleanly.
int Run();

}  // namespace file_update_tsan
