#include "zradm/manage/handlers.h"

int handle_blink(const ManageRequest& request)
{
    return handle_not_available(request);
}
