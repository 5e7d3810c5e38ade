/* A complete Linux host of libnseq.so: it places a part program on the
 * in-process clipboard, strips its sequence numbers with DEL_N, prints the
 * result file and removes it. Against an installed nseq:
 *
 *   cc linux_host.c -o linux_host $(pkg-config --cflags --libs nseq)
 *
 * or in CMake: find_package(nseq) and link the target nseq::nseq.
 */
#include <nseq/clipboard_standin.h>

#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char *home = getenv("HOME");
  char path[4096];
  char buffer[4096];
  size_t got;
  FILE *result;
  int code;

  /* The result file "c:\NTreat_tmp" lives in $HOME/.nseq/drive_c. */
  if (!home || !*home ||
      snprintf(path, sizeof path, "%s/.nseq/drive_c/NTreat_tmp", home) >=
          (int)sizeof path) {
    fprintf(stderr, "linux_host: HOME is not set, or too long\n");
    return 1;
  }

  nseq_clipboard_put("N10 G00\r\nN20 GOTO10\r\n");
  code = DEL_N();
  if (code != 0) {
    fprintf(stderr, "linux_host: DEL_N returned %d\n", code);
    return 1;
  }

  result = fopen(path, "rb");
  if (!result) {
    perror(path);
    return 1;
  }
  while ((got = fread(buffer, 1, sizeof buffer, result)) > 0)
    fwrite(buffer, 1, got, stdout);
  fclose(result);
  RM("c:\\NTreat_tmp");
  return ferror(stdout) ? 1 : 0;
}
