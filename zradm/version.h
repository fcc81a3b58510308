// The tool's build version text, one constant of the build (defined by
// zradm/CMakeLists.txt; shown by the query's versions block).
#pragma once

#ifndef ZR_BUILD_VERSION
#error "ZR_BUILD_VERSION comes from zradm/CMakeLists.txt"
#endif

constexpr const char kZradmBuildVersion[] = ZR_BUILD_VERSION;
