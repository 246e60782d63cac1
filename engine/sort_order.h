// The sort order of run-time modules: the engine runs its run list in descending `sortorder`, so
// every module must be ordered above the modules it feeds. Sinks get 0; every other module gets
// 4 more than the largest order among the modules it feeds (1 more when it is the start of a
// walk); modules with UGF_AUTOMATOR get 200 more, which puts automators and note sources ahead
// of the modules they drive. A wire into the module itself, or into a module that must run
// earlier, is a feedback path the engine cannot run.
//
// Every walk uses an explicit work list or stack: a chain of many thousands of modules sorts on
// any thread's stack.
//
// Set-up only (after the graph is complete and before voices are cloned and modules opened).
#pragma once

#include <vector>

class ug_base;

// Orders every module of the list (in the order a container lists them: for each voice, the
// modules of each sub-container first, then the module). Modules already ordered (0 or more)
// keep their order. On a feedback path throws WvException (code 1, the two modules) after
// setting every module of the list back to -1: a graph that failed to sort carries no order and
// must be discarded, never opened or run.
void SortModules(const std::vector<ug_base*>& modules);
