// The connection rules: whether a wire between two design-time plugs is allowed, and the sentence
// that tells the user why not. Reads the plugs only.
//
// GUI thread only.
#pragma once

#include <string>

class IPlug;

// `a` and `b` in either order. `message` is always set: empty on success and on the silent
// refusal (the same plug twice), otherwise the refusal sentence.
bool CanConnect(IPlug* a, IPlug* b, std::u16string& message);
