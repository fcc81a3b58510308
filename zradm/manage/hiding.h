// Hiding an array from the operating system: the hide command's rules, which
// the secure erase applies before it erases, and the attribute word that
// prepare to remove sends as well.
#pragma once

#include "api/zr_api.h"

enum class HideOutcome {
    Hidden,         // the driver hid it now
    AlreadyHidden,  // nothing was sent
    Refused,        // a rule refused it; its message is printed
    Failed,         // the driver refused the attribute word
};

// Why hiding is wanted: the hide command refuses an array already hidden;
// the secure erase takes one as it is.
enum class HidePurpose { Hide, Erase };

// Applies the hide rules to the array numbered route in their order, prints
// the refusal or what the driver did ("array N hidden"), and sends the hide
// attribute word when no rule refuses.
HideOutcome hide_array(const ZR_ArrayInfo& array, int route, HidePurpose purpose);

// Sends the hide or unhide attribute word for the array; true when the
// driver took it.
bool set_array_hidden(const ZR_ArrayInfo& array, bool hidden);
