// A core's configuration as text: the token form that the parser reads back
// into the snapshot, and the element form for display and export.
#pragma once

#include <cstdint>

#include "config/zr_config_info.h"
#include "config/zr_config_types.h"
#include "config/zr_core.h"

// Writes the core's objects into out and returns the length written.
uint32_t ZR_DumpConfig(const ZR_Core& core, char* out, uint32_t size, int os_names, int compact,
                       int element_form);

// Empties a snapshot: every count 0, the tables left as they are.
void ZR_ResetConfigCounts(ZR_ConfigInfo& info);

// The parser, over a text already rendered. 1 when the text was read to its
// end, 0 on any failure.
uint32_t ZR_ParseConfigText(const char* text, ZR_ConfigInfo* info);
