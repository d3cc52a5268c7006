/* The baseline of the binary benchmark: a program that does only a turn's I/O. It reads each
 * answer and writes the bytes the door sent for that step in one write to the caller (and, with
 * a sysop's terminal, one to it), step after step, round and round, until the caller hangs up.
 *
 *   two_writes IN OUT SYSOP ANSWER_BYTES CALLER_FILE SYSOP_FILE [CALLER_FILE SYSOP_FILE ...]
 *
 * IN and OUT are descriptor numbers, or a device path (opened for both, raw). SYSOP is a
 * descriptor number, or -1 for none. ANSWER_BYTES is how many bytes each answer has. With
 * "echo" in place of the files it echoes what each read brings in one write, as a terminal
 * program's echo does; files after "echo" are the sysop's frames, one written to SYSOP after
 * each echo, taken in turn, as the door draws each typed key on the sysop's terminal. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

struct step {
  char *caller, *sysop;
  size_t callerSize, sysopSize;
};

static char* slurp(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  fseek(f, 0, SEEK_END);
  *size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  char* bytes = malloc(*size + 1);
  if (fread(bytes, 1, *size, f) != *size) exit(2);
  fclose(f);
  return bytes;
}

static void makeRaw(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

static int descriptor(const char* text) {
  if (text[0] == '/') return open(text, O_RDWR | O_NOCTTY);
  return atoi(text);
}

static int writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: two_writes IN OUT SYSOP ANSWER_BYTES FILES...\n");
    return 2;
  }
  const int in = descriptor(argv[1]);
  const int out = argv[1][0] == '/' ? in : descriptor(argv[2]);
  const int sysop = atoi(argv[3]);
  const size_t answer = (size_t)atoi(argv[4]);
  makeRaw(in);
  char buffer[4096];
  if (strcmp(argv[5], "echo") == 0) {
    const int frames = argc - 6;
    struct step* frame = calloc((size_t)(frames > 0 ? frames : 1), sizeof *frame);
    for (int i = 0; i < frames; ++i) frame[i].sysop = slurp(argv[6 + i], &frame[i].sysopSize);
    for (int i = 0;; i = frames > 0 ? (i + 1) % frames : 0) {
      ssize_t n = read(in, buffer, sizeof buffer);
      if (n <= 0 || writeAll(out, buffer, (size_t)n) != 0) return 0;
      if (sysop >= 0 && frames > 0 && frame[i].sysopSize > 0) {
        if (writeAll(sysop, frame[i].sysop, frame[i].sysopSize) != 0) return 0;
      }
    }
  }
  const int count = (argc - 5) / 2;
  struct step* steps = calloc((size_t)count, sizeof *steps);
  for (int i = 0; i < count; ++i) {
    steps[i].caller = slurp(argv[5 + 2 * i], &steps[i].callerSize);
    steps[i].sysop = slurp(argv[6 + 2 * i], &steps[i].sysopSize);
  }
  for (int i = 0;; i = (i + 1) % count) {
    size_t got = 0;
    while (got < answer) {
      ssize_t n = read(in, buffer, sizeof buffer);
      if (n <= 0) return 0;
      got += (size_t)n;
    }
    if (writeAll(out, steps[i].caller, steps[i].callerSize) != 0) return 0;
    if (sysop >= 0 && steps[i].sysopSize > 0) {
      if (writeAll(sysop, steps[i].sysop, steps[i].sysopSize) != 0) return 0;
    }
  }
}
