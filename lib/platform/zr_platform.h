// Every operating-system service the library and its tools use, declared in
// one place. The Linux build implements it by forwarding devices to the
// simulated machine (platform/linux/); a Windows build implements the same
// declarations with Win32 calls. Nothing above this header includes a system
// header that only one platform has.
//
// Errors are Windows system error codes (protocol/zr_winio.h) on every
// platform, so the layers above speak one vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "protocol/zr_winio.h"

struct ZRPF_Device;
typedef ZRPF_Device* ZRPF_HANDLE;

enum ZRPF_Share : uint32_t {
    ZRPF_SHARE_NONE = 0,
    ZRPF_SHARE_READ_WRITE = 1,
};

enum ZRPF_Disposition : uint32_t {
    ZRPF_CREATE_NEW = 1,
    ZRPF_CREATE_ALWAYS = 2,
    ZRPF_OPEN_EXISTING = 3,
    ZRPF_OPEN_ALWAYS = 4,
};

enum ZRPF_FileFlags : uint32_t {
    ZRPF_FLAG_NONE = 0,
    ZRPF_FLAG_OVERLAPPED = 0x1,
    ZRPF_FLAG_WRITE_THROUGH = 0x2,
    ZRPF_FLAG_NO_BUFFERING = 0x4,
};

// Opens a device ("\\.\" names) or a file for reading and writing. Returns
// null when it cannot be opened; *error (when given) then holds the reason.
ZRPF_HANDLE ZRPF_Open(const char* name, ZRPF_Share share, ZRPF_Disposition disposition,
                      uint32_t flags, uint32_t* error);

// Closes a handle; non-zero on success, as the system close reports it.
int ZRPF_Close(ZRPF_HANDLE handle);

// Transfer directions.
constexpr int ZRPF_WRITE = 0;
constexpr int ZRPF_READ = 1;

// Moves length bytes at a byte offset and waits for the transfer to end.
// direction ZRPF_READ reads into buffer, ZRPF_WRITE writes it. Returns 0
// when the transfer was started; *completion is then 0 or the error it
// completed with. A non-zero result is the error that kept it from starting.
uint32_t ZRPF_Transfer(ZRPF_HANDLE handle, int direction, void* buffer, uint64_t offset,
                       uint32_t length, uint32_t* completion);

// Why the devices behind the driver could not be reached, when the
// platform knows more than the error code says (the simulated machine's
// state that cannot be read names its file and the cause): NUL-terminated
// in out, cut to fit. Returns the reason's whole length, 0 when there is
// none. The reason stays until a later failure replaces it.
uint32_t ZRPF_DeviceUnavailableReason(char* out, uint32_t size);

// A device control request; 0 or the error.
uint32_t ZRPF_DeviceControl(ZRPF_HANDLE handle, uint32_t code, const void* in, uint32_t in_length,
                            void* out, uint32_t out_length, uint32_t* returned);

// The process-wide re-entrant lock: the owning thread may take it again and
// releases it as often as it took it. It exists before the first call on any
// thread, so callers need no lazily made (thread-safe) static of their own.
struct ZRPF_RecursiveLock;
ZRPF_RecursiveLock* ZRPF_ProcessLock();
void ZRPF_EnterLock(ZRPF_RecursiveLock* lock);
void ZRPF_LeaveLock(ZRPF_RecursiveLock* lock);

// Elevation: whether the process runs with administrator rights.
bool ZRPF_IsElevated();

// Computer name and the system directory (for example "C:\Windows\System32");
// each returns the length written, 0 on failure.
uint32_t ZRPF_GetComputerName(char* out, uint32_t size);
uint32_t ZRPF_GetSystemDirectory(char* out, uint32_t size);

// Drive type of a root directory such as "C:\" (ZR_DRIVE_ codes).
uint32_t ZRPF_GetDriveType(const char* root);

