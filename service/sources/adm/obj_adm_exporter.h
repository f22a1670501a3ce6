#pragma once

// Ends an export of an object-based mix as an ADM broadcast-wave file: the
// file's ADM XML and an error report go beside it, and the result can be
// handed to an external MPEG-H conversion tool. Every file it writes stays
// inside the export folder; the tools are started from argument vectors,
// never through a shell.

#include "service/sources/adm/adm_lib_write_wrapper.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// What was exported: the bed's channels and the objects.
struct adm_export_description {
  std::vector<std::int32_t> bedChannels;  // channel label ids
  std::vector<std::string> objects;       // object names
};

class ObjADMExporter {
 public:
  static constexpr std::int32_t errorNone = 0;
  static constexpr std::int32_t errorProfileLevel = 1;  // the mix exceeds the chosen profile level
  static constexpr std::int32_t errorConfigChanged = 2;

  // The export file is folder + "/" + baseName + outputFileName.
  ObjADMExporter(std::string folder, std::string baseName, std::string outputFileName = ".wav");
  // Finishes an export still open, then waits for a conversion still running.
  ~ObjADMExporter();
  ObjADMExporter(const ObjADMExporter&) = delete;
  ObjADMExporter& operator=(const ObjADMExporter&) = delete;

  // Opens the export file; 0, or -1 for names that leave the folder or a file that cannot be written.
  int start(const adm::adm_document& document, std::uint32_t channels, std::uint32_t rate,
            std::uint32_t bitsPerSample = 24, bool isFloat = false);
  // Interleaved frames of every track; 0 or -1.
  int writeFrames(const float* interleaved, std::uint64_t frames);

  // Closes the file and writes its side files; starts the conversion in the background.
  void finish();
  // Waits until a started conversion has ended.
  void waitForConversion();

  // Maximum tracks of a profile level index 0 to 3; 0 for another index.
  static std::int32_t maxTracksOfProfileLevel(std::int32_t profileLevel);
  // Whether a name can be joined to the folder without leaving it.
  static bool isPlainName(const std::string& name);

  std::string outputFileName;
  std::string folder;
  std::string baseName;
  std::int32_t errorCode = errorNone;
  admLibWriteWrapper writer;
  std::vector<adm_export_description> descriptions;
  std::int32_t profileLevel = 0;
  bool convertMpegH = false;
  std::uint64_t durationSamples = 0;
  std::string conversionTool;  // $VES_MPEGH_TOOL, default "iisMPEGH3DAConversionTool" on PATH
  std::string progressTool;    // $VES_MPEGH_PROGRESS_TOOL, default "MPEG-H_Progress_Capture" on PATH

 private:
  std::string pathOf(const std::string& suffix) const { return folder + "/" + baseName + suffix; }
  void startConversion();

  std::thread conversion_;
};
