// Stands in for a launcher that is open while its setup runs: a window of the launcher's class, kept by a program
// that holds its own image locked as any running program does.
//
//   running_launcher.exe CLASS MARK close|stay
//   running_launcher.exe CLASS find      exit status 0 when a window of CLASS exists (seen from another process)
//
// Writes "open" to MARK once its window exists. On WM_CLOSE it appends "asked" to MARK; with "close" it then ends
// (as the launcher does when its window closes), with "stay" it ignores the request and runs until killed.
#include <stdio.h>
#include <string.h>
#include <windows.h>

static const char* mark;
static int stays;

static void write_mark(const char* mode, const char* text) {
  FILE* file = fopen(mark, mode);
  if (file != NULL) {
    fputs(text, file);
    fclose(file);
  }
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    write_mark("ab", "asked\n");
    if (!stays) DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[2], "find") == 0) return FindWindowA(argv[1], NULL) != NULL ? 0 : 1;
  if (argc != 4) return 2;
  mark = argv[2];
  stays = strcmp(argv[3], "stay") == 0;
  WNDCLASSA window_class = {0};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleA(NULL);
  window_class.lpszClassName = argv[1];
  if (!RegisterClassA(&window_class)) return 3;
  HWND window = CreateWindowA(argv[1], "Varnholt Launcher", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                              window_class.hInstance, NULL);
  if (window == NULL) return 4;
  write_mark("wb", "open\n");
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
