// How configuration flags become the hints a window is created with.
#ifndef RL_WINDOW_HINTS_H
#define RL_WINDOW_HINTS_H

namespace rl {

struct WindowHints {
  bool visible;
  bool decorated;
  bool resizable;
  bool focused;
  bool floating;
  bool transparent;
  bool scale_to_monitor;
  int samples;  // 0: leave the library default (no multisampling)
  bool fullscreen;
  bool vsync;
  unsigned flags;  // the flag word after creation: minimised and maximised are dropped
};

WindowHints hints_from_flags(unsigned flags);

}  // namespace rl

#endif
