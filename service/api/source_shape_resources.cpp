/*
 * Serves the HTTP routes that list speaker layouts and read or edit a source's programs, groups,
 * elements, metadata and the caller's meta tags. A publish method binds verbs to handlers, and a
 * handler turns headers and body into typed values before it touches anything stored. Handlers
 * that work on a source get it from requestedSource, which has already written the refusal when it
 * returns null, so they simply return. Checks on names, layouts and bodies come before the edits,
 * so a 400 leaves the source unchanged. Edits are collected in an edit object or made by direct
 * calls on the source, and saveServerState follows them before the success answer goes out.
 */
#include "service/api/source_shape_resources.h"

#include "service/api/album_resource.h"
#include "service/api/element_answers.h"
#include "service/api/handler_frame.h"
#include "service/core/log_text.h"
#include "service/core/server_state.h"
#include "service/core/vse_server.h"
#include "service/json/json_tree.h"
#include "service/model/group_edit.h"
#include "service/model/group_settings.h"
#include "service/model/source_update.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_maker.h"
#include "service/tables/content_lists.h"
#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/speaker_layouts.h"
#include "service/tables/table_lookup.h"

#include <array>
#include <cstdio>
#include <optional>
#include <span>

namespace io::swagger::server::api {

namespace {

// The body a handler reads counts only from 10 bytes on.
bool shapeBodyPresent(const std::string& text) { return text.size() > 10; }

// The caller's source `sourceId` names (0 or less: the draft); none, after
// answering 401 or 404, when there is no caller or no such source of his.
std::shared_ptr<enc_source> requestedSource(vse_server& server, const httplib::Request& request,
                                            httplib::Response& response, std::int32_t sourceId) {
  const std::int64_t caller = loggedInCaller(server, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return nullptr;
  // The caller's id takes part in the lookup, and a result that asEncSource turns down ends in the
  // same 404 as a missing source.
  auto source = asEncSource(server.sources.getSource(sourceId, caller));
  if (!source) answerClosing(response, 404, "source does not exist\n");
  return source;
}

// Joins texts that are already serialized, without quoting or escaping them, so each item must be
// valid JSON by itself. Two items a and b give "[ a , b ] ", with the trailing blank; no items
// give an empty pair of brackets.
std::string listText(const std::vector<std::string>& items) {
  std::string text = "[ ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += " , ";
    text += items[i];
  }
  return text + " ] ";
}

// Reads a request body with a model reader; false (nothing read) when it is
// not the JSON the reader takes.
template <typename Model>
bool readBody(Model& model, const std::string& body) {
  // Only a parse error becomes false; any other exception passes through to the caller. Callers
  // drop the model on false, so it does not matter how far the reader had filled it.
  try {
    model.fromJsonString(body);
    return true;
  } catch (const model::json_tree::parse_error&) {
    return false;
  }
}

// The order here is the order in which the full list is sent. The size must match the entries: one
// too many does not compile, while one too few leaves a value-initialized entry at the end that
// would be listed as well.
constexpr std::array<LayoutId, 27> everyLayout{
    layoutMono,        layoutStereo,      layoutLcr,         layoutQuad,     layout7_1_6,       layout9_1_6,
    layout9_1_4,       layout9_1_2,       layout7_1_2,       layout5_1_2,    layout22_2,        layoutSurround5_0,
    layoutSurround5_1, layoutSurround7_0, layoutSurround7_1, layoutVimo222,  layoutVimo8_0,     layoutVimo9_0,
    layoutVimo9_1,     layoutVimo10_0,    layoutVimo10_1,    layoutVimo11_0, layoutVimo11_0Ext, layoutVimo11_1,
    layoutVimo11_1Ext, layoutVimo13_0Ext, layoutVimo13_1Ext};

// The layouts a dual-file WAV of `low` + `high` channels can carry, best first.
std::vector<LayoutId> dualWavLayouts(std::int32_t low, std::int32_t high) {
  // The total selects the case and the low file's count settles which layouts fit and which comes
  // first. For 11 channels the same three layouts return in different order: 6 + 5 puts
  // layoutVimo10_1 first, 5 + 6 layoutVimo11_0 and 7 + 4 layoutVimo11_0Ext. A total of 8 is
  // accepted with any split.
  switch (low + high) {
    case 8:
      return {layoutVimo8_0};
    case 9:
      if (low == 5) return {layoutVimo9_0};
      break;
    case 10:
      if (low == 6) return {layoutVimo9_1};
      break;
    case 11:
      if (low == 6) return {layoutVimo10_1, layoutVimo11_0, layoutVimo11_0Ext};
      if (low == 5) return {layoutVimo11_0, layoutVimo10_1, layoutVimo11_0Ext};
      if (low == 7) return {layoutVimo11_0Ext, layoutVimo10_1, layoutVimo11_0};
      break;
    case 12:
      if (low == 8) return {layoutVimo11_1Ext, layoutVimo11_1};
      if (low == 6) return {layoutVimo11_1, layoutVimo11_1Ext};
      break;
    case 13:
      if (low == 7) return {layoutVimo13_0Ext};
      break;
    case 14:
      if (low == 8) return {layoutVimo13_1Ext};
      break;
    default:
      break;
  }
  // Reached by totals outside the table and by splits a case does not know: 4 + 5 makes 9, but
  // only low == 5 is taken there, so the result is empty.
  return {};
}

}  // namespace

// ---- /source/layouts/ ----

std::string layoutsAnswer(std::int32_t lowChannels, std::int32_t highChannels) {
  std::vector<LayoutId> ids;
  // Neither count given means every layout, and both given means the dual-file table. With just
  // one of them, such as 6 and 0, neither branch runs and ids stays empty.
  if (lowChannels < 1 && highChannels < 1)
    ids.assign(everyLayout.begin(), everyLayout.end());
  else if (lowChannels >= 1 && highChannels >= 1)
    ids = dualWavLayouts(lowChannels, highChannels);
  // No match gives an empty text, not an empty JSON list, and handleGet sends it with status 200.
  if (ids.empty()) return {};
  std::vector<std::string> entries;
  // Keeps the order of ids, so the best match stays first for the client.
  for (const LayoutId id : ids) entries.push_back(fillLayoutModel(id).toJsonString());
  return listText(entries);
}

DefaultApiSourceLayoutsResource::DefaultApiSourceLayoutsResource(vse_server& server)
    : service_resource("/source/layouts/", server) {}

void DefaultApiSourceLayoutsResource::publish(route_list& http, const std::string& root) {
  // The handler is bound to this object, so the resource must live as long as the routes that were
  // registered with it.
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceLayoutsResource::handleGet));
}

void DefaultApiSourceLayoutsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  // This route asks for no login and no source. A missing header counts as 0, so a request without
  // both headers gets the full list.
  answerClosing(response, 200,
                layoutsAnswer(readIntHeader(request, "lowNrChan", 0), readIntHeader(request, "highNrChan", 0)));
}

// ---- /source/updates/ ----

DefaultApiSourceUpdatesResource::DefaultApiSourceUpdatesResource(vse_server& server)
    : service_resource("/source/updates/", server) {}

void DefaultApiSourceUpdatesResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceUpdatesResource::handleGet));
}

void DefaultApiSourceUpdatesResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  model::Source_update update;
  // A negative id is echoed as it was sent, while 0 or more is answered with the source's own
  // number. A request for -1 therefore gets -1 back, and one for 0 gets srcId.
  update.setId(sourceId < 0 ? sourceId : source->srcId);
  update.setStatus(0);
  // Read before the elements are collected, so the count sent is not newer than the listing that
  // goes with it.
  update.setUpdatedCount(source->progressCounter.load());
  // The ids are fetched first and each element is looked up afterwards, so an id that no longer
  // leads to an element is left out. Groups follow in the same list, told apart by the true passed
  // to listedElementOf.
  for (const std::int32_t id : source->getElementIds())
    if (const auto element = source->getElement(id)) update.getElements().push_back(listedElementOf(*element, false));
  for (const std::int32_t id : source->getGroupIds())
    if (const auto group = source->getGroup(id)) update.getElements().push_back(listedElementOf(*group, true));
  update.setPrograms(source->getPrograms());
  answerClosing(response, 200, update.toJsonString());
}

