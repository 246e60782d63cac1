// wavoric-pack: writes a copy of a built plug-in carrying a design. The design (an unscrambled
// design archive, as design-dump reads it) is checked, scrambled and stored in the plug-in's
// ".rsrc.WV1.165" section, replacing a design already there; with `dat`, it is written as the
// .dat file beside the output instead, and the output carries no design section (the plug-in
// reads a section before a .dat file). Files are written through a temporary file in the same
// folder, synced and renamed into place, with the template's permission bits (never its
// set-user-ID, set-group-ID or sticky bits).
#pragma once

#include <string>
#include <vector>

namespace wvtools {

struct PackRequest {
  std::string template_path;
  std::string design_path;
  std::string output_path;
  bool dat = false;
};

// False with one line in `error` (naming the file concerned) when anything fails. Both files are
// complete in their temporary files before either is renamed into place; no temporary file is
// left behind. `warnings` (when given) gets a line for each plug-in the design names that this
// machine lacks (CheckDesignLoads): the output is written all the same.
bool Pack(const PackRequest& request, std::string* error,
          std::vector<std::string>* warnings = nullptr);

}  // namespace wvtools
