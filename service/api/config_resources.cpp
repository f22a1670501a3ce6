/*
 * Serves reading, creating, changing and deleting of stand-alone configs, of configs inside a
 * group, and of the groups themselves. A handler first resolves the caller from the request, then
 * finds the entry and treats one owned by somebody else as missing, and only then reads the body.
 * Bodies and answers pass through model objects: configToModel builds an answer, readConfSettings
 * and applyModel carry a body into a stored config. Input is checked before anything is created,
 * so a refused request leaves no half-made entry. Creating and changing handlers save the server
 * state after the last change and before they answer.
 */
#include "service/api/config_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/server_state.h"
#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/json/json_text.h"
#include "service/json/json_tree.h"
#include "service/model/config_group_info.h"
#include "service/model/json_value.h"

namespace io::swagger::server::api {

namespace {

// Ends in a line feed, unlike the group texts below; handlePut for stand-alone configs spells out
// the same words without it.
const char* const configMissing = "config does not exist\n";

// The name a config body gives (empty when none).
std::string nameGiven(const model::Conf_settings& settings) {
  // The config part is optional in a body, so the pointer has to be tested first; an empty name
  // then goes through the length check like any other.
  return settings.getConfig() ? settings.getConfig()->getName() : std::string();
}

}  // namespace

// Builds the answer from copies of the settings blocks, so the model shares nothing with the
// config it came from. All four encoder blocks are included whatever the type, although applyModel
// accepts some of them only for the matching type.
model::Conf_settings configToModel(const enc_config& config) {
  auto only = std::make_shared<model::Config_only_settings>();
  only->setName(config.conf_name);
  only->setEnc_type(encTypeName(config.enc_type));
  only->setUserPreset(config.isPreset);
  only->setObjectMode(config.objMode);
  model::Conf_settings settings;
  settings.setConfig(std::move(only));
  settings.setEnc_VC(std::make_shared<model::Enc_settings>(config.vcSettings));
  settings.setEnc_ZU(std::make_shared<model::Enc_zu_settings>(config.zuSettings));
  settings.setEnc_INP(std::make_shared<model::Enc_input_settings>(config.inputSettings));
  settings.setEnc_HP(std::make_shared<model::Enc_hp_settings>(config.hpSettings));
  return settings;
}

// Copies only the parts the body brought; a missing part leaves the stored one as it was. It runs
// inside the store's update call on the stored config, and the handlers check the length of the
// name beforehand because nothing here can refuse it.
void applyModel(enc_config& config, const model::Conf_settings& settings) {
  // Stays empty when the body has no config part. An empty optional equals no type, so the
  // type-specific blocks below are then skipped, even if the stored config already has that type.
  // A body with only headphone settings therefore changes nothing; it must name the headphone type
  // as well.
  std::optional<encoder_type> chosen;
  if (const auto& only = settings.getConfig()) {
    config.setName(only->getName());
    chosen = encTypeFromName(only->getEnc_type());
    config.enc_type = *chosen;
    config.isPreset = only->getUserPreset();
    config.objMode = only->getObjectMode();
  }
  // Taken for every encoder type and even without a config part, unlike the three blocks that
  // follow.
  if (settings.getEnc_VC()) config.vcSettings = *settings.getEnc_VC();
  if (settings.getEnc_INP() && chosen == encTypeConvert) config.inputSettings = *settings.getEnc_INP();
  if (settings.getEnc_ZU() && chosen == encTypeZu) config.zuSettings = *settings.getEnc_ZU();
  if (settings.getEnc_HP() && chosen == encTypeHeadphone) config.hpSettings = *settings.getEnc_HP();
}

// Turns a body into settings, with three outcomes: bad UTF-8 throws, text that is not a JSON
// object yields empty settings, and an object is read in. Empty settings make applyModel do
// nothing, so a POST with such a body still creates a config and a PUT still answers 200.
model::Conf_settings readConfSettings(const std::string& body) {
  model::Conf_settings settings;
  // The config answers end with an empty key, which is valid JSON: a client
  // that sends back what it read must see it applied. Text that is not one
  // JSON object applies nothing. Strings that are not UTF-8 are refused:
  // kept, they would be saved as U+FFFD and no longer name what was answered.
  if (!model::isWellFormedUtf8(body)) throw malformed_request("a text that is not UTF-8");
  // Parsed once just to learn the kind of text, because reading non-JSON straight into the model
  // would be an error rather than "applies nothing". For example, "abc" throws and is caught,
  // while "[1]" parses but is no object; both leave this false.
  bool object = false;
  try {
    object = model::json_value::parse(body).isObject();
  } catch (const model::json_tree::parse_error&) {
  }
  if (object) settings.fromJsonString(body);
  return settings;
}

DefaultApiConfigResource::DefaultApiConfigResource(vse_server& server) : service_resource("/config/", server) {}

// The handlers are bound to this object, so it has to outlive the routes registered here.
void DefaultApiConfigResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiConfigResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiConfigResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiConfigResource::handlePut));
}

