#pragma once

#include "service/core/enc_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a native file or folder chooser is asked to show.
struct chooser_request {
  std::string title;
  std::string patterns;   // ";"-separated, "*" for any file
  bool folders = false;   // pick folders instead of files
  bool multiple = false;  // several files at once
};

// The picked paths in the dialog's order, or nothing when the dialog was cancelled.
using chooser_answer = std::optional<std::vector<std::string>>;

// Shows a chooser on the server's desktop and calls `done` once when it
// closes. Called on the message thread; may answer before it returns.
using chooser_dialog = std::function<void(const chooser_request& request, std::function<void(chooser_answer)> done)>;

// Runs a job on the message thread, one at a time.
using job_poster = std::function<void(std::function<void()> job)>;

// What the header of a local file tells: ADM chunks, else the channel count
// (0 when the file cannot be read or `readFormat` is off). With `readFormat`
// the entry's format fields (channels, layout, order type, rate, bit depth,
// length) are filled when the file reads.
struct local_file_probe {
  bool adm = false;
  int channels = 0;
};
using file_prober = std::function<local_file_probe(enc_file& entry, bool readFormat)>;

// The native chooser of this platform; with no display it ends cancelled.
chooser_dialog nativeChooserDialog();

// The job poster of the running application: the JUCE message thread.
job_poster messageThreadPoster();

// Whether a scan lists a file: ADM files, files of more than three channels
// and the first file of a mono WAV set (".wav" whose base name ends in "-L",
// "_L" or ".L"). `extension` is the text from the last "." (case kept).
bool isScanCandidate(const local_file_probe& probe, const std::string& fileName, const std::string& extension);

// The text from the last "." of a file name, or "" when it has none.
std::string fileExtension(const std::string& fileName);
