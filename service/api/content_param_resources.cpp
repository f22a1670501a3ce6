/*
 * Answers two sets of content parameter data as JSON arrays: constant descriptors, open to anyone,
 * and saved defaults, which need a logged-in caller. Both GET handlers turn each entry into its
 * JSON text and join the texts into one array. The PUT handler changes the defaults kept in
 * server_.userSettings and then saves the server state before it answers, so a later GET by any
 * user shows the change.
 */
#include "service/api/content_param_resources.h"

#include "service/api/handler_frame.h"
#include "service/core/json_document.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/json/answer_text.h"
#include "service/model/enc_param_default.h"
#include "service/tables/enc_param_descriptors.h"
#include "service/tables/object_param_descriptors.h"

namespace io::swagger::server::api {

DefaultApiSourceContent_param_descriptorsResource::DefaultApiSourceContent_param_descriptorsResource(vse_server& server)
    : service_resource("/source/content_param_descriptors/", server) {}

void DefaultApiSourceContent_param_descriptorsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceContent_param_descriptorsResource::handleGet));
}

void DefaultApiSourceContent_param_descriptorsResource::handleGet(const httplib::Request& request,
                                                                  httplib::Response& response) {
  // Only a parGroup of 1 selects the object table; a value such as 2 gives the bed table instead
  // of an error.
  const auto& table = readIntHeader(request, "parGroup") == 1 ? objectParamDescriptors.get() : encParamDescrTable.get();
  std::vector<std::string> texts;
  for (const auto& [id, descriptor] : table) texts.push_back(descriptor.toJsonString());
  answer(response, 200, model::answer_text::array(texts));
}

DefaultApiSourceContent_param_usr_defaultsResource::DefaultApiSourceContent_param_usr_defaultsResource(
    vse_server& server)
    : service_resource("/source/content_param_usr_defaults/", server) {}

void DefaultApiSourceContent_param_usr_defaultsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceContent_param_usr_defaultsResource::handleGet));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceContent_param_usr_defaultsResource::handlePut));
}

void DefaultApiSourceContent_param_usr_defaultsResource::handleGet(const httplib::Request& request,
                                                                   httplib::Response& response) {
  // A result of 0 means that nobody is logged in and the refusal is already in the response, so
  // the handler must return without answering again.
  if (loggedInCaller(server_, request, response, line_end::crlf) == 0) return;
  std::vector<std::string> texts;
  for (const auto& [key, value] : server_.userSettings.paramUsrDefaultsCopy()) {
    model::Enc_param_default pair;
    pair.setKeyName(key);
    pair.setValDefault(value);
    texts.push_back(pair.toJsonString());
  }
  answer(response, 200, model::answer_text::array(texts));
}

void DefaultApiSourceContent_param_usr_defaultsResource::handlePut(const httplib::Request& request,
                                                                   httplib::Response& response) {
  if (loggedInCaller(server_, request, response, line_end::crlf) == 0) return;
  // A reset of 1 or more wins over the body, which is then not even parsed: pairs sent along with
  // it are dropped, not added to the emptied list.
  if (readIntHeader(request, "reset") >= 1) {
    server_.userSettings.clearParamUsrDefaults();
  } else if (const juce::var pairs = parseJsonDocument(bodyText(request)); pairs.isArray()) {
    // Pairs are applied in order, so of two with the same key the later one stays: Gain "1"
    // followed by Gain 2 leaves "2". An entry that is not an object, or has no key, is skipped and
    // does not stop the rest.
    for (const juce::var& pair : *pairs.getArray()) {
      if (pair.getDynamicObject() == nullptr) continue;
      // Texts as JSON reads them: a number or boolean gives its text form.
      const std::string key = jsonTextOf(pair["KeyName"]);
      // An empty key or value would not come back after a restart.
      if (!key.empty()) server_.userSettings.setParamUsrDefault(key, jsonTextOf(pair["ValDefault"]));
    }
  }
  // Reached on each path past the login check, so a body that is not an array also leads to a save
  // and a 200, with the defaults unchanged.
  saveServerState(server_);
  answer(response, 200, "OK");
}

}  // namespace io::swagger::server::api
