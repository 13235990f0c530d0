/* What the tests' keyboards for Wayland compositors share: the commands on
 * standard input, one a line,
 *   "down <code>"  presses the key with that evdev code (105 Left, 106 Right)
 *   "up <code>"    releases it
 * "ready" written once the keyboard is set up, and "ok" after each command
 * once the compositor has taken the event (a round trip). */
#ifndef TILTBAT_E2E_KEY_COMMANDS_H
#define TILTBAT_E2E_KEY_COMMANDS_H

#include <wayland-client.h>

typedef void (*key_sender)(void *keyboard, unsigned code, int down);

/* Serves the commands to the end of the input: 0 then, 1 with a message
 * prefixed by `name` on a bad command or a lost compositor. */
int serve_key_commands(const char *name, struct wl_display *display, key_sender send, void *keyboard);

#endif
