/*
 * Answers the three local file routes by starting jobs on the server's choosers and reading back
 * what they left. Each handler asks loggedInCaller first and, when that gives 0, returns without
 * writing an answer of its own. The state between requests lies in server_.choosers: chooserResult
 * is 0 until a job has ended, chooserUser is the user it ran for, and chooserResults holds files
 * and folder. PUT and GET both build their answer in localFileInfo, so the same rule on who sees a
 * result holds for both.
 */
#include "service/api/local_file_resource.h"

#include "service/api/handler_frame.h"
#include "service/core/allowed_folders.h"
#include "service/core/channel_label_text.h"
#include "service/core/service_vocabulary.h"
#include "service/core/vse_server.h"
#include "service/tables/content_lists.h"
#include "service/tables/settings_vocabulary.h"

#include <chrono>
#include <thread>

namespace io::swagger::server::api {

namespace {

// The longest a PUT waits for its scan: 100 looks, 10 ms apart.
constexpr int scanPolls = 100;
constexpr std::chrono::milliseconds scanPollInterval{10};

std::shared_ptr<model::File_info> fileInfo(vse_server& server, const enc_file& file) {
  auto info = std::make_shared<model::File_info>();
  info->setNrChannels(file.nrChannels);
  info->setLayout(file.layout);
  info->setChannelOrder(textOf(channelOrderNames, channelOrderNumber(file.channelOrderType)));
  info->setChannel(channelLabelText(file.channel, false));
  info->setPath(file.path);
  info->setName(file.fileName);
  info->setStatus(file.status);
  info->setSize(static_cast<std::int64_t>(file.length));
  info->setFtype(textOf(fileTypeNames, fileTypeNumber(file.type)));
  info->setSamplerate(file.sampleRate);
  // Looked up by path: the id of a source using this file, or 0 when none does.
  info->setSourceId(server.sources.isFileUsedBySources(file.path));
  return info;
}

}  // namespace

DefaultApiSourceLocalfileResource::DefaultApiSourceLocalfileResource(vse_server& server)
    : service_resource("/source/localfile/", server) {}

void DefaultApiSourceLocalfileResource::publish(route_list& http, const std::string& root) {
  http.Get(pattern(root), methodHandler(this, &DefaultApiSourceLocalfileResource::handleGet));
  http.Post(pattern(root), methodHandler(this, &DefaultApiSourceLocalfileResource::handlePost));
  http.Put(pattern(root), methodHandler(this, &DefaultApiSourceLocalfileResource::handlePut));
}

// Any counter but 0 gives Status 1, yet only a positive one lists files. With -1 the answer has
// Status 1, no files and no folder; another user's finished job looks just the same.
model::Local_file_info DefaultApiSourceLocalfileResource::localFileInfo(std::int32_t counter, std::int64_t caller) {
  model::Local_file_info info;
  info.setStatus(counter != 0 ? 1 : 0);
  // Another user's result is not shown: his folder and files are his.
  if (counter <= 0 || server_.choosers.chooserUser.load() != caller) return info;
  auto [files, folder] = server_.choosers.chooserResults.offered();
  info.setFolderPath(folder);
  for (const auto& file : files)
    if (file) info.getFileInfos().push_back(fileInfo(server_, *file));
  // Counted from the list just built, since null entries were skipped: two files and a null give
  // 2.
  info.setNrFiles(static_cast<std::int32_t>(info.getFileInfos().size()));
  return info;
}

void DefaultApiSourceLocalfileResource::handlePut(const httplib::Request& request, httplib::Response& response) {
  const std::string folder = readDecodedHeader(request, "inLocalFilePath");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  if (!isAllowedPath(server_.paths, caller, folder)) return answer(response, 404, "folder NOT found\n");

  // The wait below relies on the launch putting chooserResult back to 0; a value left by an
  // earlier job would end it at the first look and pass off the old result as this scan's.
  static_cast<void>(server_.choosers.launchFolderScan(folder, {}, caller));
  std::int32_t counter = 0;
  // Looks before it sleeps, so a scan that is done already costs no wait. If all looks find 0, the
  // answer is a 200 with Status 0 and the client fetches the list later with GET.
  for (int poll = 0; poll < scanPolls; ++poll) {
    counter = server_.choosers.chooserResult.load();
    if (counter != 0) break;
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + scanPollInterval);
  }
  answer(response, 200, localFileInfo(counter, caller).toJsonString());
}

void DefaultApiSourceLocalfileResource::handlePost(const httplib::Request& request, httplib::Response& response) {
  const std::int32_t choose = readIntHeader(request, "chooseFolder", 0);
  const file_type fileType = fileTypeFromName(readTextHeader(request, "ftype"));
  const std::string alias = readDecodedHeader(request, "folderalias");
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;

  // 0 asks for files and 3 for an export folder, both through the file chooser; any other number
  // goes to the folder chooser, where 2 alone asks for the export base folder. None of them waits
  // for the user: the choice is read with GET.
  if (choose == 0 || choose == 3) {
    const bool exportFolder = choose == 3;
    if (server_.choosers.launchFileChooser(fileType, exportFolder, !exportFolder, alias, caller) == -1)
      return answer(response, 404, "FileChooser already open");
  } else {
    static_cast<void>(server_.choosers.launchFolderChooser(choose == 2, {}, alias, caller));
  }
  answer(response, 200, "OK");
}

void DefaultApiSourceLocalfileResource::handleGet(const httplib::Request& request, httplib::Response& response) {
  const std::int64_t caller = loggedInCaller(server_, request, response, line_end::lf);
  if (caller == 0) return;
  // Loaded once, so that the status and the decision on the alias below rest on the same value.
  const std::int32_t counter = server_.choosers.chooserResult.load();
  model::Local_file_info info = localFileInfo(counter, caller);
  if (counter > 0 && server_.choosers.chooserUser.load() == caller)
    info.setFolderAlias(server_.getFolderAlias(info.getFolderPath()));
  answer(response, 200, info.toJsonString());
}

}  // namespace io::swagger::server::api
