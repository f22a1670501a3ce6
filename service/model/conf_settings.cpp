#include "service/model/conf_settings.h"

#include "service/model/json_value.h"

namespace io::swagger::server::model {

namespace {

template <typename Block>
void appendBlock(std::string& out, const char* key, const std::shared_ptr<Block>& block) {
  if (!block) return;
  out += '"';
  out += key;
  out += "\" : ";
  out += block->toJsonString();
  out += " , ";
}

// A fresh block read from the key's object, or null when the key holds none.
template <typename Block>
std::shared_ptr<Block> readBlock(const json_value& doc, const char* key) {
  const json_value* v = doc.find(key);
  if (!v || !v->isObject()) return nullptr;
  auto block = std::make_shared<Block>();
  block->fromJsonString(v->sourceText());
  return block;
}

}  // namespace

std::string Conf_settings::toJsonString() const {
  std::string out = "{ ";
  appendBlock(out, "Config", Config_);
  appendBlock(out, "Enc_VC", Enc_VC_);
  appendBlock(out, "Enc_ZU", Enc_ZU_);
  appendBlock(out, "Enc_HP", Enc_HP_);
  appendBlock(out, "Enc_INP", Enc_INP_);
  // Closes the object validly after the last separator.
  out += " \"\" :  \"\" ";
  out += " }";
  return out;
}

void Conf_settings::fromJsonString(const std::string& json) {
  const json_value doc = json_value::parse(json);
  // Read every block before installing any, so a failure changes nothing.
  auto config = readBlock<Config_only_settings>(doc, "Config");
  auto vc = readBlock<Enc_settings>(doc, "Enc_VC");
  auto zu = readBlock<Enc_zu_settings>(doc, "Enc_ZU");
  auto hp = readBlock<Enc_hp_settings>(doc, "Enc_HP");
  auto inp = readBlock<Enc_input_settings>(doc, "Enc_INP");
  if (config) Config_ = std::move(config);
  if (vc) Enc_VC_ = std::move(vc);
  if (zu) Enc_ZU_ = std::move(zu);
  if (hp) Enc_HP_ = std::move(hp);
  if (inp) Enc_INP_ = std::move(inp);
}

}  // namespace io::swagger::server::model
