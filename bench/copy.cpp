// The least any two-pass renumbering must do, for comparison: reads FILE to
// its end, reads it again and writes it to standard output, in 128 KiB
// pieces, doing nothing else.
//
//   nseq_bench_copy FILE > OUT
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  static char buffer[1 << 17];
  int fd = argc > 1 ? open(argv[1], O_RDONLY) : -1;
  if (fd < 0)
    return 1;
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
  }
  if (got < 0 || lseek(fd, 0, SEEK_SET) != 0)
    return 1;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(1, buffer + done, static_cast<size_t>(got - done));
      if (put <= 0)
        return 1;
      done += put;
    }
  return got < 0 ? 1 : 0;
}