// ---- /source/program/ ----

DefaultApiSourceProgramResource::DefaultApiSourceProgramResource(vse_server& server)
    : service_resource("/source/program/", server) {}

void DefaultApiSourceProgramResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceProgramResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceProgramResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceProgramResource::handlePut));
}

void DefaultApiSourceProgramResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t programId = readIntHeader(request, "programID", 0);
  const std::string name = readDecodedHeader(request, "programName");
  const LayoutId layout{readIntHeader(request, "renderingLayout", -1)};
  const std::string body = bodyText(request);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  // The layout is optional: it is checked here and applied below only if hasLayout holds for it. A
  // layout that is named but has no channels is refused before anything changes.
  if (hasLayout(layout) && !layoutHasChannels(layout)) return answerClosing(response, 400, kLayoutNotSupported);
  // Stays empty when no usable body came, which is different from an edit with nothing in it. A
  // body of 10 bytes or fewer, such as "{}", is ignored and the program's groups are left alone.
  std::optional<model::Group_edit> edit;
  if (shapeBodyPresent(body)) {
    edit.emplace();
    if (!readBody(*edit, body)) return answerClosing(response, 400, "group edit is not JSON\n");
  }
  {
    // getProgram hands out a raw pointer, which is used only while programLock is held. The mutex
    // is not recursive, so nothing called inside this block may lock it again; the layout and
    // group edits therefore stay outside.
    std::lock_guard<std::mutex> guard(source->programLock);
    model::Program_info* program = source->getProgram(programId);
    if (program == nullptr) return answerClosing(response, 404, "program does not exist\n");
    // An empty name means no renaming, so this route cannot clear a program's name.
    if (!name.empty()) program->setName(name);
  }
  // The layout is set without a program id, unlike the group edit below, which is tied to
  // programId.
  if (hasLayout(layout)) source->setProgramLayout(layout);
  if (edit) source->applyProgramGroupEdit(programId, *edit);
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

void DefaultApiSourceProgramResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string name = readDecodedHeader(request, "programName");
  const LayoutId layout{readIntHeader(request, "renderingLayout", -1)};
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  if (hasLayout(layout) && !layoutHasChannels(layout)) return answerClosing(response, 400, kLayoutNotSupported);
  const std::int32_t id = source->addProgram();
  // Carries the result of the lookup out of the locked block, because the layout and the save are
  // handled after the lock is released.
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(source->programLock);
    if (model::Program_info* program = source->getProgram(id)) {
      found = true;
      if (!name.empty()) program->setName(name);
    }
  }
  if (found) {
    if (hasLayout(layout)) source->setProgramLayout(layout);
    saveServerState(server_);
  }
  // The new id travels both in a header and as the body text, so a client can take it from either.
  response.set_header("ProgramId", std::to_string(id));
  answerClosing(response, 201, std::to_string(id) + "\n");
}

void DefaultApiSourceProgramResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  // When loggedInCaller returns 0 it has already written the refusal, so nothing more may go into
  // the response here.
  if (loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing) == 0) return;
  answerClosing(response, 200, "OK");
}

// ---- /source/metatags/ ----

DefaultApiSourceMetatagsResource::DefaultApiSourceMetatagsResource(vse_server& server)
    : service_resource("/source/metatags/", server) {}

void DefaultApiSourceMetatagsResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceMetatagsResource::handleGet));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceMetatagsResource::handlePut));
}

void DefaultApiSourceMetatagsResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t included = readIntHeader(request, "included", 0);
  const std::string tagId = readTextHeader(request, "metatag");
  const std::string value = readDecodedHeader(request, "metadefaultvalue");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  if (valueTooLong(value)) return answerClosing(response, 400, kValueTooLong);
  // Tags belong to the caller, not to a source. The loop variable is a copy, so the changes count
  // only once setUserMetaTag stores it. An id that matches no tag changes nothing and is still
  // answered with OK.
  for (auto tag : server_.userSettings.getUserMetaTags(caller)) {
    if (tag.getId() != tagId) continue;
    // Included flag and value are overwritten together: a request that sends only a new value,
    // without the "included" header, sets the flag to 0.
    tag.setIncluded(included);
    tag.setValue(value);
    server_.userSettings.setUserMetaTag(caller, tag);
  }
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

void DefaultApiSourceMetatagsResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing);
  if (caller == 0) return;
  std::vector<std::string> texts;
  for (const auto& tag : server_.userSettings.getUserMetaTags(caller)) texts.push_back(tag.toJsonString());
  // A caller without tags gets a 404 here, so listText is not given an empty list on this route.
  if (texts.empty()) return answerClosing(response, 404, "no tags");
  answerClosing(response, 201, listText(texts));
}

// ---- /source/metadata/ ----

DefaultApiSourceMetadataResource::DefaultApiSourceMetadataResource(vse_server& server)
    : service_resource("/source/metadata/", server) {}

void DefaultApiSourceMetadataResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceMetadataResource::handleGet));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceMetadataResource::handlePut));
}

void DefaultApiSourceMetadataResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t removeTag = readIntHeader(request, "removeTag", 0);
  const std::string key = readTextHeader(request, "metatag");
  const std::string keyList = readTextHeader(request, "metakeyarray");
  const std::string value = readDecodedHeader(request, "metavalue");
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (valueTooLong(value)) return answerClosing(response, 400, kValueTooLong);
  // The single key and the key list are independent, and one request may carry both. The single
  // key is handled first, so a key set here still goes through the list step below.
  if (!key.empty()) {
    // Any number other than 0 removes the key, and the value sent along is then ignored.
    if (removeTag != 0)
      source->removeMetadataKey(key);
    else
      source->setMetadataValue(key, value);
  }
  if (!keyList.empty()) {
    // The order matters. Empty entries go first, then the stored keys are matched against the
    // list, and the listed keys are added last. addMetadataKey receives no value, so clearing
    // empty entries after it could take away the keys just added.
    source->removeEmptyMetadata();
    source->keepMetadataKeys(keyList);
    for (const std::string& listed : metadataKeyList(keyList)) source->addMetadataKey(listed);
  }
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

void DefaultApiSourceMetadataResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string key = readTextHeader(request, "metatag");
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  // Without a key nothing is looked up, and the answer is an empty value rather than an error.
  const std::string value = key.empty() ? std::string() : source->getMetadataValue(key);
  std::string headerValue;
  // A line break would end the header field, so CR and LF are left out of the header copy. A value
  // of "one", CR LF, "two" travels as "onetwo" in the header, while the body carries it unchanged.
  for (const char c : value)
    if (c != '\r' && c != '\n') headerValue.push_back(c);
  response.set_header("Metadata", headerValue);
  answerClosing(response, 201, value);
}

// ---- /source/group/ ----

namespace {

// What the single-element and single-group answers share.
model::Source_element_info singleAnswerOf(const enc_source_element& element, const element_fields& fields) {
  // Everything but the media state comes from the fields the caller has read already, so the
  // element GET can add further values from that same reading.
  model::Source_element_info info;
  info.setName(cleanJsonName(fields.name));
  info.setElementID(fields.id);
  info.setElementType(textOf(objectKindNames, elementTypeNumber(fields.type)));
  info.setElementPriority(fields.priority);
  info.setLayout(fields.bedLayout);
  info.setStatus(element.getMediaState());
  return info;
}

// The group type a request names: "group" or "swgroup"; none for any other text.
std::optional<element_type> groupTypeOf(const std::string& text) {
  const std::int32_t* number = findId(objectKindIds, text);
  // There are two ways to no type: the text is not in the table at all, or, two lines on, it is
  // known there but names a kind that is not a group.
  if (number == nullptr) return std::nullopt;
  const element_type type{*number};
  if (type != enc_source_element::typeGroup && type != enc_source_element::typeSwitchGroup) return std::nullopt;
  return type;
}

}  // namespace

