#pragma once

// What Windows itself refuses and Wine lets through, checked in the test build of the Windows OS
// unit (see Redirect.h, which sends its calls here). Each call does what the system's own does,
// but first refuses, with the error Windows gives, what the documented rules forbid:
// - a handle opened with FILE_FLAG_NO_BUFFERING reads and writes only whole sectors, from a place
//   in the file on a sector's start, into or from memory that starts on one
//   (ERROR_INVALID_PARAMETER); the volume's sector size is the one set here, and the handle's
//   storage information says so, or says another size, or fails as Wine's does, as set.

#include <windows.h>

#include <cstddef>
#include <vector>

HANDLE WINAPI strictCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                DWORD flags, HANDLE templateFile);
BOOL WINAPI strictReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WINAPI strictWriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WINAPI strictCloseHandle(HANDLE handle);
BOOL WINAPI strictGetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID into, DWORD size);

// The sector size the volumes are taken to have; 4096 (a disk in Advanced Format) unless set. The
// storage query says the same, or `reported` where given: a drive that calls its 4096-byte sectors
// 512, or 0, a query that fails as it does under Wine (which leaves GetDiskFreeSpaceW's answer).
void setStrictSectorSize(std::size_t bytes);
void setStrictSectorSize(std::size_t bytes, std::size_t reported);
// The sizes of the reads and writes past the cache since the last call, in order.
std::vector<std::size_t> takeStrictTransfers();
// How many calls the rules refused since the start, so that a test can tell a refusal from a fault.
int strictRefusals();
