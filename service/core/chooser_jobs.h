#pragma once

#include "service/core/chooser_results.h"
#include "service/core/enc_file.h"
#include "service/core/local_files.h"
#include "service/tables/file_types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

class vse_server;

// Server-side choosers and folder scans. The operations post a job to the
// message thread and return; the job writes its answer into chooserResults,
// then raises chooserResult, which handlers poll. `usrId` is the caller, who
// alone is shown the answer.
class chooser_jobs {
 public:
  explicit chooser_jobs(vse_server& server);

  chooser_jobs(const chooser_jobs&) = delete;
  chooser_jobs& operator=(const chooser_jobs&) = delete;

  // -1 while a job runs; else posts the file chooser and gives 0.
  int launchFileChooser(file_type fileType, bool exportFolder, bool multiple, const std::string& alias,
                        std::int64_t usrId);
  // Both give 0; their job ends at once when another one runs. The folder
  // chosen is the export base folder, or the encode root, whose files are listed.
  int launchFolderChooser(bool exportBaseFolder, const std::string& scanText, const std::string& alias,
                          std::int64_t usrId);
  int launchFolderScan(const std::string& folder, const std::string& alias, std::int64_t usrId);
  // The jobs themselves (message thread). A job that ends at once because
  // another one runs leaves that one's answer and its user alone.
  void runFileChooserJob(file_type fileType, bool exportFolder, bool multiple);
  void runFolderChooserJob(bool exportBaseFolder, const std::string& scanText, const std::string& alias,
                           std::int64_t usrId);
  void runFolderScanJob(const std::string& folder, const std::string& alias, std::int64_t usrId);
  // Lists the usable audio files below `folder` into the results' files,
  // then re-checks whether the media files of the registered sources are on
  // disk. Called inside chooserResults.change(). Returns 0.
  int getFileInfosFromFolder(chooser_results::results& results, const std::string& folder, const std::string& text);
  // How jobs reach the message thread, how choosers are shown and how local
  // files are probed; set at start-up (tests set their own).
  void setJobPoster(job_poster poster) { jobPoster_ = std::move(poster); }
  void setChooserDialog(chooser_dialog dialog) { chooserDialog_ = std::move(dialog); }
  void setFileProber(file_prober prober) { fileProber_ = std::move(prober); }

  // Written whole by a chooser job.
  chooser_results chooserResults;
  // Polled by request handlers without the lock.
  std::atomic<std::int32_t> chooserOpen{0};    // 1 while a chooser or scan job runs
  std::atomic<std::int32_t> chooserResult{0};  // 0 pending, -1 cancelled, else the entries delivered
  std::atomic<std::int64_t> chooserUser{0};    // the user who asked for the last job

 private:
  // Classifies one picked file as the file chooser does.
  void classifyChosenFile(enc_file& entry, file_type fileType);

  vse_server& server_;
  job_poster jobPoster_ = messageThreadPoster();
  chooser_dialog chooserDialog_ = nativeChooserDialog();
  file_prober fileProber_;
};
