#include "zradm/manage/handlers.h"

int handle_get_stats(const ManageRequest& request)
{
    return handle_not_available(request);
}
