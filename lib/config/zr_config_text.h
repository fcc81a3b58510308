// A core's configuration as text: the token form that the parser reads back
// into the snapshot, and the element form for display and export.
#pragma once

#include <cstdint>

#include "config/zr_config_info.h"
#include "config/zr_core.h"

// Buffers of this size or less receive an empty text.
constexpr uint32_t ZR_DUMP_MINIMUM_SIZE = 32768;

enum ZR_DumpForm : int {
    ZR_DUMP_TOKENS = 0,
    ZR_DUMP_ELEMENTS = 1,
};

// Writes the core's objects into out and returns the length written.
uint32_t ZR_DumpConfig(const ZR_Core& core, char* out, uint32_t size, int os_names, int compact,
                       int element_form);

uint32_t ZR_ApiGetCoreConfigString(const ZR_CoreInstance* record, char* out, uint32_t size,
                                   int os_names, int all_cores, int compact, int element_form);
uint32_t ZR_ApiGetCorePreviousConfigString(const ZR_CoreInstance* record, char* out, uint32_t size,
                                           int previous, int compact, int element_form);
uint32_t ZR_ApiGetCoreConfigStringFromConfigPacket(const void* packet, uint32_t packet_size,
                                                   char* out, uint32_t size, int compact);

// Renders the core's configuration and reads it into the caller's snapshot.
// 1 when the text was read to its end, 0 on any failure.
uint32_t ZR_ApiParseCoreConfig(const ZR_CoreInstance* record, ZR_ConfigInfo* info,
                               uint32_t reserved, int os_names);
// The parser alone, over a text already rendered.
uint32_t ZR_ParseConfigText(const char* text, ZR_ConfigInfo* info);