// Gives a snapshot, so writing to the result would not change the store; changes go through
// updateConfig with the id. A config of another user comes back as null just like an unknown id,
// so the answer does not tell the two apart.
std::shared_ptr<enc_config> DefaultApiConfigResource::callersConfig(const httplib::Request& request,
                                                                    std::int64_t caller) {
  const auto config = server_.configStore.configSnapshot(readIntHeader(request, "configId"));
  return config && config->usr_id == caller ? config : nullptr;
}

void DefaultApiConfigResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf);
  // A caller of 0 means that loggedInCaller has already filled in the refusal, so the handler must
  // leave without answering again. The other handlers follow the same rule.
  if (caller == 0) return;
  const auto config = callersConfig(request, caller);
  if (!config) return answer(response, 404, configMissing);
  response.set_header("ConfigName", config->conf_name);
  answer(response, 200, configToModel(*config).toJsonString());
}

void DefaultApiConfigResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  // Read before anything is made: a body that does not read makes no config.
  const model::Conf_settings settings = readConfSettings(bodyText(request));
  if (nameTooLong(nameGiven(settings))) return answer(response, 400, kNameTooLong);
  // The config exists from here on with its initial values, and the update below fills it in. Both
  // refusals for bad input therefore stand above this line.
  const std::int32_t id = server_.configs.createConfig(caller);
  if (id <= 0) return answer(response, 400, "could not create\n");
  static_cast<void>(server_.configStore.updateConfig(id, [&](enc_config& config) { applyModel(config, settings); }));
  // Saved after the update, so that the saved state holds the settings from the body and not just
  // the empty config.
  saveServerState(server_);
  response.set_header("ConfigId", std::to_string(id));
  // The id goes out twice: plain in the header and with a line feed in the body.
  answer(response, 201, std::to_string(id) + "\n");
}

void DefaultApiConfigResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  // The lookup comes before the body is read, so a missing config gives 404 even when the body is
  // malformed too.
  const auto config = callersConfig(request, caller);
  if (!config) return answer(response, 404, "config does not exist");
  const model::Conf_settings settings = readConfSettings(bodyText(request));
  if (nameTooLong(nameGiven(settings))) return answer(response, 400, kNameTooLong);
  // Goes by id because config is only a snapshot; the lambda receives the stored config.
  static_cast<void>(
      server_.configStore.updateConfig(config->conf_id, [&](enc_config& changed) { applyModel(changed, settings); }));
  saveServerState(server_);
  answer(response, 200, "OK");
}

void DefaultApiConfigResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf);
  if (caller == 0) return;
  const auto config = callersConfig(request, caller);
  if (!config) return answer(response, 404, configMissing);
  // A preset a session names stays (the service says why); deleting saves.
  if (server_.configs.deleteConfig(config->conf_id, false) != 0) return answer(response, 404, configMissing);
  answer(response, 200, "OK");
}

}  // namespace io::swagger::server::api

namespace io::swagger::server::api {

namespace {

// Unnamed namespaces in one file are the same namespace, so this text and configMissing above can
// be used by all the handlers that follow.
const char* const groupMissing = "config group does not exist";

}  // namespace

DefaultApiConfigGroupConfigResource::DefaultApiConfigGroupConfigResource(vse_server& server)
    : service_resource("/configGroup/config/", server) {}

void DefaultApiConfigGroupConfigResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiConfigGroupConfigResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigGroupConfigResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiConfigGroupConfigResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiConfigGroupConfigResource::handlePut));
}

// Returns the stored group and not a snapshot, so createConfig, updateConfig and deleteConfig on
// the result take effect directly. The owner is compared even though the lookup already receives
// the caller: being found is not taken as proof of ownership.
std::shared_ptr<configGroup> DefaultApiConfigGroupConfigResource::callersGroup(const httplib::Request& request,
                                                                               std::int64_t caller) {
  const auto group = server_.configs.getConfigGroup(readIntHeader(request, "configGroupId"), caller);
  return group && group->usr_id == caller ? group : nullptr;
}

void DefaultApiConfigGroupConfigResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const auto group = callersGroup(request, caller);
  if (!group) return answer(response, 404, groupMissing);
  // The id is looked up within this group only, so the same number in another group or among the
  // stand-alone configs is a different config.
  const auto config = group->configSnapshot(readIntHeader(request, "configId"));
  if (!config) return answer(response, 404, configMissing);
  response.set_header("ConfigName", config->conf_name);
  answer(response, 200, configToModel(*config).toJsonString());
}

void DefaultApiConfigGroupConfigResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const auto group = callersGroup(request, caller);
  if (!group) return answer(response, 404, groupMissing);
  const model::Conf_settings settings = readConfSettings(bodyText(request));
  const std::string name = readDecodedHeader(request, "configName");
  // Two names can arrive, one in the header and one in the body, and both are checked before the
  // config is created.
  if (nameTooLong(name) || nameTooLong(nameGiven(settings))) return answer(response, 400, kNameTooLong);
  const std::int32_t id = group->createConfig();
  static_cast<void>(group->updateConfig(id, [&](enc_config& config) {
    // The header's name is set first so that the body can override it: header "A" with a config
    // part named "B" ends as "B", while a body without a config part leaves "A".
    config.setName(name);
    applyModel(config, settings);
  }));
  saveServerState(server_);
  response.set_header("ConfigId", std::to_string(id));
  // The body is fixed text here; a client finds the new id only in the ConfigId header.
  answer(response, 201, "new config id");
}

void DefaultApiConfigGroupConfigResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const auto group = callersGroup(request, caller);
  if (!group) return answer(response, 404, groupMissing);
  const std::int32_t configId = readIntHeader(request, "configId");
  // Tested before the body is read, so an unknown config gives 404 and the update below is not
  // tried for it.
  if (!group->configSnapshot(configId)) return answer(response, 404, configMissing);
  const model::Conf_settings settings = readConfSettings(bodyText(request));
  if (nameTooLong(nameGiven(settings))) return answer(response, 400, kNameTooLong);
  static_cast<void>(group->updateConfig(configId, [&](enc_config& config) { applyModel(config, settings); }));
  saveServerState(server_);
  answer(response, 200, "OK");
}

void DefaultApiConfigGroupConfigResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const auto group = callersGroup(request, caller);
  if (!group) return answer(response, 404, groupMissing);
  // A config a session still names stays, as stand-alone configs do.
  const std::int32_t id = readIntHeader(request, "configId");
  // A config the group does not hold skips the session check, and the request still ends with 200,
  // so repeating a delete is harmless to the client.
  if (const auto config = group->configSnapshot(id)) {
    // The group's own session links count as well as the config's: a session linked to the group
    // blocks the deletion of each config in it, not just of one it names.
    const bool used = server_.sessionStore.anyLinked({&config->sessionIds, &group->sessionIds});
    if (used) return answer(response, 400, "config in use by a session\n");
  }
  static_cast<void>(group->deleteConfig(id));
  saveServerState(server_);
  answer(response, 200, "OK");
}

}  // namespace io::swagger::server::api

namespace io::swagger::server::api {

namespace {

const char* const groupNotFound = "config group NOT found";

// Applies the same ownership rule as callersGroup, but takes the id as an argument, so handlePost
// can also use it for a group it has just created.
std::shared_ptr<configGroup> groupOfCaller(vse_server& server, std::int32_t id, std::int64_t caller) {
  const auto group = server.configs.getConfigGroup(id, caller);
  return group && group->usr_id == caller ? group : nullptr;
}

}  // namespace

DefaultApiConfigGroupResource::DefaultApiConfigGroupResource(vse_server& server)
    : service_resource("/configGroup/", server) {}

void DefaultApiConfigGroupResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiConfigGroupResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigGroupResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiConfigGroupResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiConfigGroupResource::handlePut));
}

