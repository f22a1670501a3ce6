#include "service/api/settings_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/allowed_folders.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/json/answer_text.h"
#include "service/model/global_settings.h"
#include "service/model/output_settings.h"

namespace io::swagger::server::api {

namespace {

using model::answer_text;
using model::Global_settings;
using model::Output_settings;

// Bodies shorter than this carry no settings and change nothing.
constexpr std::size_t minSettingsBody = 10;

bool carriesSettings(const std::string& body) { return body.size() > minSettingsBody; }

// Settings bodies must be a JSON object; anything else is the client's fault.
void requireJsonObject(const std::string& body) {
  if (parseJsonDocument(body).getDynamicObject() == nullptr) throw malformed_request("the body is not a JSON object");
}

const char* const outputSettingsNotFound = "Output Settings NOT found\n";

}  // namespace

// ---- /globalSettings/ ----

DefaultApiGlobalSettingsResource::DefaultApiGlobalSettingsResource(vse_server& server)
    : service_resource("/globalSettings/", server) {}

void DefaultApiGlobalSettingsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiGlobalSettingsResource::handleGet));
  http.Put(pattern(root), methodHandler(this, &DefaultApiGlobalSettingsResource::handlePut));
}

void DefaultApiGlobalSettingsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = callerId(server_, request);
  // Without a token the defaults, and nothing is stored for nobody.
  const Global_settings settings = caller == 0 ? Global_settings() : server_.userSettings.getGlobalSettings(caller);
  answer(response, 200, settings.toJsonString());
}

void DefaultApiGlobalSettingsResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf);
  if (caller == 0) return;
  const std::string body = bodyText(request);
  if (carriesSettings(body)) {
    Global_settings settings;
    settings.fromJsonString(body);  // not JSON: 400, nothing stored
    server_.userSettings.setGlobalSettings(caller, settings);
    saveServerState(server_);
  }
  answer(response, 200, "OK");
}

// ---- /outputSettings/ ----

DefaultApiOutputSettingsResource::DefaultApiOutputSettingsResource(vse_server& server)
    : service_resource("/outputSettings/", server) {}

void DefaultApiOutputSettingsResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiOutputSettingsResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiOutputSettingsResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiOutputSettingsResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiOutputSettingsResource::handlePut));
}

void DefaultApiOutputSettingsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = callerId(server_, request);
  const std::int32_t id = readIntHeader(request, "outputSettingsId");
  if (caller != 0) {
    const auto owner = server_.userSettings.outputSettingsOwner(id);
    if (owner && *owner != caller) return answer(response, 404, outputSettingsNotFound);
  }
  answer(response, 200, server_.userSettings.getOutputSettings(caller, id).toJsonString());
}

void DefaultApiOutputSettingsResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf);
  if (caller == 0) return;
  const std::int32_t id = readIntHeader(request, "outputSettingsId");
  const auto owner = server_.userSettings.outputSettingsOwner(id);
  if (!owner || *owner != caller) return answer(response, 404, outputSettingsNotFound);

  const std::string body = bodyText(request);
  if (!carriesSettings(body)) return answer(response, 200, "OK");
  requireJsonObject(body);
  Output_settings settings;
  settings.fromJsonString(body);

  const std::string action = settings.getPostAction();
  if (!action.empty() && server_.getPostActionPath(action).empty())
    return answer(response, 400, "unknown post action\n");
  // An output folder is the caller's to name only inside his allowed
  // folders; the one the service stored itself stays acceptable.
  const std::string folder = settings.getOutSubFolder();
  if (!folder.empty() && folder != server_.userSettings.getOutputSettings(caller, id).getOutSubFolder() &&
      !isAllowedPath(server_.paths, caller, folder))
    return answer(response, 404, "Output folder NOT found\n");

  if (server_.userSettings.setOutputSettings(caller, id, settings) != 0)
    return answer(response, 404, outputSettingsNotFound);
  saveServerState(server_);
  answer(response, 200, "OK");
}

void DefaultApiOutputSettingsResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  const std::int32_t id = server_.userSettings.createOutputSettings(caller);
  saveServerState(server_);
  response.set_header("OutputSettingsId", std::to_string(id));
  answer(response, 201, std::to_string(id) + "\n");
}

void DefaultApiOutputSettingsResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf);
  if (caller == 0) return;
  const int result = server_.userSettings.deleteOutputSettings(caller, readIntHeader(request, "outputSettingsId"));
  if (result == -2) return answer(response, 404, outputSettingsNotFound);
  if (result != 0) return answer(response, 400, "Output Settings NOT deleted");
  saveServerState(server_);
  answer(response, 200, "OK");
}

// ---- /outputSettingsList/ ----

DefaultApiOutputSettingsListResource::DefaultApiOutputSettingsListResource(vse_server& server)
    : service_resource("/outputSettingsList/", server) {}

void DefaultApiOutputSettingsListResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiOutputSettingsListResource::handleGet));
}

void DefaultApiOutputSettingsListResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  std::vector<std::string> items;
  for (const std::int32_t id : server_.userSettings.getOutputSettingsIds(caller)) items.push_back(std::to_string(id));
  answer(response, 200, answer_text::array(items));
}

// ---- /outputActions/ ----

DefaultApiOutputActionsResource::DefaultApiOutputActionsResource(vse_server& server)
    : service_resource("/outputActions/", server) {}

void DefaultApiOutputActionsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiOutputActionsResource::handleGet));
}

void DefaultApiOutputActionsResource::handleGet(const httplib::Request&, httplib::Response& response) {
  std::vector<std::string> names;
  server_.getPostActionNames(names);
  for (std::string& name : names) name = model::quotedJsonText(name);  // file names may hold quotes
  answer(response, 200, answer_text::array(names));
}

}  // namespace io::swagger::server::api