DefaultApiSourceGroupResource::DefaultApiSourceGroupResource(vse_server& server)
    : service_resource("/source/group/", server) {}

void DefaultApiSourceGroupResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceGroupResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceGroupResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceGroupResource::handlePut));
}

void DefaultApiSourceGroupResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string typeText = readTextHeader(request, "groupType");
  const std::string name = readDecodedHeader(request, "groupName");
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  element_edit edit;
  // An omitted type leaves edit.type unset. An unknown one is refused before createGroup runs, so
  // a bad request leaves no new group behind.
  if (!typeText.empty()) {
    edit.type = groupTypeOf(typeText);
    if (!edit.type) return answerClosing(response, 400, "unknown group type\n");
  }
  if (!name.empty()) edit.name = name;
  const std::int32_t id = source->createGroup();
  // An id below 1 means creation failed. It is tested first so that editGroup is not called with
  // such an id; both failures get the same 404.
  if (id < 1 || source->editGroup(id, edit) != 0) return answerClosing(response, 404, "group could NOT be created \n");
  saveServerState(server_);
  response.set_header("GroupId", std::to_string(id));
  answerClosing(response, 201, std::to_string(id) + "\n");
}

void DefaultApiSourceGroupResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t groupId = readIntHeader(request, "groupID", 0);
  const std::string typeText = readTextHeader(request, "groupType");
  // Taken as it arrives: clients send this name unencoded.
  const std::string name = readTextHeader(request, "groupName");
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);
  // Looked up before the type text is judged, so an unknown group gets 404 even if its type would
  // be refused as well. The result of editGroup is still tested below, since the group can
  // disappear between the two calls.
  if (!source->getGroup(groupId)) return answerClosing(response, 404, "group NOT found \n");
  element_edit edit;
  if (!typeText.empty()) {
    edit.type = groupTypeOf(typeText);
    if (!edit.type) return answerClosing(response, 400, "unknown group type\n");
  }
  // An empty name keeps the old one. The element PUT differs: there a header that is present but
  // empty does set the name.
  if (!name.empty()) edit.name = name;
  if (source->editGroup(groupId, edit) != 0) return answerClosing(response, 404, "group NOT found \n");
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

void DefaultApiSourceGroupResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t groupId = readIntHeader(request, "groupID", 0);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  const auto group = source->getGroup(groupId);
  if (!group) return answerClosing(response, 404, "group does not exist\n");
  answerClosing(response, 200, singleAnswerOf(*group, group->fields()).toJsonString());
}

// ---- /source/element/ ----

DefaultApiSourceElementResource::DefaultApiSourceElementResource(vse_server& server)
    : service_resource("/source/element/", server) {}

void DefaultApiSourceElementResource::publish(route_list& http, const std::string& root) {
  http.Delete(pattern(root), methodHandler(this, &DefaultApiSourceElementResource::handleDelete));
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceElementResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceElementResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceElementResource::handlePut));
}

