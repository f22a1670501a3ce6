#pragma once
// The encoder's per-stream working state as the PDUs see it. The PDUs only
// read whether tracing is on; the coder facades and trace tables join it
// with the coding tools that use them.

namespace vimo::zu::encoder::view {

class View {
 public:
  bool tracing = false;
};

}  // namespace vimo::zu::encoder::view
