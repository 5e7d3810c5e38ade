/* The library's headers and exports used from plain C. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interface/clipboard_standin.h"
#include "interface/exports.h"

/* Puts a two-line program on the clipboard, runs DEL_N, checks the file it leaves and removes that
   with RM; each failed step returns its own exit code. */
int main(void) {
  char result[64] = {0};
  const char *home;
  char path[4096];
  FILE *file;
  size_t n;

  nseq_clipboard_put("N10 G00\r\nN20 GOTO10\r\n");
  if (DEL_N() != 0 || nseq_clipboard_text() != NULL)
    return 1;
  home = getenv("HOME");
  snprintf(path, sizeof path, "%s/.nseq/drive_c/NTreat_tmp", home ? home : ".");
  file = fopen(path, "rb");
  if (!file)
    return 2;
  n = fread(result, 1, sizeof result - 1, file);
  fclose(file);
  /* GOTO10 keeps N10, while N20 and its blank go: 7 + 2 + 6 + 2 = 17 bytes. */
  if (n != 17 || memcmp(result, "N10 G00\r\nGOTO10\r\n", 17) != 0)
    return 3;
  if (RM("c:\\NTreat_tmp") != 0 || fopen(path, "rb") != NULL)
    return 4;
  return 0;
}
