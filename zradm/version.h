// The tool's build version text, one constant of the build (made from the
// project version and build number in the top-level CMakeLists.txt; shown by
// the query's versions block).
#pragma once

#ifndef ZR_BUILD_VERSION
#error "ZR_BUILD_VERSION comes from the top-level CMakeLists.txt"
#endif

constexpr const char kZradmBuildVersion[] = ZR_BUILD_VERSION;
