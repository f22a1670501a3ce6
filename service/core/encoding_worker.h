#pragma once

// One of the service's long-lived encoding threads, made by the library
// that knows how sessions encode and handed to the service, which stops and
// joins it at shut-down.
class encoding_worker {
 public:
  virtual ~encoding_worker() = default;
  // Asks the thread to end and waits for it; a session it runs is left at
  // its next check point and ended as any other.
  virtual void stopAndJoin() = 0;
};
