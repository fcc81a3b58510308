// The versions block: the tool's own build and the driver's files.
#pragma once

#include <vector>

#include "zradm/host_facts.h"

struct VersionEntry {
    const char* Component = "";
    bool Known = false;  // a file without a version resource is not
    char Version[ZR_PRODUCT_VERSION_SIZE] = {};
};

// The tool first, then each driver file in kDriverFiles order.
std::vector<VersionEntry> build_versions(HostFacts& facts);
