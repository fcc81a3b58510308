/*
 * Keeps the latest reason per thread, so each thread reads back only the reason it stored.
 */
#include "state/unreachable.h"

#include <utility>

namespace zrsim::detail {

namespace {

thread_local std::string t_reason;

}  // namespace

void remember_unreachable(std::string reason)
{
    t_reason = std::move(reason);
}

const std::string& last_unreachable()
{
    return t_reason;
}

}  // namespace zrsim::detail
