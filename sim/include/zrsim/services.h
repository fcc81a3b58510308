// The simulated machine's service control manager, as operations on a
// machine in memory. Each returns 0 or the Windows error code the service
// control manager would leave (protocol/zr_winio.h); a caller that gets 0
// and changed the machine saves it.
//
// Service names compare without regard to case, as Windows compares them.
#pragma once

#include <cstdint>
#include <string>

#include "zrsim/model.h"

namespace zrsim {

// Wait hint reported while a start or stop is pending.
constexpr uint32_t kServiceWaitHintMs = 10;

Service* find_service(Machine& machine, const std::string& name);
const Service* find_service(const Machine& machine, const std::string& name);

uint32_t service_create(Machine& machine, const Service& service);
uint32_t service_open(const Machine& machine, const std::string& name);
// The state as a status query reports it. A pending start or stop counts
// the query and settles once it has been seen `pending_queries` times, so
// *changed tells whether the machine needs saving.
uint32_t service_query(Machine& machine, const std::string& name, uint32_t& state,
                       uint32_t& wait_hint_ms, bool& changed);
uint32_t service_start(Machine& machine, const std::string& name);
uint32_t service_stop(Machine& machine, const std::string& name);
uint32_t service_delete(Machine& machine, const std::string& name);
uint32_t service_set_start_type(Machine& machine, const std::string& name, uint32_t start_type);

}  // namespace zrsim
