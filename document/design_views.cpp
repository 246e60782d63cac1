#include "document/design_views.h"

#include <atomic>

namespace {
std::atomic<IDesignViews*> g_views{nullptr};
}  // namespace

void SetDesignViews(IDesignViews* views) { g_views.store(views); }

IDesignViews* GetDesignViews() { return g_views.load(); }
