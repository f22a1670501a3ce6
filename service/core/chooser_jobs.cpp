/*
 * Runs file choosers, folder choosers and folder scans one at a time and publishes what they
 * found. A launch method resets chooserResult and posts a job; the job shows a dialog or walks a
 * folder, fills chooserResults under its lock, and sets chooserResult for those who poll.
 * chooserOpen is the claim that keeps jobs apart: the file chooser takes it at launch, the two
 * folder jobs take it when they start. Files are classified by the prober that was set, and a scan
 * ends by having the registered sources check their media again.
 */
#include "service/core/chooser_jobs.h"

#include "service/core/local_files.h"
#include "service/core/log_text.h"
#include "service/core/vse_server.h"
#include "service/tables/file_types.h"
#include "service/tables/speaker_layouts.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The layout an ADM file is listed with until its intake reads the real one.
constexpr LayoutId admLayout = layoutVimo11_1Ext;

// The patterns only filter what the dialog offers. The type of a picked file is settled later by
// classifyChosenFile.
std::string chooserPatterns(file_type fileType) {
  switch (fileType) {
    case fileTypeImage:
      return "*.png;*.jpg;*.jpeg;*.tiff";
    case fileTypeVideo:
      return "*.m4a;*.mp4;*.mp4a;*.m4v";
    case fileTypeToc:
      return "*.xml;*.edl;*.csv;*.txt";
    default:
      return "*.wav;*.aif;*.aiff;*.caf;*.bwf;*.mp3;*.m4a;*.xml;*.flac";
  }
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The full path of a folder as the scan reports it: "." and ".." segments
// resolved in the text, no trailing separator.
std::string fullFolderPath(const std::string& folder) {
  if (folder.empty()) return {};
  // "/a/./b/../c/" becomes "/a/c/" and then "/a/c". The size test in the loop keeps a lone "/"
  // from becoming empty.
  std::string path = fs::path(folder).lexically_normal().generic_string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether a listed file stays inside the scanned folder once links are followed.
bool staysInside(const fs::path& file, const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::weakly_canonical(file, error);
  if (error) return false;
  const std::string inside = target.generic_string();
  // The added "/" keeps a neighbour out: "/data/input/x" begins with "/data/in" but not with
  // "/data/in/". The root must already be resolved, as the target is.
  const std::string prefix = root.generic_string() + "/";
  return inside.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string fileExtension(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  const auto slash = fileName.rfind('/');
  // A dot before the last slash belongs to a folder, so "a.b/take" has no extension. The result
  // keeps its dot, "take.1.wav" giving ".wav", and a name such as ".DS_Store" is all extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

bool isScanCandidate(const local_file_probe& probe, const std::string& fileName, const std::string& extension) {
  // ADM files and files with four or more channels pass whatever their name. Files with two or
  // three channels are dropped, and a mono file passes only as a left channel: "kick_L.wav" is
  // listed, "kick_R.wav" is not.
  if (probe.adm || probe.channels > 3) return true;
  if (probe.channels != 1 || extension != ".wav") return false;
  const std::string base = fileName.substr(0, fileName.size() - extension.size());
  return endsWith(base, "-L") || endsWith(base, "_L") || endsWith(base, ".L");
}

job_poster messageThreadPoster() {
  // The job runs later on the message thread, so a launch method returns before its job has done
  // anything. This needs a running message loop.
  return [](std::function<void()> job) { juce::MessageManager::callAsync(std::move(job)); };
}

chooser_dialog nativeChooserDialog() {
  return [](const chooser_request& request, std::function<void(chooser_answer)> done) {
    // Without a desktop nobody could answer the dialog: it ends cancelled.
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty() &&
        juce::SystemStats::getEnvironmentVariable("WAYLAND_DISPLAY", {}).isEmpty()) {
      // Here the answer comes before the call returns, while a real dialog answers later. Callers
      // must cope with both, so they may not hold a lock that their callback takes.
      done(std::nullopt);
      return;
    }
    auto chooser = std::make_shared<juce::FileChooser>(juce::String(request.title), juce::File(),
                                                       juce::String(request.patterns), true);
    int flags = juce::FileBrowserComponent::openMode;
    flags |=
        request.folders ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles;
    if (request.multiple) flags |= juce::FileBrowserComponent::canSelectMultipleItems;
    // The chooser lives until its answer has been handed on.
    chooser->launchAsync(flags, [chooser, done](const juce::FileChooser& closed) {
      const juce::Array<juce::File> results = closed.getResults();
      // Closing the dialog without a choice gives an empty list, which is handed on as a cancel
      // and not as an empty pick.
      if (results.isEmpty()) return done(std::nullopt);
      std::vector<std::string> paths;
      for (const juce::File& file : results) paths.push_back(file.getFullPathName().toStdString());
      done(std::move(paths));
    });
  };
}

chooser_jobs::chooser_jobs(vse_server& server) : server_(server) {}

int chooser_jobs::launchFileChooser(file_type fileType, bool exportFolder, bool multiple, const std::string& alias,
                                    std::int64_t usrId) {
  static_cast<void>(alias);  // carried along for the caller; the job does not use it
  std::int32_t idle = 0;
  // Of two requests at the same moment only one changes 0 to 1; the other gets -1 before it can
  // touch the result or the user. The claim is kept until the dialog's answer has been stored.
  if (!chooserOpen.compare_exchange_strong(idle, 1)) return -1;
  chooserResult = 0;
  chooserUser = usrId;
  // The job holds a bare pointer to this object, which must therefore outlive every posted job.
  jobPoster_([this, fileType, exportFolder, multiple] { runFileChooserJob(fileType, exportFolder, multiple); });
  return 0;
}

int chooser_jobs::launchFolderChooser(bool exportBaseFolder, const std::string& scanText, const std::string& alias,
                                      std::int64_t usrId) {
  chooserResult = 0;
  jobPoster_([this, exportBaseFolder, scanText, alias, usrId] {
    runFolderChooserJob(exportBaseFolder, scanText, alias, usrId);
  });
  return 0;
}

int chooser_jobs::launchFolderScan(const std::string& folder, const std::string& alias, std::int64_t usrId) {
  chooserResult = 0;
  jobPoster_([this, folder, alias, usrId] { runFolderScanJob(folder, alias, usrId); });
  return 0;
}

void chooser_jobs::classifyChosenFile(enc_file& entry, file_type fileType) {
  std::error_code error;
  // An entry whose file is missing keeps the type it was created with.
  if (entry.path.empty() || !fs::is_regular_file(entry.path, error)) return;
  const std::string extension = fileExtension(entry.fileName);
  // Text lists are recognised by extension alone and never reach the prober. The comparison is
  // case-sensitive, so ".XML" is not caught here.
  if (extension == ".xml" || extension == ".edl" || extension == ".csv" || extension == ".txt") {
    entry.type = fileTypeToc;
    return;
  }
  // For video and image requests the prober is told that the format need not be read, and the
  // requested type then stands unless the file proves to be ADM.
  const bool readFormat = fileType != fileTypeVideo && fileType != fileTypeImage;
  const local_file_probe probe = fileProber_ ? fileProber_(entry, readFormat) : local_file_probe{};
  if (probe.adm) {
    entry.type = fileTypeAdm;
    entry.layout = admLayout;
    entry.channelOrderType = channelOrderItu;
    return;
  }
  entry.type = fileType;
  // The channel count overrides the request: a file picked as mono WAV that has two channels
  // becomes a multichannel one.
  if (readFormat)
    entry.type = (fileType == fileTypeMonoWav && probe.channels == 1) ? fileTypeMonoWav : fileTypeMultiWav;
}

void chooser_jobs::runFileChooserJob(file_type fileType, bool exportFolder, bool multiple) {
  chooserResults.change([](chooser_results::results& results) { results.encodeRootFolder.clear(); });
  chooser_request request;
  request.title = exportFolder ? "Choose folder for exported file(s)" : "Choose file(s) to encode";
  request.patterns = chooserPatterns(fileType);
  request.folders = exportFolder;
  request.multiple = !exportFolder && multiple;
  // The dialog is opened outside change(), because its answer may arrive during this call and
  // enters change() itself; the lock is not recursive.
  chooserDialog_(request, [this, fileType, exportFolder](chooser_answer picked) {
    chooserResults.change([&](chooser_results::results& results) {
      if (!picked) {
        // A cancel leaves the previously offered files in place; they are cleared only when there
        // is a new pick.
        chooserResult = -1;
      } else {
        results.files.clear();
        server_.clearUsedLocalFilePaths();
        for (const std::string& path : *picked) {
          std::printf("\nvse_server : FileChooser response : %s", logText(path, logPathBytes).c_str());
          auto entry = std::make_shared<enc_file>(path);
          entry->layout = layoutMono;
          results.files.push_back(entry);
          if (exportFolder) {
            // An export folder is stored with a closing "/", and as it is no media file it skips
            // classification.
            if (!endsWith(entry->path, "/")) entry->path += "/";
            ++chooserResult;
            break;  // only the first folder counts
          }
          classifyChosenFile(*entry, fileType);
          ++chooserResult;
        }
      }
      // Released last and still under the results' lock, so the next job cannot mix its entries
      // with these.
      chooserOpen = 0;
    });
  });
}

void chooser_jobs::runFolderChooserJob(bool exportBaseFolder, const std::string& scanText, const std::string& alias,
                                       std::int64_t usrId) {
  // The claim is made in the job, not at launch, and before anything shared is changed. A job that
  // loses it returns without replacing the running job's user or files.
  std::int32_t idle = 0;
  if (!chooserOpen.compare_exchange_strong(idle, 1)) return;
  chooserUser = usrId;
  server_.clearUsedLocalFilePaths();
  chooser_request request;
  request.title = exportBaseFolder ? "Choose Export Base Folder" : "Choose Folder to encode";
  request.patterns = "*.wav;*.aif;*.aiff;*.caf;*.bwf;*.flac";
  request.folders = true;
  chooserDialog_(request, [this, exportBaseFolder, scanText, alias](chooser_answer picked) {
    chooserResults.change([&](chooser_results::results& results) {
      if (picked) {
        // An empty pick counts as an empty folder, for which the scan lists nothing.
        results.chosenFolder = picked->empty() ? std::string() : fullFolderPath(picked->front());
        if (exportBaseFolder) {
          results.exportBaseFolder = results.chosenFolder;
        } else {
          results.encodeRootFolder = results.chosenFolder;
          static_cast<void>(server_.setFolderAlias(results.chosenFolder, alias, false));  // nothing for an empty alias
          // Runs inside change(), so the new root folder and its files become visible to readers
          // together.
          getFileInfosFromFolder(results, results.chosenFolder, scanText);
        }
        ++chooserResult;
      } else {
        chooserResult = -1;
      }
      chooserOpen = 0;
    });
  });
}

void chooser_jobs::runFolderScanJob(const std::string& folder, const std::string& alias, std::int64_t usrId) {
  std::int32_t idle = 0;
  if (!chooserOpen.compare_exchange_strong(idle, 1)) return;
  chooserUser = usrId;
  chooserResults.change([&](chooser_results::results& results) {
    results.chosenFolder = fullFolderPath(folder);
    getFileInfosFromFolder(results, results.chosenFolder, alias);
    // Adds one for the whole scan, however many files it listed. Someone who sees the count and
    // then calls offered() waits for the lock and gets the finished list.
    ++chooserResult;
  });
  chooserOpen = 0;
}

int chooser_jobs::getFileInfosFromFolder(chooser_results::results& results, const std::string& folder,
                                         const std::string& text) {
  static_cast<void>(text);
  const auto start = std::chrono::steady_clock::now();
  results.files.clear();

  // Every file below the folder whose name has an extension, in path order.
  // Links to folders are not followed, and a linked file must stay inside.
  std::vector<fs::path> found;
  std::error_code error;
  // The walk uses the resolved root, which staysInside needs for its comparison. The folder as the
  // caller named it is kept for the reported paths.
  const fs::path root = folder.empty() ? fs::path() : fs::weakly_canonical(folder, error);
  if (!folder.empty() && !error && fs::is_directory(root, error)) {
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    // increment(error) reports a failure instead of throwing. An error ends the walk, and the
    // files found up to then are still listed.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      const fs::directory_entry& item = *walk;
      std::error_code typeError;
      // is_directory follows links, so a link to a folder is skipped here too and never reaches
      // the file list.
      if (item.is_directory(typeError)) continue;
      if (item.path().filename().string().find('.') == std::string::npos) continue;
      if (item.is_symlink(typeError) && !staysInside(item.path(), root)) continue;
      found.push_back(item.path());
    }
  }
  // The order of a directory walk is unspecified; sorting gives the same list for the same files.
  std::sort(found.begin(), found.end());

  std::set<std::string> listedPaths;
  for (const fs::path& file : found) {
    const std::string name = file.filename().string();
    const std::string extension = fileExtension(name);
    if (name == ".DS_Store" || extension == ".mp3" || extension == ".mp4" || extension == ".mp4a") continue;
    // Paths under the scanned folder as the caller named it.
    const std::string path = folder + "/" + file.lexically_relative(root).generic_string();
    std::printf("\nvse_server : FileChooser response : %s\n", logText(path, logPathBytes).c_str());
    auto entry = std::make_shared<enc_file>(path);
    entry->layout = layoutMono;
    std::error_code typeError;
    if (entry->path.empty() || !fs::is_regular_file(entry->path, typeError)) continue;
    const local_file_probe probe = fileProber_ ? fileProber_(*entry, true) : local_file_probe{};
    if (probe.adm) {
      entry->type = fileTypeAdm;
      entry->layout = admLayout;
    } else {
      entry->type = fileTypeMultiWav;
    }
    // Checked only after probing, since the answer depends on the channel count. Files dropped
    // here are missing from listedPaths too, so the sources below are given just the files
    // offered.
    if (!isScanCandidate(probe, name, extension)) continue;
    listedPaths.insert(entry->path);
    results.files.push_back(std::move(entry));
  }

  // Sources whose files went away, or came back. The walk works on a copy so
  // that no source lock is taken under the source store's lock.
  std::vector<std::shared_ptr<service_source>> registered;
  for (const auto& [id, source] : server_.sourceStore.registered())
    if (source) registered.push_back(source);
  for (const auto& source : registered) source->recheckMissingMedia(listedPaths);
  for (const auto& source : registered) source->markMissingMedia(listedPaths, results.chosenFolder);

  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("\n\nvse_server : getFileInfosFromFolder %.3f s \n\n", elapsed.count());
  return 0;
}
