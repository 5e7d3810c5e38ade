/* win32_host.c: how a Windows program uses nseq.dll. It keeps the user's
 * clipboard, renumbers a part program file through the DLL and prints the
 * result.
 *
 *   win32_host PROGRAM.nc [FIRST_NUMBER]
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef int(__cdecl *AddFn)(int);
typedef int(__cdecl *VoidFn)(void);
typedef int(__cdecl *RmFn)(const char *);

/* Puts text on the clipboard as its only content. */
static int placeOnClipboard(const char *text, size_t size) {
  HGLOBAL block;
  char *bytes;
  if (!OpenClipboard(NULL))
    return 0;
  EmptyClipboard();
  block = GlobalAlloc(GMEM_MOVEABLE, size + 1);
  if (!block || !(bytes = GlobalLock(block))) {
    CloseClipboard();
    return 0;
  }
  memcpy(bytes, text, size);
  bytes[size] = '\0';
  GlobalUnlock(block);
  if (!SetClipboardData(CF_TEXT, block))
    GlobalFree(block);
  CloseClipboard();
  return 1;
}

static char *readAll(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  char *text = NULL;
  size_t used = 0, capacity = 0, n;
  if (!file)
    return NULL;
  do {
    if (used + 4096 + 1 > capacity) {
      char *grown = realloc(text, capacity = 2 * capacity + 8192);
      if (!grown) {
        free(text);
        fclose(file);
        return NULL;
      }
      text = grown;
    }
    n = fread(text + used, 1, 4096, file);
    used += n;
  } while (n != 0);
  fclose(file);
  text[used] = '\0';
  *size = strlen(text); /* the clipboard's text ends at a NUL */
  return text;
}

int main(int argc, char **argv) {
  HMODULE dll;
  AddFn addN;
  VoidFn saveClipboard;
  RmFn rm;
  char *program, *result;
  size_t size, resultSize;
  int code;

  if (argc < 2) {
    fprintf(stderr, "usage: win32_host PROGRAM.nc [FIRST_NUMBER]\n");
    return 2;
  }
  program = readAll(argv[1], &size);
  if (!program) {
    fprintf(stderr, "win32_host: cannot read %s\n", argv[1]);
    return 1;
  }
  dll = LoadLibraryA("nseq.dll");
  if (!dll) {
    fprintf(stderr, "win32_host: cannot load nseq.dll\n");
    return 1;
  }
  addN = (AddFn)(void (*)(void))GetProcAddress(dll, "ADD_N");
  saveClipboard = (VoidFn)(void (*)(void))GetProcAddress(dll, "cbtobuff");
  rm = (RmFn)(void (*)(void))GetProcAddress(dll, "RM");

  saveClipboard();                           /* 1. keep what the user had */
  placeOnClipboard(program, size);           /* 2. the part program */
  code = addN(argc > 2 ? atoi(argv[2]) : 1); /* 3. renumber */
  free(program);
  if (code != 0) {
    fprintf(stderr, "\nwin32_host: ADD_N failed with %d\n", code);
    return 1;
  }
  result = readAll("c:\\NTreat_tmp", &resultSize); /* 4. the result */
  rm("c:\\NTreat_tmp");                            /* 5. and it goes */
  if (!result)
    return 1;
  _setmode(_fileno(stdout), _O_BINARY); /* the result has CR LF already */
  fwrite(result, 1, resultSize, stdout);
  free(result);
  FreeLibrary(dll);
  return 0;
}
