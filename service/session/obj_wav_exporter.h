#pragma once

#include "service/session/wav_file_writer.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <memory>
#include <optional>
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

// What an exporter writes and where: its name, the channel id of each input
// position, the folder, base name and sub-folder of its files, their form
// (one multichannel file, SMPTE order, or a mono file per channel), the
// labels of mono files and the speaker mask of the file the channels came
// from (0: none, or the layout changed on the way): a multichannel file of
// its speakers is written in its order and with it, so that a conversion
// keeps the speakers the source named (side surrounds at the sides, a top
// front pair at the front, the wide pair).
struct wav_export_settings {
  std::string name;
  std::vector<std::int32_t> channelOrder;
  std::string folder;
  std::string baseName = "vimo_enc";
  std::string subFolder = "vimo_enc";
  bool multiChannel = false;
  bool smpteOrder = false;
  std::string channelSeparator = "_";
  bool lssLabels = false;
  std::uint32_t sourceMask = 0;
};

// Writes a session's audio into 24-bit PCM WAV files: one multichannel file
// for the channels of a speaker layout (channels in a fixed order per
// layout, the speaker mask set so that other tools see the layout), or one
// mono file per channel named after its channel. Runs on the session's
// encoding thread; no lock.
class ObjWavExporter {
 public:
  explicit ObjWavExporter(std::string name);
  // An exporter of these settings, in one call.
  explicit ObjWavExporter(wav_export_settings settings);
  ~ObjWavExporter();
  ObjWavExporter(const ObjWavExporter&) = delete;
  ObjWavExporter& operator=(const ObjWavExporter&) = delete;

  void setExportFolder(const std::string& folder) { settings.folder = folder; }
  void setFileBaseName(const std::string& base) { settings.baseName = base; }
  void setSubFolder(const std::string& folder) { settings.subFolder = folder; }
  void setChannelOrder(const std::vector<std::int32_t>& order) { settings.channelOrder = order; }
  void setChannelSeparator(const std::string& separator) { settings.channelSeparator = separator; }
  void setName(const std::string& text) { settings.name = text; }

  // Opens the outputs: 0; -1 unknown layout or a file that cannot be
  // created; -3 the export folder cannot be created, or no WAV form holds
  // the layout's channels in one file (`refusal` says why). The file takes
  // the speakers of its source's mask, else the layout's table form, else
  // the mask of the layout's speakers (22.2: no mask, in the order a file
  // without one is read in). Open outputs stay open (a second start opens
  // nothing).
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

  // What it writes where; the channel order is filled from the layout's
  // table at the start when empty.
  wav_export_settings settings;
  std::int32_t sampleRate = 48000;
  LayoutId layoutId = layoutMono;
  std::vector<std::int32_t> filePositions;  // multichannel: file position of each input position
  // Why the multichannel file could not be begun (a layout that no WAV
  // form holds); empty otherwise.
  std::string refusal;
  std::string outputPath;

 private:
  // The speaker mask and file order of a multichannel file of `layout`
  // whose input positions carry the channels `ids`; none when no WAV form
  // holds them.
  std::optional<speaker_mask_form> fileForm(LayoutId layout, const std::vector<std::int32_t>& ids) const;

  std::vector<std::unique_ptr<wav_file_writer>> writers_;
  std::vector<const float*> framePointers_;
  std::vector<float> silence_;
};