namespace {

bool isGroupType(element_type type) {
  return type == enc_source_element::typeSwitchGroup || type == enc_source_element::typeGroup;
}

// Reads the settings body of a group, object or bed into `edit`; false when
// the body is not the JSON its reader takes.
bool readSettingsBody(const std::string& body, element_type type, element_edit& edit) {
  // The type decides which model reads the body, and whatever is neither group nor object is read
  // as bed settings. Each branch fills a local model first and copies it only on success, so
  // `edit` is untouched when false is returned.
  if (isGroupType(type)) {
    model::GroupSettings settings;
    if (!readBody(settings, body)) return false;
    edit.members = settings.getElements();
    edit.selected = settings.getSelectedSwGroupElement();
    return true;
  }
  if (type == enc_source_element::typeObject) {
    model::Object_info settings;
    if (!readBody(settings, body)) return false;
    edit.objectSettings = settings;
    return true;
  }
  model::BedSettings settings;
  if (!readBody(settings, body)) return false;
  edit.bedSettings = settings;
  return true;
}

}  // namespace

void DefaultApiSourceElementResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t elementId = readIntHeader(request, "elementID", 0);
  // Presence is remembered apart from the content, so that a missing header, which leaves the
  // stored value alone, can be told from one sent empty.
  const bool typed = request.has_header("elementType");
  const std::string typeText = readTextHeader(request, "elementType");
  const bool named = request.has_header("elementname");
  const std::string name = readDecodedHeader(request, "elementname");
  const std::int32_t mediaId = readIntHeader(request, "mediaElementID", -1);
  const LayoutId bedLayout{readIntHeader(request, "bedLayout", -1)};
  const std::int32_t priority = readIntHeader(request, "elementPriority", 0);
  const std::int32_t enabled = readIntHeader(request, "elementEnabled", 1);
  const std::int32_t resetParams = readIntHeader(request, "resetParams", 0);
  const std::string body = bodyText(request);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);

  if (hasLayout(bedLayout) && !layoutHasChannels(bedLayout)) return answerClosing(response, 400, kLayoutNotSupported);
  // Without a type the element keeps the one it has.
  const auto stored = source->elementFields(elementId);
  // A type in the request wins, then the stored type, and bed is the last resort for an id without
  // stored fields.
  const element_type type =
      typed ? element_type{idOf(objectKindIds, typeText)} : (stored ? stored->type : enc_source_element::typeBed);
  const bool group = isGroupType(type);
  // The type decides where the id is looked up. If the request names a group type for an id that
  // belongs to an object, the search runs among the groups, not the elements.
  if (group ? !source->getGroup(elementId) : !source->getElement(elementId))
    return answerClosing(response, 404, group ? "group does not exist\n" : "element does not exist\n");

  element_edit edit;
  if (shapeBodyPresent(body) && !readSettingsBody(body, type, edit))
    return answerClosing(response, 400, "settings body is not JSON\n");
  if (typed) edit.type = type;
  if (named) edit.name = name;
  // Set on every request. The fallback for a missing elementEnabled header is 1, so such a PUT
  // enables the element.
  edit.enabled = enabled;
  // The fallback for a missing header is 0, which passes this test and sets the priority to 0.
  // Only a negative number leaves the stored priority as it is.
  if (priority >= 0) edit.priority = priority;
  // Media, bed layout and parameter reset are passed on for elements only; for a group these
  // headers have no effect. Media id 0 is accepted, a negative one means no change, and only
  // resetParams equal to 1 asks for a reset.
  if (!group) {
    if (mediaId >= 0) edit.mediaId = mediaId;
    if (hasLayout(bedLayout)) edit.bedLayout = bedLayout;
    edit.resetObject = resetParams == 1;
  }
  // The earlier lookup does not hold the element in place, so a failure reported by the edit
  // itself is answered with 404 too.
  const int result = group ? source->editGroup(elementId, edit) : source->editElement(elementId, edit);
  if (result != 0) return answerClosing(response, 404, group ? "group does not exist\n" : "element does not exist\n");
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

void DefaultApiSourceElementResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::string typeText = readTextHeader(request, "elementType");
  const std::string name = readDecodedHeader(request, "elementname");
  const std::int32_t mediaId = readIntHeader(request, "mediaElementID", -1);
  const LayoutId bedLayout{readIntHeader(request, "bedLayout", -1)};
  const std::int32_t priority = readIntHeader(request, "elementPriority", 0);
  const std::string body = bodyText(request);
  // Printed before the caller is checked, so refused requests show up as well. The name comes from
  // the client and passes through logText first.
  std::printf("\nvse_server : Source Element (%s) POST ", logText(name).c_str());
  // The text does not end in a newline, so without the flush it could sit in the buffer until
  // later output.
  std::fflush(stdout);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  if (nameTooLong(name)) return answerClosing(response, 400, kNameTooLong);

  if (hasLayout(bedLayout) && !layoutHasChannels(bedLayout)) return answerClosing(response, 400, kLayoutNotSupported);
  const element_type type{idOf(objectKindIds, typeText)};
  // Only the two group kinds go to createGroup; any other type leads to createElement.
  const bool group = isGroupType(type);
  element_edit edit;
  // A new object takes its settings with a later PUT: its body is read as bed settings.
  if (shapeBodyPresent(body) && !readSettingsBody(body, group ? type : enc_source_element::typeBed, edit))
    return answerClosing(response, 400, "settings body is not JSON\n");
  edit.selected.reset();  // a new switch group takes only its members
  edit.type = type;
  edit.name = name;
  if (priority >= 0) edit.priority = priority;

  std::int32_t id = 0;
  if (group) {
    id = source->createGroup();
    if (id < 1 || source->editGroup(id, edit) != 0) return answerClosing(response, 404, "could not create new group\n");
  } else {
    id = source->createElement();
    if (mediaId >= 0) edit.mediaId = mediaId;
    // Set without asking hasLayout, unlike in the PUT: a new element takes over whatever this
    // request yields, even when no layout was named.
    edit.bedLayout = bedLayout;
    if (id < 1 || source->editElement(id, edit) != 0)
      return answerClosing(response, 404, "could not create new element\n");
  }
  saveServerState(server_);
  response.set_header("ElementId", std::to_string(id));
  answerClosing(response, 201, std::to_string(id) + "\n");
}

void DefaultApiSourceElementResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t elementId = readIntHeader(request, "elementID", 0);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  const auto element = source->getElement(elementId);
  // Only elements are searched, so the id of a group ends here; groups are read through
  // /source/group/.
  if (!element) return answerClosing(response, 404, "element does not exist\n");
  const element_fields fields = element->fields();
  model::Source_element_info info = singleAnswerOf(*element, fields);
  info.setElementEnabled(fields.enabled);
  info.setMediaElementID(fields.mediaId);
  // The answer gets its own copy of the bed settings, separate from the local fields it was made
  // from.
  info.setBedSettings(std::make_shared<model::BedSettings>(fields.bedSettings));
  answerClosing(response, 200, info.toJsonString());
}

void DefaultApiSourceElementResource::handleDelete(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t sourceId = readIntHeader(request, "sourceId", 0);
  const std::int32_t elementId = readIntHeader(request, "elementID", 0);
  const auto source = requestedSource(server_, request, response, sourceId);
  if (!source) return;
  // Elements are tried first, and an id that is not an element is handed to removeGroup. No result
  // is tested, so an id that names neither also ends in OK, and a repeated delete is no error for
  // the client.
  if (source->getElement(elementId))
    source->removeElement(elementId);
  else
    source->removeGroup(elementId);
  saveServerState(server_);
  answerClosing(response, 200, "OK");
}

// ---- /source/dmixgains/ ----

DefaultApiSourceDmixgainsResource::DefaultApiSourceDmixgainsResource(vse_server& server)
    : service_resource("/source/dmixgains/", server) {}

void DefaultApiSourceDmixgainsResource::publish(route_list& http, const std::string& root) {
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceDmixgainsResource::handlePost));
}

void DefaultApiSourceDmixgainsResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  if (loggedInCaller(server_, request, response, line_end::crlf, answer_form::closing) == 0) return;
  answerClosing(response, 200, "OK");
}

}  // namespace io::swagger::server::api
