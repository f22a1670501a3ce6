/*
 * Carries one export from start to finish: start checks the names and opens the file, writeFrames
 * passes samples on, and finish closes it, writes the XML and any error report beside it and may
 * launch an external conversion on a background thread. Public fields such as errorCode,
 * durationSamples and convertMpegH must be set before finish, which reads them. Output paths are
 * the folder and base name plus a suffix.
 */
#include "service/sources/adm/obj_adm_exporter.h"

#include "service/core/process_runner.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace {

// A variable set to an empty string counts as unset.
std::string settingOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

bool isFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

void appendLine(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << "\n";
}

}  // namespace

ObjADMExporter::ObjADMExporter(std::string folderPath, std::string base, std::string outputName)
    : outputFileName(std::move(outputName)),
      folder(std::move(folderPath)),
      baseName(std::move(base)),
      conversionTool(settingOr("VES_MPEGH_TOOL", "iisMPEGH3DAConversionTool")),
      progressTool(settingOr("VES_MPEGH_PROGRESS_TOOL", "MPEG-H_Progress_Capture")) {}

// finish may itself start a conversion, so the wait comes last; destroying a std::thread that is
// still joinable would end the process.
ObjADMExporter::~ObjADMExporter() {
  if (writer.isOpen()) finish();
  waitForConversion();
}

// An empty name passes, so callers test for that separately.
bool ObjADMExporter::isPlainName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "." && name != "..";
}

std::int32_t ObjADMExporter::maxTracksOfProfileLevel(std::int32_t level) {
  static constexpr std::int32_t kMaxTracks[] = {10, 18, 32, 56};
  return level >= 0 && level < 4 ? kMaxTracks[level] : 0;
}

int ObjADMExporter::start(const adm::adm_document& document, std::uint32_t channels, std::uint32_t rate,
                          std::uint32_t bitsPerSample, bool isFloat) {
  // The joined name is checked too, since a suffix such as /../x.wav would leave the folder even
  // with a plain base name.
  if (baseName.empty() || !isPlainName(baseName) || !isPlainName(baseName + outputFileName)) return -1;
  return writer.openFile(pathOf(outputFileName), document, channels, rate, bitsPerSample, isFloat);
}

int ObjADMExporter::writeFrames(const float* interleaved, std::uint64_t frames) {
  return writer.writeSamples(interleaved, frames);
}

void ObjADMExporter::finish() {
  writer.closeFile(nullptr, durationSamples);
  // Checked again because baseName is public and finish can also run without a start.
  if (baseName.empty() || !isPlainName(baseName)) {
    std::printf("\nvse_server : ADM export name leaves its folder; no side files written\n");
    return;
  }
  if (!writer.axmlText.empty()) writeTextFile(pathOf(".xml"), writer.axmlText);

  if (errorCode == errorProfileLevel) {
    // Only the first description is reported. With profileLevel 1, 12 bed channels and 8 objects,
    // the line names level 2 and a limit of 18 tracks.
    const std::size_t bedChannels = descriptions.empty() ? 0 : descriptions.front().bedChannels.size();
    const std::size_t objects = descriptions.empty() ? 0 : descriptions.front().objects.size();
    writeTextFile(pathOf("_errors.txt"), "ADM Broadcast Profile Level = " + std::to_string(profileLevel + 1) +
                                             " : Nr Bed Channels " + std::to_string(bedChannels) + " + Nr Objects " +
                                             std::to_string(objects) + "    > Max Nr Tracks ( " +
                                             std::to_string(maxTracksOfProfileLevel(profileLevel)) + " )\n");
  } else if (errorCode == errorConfigChanged) {
    writeTextFile(pathOf("_errors.txt"), "Object Config changed since playing or export started\n");
  } else if (errorCode != errorNone) {
    writeTextFile(pathOf("_errors.txt"), "Export error " + std::to_string(errorCode) + "\n");
  }

  if (convertMpegH && errorCode == errorNone && isPlainName(baseName + outputFileName) &&
      isFile(pathOf(outputFileName)))
    startConversion();
}

void ObjADMExporter::startConversion() {
  // Assigning to conversion_ while it is still joinable would terminate the process, so an earlier
  // run is joined first.
  waitForConversion();
  const std::string exported = pathOf(outputFileName);
  const std::string control = pathOf("_ctrl.wav");
  const std::string log = pathOf("_log.txt");
  appendLine(log, "MPEG-H " + exported);
  const std::string tool = findExecutable(conversionTool);
  if (tool.empty()) {
    appendLine(log, "MPEG-H conversion skipped: the conversion tool " + conversionTool + " was not found");
    return;
  }
  std::vector<std::string> convert{tool, "-if", exported, "-of", control};
  std::vector<std::string> progress;
  if (const std::string capture = findExecutable(progressTool); !capture.empty()) progress.push_back(capture);
  // The thread owns copies of all it needs and touches no member. Without a progress tool the
  // converter runs alone instead of in a pipeline.
  conversion_ = std::thread([convert = std::move(convert), progress = std::move(progress), log] {
    const outcome ran = progress.empty() ? runProcess(convert, log) : runPipeline(convert, progress, log);
    if (!ran) appendLine(log, "MPEG-H conversion failed: " + ran.reason());
  });
}

void ObjADMExporter::waitForConversion() {
  // After a join the thread is no longer joinable, so repeated calls return at once.
  if (conversion_.joinable()) conversion_.join();
}
