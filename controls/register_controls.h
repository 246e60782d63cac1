// The controls folder's control types: one registration table, walked by RegisterControlsFolder
// and by the registration-table test (tests/controls/controls_table_test.cpp). A control type of
// this folder adds one row here (kit::ControlEntryOf<T>()). Rows of types without a module id
// (controls that other controls and modules make) register nothing; the table lists them so
// that the table test makes and deletes each one detached.
#pragma once

#include <span>

#include "panel/control_kit.h"

class ModuleDatabase;
namespace wv {
class ClassRegistry;
}

std::span<const kit::ControlEntry> ControlsFolderTypes();

// Registers the table into `registry`; the shell runs it with the panel folder's registration.
void RegisterControlsFolder(ModuleDatabase& registry);

// The folder's design objects (objects that paint their own panel object): one table of
// kit::DesignEntryOf<T>(module ids) rows, walked by the two registrations below and by the table
// test. Each row's class record goes into the design classes; each module id gets the row's
// design factory.
std::span<const kit::DesignEntry> ControlsFolderDesignObjects();
// Runs after the module folders registered their types (the ids must exist); answers how many
// ids got a factory.
int RegisterControlsFolderDesignFactories(ModuleDatabase& registry);
void RegisterControlsFolderClasses(wv::ClassRegistry& classes);
