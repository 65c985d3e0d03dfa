#pragma once
// What a plugin's own X11 view needs from its window: a frame that resizes the view's area on
// request, and a run loop that serves the view's file descriptors and timers from the GLib
// main loop the window runs on.

#include <functional>
#include <map>
#include <vector>

#include "abi.hpp"

namespace pelmora::quillmere {

class EditRunLoop {
 public:
  EditRunLoop();
  ~EditRunLoop();
  EditRunLoop(const EditRunLoop&) = delete;
  EditRunLoop& operator=(const EditRunLoop&) = delete;
  void* object() { return this; }

 private:
  const void* table_;
  std::map<void*, std::vector<unsigned>> sources_;  // handler object → GLib source ids

  friend struct EditRunLoopCalls;
};

class EditFrame {
 public:
  using Resize = std::function<void(int width, int height)>;
  EditFrame(EditRunLoop& run_loop, Resize resize);
  v3_plugin_frame** object() { return reinterpret_cast<v3_plugin_frame**>(this); }

 private:
  const void* table_;
  EditRunLoop& run_loop_;
  Resize resize_;

  friend struct EditFrameCalls;
};

}  // namespace pelmora::quillmere
