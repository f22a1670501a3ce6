/*
 * Saves and restores file records; copyOf and toJson take the one lock all records share, while
 * setPath and fromJson leave locking to the caller.
 */
#include "service/core/enc_file.h"

#include "service/core/json_document.h"

void enc_file::setPath(const std::string& newPath) {
  path = newPath;
  const auto slash = path.find_last_of('/');
  // "a/b.wav" gives "b.wav"; a trailing slash gives an empty name.
  fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex& enc_file::fieldsLock() {
  // Static because a mutex member would make records uncopyable and break copyOf().
  static std::mutex lock;
  return lock;
}

enc_file enc_file::copyOf() const {
  std::lock_guard<std::mutex> guard(fieldsLock());
  return *this;
}

void enc_file::toJson(juce::DynamicObject& target) const {
  std::lock_guard<std::mutex> guard(fieldsLock());
  target.setProperty(stateKey<"path">(), jsonText(path));
  target.setProperty(stateKey<"chan">(), channel);
  target.setProperty(stateKey<"type">(), fileTypeNumber(type));
  target.setProperty(stateKey<"stat">(), status);
}

void enc_file::fromJson(const juce::var& object) {
  // fileName is not saved, so setPath derives it again.
  setPath(readJsonText(object, "path"));
  channel = readJsonInt(object, "chan", 0);
  type = file_type{readJsonInt(object, "type", 0)};
  status = readJsonInt(object, "stat", 0);
}
