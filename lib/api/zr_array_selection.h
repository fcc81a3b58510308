// Which arrays a delete or a prepare-to-remove acts on: every array of a
// core (all mode) or the arrays a caller lists (list mode).
#pragma once

#include <cstdint>

#include "config/zr_core.h"

// The longest list a caller may pass: far more than any configuration holds,
// and short enough that its packet stays one transfer.
constexpr uint32_t ZR_MAX_LISTED_ARRAYS = 65536;

struct ZR_ArraySelection {
    const ZR_DevicePath* paths;
    uint32_t count;
    bool all;
};

// The record of the one core the library probes (".", "Core1"): the core
// all mode reaches, and the one arrays are looked up on by ID.
void ZR_ProbedCoreRecord(ZR_CoreInstance& core);

// The core the selection is sent to: in list mode the caller's; in all mode
// the library's own core, named by any of the paths (63 when none is).
uint32_t ZR_SelectionCore(const ZR_ArraySelection& selection, const ZR_CoreInstance& given,
                          ZR_CoreInstance& core);

// How many arrays the selection names in this configuration.
uint32_t ZR_SelectionSize(const ZR_ArraySelection& selection, const ZR_Core& core);

// Where the selection's array `index` lies in the core's array list: the
// list's count when a listed path names no array there.
uint32_t ZR_SelectedArray(const ZR_ArraySelection& selection, const ZR_Core& core, uint32_t index);