// Files, by Windows-style paths ("C:\Windows\System32\drivers\zrraid.sys").
// Times are FILETIME values: 100 ns units since 1601-01-01, UTC.
constexpr uint32_t ZRPF_MAX_PATH = 260;
struct ZRPF_FileInfo {
    char Name[ZRPF_MAX_PATH];  // the file name without its folder
    uint32_t Attributes;
    uint64_t CreationTime;
    uint64_t LastAccessTime;
    uint64_t LastWriteTime;
    uint64_t Size;
};
struct ZRPF_Find;
// Lists the files matching a folder and a name pattern ("C:\dir\*.sys");
// null when nothing matches.
ZRPF_Find* ZRPF_FindFirstFile(const char* pattern, ZRPF_FileInfo* info);
bool ZRPF_FindNextFile(ZRPF_Find* find, ZRPF_FileInfo* info);
void ZRPF_FindClose(ZRPF_Find* find);
bool ZRPF_GetFileAttributes(const char* path, ZRPF_FileInfo* info);
// Switches file-system redirection of 32-bit programs off for this thread
// and back on; a platform without it does nothing.
void ZRPF_DisableRedirection();
void ZRPF_RevertRedirection();

// The service control manager. Failures leave their Windows error code for
// ZRPF_LastServiceError.
struct ZRPF_ServiceManager;
struct ZRPF_Service;
ZRPF_ServiceManager* ZRPF_OpenServiceManager();
void ZRPF_CloseServiceManager(ZRPF_ServiceManager* manager);
ZRPF_Service* ZRPF_OpenService(ZRPF_ServiceManager* manager, const char* name);
ZRPF_Service* ZRPF_CreateService(ZRPF_ServiceManager* manager, const char* name,
                                 const char* display_name, const char* executable,
                                 uint32_t start_type);
void ZRPF_CloseService(ZRPF_Service* service);
// Current state (ZR_SERVICE_ codes) and wait hint in milliseconds.
bool ZRPF_QueryServiceStatus(ZRPF_Service* service, uint32_t* state, uint32_t* wait_hint_ms);
bool ZRPF_StartService(ZRPF_Service* service);
bool ZRPF_StopService(ZRPF_Service* service);
bool ZRPF_DeleteService(ZRPF_Service* service);
bool ZRPF_ChangeServiceStartType(ZRPF_Service* service, uint32_t start_type);
uint32_t ZRPF_LastServiceError();

// Hands one driver event, after the driver accepted it for the system event
// log, to a system log the platform keeps apart from the driver's: kind 1
// to 5 of the message table, the message number and its text (UTF-8). A
// platform whose driver writes the system log itself does nothing.
void ZRPF_ReportSystemEvent(uint8_t kind, uint16_t number, const char* text);

// Sleeps the calling thread.
void ZRPF_Sleep(uint32_t milliseconds);

// Seconds since 1970-01-01, UTC.
uint64_t ZRPF_TimeSeconds();

// The local time of day, broken down, with the offset of local time from UTC
// in minutes (east positive) that was in force at that moment.
struct ZRPF_LocalTime {
    uint32_t Year;
    uint32_t Month;  // 1 to 12
    uint32_t Day;    // 1 to 31
    uint32_t Hour;
    uint32_t Minute;
    uint32_t Second;
    int32_t UtcOffsetMinutes;
};
// False when the platform cannot tell the local time.
bool ZRPF_GetLocalTime(ZRPF_LocalTime* time);

