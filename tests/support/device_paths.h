// The library's device paths of arrays and disks on the simulated machine,
// as a front end builds them, and the core records they lie on.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/zr_api.h"

namespace testpaths {

inline const ZR_CoreInstance kCore = {1, ".", "Core1"};
inline const ZR_CoreInstance kCore2 = {2, ".", "Core2"};

inline std::vector<ZR_DevicePath> paths(std::initializer_list<int> routes,
                                        const char* core = "Core1")
{
    std::vector<ZR_DevicePath> list(routes.size());
    size_t i = 0;
    for (int r : routes) {
        std::memset(list[i], 0, sizeof list[i]);
        std::snprintf(list[i], sizeof list[i], "//./%s/Route0/Device%d%s", core, r,
                      r < 10 ? " " : "");
        ++i;
    }
    return list;
}

inline std::string path(int route, const char* core = "Core1")
{
    return paths({route}, core)[0];
}

}  // namespace testpaths
