#pragma once

#include "service/session/wav_file_writer.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file an exporter wrote.
struct ExportFileEntry {
  std::string path;
  std::int32_t channelId = -1;  // the channel of a mono file; -1 for a multichannel file
};

// The file order of a multichannel WAV of `channelCount` channels of a
// layout: a list of channel ids (it may name more ids than the layout has).
const std::vector<std::int32_t>& wavChannelOrderTable(std::int32_t channelCount, LayoutId layoutId, bool smpteOrder);

// The label of a channel id in exported file names; empty for ids without
// one. With `lssLabels` the side and rear channels read Lss, Rss, Lsr, Rsr.
std::string exportChannelLabel(std::int32_t channelId, bool lssLabels);

// Writes a session's audio into 24-bit PCM WAV files: one multichannel file
// for the channels of a speaker layout (channels in a fixed order per
// layout, the speaker mask set so that other tools see the layout), or one
// mono file per channel named after its channel. Runs on the session's
// encoding thread; no lock.
class ObjWavExporter {
 public:
  explicit ObjWavExporter(std::string name);
  ~ObjWavExporter();
  ObjWavExporter(const ObjWavExporter&) = delete;
  ObjWavExporter& operator=(const ObjWavExporter&) = delete;

  void setExportFolder(const std::string& folder) { exportFolder = folder; }
  void setFileBaseName(const std::string& base) { fileBaseName = base; }
  void setSubFolder(const std::string& folder) { subFolder = folder; }
  void setChannelOrder(const std::vector<std::int32_t>& order) { channelOrder = order; }
  void setChannelSeparator(const std::string& separator) { channelSeparator = separator; }
  void setName(const std::string& text) { name = text; }

  // Opens the outputs: 0; -1 unknown layout or a file that cannot be
  // created; -2 no writer for the layout's channel set; -3 the export
  // folder cannot be created or a channel of the layout has no place in the
  // file order. Open outputs stay open (a second start opens nothing).
  std::int32_t startExport(float rate, LayoutId layout);
  // Writes one block (one float pointer per input channel position): 0; -1
  // a file position left without channel (nothing written); -2 no channel
  // array, or a multichannel export without outputs; -3 a file could not
  // take the block.
  std::int32_t executeFrame(const float* const* channels, std::int32_t channelCount, std::int32_t sampleCount);
  // Closes every output, completing its header. 0, or -3 when a file could
  // not be completed.
  std::int32_t stopExport();

  // The only open file, or empty when none or several are open.
  std::string getOutputFileName() const;
  void getOutputFileNames(std::vector<ExportFileEntry>& list) const;
  std::string getOutputPath() const { return outputPath; }

  std::string name;
  std::int32_t sampleRate = 48000;
  LayoutId layoutId = layoutMono;
  std::vector<std::int32_t> channelOrder;   // channel id of each input position, -1 none
  std::vector<std::int32_t> filePositions;  // multichannel: file position of each input position
  std::string exportFolder;
  std::string fileBaseName = "vimo_enc";
  std::string subFolder = "vimo_enc";
  bool multiChannel = false;
  bool smpteOrder = false;
  std::string channelSeparator = "_";
  bool lssLabels = false;
  // The surround pair of a layout of four to six channels without backs
  // came from the side speakers (its source's speaker mask said so): the
  // multichannel file's mask names the side pair, not the back one.
  bool sideSurrounds = false;
  std::string outputPath;

 private:
  std::vector<std::unique_ptr<wav_file_writer>> writers_;
  std::vector<const float*> framePointers_;
  std::vector<float> silence_;
};
