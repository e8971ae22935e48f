// Holds a file open as a board node may: for reading (a node showing the file list) or for
// writing too (a node recording a download), sharing it for reading and writing but not for
// deletion, so it cannot be renamed over or removed while held. Says "held" on standard
// output once it holds the file, and lets go when its input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[2], L"read") != 0 && std::wcscmp(argv[2], L"write") != 0)) {
    std::fputs("usage: hold_open FILE read|write\n", stderr);
    return 2;
  }
  DWORD access = std::wcscmp(argv[2], L"write") == 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE file = CreateFileW(argv[1], access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  CloseHandle(file);
  return 0;
}