// TCP/IPv4 streams, for talking to servers of the network. Addresses are
// IPv4 addresses in host byte order (192.168.1.2 is 0xC0A80102). Their
// errors are the Windows Sockets codes, the sockets' part of the Windows
// error vocabulary.
constexpr uint32_t ZR_WIN_WSAEINVAL = 10022;
constexpr uint32_t ZR_WIN_WSAEMFILE = 10024;
constexpr uint32_t ZR_WIN_WSAENETDOWN = 10050;
constexpr uint32_t ZR_WIN_WSAENETUNREACH = 10051;
constexpr uint32_t ZR_WIN_WSAECONNABORTED = 10053;
constexpr uint32_t ZR_WIN_WSAECONNRESET = 10054;
constexpr uint32_t ZR_WIN_WSAENOBUFS = 10055;
constexpr uint32_t ZR_WIN_WSAETIMEDOUT = 10060;
constexpr uint32_t ZR_WIN_WSAECONNREFUSED = 10061;
constexpr uint32_t ZR_WIN_WSAEHOSTUNREACH = 10065;
constexpr uint32_t ZR_WIN_WSAHOST_NOT_FOUND = 11001;
constexpr uint32_t ZR_WIN_WSATRY_AGAIN = 11002;
struct ZRPF_Socket;
// A dotted address ("192.168.1.2", four decimal parts); false for any other
// text, names included.
bool ZRPF_ParseIPv4(const char* text, uint32_t* address);
// The first IPv4 address of a host name; 0 or the error (ZR_WIN_WSAHOST_NOT_FOUND
// when the name has none).
uint32_t ZRPF_ResolveHost(const char* name, uint32_t* address);
// Connects a stream to address:port. Every later send and receive on it
// gives up after timeout_ms milliseconds (so does the connect, where the
// platform allows; 0 waits without limit). 0 with *socket set, or the error.
uint32_t ZRPF_SocketConnect(uint32_t address, uint16_t port, uint32_t timeout_ms,
                            ZRPF_Socket** socket);
// Sends all length bytes; 0, or the error that stopped it part way.
uint32_t ZRPF_SocketSend(ZRPF_Socket* socket, const void* data, size_t length);
// Receives at most size bytes, as many as have arrived (at least one);
// 0 with *received set (0 when the peer closed the stream), or the error
// (ZR_WIN_WSAETIMEDOUT when nothing came within the time-out).
uint32_t ZRPF_SocketReceive(ZRPF_Socket* socket, void* buffer, size_t size, size_t* received);
// The local end's address of a connected stream; 0 or the error.
uint32_t ZRPF_SocketLocalAddress(ZRPF_Socket* socket, uint32_t* address);
void ZRPF_SocketClose(ZRPF_Socket* socket);
// This machine's name on the network: its host name resolved to the full
// (canonical) name, or the plain host name when that lookup gives nothing.
// NUL-terminated, cut to size - 1 characters; returns the length written, 0
// on failure.
uint32_t ZRPF_GetNetworkHostName(char* out, uint32_t size);

// The console: text out and lines in. Output is line buffered from
// ZRPF_ConsoleInit on; writes return false when the text did not all go out.
void ZRPF_ConsoleInit();
bool ZRPF_ConsoleWrite(const char* text, size_t length);
void ZRPF_ConsoleFlush();
// The console's error output, apart from the text a script reads: unbuffered.
bool ZRPF_ConsoleErrorWrite(const char* text, size_t length);
// Flushes and closes the console's output, once, at the end of the program;
// false when any text written to it was lost.
bool ZRPF_ConsoleClose();
// Reads one line, with its line break, into buffer (at most size - 1
// characters, terminated); false at end of input.
bool ZRPF_ConsoleReadLine(char* buffer, int size);

// Waiting for one key on the console, between a begin and an end. The begin
// puts a terminal into reading each key as it is typed, without echo (its
// mode is kept for the end), and turns the interrupt and termination
// requests (Ctrl+C, SIGINT, SIGTERM, a hang-up) into an end of the wait
// instead of an end of the process, so the caller can still undo what it
// started. An input that is not a terminal is left as it is: one byte of it,
// or its end, is the key. The end restores the terminal's mode and the
// requests' former handling; it may be called without a begin.
enum ZRPF_KeyWait : uint32_t {
    ZRPF_KEY_NONE = 0,         // no key within the time given
    ZRPF_KEY_PRESSED = 1,      // a key (consumed), or the input ended
    ZRPF_KEY_INTERRUPTED = 2,  // an interrupt or termination request came
};
void ZRPF_ConsoleKeyWaitBegin();
// Waits at most milliseconds for a key.
ZRPF_KeyWait ZRPF_ConsoleKeyWait(uint32_t milliseconds);
void ZRPF_ConsoleKeyWaitEnd();

// Text streams the tools keep a log in: the C library's FILE, which the
// firmware-shell build declares for its own files.
bool ZRPF_StreamWrite(std::FILE* stream, const char* text, size_t length);
// Closes the stream; false when its last text could not be written.
bool ZRPF_StreamClose(std::FILE* stream);
