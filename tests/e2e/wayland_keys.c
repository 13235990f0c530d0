/* A keyboard for end-to-end tests on a Wayland compositor: a virtual
 * keyboard (zwp_virtual_keyboard_v1) with a US keymap, worked through the
 * commands of key_commands.h, with the modifiers that follow from the keys
 * held (Control, Shift, ...); "ready" once the compositor has the keyboard.
 * Exits 1 with a message when the compositor offers no virtual keyboard. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "key_commands.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

struct globals {
  struct wl_seat *seat;
  struct zwp_virtual_keyboard_manager_v1 *manager;
};

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
  struct globals *g = data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && g->seat == NULL)
    g->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    g->manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* The compositor maps the keymap from a file descriptor: a memfd holding
 * the text with its terminating NUL. */
static int send_keymap(struct zwp_virtual_keyboard_v1 *keyboard, struct xkb_keymap *keymap) {
  char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == NULL) return -1;
  int result = -1;
  const size_t size = strlen(text) + 1;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd >= 0 && write(fd, text, size) == (ssize_t)size) {
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    result = 0;
  }
  if (fd >= 0) close(fd);
  free(text);
  return result;
}

/* The compositor takes a virtual keyboard's modifiers as told, not from its
 * keys: Control pressed must be followed by the modifiers it sets. */
struct keyboard {
  struct zwp_virtual_keyboard_v1 *keyboard;
  struct xkb_state *state;
};

static void send_key(void *data, unsigned code, int down) {
  struct zwp_virtual_keyboard_v1 *keyboard = ((struct keyboard *)data)->keyboard;
  struct xkb_state *state = ((struct keyboard *)data)->state;
  zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  /* xkb numbers keys 8 above evdev. */
  xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                    xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (display == NULL) {
    fputs("wayland_keys: cannot connect to the compositor\n", stderr);
    return 1;
  }
  struct globals g = {NULL, NULL};
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &g);
  wl_display_roundtrip(display);
  if (g.seat == NULL || g.manager == NULL) {
    fputs("wayland_keys: the compositor offers no seat or no virtual keyboard\n", stderr);
    return 1;
  }
  struct zwp_virtual_keyboard_v1 *keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.manager, g.seat);
  struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  struct xkb_keymap *keymap =
      context != NULL ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  struct xkb_state *state = keymap != NULL ? xkb_state_new(keymap) : NULL;
  if (state == NULL || send_keymap(keyboard, keymap) != 0) {
    fputs("wayland_keys: cannot make a keymap\n", stderr);
    return 1;
  }
  if (wl_display_roundtrip(display) < 0) {
    fputs("wayland_keys: the compositor refused the keyboard\n", stderr);
    return 1;
  }

  struct keyboard k = {keyboard, state};
  const int status = serve_key_commands("wayland_keys", display, send_key, &k);
  if (status != 0) return status;
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  xkb_state_unref(state);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return 0;
}