// Bodies of up to 10 characters count as having no settings: "{}" or the seven characters of
// {"a":1} are ignored, without an error even if they are not JSON. A longer one is read over a
// copy of the stored settings, and the group receives the finished result in one call.
void DefaultApiConfigGroupResource::applySettings(configGroup& group, const std::string& body) {
  if (body.size() <= 10) return;
  model::Conf_group_settings settings = server_.configStore.groupFields(group).shared;
  settings.fromJsonString(body);  // not JSON: 400, nothing changed
  server_.configStore.setGroupSettings(group, settings);
}

void DefaultApiConfigGroupResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const auto group = groupOfCaller(server_, readIntHeader(request, "configGroupId"), caller);
  // An unknown group is a 400 here, while PUT and DELETE answer 404 for it.
  if (!group) return answer(response, 400, groupNotFound);
  // Name, id and settings are copied out in one call to the store, so they belong together even
  // while another request changes the group. The config ids further down are read separately from
  // the group.
  const config_store::group_fields fields = server_.configStore.groupFields(*group);
  model::ConfigGroup_info info;
  info.setName(fields.name);
  info.setId(fields.id);
  info.setSettings(fields.shared);
  info.setConfigIDs(group->getConfigIds());
  answer(response, 200, info.toJsonString());
}

void DefaultApiConfigGroupResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const std::string body = bodyText(request);
  // A trial read into a temporary that is thrown away. It throws on text that is not JSON, which
  // would otherwise surface in applySettings after the group had been created. The limit of 10 has
  // to match the one there.
  if (body.size() > 10) model::Conf_group_settings().fromJsonString(body);  // refused before a group is made
  const std::int32_t id = server_.configs.createConfigGroup(caller);
  // Ids below 1 mean that nothing was created. The new group is fetched again by id because
  // creating returns only the number.
  const auto group = id >= 1 ? groupOfCaller(server_, id, caller) : nullptr;
  if (!group) return answer(response, 400, "could not create");
  applySettings(*group, body);
  saveServerState(server_);
  response.set_header("GroupId", std::to_string(id));
  answer(response, 201, "new configGroup id");
}

// One request can change settings, name and draft or edit state together. The first two are
// applied before the control headers are acted on, so a draft committed by the same request
// already carries them.
void DefaultApiConfigGroupResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const std::int32_t id = readIntHeader(request, "configGroupId");
  const auto group = groupOfCaller(server_, id, caller);
  if (!group) return answer(response, 404, groupMissing);

  const std::string name = readDecodedHeader(request, "configGroupName");
  if (nameTooLong(name)) return answer(response, 400, kNameTooLong);
  // Comes before the rename, so a body that is refused leaves the old name in place too.
  applySettings(*group, bodyText(request));
  // An empty or absent name means "keep", so a group's name cannot be cleared this way.
  if (!name.empty()) server_.configStore.renameGroup(*group, name);

  const std::int32_t draftControl = readIntHeader(request, "draftcntrl");
  const std::int32_t editControl = readIntHeader(request, "editcntrl");
  // Negative ids reach this point only if the lookup found a draft for this caller, and the draft
  // calls take the caller instead of the id. Commit is tested first: draftcntrl 1 together with
  // editcntrl 2 commits and does not reset.
  if (id < 0) {
    if (draftControl == 1)
      static_cast<void>(server_.configs.commitDraftConfigGroup(caller));
    else if (draftControl == 2 || editControl == 2)
      server_.configs.resetDraftConfigGroup(caller);
  } else if (draftControl == 3) {
    // Copying is tested first, so draftcntrl 3 together with editcntrl 1 makes a copy and starts
    // no edit.
    static_cast<void>(server_.configs.copyConfigGroup(caller, id));
  } else if (editControl == 1) {
    // This call and the one for applying an edit receive only the id, so they depend on the
    // ownership check at the top of the handler.
    server_.configs.startConfigGroupEdit(id);
  } else if (editControl == 2) {
    server_.configs.applyConfigGroupEdit(id);
  }
  saveServerState(server_);
  answer(response, 200, "OK");
}

void DefaultApiConfigGroupResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const std::int32_t id = readIntHeader(request, "configGroupId");
  // Drafts (ids of 0 or below) are never deleted; another user's group does not exist.
  if (id <= 0 || !groupOfCaller(server_, id, caller)) return answer(response, 404, groupNotFound);
  // A result other than 0 means the group was not deleted, and it is answered with the same text
  // as a missing group.
  if (server_.configs.deleteConfigGroup(id) != 0) return answer(response, 404, groupNotFound);
  answer(response, 200, "OK");
}

}  // namespace io::swagger::server::api
