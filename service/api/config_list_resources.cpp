/*
 * Serves the lists of a caller's configs and config groups, the export and import of a group as a
 * JSON file, and the caller's own loudness standards. Handlers begin with loggedInCaller and stop
 * when it returns 0, since the refusal is then already written; the account id it returns
 * otherwise limits what they read or change. Import and loudness edits save the server state after
 * a change and before the answer. The helpers at the top handle file access and check values that
 * come from the client.
 */
#include "service/api/config_list_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/allowed_folders.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/model/config_id_lists.h"
#include "service/model/loudness_standard.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace io::swagger::server::api {

namespace {

const char* const groupNotFound = "config group NOT found";
const char* const groupNotCreated = "ConfigGroup NOT created";

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path) {
  // Binary mode keeps the bytes as they are, without line-end conversion.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // For an empty file the insertion sets the fail bit of text, not of in, so the result is an
  // empty string and not nullopt.
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool writeWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Buffered output may fail only when it is written out, so the flush must come before the stream
  // state is read.
  out.flush();
  return static_cast<bool>(out);
}

// A level header as a float; what a float cannot hold reads as 0.
float levelOf(double value) {
  // Converting a double outside the range of float is undefined, so the range is tested before the
  // cast. For example, -23.5 passes through, while 1e39, -1e39, infinity and NaN become 0.
  return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value)
                                                                                       : 0.0f;
}

// Whether the group document's name and its configs' names are within the
// limit of a name.
bool namesFit(const juce::var& document) {
  const auto fits = [](const juce::var& entry, const char* key) { return !nameTooLong(readJsonText(entry, key)); };
  if (!fits(document, "name")) return false;
  // The pointer stays valid after the temporary var is gone, because document still holds the same
  // shared array. If "configs" is missing or is not an array, the pointer is null and only the
  // group's name is checked.
  if (const auto* configs = document.getProperty("configs", juce::var()).getArray())
    for (const juce::var& config : *configs)
      if (!fits(config, "conf_name")) return false;
  return true;
}

}  // namespace

// A trailing slash marks a folder, and the group name then supplies the file name: "/out/" with
// group "Mix" gives "/out/Mix.json", and with an empty name "/out/exported_config.json". Without
// the slash the group name is ignored, so "/out/mix" gives "/out/mix.json".
std::string exportFilePath(const std::string& outLocalFilePath, const std::string& groupName) {
  if (!outLocalFilePath.empty() && outLocalFilePath.back() == '/')
    return outLocalFilePath + (groupName.empty() ? std::string("exported_config") : groupName) + ".json";
  return outLocalFilePath + ".json";
}

// ---- /configs/ and /configGroups/ ----

DefaultApiConfigsResource::DefaultApiConfigsResource(vse_server& server) : service_resource("/configs/", server) {}

void DefaultApiConfigsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigsResource::handleGet));
}

void DefaultApiConfigsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  model::Configs_obj list;
  list.setConfigIDs(server_.configs.getConfigIds(caller));
  answer(response, 200, list.toJsonString());
}

DefaultApiConfigGroupsResource::DefaultApiConfigGroupsResource(vse_server& server)
    : service_resource("/configGroups/", server) {}

void DefaultApiConfigGroupsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigGroupsResource::handleGet));
}

void DefaultApiConfigGroupsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  model::ConfigsGroups_obj list;
  list.setConfigIDs(server_.configs.getConfigGroupIds(caller));
  answer(response, 200, list.toJsonString());
}

// ---- /configGroup/file ----

DefaultApiConfigGroupFileResource::DefaultApiConfigGroupFileResource(vse_server& server)
    : service_resource("/configGroup/file", server) {}

void DefaultApiConfigGroupFileResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigGroupFileResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiConfigGroupFileResource::handlePost));
}

// The group's text is the answer in any case; the export to a file is an extra, done only when
// outLocalFilePath is set. A failed export answers with an error in place of the text.
void DefaultApiConfigGroupFileResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const auto group = server_.configs.getConfigGroup(readIntHeader(request, "configGroupId"), caller);
  // An unknown id and a group of another account get the same answer, so a caller cannot tell them
  // apart.
  if (!group || group->usr_id != caller) return answer(response, 404, groupNotFound);
  const std::string text = server_.configStore.groupText(*group);

  const std::string out = readTextHeader(request, "outLocalFilePath");
  if (!out.empty()) {
    const std::string path = exportFilePath(out, server_.configStore.groupFields(*group).name);
    // The check needs the finished path, because the group name, which can come from an imported
    // document, may be part of it.
    if (!isAllowedPath(server_.paths, caller, path)) return answer(response, 404, "export folder NOT found");
    if (!writeWholeFile(path, text)) return answer(response, 400, "config group NOT exported");
  }
  answer(response, 200, text);
}

void DefaultApiConfigGroupFileResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;

  // The document is read and checked before a group is made: a failed
  // import leaves no empty group behind.
  std::string text;
  // When this header is set, the document comes from the file and the request body is ignored.
  const std::string in = readTextHeader(request, "inLocalFilePath");
  if (!in.empty()) {
    // Comes before the file is opened, so a path outside the allowed folders is never read.
    if (!isAllowedPath(server_.paths, caller, in)) return answer(response, 404, "import file NOT found");
    const auto file = readWholeFile(in);
    if (!file) return answer(response, 400, groupNotCreated);
    text = *file;
  } else {
    text = bodyText(request);
  }
  juce::var document;
  // bodyText yields "\n" when there is no body. The test on in keeps an import file holding just a
  // newline from counting as an empty group; it goes to the parser instead.
  const bool empty = in.empty() && text == "\n";  // no body: an empty group
  if (!empty) {
    document = parseJsonDocument(text);
    // Only a JSON object has a dynamic object; an array or a number gives null here and is
    // refused.
    if (document.getDynamicObject() == nullptr) return answer(response, 400, groupNotCreated);
    if (!namesFit(document)) return answer(response, 400, kNameTooLong);
  }

  // The group is read whole before it is registered: once registered, saves
  // and other requests read it under the store's lock.
  std::unique_ptr<configGroup> contents;
  if (!empty) {
    // Id 0 is only a placeholder; the id to use is the one createConfigGroup returns.
    contents = std::make_unique<configGroup>(0, caller);
    contents->fromJson(document);
  }
  // Hands over ownership, so contents must not be used afterwards. For an empty group it is a null
  // pointer.
  const std::int32_t id = server_.configs.createConfigGroup(caller, std::move(contents));
  if (id < 1) return answer(response, 400, "could not create");
  saveServerState(server_);
  response.set_header("GroupId", std::to_string(id));
  answer(response, 201, std::to_string(id));
}

// ---- /config/loudness_standard/ ----

DefaultApiConfigLoudness_standardResource::DefaultApiConfigLoudness_standardResource(vse_server& server)
    : service_resource("/config/loudness_standard/", server) {}

void DefaultApiConfigLoudness_standardResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiConfigLoudness_standardResource::handleGet));
  http.Put(pattern(root), methodHandler(this, &DefaultApiConfigLoudness_standardResource::handlePut));
}

void DefaultApiConfigLoudness_standardResource::handleGet(const httplib::Request& request,
                                                          httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  model::LoudnessStandardsList list;
  // The selected id belongs to the whole server, while the standards listed below are the caller's
  // own.
  list.setSelectedID(server_.loudnessStd);
  for (const auto& [id, custom] : server_.userSettings.getCustomLoudnessStandards(caller))
    list.getList().push_back(model::LoudnessStandard::of(id, custom));
  answer(response, 200, list.toJsonString());
}

void DefaultApiConfigLoudness_standardResource::handlePut(const httplib::Request& request,
                                                          httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  LoudnessStandardDef standard;  // the three limits no request sets keep their defaults
  standard.Name = readTextHeader(request, "customLdsName");
  // Runs before the action is chosen, so a name that is too long is refused even for a delete.
  if (nameTooLong(standard.Name)) return answer(response, 400, kNameTooLong);
  // A header that is left out gives 0, so an update has to send both levels and the name, not just
  // the one that differs.
  standard.MaxIntegrated = levelOf(readDoubleHeader(request, "targetPLI", 0.0));
  standard.MaxTruePeak = levelOf(readDoubleHeader(request, "targetTP", 0.0));
  const std::int32_t id = readIntHeader(request, "loudnessStandard");
  bool changed = false;
  // 1 adds, 2 updates and 3 deletes; any other value changes nothing. The id matters only for 2
  // and 3.
  switch (readIntHeader(request, "ldsEditCtrl")) {
    case 1:
      server_.userSettings.addCustomLoudnessStandard(caller, standard);
      changed = true;
      break;
    case 2:
      changed = server_.userSettings.updateCustomLoudnessStandard(caller, id, standard);
      break;
    case 3:
      changed = server_.userSettings.deleteCustomLoudnessStandard(caller, id);
      break;
    default:
      break;
  }
  // An update or delete that reports false skips the save, and the answer is 200 all the same.
  if (changed) saveServerState(server_);
  answer(response, 200, "OK");
}

}  // namespace io::swagger::server::api
