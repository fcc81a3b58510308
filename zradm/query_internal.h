// Pieces of the query shared by its listing files.
#pragma once

#include <cstddef>

#include "api/zr_api.h"
#include "zradm/manage_request.h"

void print_controller_list(const ZR_ConfigInfo& config, const ManageRequest& request);
void print_disk_list(const ZR_ConfigInfo& config, const ManageRequest& request);
void print_sep_list(const ZR_ConfigInfo& config);
void print_array_list(const ZR_ConfigInfo& config, const ManageRequest& request);

// Whether the array backs the drive of the system folder.
bool array_holds_system_drive(int array_number);

// Disk of an element or spare, found by its ID among the snapshot's disks.
const ZR_DiskInfo* disk_by_id(const ZR_ConfigInfo& config, uint64_t id);
