/*
 * Lists the tool's build version, always known, then each driver file's version as the host facts
 * report it.
 */
#include "zradm/views/versions_view.h"

#include <cstring>

#include "zradm/version.h"
#include "zradm/views/values.h"

namespace {

VersionEntry version_entry(const char* component, const char* version, bool known)
{
    VersionEntry entry;
    entry.Component = component;
    entry.Known = known;
    copy_shown(entry.Version, sizeof entry.Version, version, std::strlen(version));
    return entry;
}

}  // namespace

std::vector<VersionEntry> build_versions(HostFacts& facts)
{
    std::vector<VersionEntry> entries;
    entries.push_back(version_entry("zradm", kZradmBuildVersion, true));
    for (size_t i = 0; i < kDriverFileCount; ++i) {
        const char* version = facts.driver_file_version(i);
        // A file reported as "Unknown" keeps that text as its version but is marked not known.
        bool known = std::strcmp(version, "Unknown") != 0;
        entries.push_back(version_entry(kDriverFiles[i].Component, version, known));
    }
    return entries;
}
