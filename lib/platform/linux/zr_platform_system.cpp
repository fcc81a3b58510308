// Linux platform: the computer's name, the system directory and sleeping,
// all as the simulated machine has them.
#include "platform/zr_platform.h"

#include "zrsim/os.h"

uint32_t ZRPF_GetComputerName(char* out, uint32_t size)
{
    return zrsim::os::computer_name(out, size);
}

uint32_t ZRPF_GetSystemDirectory(char* out, uint32_t size)
{
    return zrsim::os::system_directory(out, size);
}

// The machine's clock decides how long a sleep really takes, so tests with a
// virtual clock never wait.
void ZRPF_Sleep(uint32_t milliseconds)
{
    zrsim::os::sleep(milliseconds);
}
