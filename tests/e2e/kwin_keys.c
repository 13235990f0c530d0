/* A keyboard for end-to-end tests on KWin: its fake input protocol
 * (org_kde_kwin_fake_input), worked through the commands of
 * key_commands.h; "ready" once KWin has let it in. KWin keeps the
 * modifiers from the keys itself. Exits 1 with a message when the
 * compositor does not offer fake input to this program (it must be named
 * in a .desktop file with X-KDE-Wayland-Interfaces). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "key_commands.h"

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version) {
  struct org_kde_kwin_fake_input **fake_input = data;
  /* Keys came with version 4. */
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    *fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void send_key(void *fake_input, unsigned code, int down) {
  org_kde_kwin_fake_input_keyboard_key(fake_input, code, down ? 1 : 0);
}

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (display == NULL) {
    fputs("kwin_keys: cannot connect to the compositor\n", stderr);
    return 1;
  }
  struct org_kde_kwin_fake_input *fake_input = NULL;
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &fake_input);
  wl_display_roundtrip(display);
  if (fake_input == NULL) {
    fputs("kwin_keys: the compositor offers no fake input (version 4) to this program\n", stderr);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "tiltbat tests", "keys for the game under test");
  if (wl_display_roundtrip(display) < 0) {
    fputs("kwin_keys: the compositor refused fake input\n", stderr);
    return 1;
  }

  const int status = serve_key_commands("kwin_keys", display, send_key, fake_input);
  wl_display_disconnect(display);
  return status;
}
