/*
 * Holds the one process-wide IDesignViews pointer in an atomic; storing null uninstalls it, and
 * nothing here deletes the object it points to.
 */
#include "document/design_views.h"

#include <atomic>

namespace document_design_views_cpp {
namespace {
std::atomic<IDesignViews*> g_views{nullptr};
}  // namespace
}  // namespace document_design_views_cpp

void SetDesignViews(IDesignViews* views) { document_design_views_cpp::g_views.store(views); }

IDesignViews* GetDesignViews() { return document_design_views_cpp::g_views.load(); }
