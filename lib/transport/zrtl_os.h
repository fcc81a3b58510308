// Runtime services beside the driver, inside the library: control of a
// service by name. The services callers use directly are in zrtl_services.h.
#pragma once

#include <cstdint>

#include "transport/zrtl.h"

// Runs one of the ZR_SERVICE_ actions on the named service.
uint32_t ZRTL_ControlService(const char* service, const char* executable, uint32_t action);
