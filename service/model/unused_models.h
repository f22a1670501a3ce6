#pragma once

// Model classes the REST interface declares but the service never creates,
// fills or writes. Kept so the interface's names stay complete.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace io::swagger::server::model {

class Group_info {
 public:
  virtual ~Group_info() = default;
  std::string Name;
  std::vector<std::int32_t> Elements;
  std::shared_ptr<void> Settings;
};

class Interactivity_info {
 public:
  virtual ~Interactivity_info() = default;
  std::int32_t Values[7] = {};
  std::int64_t Ranges[6] = {};
};

class Bed_info {
 public:
  virtual ~Bed_info() = default;
  std::string Name;
};

class Adm_info {
 public:
  virtual ~Adm_info() = default;
  std::vector<std::string> Programs;
};

class Chan_pair {
 public:
  virtual ~Chan_pair() = default;
  std::string First;
  std::string Second;
};

class Chan_mapping {
 public:
  virtual ~Chan_mapping() = default;
  std::vector<std::shared_ptr<Chan_pair>> Pairs;
};

class Channel {
 public:
  virtual ~Channel() = default;
};

class Layouts {
 public:
  virtual ~Layouts() = default;
};

class Encoder_type {
 public:
  virtual ~Encoder_type() = default;
};

class Enc_param_descriptors {
 public:
  virtual ~Enc_param_descriptors() = default;
};

class Enc_id_obj {
 public:
  virtual ~Enc_id_obj() = default;
};

}  // namespace io::swagger::server::model
