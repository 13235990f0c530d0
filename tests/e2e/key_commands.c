/*
 * A blocking loop hands each parsed command to the caller's sender, then waits on the compositor
 * before answering.
 */
#include "key_commands.h"

#include <stdio.h>
#include <string.h>

int serve_key_commands(const char *name, struct wl_display *display, key_sender send, void *keyboard) {
  /* On a pipe, full buffering would hold the replies back while the reader waits for them. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  puts("ready");
  char line[64];
  while (fgets(line, sizeof line, stdin) != NULL) {
    char action[8];
    unsigned code = 0;
    /* Seven characters and the terminator just fill action. */
    if (sscanf(line, "%7s %u", action, &code) != 2 ||
        (strcmp(action, "down") != 0 && strcmp(action, "up") != 0)) {
      fprintf(stderr, "%s: bad command: %s", name, line);
      return 1;
    }
    send(keyboard, code, strcmp(action, "down") == 0);
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "%s: lost the compositor\n", name);
      return 1;
    }
    puts("ok");
  }
  return 0;
}
