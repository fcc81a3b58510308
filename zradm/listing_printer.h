// The text of the query's listings, from their values: the versions block,
// the controller, disk, SEP and array tables and the detailed array views,
// all through cli_print, as scripts that parse them expect them.
#pragma once

#include <vector>

#include "zradm/views/array_detail.h"
#include "zradm/views/array_rows.h"
#include "zradm/views/device_rows.h"
#include "zradm/views/versions_view.h"

void print_versions(const std::vector<VersionEntry>& versions);
void print_controller_listing(const Listing<ControllerRow>& listing);
// The verbose table adds the features word of each disk.
void print_disk_listing(const Listing<DiskRow>& listing, bool verbose);
void print_sep_rows(const std::vector<SepRow>& rows);
void print_array_listing(const Listing<ArrayRow>& listing);
void print_array_details(const Listing<ArrayDetail>& listing);
