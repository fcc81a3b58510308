// What the manage handlers ask of the arrays and disks they are given: the
// lookups that print their own refusal, and the tests every family makes
// (task, foreign, hidden, off-line, locked, system, membership).
#pragma once

#include <cstdint>

#include "api/zr_api.h"
#include "zradm/config_lookup.h"
#include "zradm/device_paths.h"
#include "zradm/manage_request.h"

// The snapshot array numbered route, or null.
const ZR_ArrayInfo* manage_array(const ZR_ConfigInfo& config, int route);
// The snapshot disk numbered route, not the core's own entry; a number not
// found prints "disk N not found" first.
const ZR_DiskInfo* manage_disk(const ZR_ConfigInfo& config, int route);

// The array's task (TransformType of its first part) and whether it runs.
const char* task_name(const ZR_ArrayInfo& array);
bool task_active(const ZR_ArrayInfo& array);
bool array_task_is(const ZR_ArrayInfo& array, const char* task);
bool task_state_is(const ZR_ArrayInfo& array, const char* state);  // TransformState

bool foreign_array(const ZR_ArrayInfo& array);  // Type "PROMISE"
bool foreign_disk(const ZR_DiskInfo& disk);     // Type "Promise"
bool array_hidden(const ZR_ArrayInfo& array);
bool array_scan_on(const ZR_ArrayInfo& array);
bool array_offline(const ZR_ArrayInfo& array);  // any part OFFLINE
bool array_locked(const ZR_ArrayInfo& array);   // in use by another array
bool redundant_type(const ZR_ArrayInfo& array);
bool array_type_is(const ZR_ArrayInfo& array, const char* type);
bool array_state_is(const ZR_ArrayInfo& array, const char* state);  // of its first part
// Whether the array backs the drive of the system folder.
bool system_array(int route);

// Whether the disk stands in one of the array's spare lists (any part);
// disk_is_member (config_lookup.h) asks whether it is one of its elements.
bool disk_is_dedicated_spare(const ZR_ArrayInfo& array, int disk_route);

// "array N - this option is not supported on third party arrays \n"
void print_foreign_array(int route);

// A refusal of the "fail if alone" kind ends the command only when the
// request names that one array; among several it skips the array.
bool fails_alone(const ManageRequest& request);

// The device path an operation takes for the array (its first part) or the
// disk, always terminated.
DevicePath array_path(const ZR_ArrayInfo& array);
DevicePath disk_path(const ZR_DiskInfo& disk);
