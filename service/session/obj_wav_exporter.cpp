/*
 * Writes a bed of channels to WAV files, either one multichannel file or one mono file per
 * channel. startExport settles the channel ids, makes the folder and opens the writers; for a
 * multichannel file it first asks fileForm for a speaker mask and file order, and stores where
 * each bed channel goes. executeFrame uses those positions to reorder the channel pointers without
 * copying samples. stopExport closes the writers, and the destructor calls it too. The open
 * writers are the shared state: while there are some, another start opens nothing new, and the
 * file name queries answer from them.
 */
#include "service/session/obj_wav_exporter.h"

#include "service/core/channel_label_text.h"
#include "service/session/session_vocabulary.h"
#include "service/sources/enc_source_media_element.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>

namespace {

// A file's channel ids in file order, written as ids and kept as the numbers the
// exporter's channel order holds.
struct order : std::vector<std::int32_t> {
  // Empty braces in a row of the table choose this constructor, which gives the empty SMPTE order
  // that stands for "same as plain".
  order() = default;
  order(std::initializer_list<channel_id> ids) {
    for (const channel_id id : ids) push_back(channelNumber(id));
  }
};

// An order row that holds for every layout of its channel counts.
constexpr LayoutId kAnyLayout = layoutUnset;

struct order_row {
  std::int32_t minCount, maxCount;
  LayoutId layout;     // or kAnyLayout
  order plain, smpte;  // smpte empty: the same as plain
};

const std::vector<order_row>& orderRows() {
  // Built once, on first use (thread-safe static initialisation).
  // clang-format off
  static const std::vector<order_row> rows = {
      {0, 3, kAnyLayout,
       {channelL, channelR, channelLfe},
       {}},
      {4, 4, kAnyLayout,
       {channelL, channelR, channelLs, channelRs},
       {channelL, channelR, channelC, channelLs, channelRs}},
      {5, 5, kAnyLayout,
       {channelL, channelR, channelC, channelLs, channelRs},
       {}},
      {6, 6, layoutVimo222,
       {channelL, channelR, channelLs, channelRs, channelHL, channelHR},
       {}},
      {6, 6, kAnyLayout,
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs},
       {}},
      {7, 7, kAnyLayout,
       {channelL, channelR, channelC, channelLb, channelRb, channelLs, channelRs},
       {channelL, channelR, channelC, channelLs, channelRs, channelLb, channelRb}},
      {8, 8, layoutVimo8_0,
       {channelL, channelR, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs},
       {}},
      {8, 8, layout5_1_2,
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelTL, channelTR},
       {}},
      {8, 8, kAnyLayout,
       {channelL, channelR, channelC, channelLfe, channelLb, channelRb, channelLs, channelRs},
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelLb, channelRb}},
      {9, 9, kAnyLayout,
       {channelL, channelR, channelC, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs},
       {}},
      {10, 10, layout7_1_2,
       {channelL, channelR, channelC, channelLfe, channelLb, channelRb, channelLs, channelRs, channelTL, channelTR},
       {}},
      {10, 10, layoutVimo10_0,
       {channelL, channelR, channelC, channelLs, channelRs, channelT, channelHL, channelHR, channelHLs, channelHRs},
       {channelL, channelR, channelC, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs, channelT}},
      {10, 10, kAnyLayout,
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs},
       {}},
      {11, 11, layoutVimo10_1,
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelT, channelHL, channelHR, channelHLs,
        channelHRs},
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelHL, channelHR, channelHLs,
        channelHRs, channelT}},
      {11, 11, layoutVimo11_0,
       {channelL, channelR, channelC, channelLs, channelRs, channelT, channelHL, channelHC, channelHR, channelHLs,
        channelHRs},
       {channelL, channelR, channelC, channelLs, channelRs, channelHL, channelHR, channelHLs, channelHRs, channelHC,
        channelT}},
      {11, 11, kAnyLayout,
       {channelL, channelR, channelC, channelLb, channelRb, channelLs, channelRs, channelHL, channelHR, channelHLs,
        channelHRs},
       {channelL, channelR, channelC, channelLs, channelRs, channelLb, channelRb, channelHL, channelHR, channelHLs,
        channelHRs}},
      {12, 12, layoutVimo11_1,
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelT, channelHL, channelHC, channelHR,
        channelHLs, channelHRs},
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelHL, channelHR, channelHLs,
        channelHRs, channelHC, channelT}},
      {12, 12, layout9_1_2,
       {channelL, channelC, channelR, channelLw, channelRw, channelLs, channelRs, channelLb, channelRb, channelLfe,
        channelTL, channelTR},
       {}},
      {12, 12, kAnyLayout,
       {channelL, channelR, channelC, channelLfe, channelLb, channelRb, channelLs, channelRs, channelHL, channelHR,
        channelHLs, channelHRs},
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelLb, channelRb, channelHL, channelHR,
        channelHLs, channelHRs}},
      {13, 13, kAnyLayout,
       {channelL, channelR, channelC, channelLb, channelRb, channelLs, channelRs, channelT, channelHL, channelHC,
        channelHR, channelHLs, channelHRs},
       {channelL, channelR, channelC, channelLs, channelRs, channelLb, channelRb, channelHL, channelHR, channelHLs,
        channelHRs, channelHC, channelT}},
      {14, 14, layout7_1_6,
       {channelL, channelC, channelR, channelLs, channelRs, channelLb, channelRb, channelLfe, channelHL, channelHR,
        channelTL, channelTR, channelHLs, channelHRs},
       {}},
      {14, 14, layout9_1_4,
       {channelL, channelC, channelR, channelLw, channelRw, channelLs, channelRs, channelLb, channelRb, channelLfe,
        channelHL, channelHR, channelHLs, channelHRs},
       {}},
      {14, 14, kAnyLayout,
       {channelL, channelR, channelC, channelLfe, channelLb, channelRb, channelLs, channelRs, channelT, channelHL,
        channelHC, channelHR, channelHLs, channelHRs},
       {channelL, channelR, channelC, channelLfe, channelLs, channelRs, channelLb, channelRb, channelHL, channelHR,
        channelHLs, channelHRs, channelHC, channelT}},
      {15, 1 << 30, kAnyLayout,
       {channelL, channelC, channelR, channelLw, channelRw, channelLs, channelRs, channelLb, channelRb, channelLfe,
        channelHL, channelHR, channelTL, channelTR, channelHLs, channelHRs},
       {}},
  };
  // clang-format on
  return rows;
}

// WAV speaker masks (bit n-1 for channel type n: 1 L, 2 R, 3 C, 4 LFE, 5 Ls,
// 6 Rs, 10/11 side pair, 12 top middle, 13-15 top front, 16/18 top rear).
constexpr std::uint32_t kNine = 0x2d037;  // L R C Ls Rs, top front and rear pairs

// The mask of a layout's multichannel file; none when the WAV form has no
// set for it.
std::optional<std::uint32_t> layoutMask(std::int32_t count, LayoutId layout) {
  // Tested before the count, because eight channels would otherwise give 0x63f. The value is kNine
  // without the centre bit 0x4.
  if (layout == layoutVimo8_0) return 0x2d033;
  switch (count) {
    case 2:
      return 0x3;
    case 3:
      return 0xb;
    case 4:
      // Quad's file order is L R Ls Rs: its set names those speakers. The
      // L R C centre-surround set fits only LCRS, whose channels that order
      // cannot carry.
      return layout == layoutQuad ? 0x33 : 0x107;
    case 5:
      return 0x37;
    case 6:
      // 0x5033 is left, right, the surround pair and the top front left and right; the other
      // six-channel layouts take the 5.1 set 0x3f.
      return layout == layoutVimo222 ? 0x5033 : 0x3f;
    case 7:
      return 0x637;
    case 8:
      return 0x63f;
    case 9:
      return kNine;
    case 10:
      if (layout == layout7_1_2) return std::nullopt;  // 7.1.2 has no WAV speaker set
      // 0x800 adds the top middle and 0x8 the LFE, so a ten-channel layout other than these two
      // gets 0x2d03f.
      return layout == layoutVimo10_0 ? kNine | 0x800 : kNine | 0x8;
    case 11:
      // In order: top middle with LFE, top middle with top front centre, or the side pair. Each
      // adds two bits to the nine, so the mask names eleven speakers.
      return layout == layoutVimo10_1 ? kNine | 0x808 : layout == layoutVimo11_0 ? kNine | 0x2800 : kNine | 0x600;
    case 12:
      return layout == layoutVimo11_1 ? kNine | 0x2808 : kNine | 0x608;
    case 13:
      return kNine | 0x2e00;
    case 14:
      return kNine | 0x2e08;
    default:
      return std::nullopt;
  }
}

// A three-channel file of left, right and centre: the count's row is
// left, right and LFE (an earlier codec's carrier), which has no centre.
const std::vector<std::int32_t>& lcrFileOrder() {
  static const std::vector<std::int32_t> order = {channelNumber(channelL), channelNumber(channelR),
                                                  channelNumber(channelC)};
  return order;
}
constexpr std::uint32_t kLcrMask = 0x7;

// The back pair and the side pair of a WAV speaker mask.
constexpr std::uint32_t kBackPair = 0x30;
constexpr std::uint32_t kSidePair = 0x600;

// The speaker set of a file made from its channel count alone.
std::uint32_t countMask(std::int32_t count) {
  // Indexed by the channel count; each entry has as many bits set as its index, so the mask names
  // one speaker per channel. A single channel is the centre, 0x4.
  static const std::uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3f, 0xf7, 0xff};
  return count >= 0 && count <= 8 ? masks[count] : 0;  // more channels: discrete
}

// The channels no WAV speaker mask names, as a refusal lists them.
std::string unplacedChannels(const std::vector<std::int32_t>& ids) {
  std::string names;
  for (const std::int32_t id : ids) {
    // Each channel is tried alone, so the message names just those that have no speaker of their
    // own. If every one can be placed singly, the list stays empty and the general wording is
    // returned.
    if (id >= 0 && speakerMaskFormOf({id})) continue;
    if (!names.empty()) names += ", ";
    names += id < 0 ? std::string("an unnamed channel") : channelLabelText(id, false);
  }
  return names.empty() ? "its channels have no WAV order" : "no WAV speaker is " + names;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Returns the file order for a channel count and layout. The reference points into a table built
// once, so it stays valid for the rest of the run. An order may be longer than the count: two
// channels get the row left, right, LFE and use its first two places.
const std::vector<std::int32_t>& wavChannelOrderTable(std::int32_t channelCount, LayoutId layoutId, bool smpteOrder) {
  for (const order_row& row : orderRows()) {
    if (channelCount < row.minCount || channelCount > row.maxCount) continue;
    if (row.layout != kAnyLayout && row.layout != layoutId) continue;
    return smpteOrder && !row.smpte.empty() ? row.smpte : row.plain;
  }
  // Reached for a negative count, which no row covers.
  return orderRows().front().plain;
}

// Chooses mask and file order for one multichannel file, trying the closest match first: the left,
// right, centre special case, the source file's own mask, the table for the count and layout, a
// mask built from the channel ids, and for 22.2 an order with mask 0. A candidate taken from the
// source, the table or the 22.2 order must have a place for every channel, or the next is tried.
// No result makes startExport refuse the export.
std::optional<speaker_mask_form> ObjWavExporter::fileForm(LayoutId layout, const std::vector<std::int32_t>& ids) const {
  const auto count = static_cast<std::int32_t>(ids.size());
  const auto carries = [&ids](channel_id id) {
    return std::find(ids.begin(), ids.end(), channelNumber(id)) != ids.end();
  };
  // An order that has a place for every channel.
  const auto holdsAll = [&ids](const std::vector<std::int32_t>& order) {
    // An unnamed channel (negative id) fails here whatever the order. Called with ids itself as
    // the order, the test therefore just checks that every channel is named.
    return std::all_of(ids.begin(), ids.end(), [&order](std::int32_t id) {
      return id >= 0 && std::find(order.begin(), order.end(), id) != order.end();
    });
  };
  // Must come before the table, whose three-channel row has an LFE and no place for a centre.
  if (count == 3 && carries(channelC) && !carries(channelLfe)) return speaker_mask_form{kLcrMask, lcrFileOrder()};
  // The speakers and order of the file the channels came from.
  if (!settings.smpteOrder && settings.sourceMask != 0) {
    // The source's mask is reused only if it reads without a refusal, has as many places as there
    // are channels and holds each of them; a bed with other speakers goes on to the table.
    const speaker_mask_layout source = layoutFromSpeakerMask(settings.sourceMask, count);
    if (source.refusal.empty() && source.order.size() == ids.size() && holdsAll(source.order))
      return speaker_mask_form{settings.sourceMask, source.order};
  }
  // The layout's table form, where it names the speakers (or the client
  // asked for SMPTE order).
  const bool countOnly =
      settings.smpteOrder || isLayout7_1_6To9_1_2(layout) || (layout != layoutVimo8_0 && count >= 15);
  std::optional<std::uint32_t> mask =
      countOnly ? std::optional<std::uint32_t>(countMask(count)) : layoutMask(count, layout);
  // The file order of these sets holds the surround pair after the front
  // and LFE channels, where the side pair's bits come in the mask too.
  const bool sides = (settings.sourceMask & kSidePair) == kSidePair && (settings.sourceMask & kBackPair) == 0;
  // Moves the surrounds from the back bits to the side bits when the source had them at the side.
  // For 5.1, 0x3f becomes 0x60f, while the file order stays L R C LFE Ls Rs. A bed with real back
  // channels is left alone, since those need the back bits.
  if (mask && sides && count >= 4 && count <= 6 && (*mask & kBackPair) == kBackPair && !carries(channelLb) &&
      !carries(channelRb))
    mask = (*mask & ~kBackPair) | kSidePair;
  const std::vector<std::int32_t>& table = wavChannelOrderTable(count, layout, settings.smpteOrder);
  // A mask of 0 names no speakers and is accepted here only for SMPTE order. Without it, 15 or
  // more channels have mask 0 and go on to the forms below.
  if (mask && (*mask != 0 || settings.smpteOrder) && holdsAll(table)) return speaker_mask_form{*mask, table};
  // The mask of the layout's own speakers, in that mask's order.
  if (holdsAll(ids))
    if (std::optional<speaker_mask_form> named = speakerMaskFormOf(ids)) return named;
  // 22.2 has no mask: the order a file without one is read in.
  if (const std::vector<std::int32_t> order = countLayoutOrder(count); layout == layout22_2 && holdsAll(order))
    return speaker_mask_form{0, order};
  // The caller turns this into a refusal that lists the channels without a speaker.
  return std::nullopt;
}

// Gives the label used in a mono file's name. The surround and back pairs depend on lssLabels and
// are settled first; other ids index the table, so its entries must stay in channel number order.
// An id outside the table, or one with a blank entry, gives an empty string, which startExport
// replaces by the channel's index.
std::string exportChannelLabel(std::int32_t channelId, bool lssLabels) {
  switch (channelAt(channelId)) {
    case channelLs:
      return lssLabels ? "Lss" : "Ls";
    case channelRs:
      return lssLabels ? "Rss" : "Rs";
    case channelLb:
      return lssLabels ? "Lsr" : "Lb";
    case channelRb:
      return lssLabels ? "Rsr" : "Rb";
    default:
      break;
  }
  static const char* const labels[] = {"L",  "C",   "R",   "",    "",    "",    "CS",  "",   "LFE", "HL",   "HC",
                                       "HR", "HLs", "HRs", "HLb", "HCS", "HRb", "T",   "BL", "BC",  "BR",   "LC",
                                       "RC", "Lw",  "Rw",  "",    "",    "Lts", "Rts", "",   "",    "LFE1", "LFE2"};
  if (channelId < 0 || channelId >= static_cast<std::int32_t>(std::size(labels))) return {};
  return labels[channelId];
}

ObjWavExporter::ObjWavExporter(std::string exporterName) { settings.name = std::move(exporterName); }

ObjWavExporter::ObjWavExporter(wav_export_settings given) : settings(std::move(given)) {}

// An exporter destroyed during an export still closes its files.
ObjWavExporter::~ObjWavExporter() { stopExport(); }

// Returns 0 when the files are open, -1 when the layout has no channels or a file cannot be
// created, and -3 when the folder cannot be had or the layout does not fit one WAV file.
std::int32_t ObjWavExporter::startExport(float rate, LayoutId layout) {
  sampleRate = static_cast<std::int32_t>(rate);
  layoutId = layout;
  const std::int32_t count = getLayoutNrChannels(layout);
  if (count <= 0) return -1;
  // An order set by the caller is kept. Otherwise the ids come from the layout, with -1 where it
  // has no channel at that position, so that indices still match the bed.
  if (settings.channelOrder.empty()) {
    for (std::int32_t j = 0; j < count; ++j) {
      const ChannelInfo* channel = findLayoutChannelAt(layout, j);
      settings.channelOrder.push_back(channel == nullptr ? -1 : channel->channelId);
    }
  }

  const std::string folder =
      settings.subFolder.empty() ? settings.folder : joinPath(settings.folder, settings.subFolder);
  std::error_code error;
  // The result of create_directories is not used; the folder is looked at again instead, so one
  // that appeared in the meantime also counts. The error_code overloads report failures without
  // throwing.
  if (folder.empty() ||
      (!std::filesystem::is_directory(folder, error) &&
       (std::filesystem::create_directories(folder, error), !std::filesystem::is_directory(folder, error))))
    return -3;
  outputPath = folder;

  // Files are already open: they go on being written, and opening them again would start them
  // anew.
  if (!writers_.empty()) {
    std::printf("\nObjWav Exporter : export started");
    std::fflush(stdout);
    return 0;
  }
  // A channel order shorter than the layout reads as unnamed channels, not past its end.
  const auto entryAt = [this](std::int32_t j) {
    return j < static_cast<std::int32_t>(settings.channelOrder.size())
               ? settings.channelOrder[static_cast<std::size_t>(j)]
               : -1;
  };

  // A single channel takes the mono branch even in multichannel mode; executeFrame makes the same
  // test on its channel count, so the two must stay in step.
  if (settings.multiChannel && count >= 2) {
    const std::string path = joinPath(folder, settings.baseName + ".wav");
    std::vector<std::int32_t> ids;
    for (std::int32_t j = 0; j < count; ++j) ids.push_back(entryAt(j));
    const std::optional<speaker_mask_form> form = fileForm(layout, ids);
    if (!form) {
      // Refused before any file is made.
      refusal = describeLayout(layout) + " cannot be written as one WAV file: " + unplacedChannels(ids) +
                "; mono WAVs (\"OutputMonoWavs\") can hold it";
      std::printf("\nObjWav Exporter Could not start export: Mixlayout %d NOT supported (%s)\n ", layoutNumber(layout),
                  refusal.c_str());
      std::fflush(stdout);
      return -3;
    }
    auto writer = std::make_unique<wav_file_writer>();
    // On failure the writer is dropped before it joins writers_, so the exporter still counts as
    // not started.
    if (!writer->open(path, sampleRate, count, form->mask)) {
      std::printf("\nObjWav Exporter Could not start export: can't create Outputstream for %s \n ", path.c_str());
      std::fflush(stdout);
      return -1;
    }
    // Entry j is the file channel that bed channel j goes to. With a bed of L C R LFE Ls Rs and
    // the file order L R C LFE Ls Rs, the positions are 0, 2, 1, 3, 4, 5.
    filePositions.assign(static_cast<std::size_t>(count), -1);
    for (std::int32_t j = 0; j < count; ++j) {
      const auto found = std::find(form->order.begin(), form->order.end(), entryAt(j));
      filePositions[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(found - form->order.begin());
    }
    writers_.push_back(std::move(writer));
  } else {
    for (std::int32_t l = 0; l < count; ++l) {
      std::string label = exportChannelLabel(entryAt(l), settings.lssLabels);
      // The index keeps a channel without a label apart from the others in the file names.
      if (entryAt(l) < 0 || label.empty()) label = std::to_string(l);
      // With base name "Song", separator "_" and label "Ls" the file is Song_Ls.wav; a lone
      // channel is just Song.wav.
      const std::string file = count >= 2 ? settings.baseName + settings.channelSeparator + label : settings.baseName;
      const std::string path = joinPath(folder, file + ".wav");
      auto writer = std::make_unique<wav_file_writer>();
      if (!writer->open(path, sampleRate, 1, countMask(1))) {
        std::printf("\nObjWav Exporter Could not start export: can't create Outputstream for %s \n ", path.c_str());
        std::fflush(stdout);
        return -1;
      }
      writers_.push_back(std::move(writer));
    }
  }
  std::printf("\nObjWav Exporter : export started");
  std::fflush(stdout);
  return 0;
}

// Writes one block of samples and returns 0. It returns -2 without channels or, for a multichannel
// file, without a started export, -1 when a file channel would get no samples, and -3 when a write
// fails.
std::int32_t ObjWavExporter::executeFrame(const float* const* channels, std::int32_t channelCount,
                                          std::int32_t sampleCount) {
  if (channels == nullptr) {
    std::printf("\nObjWav Exporter ***  executeFrame: zero pBedAudioChannels ***");
    std::fflush(stdout);
    return -2;
  }
  // Zeros that stand in for a null channel. The buffer grows before any pointer to it is taken, as
  // resizing may move it, and it is kept for later frames.
  if (sampleCount > 0 && silence_.size() < static_cast<std::size_t>(sampleCount))
    silence_.resize(static_cast<std::size_t>(sampleCount), 0.0f);
  if (settings.multiChannel && channelCount >= 2) {
    if (filePositions.empty() || writers_.empty()) return -2;
    wav_file_writer& writer = *writers_.front();
    const std::int32_t fileChannels = writer.channelCount();
    // Cleared for every frame, so that a file channel no bed channel reaches stays null and is
    // noticed below.
    framePointers_.assign(static_cast<std::size_t>(fileChannels), nullptr);
    for (std::int32_t i = 0; i < channelCount && i < static_cast<std::int32_t>(filePositions.size()); ++i) {
      const std::int32_t p = filePositions[static_cast<std::size_t>(i)];
      if (p >= 0 && p < fileChannels)
        framePointers_[static_cast<std::size_t>(p)] = channels[i] != nullptr ? channels[i] : silence_.data();
    }
    // Happens when fewer channels arrive than the file has, or when two bed channels share a
    // place. Nothing of the frame is written then.
    if (std::find(framePointers_.begin(), framePointers_.end(), nullptr) != framePointers_.end()) return -1;
    return writer.write(framePointers_.data(), sampleCount) ? 0 : -3;
  }
  // The shorter of the two lists decides: surplus bed channels are ignored, and a file whose
  // channel is not supplied gets nothing for this frame.
  for (std::size_t k = 0; k < writers_.size() && static_cast<std::int32_t>(k) < channelCount; ++k) {
    const float* channel = channels[k] != nullptr ? channels[k] : silence_.data();
    if (!writers_[k]->write(&channel, sampleCount)) return -3;
  }
  return 0;
}

// May be called repeatedly: once the writers are gone it returns 0 at once, so the destructor does
// nothing after an explicit stop.
std::int32_t ObjWavExporter::stopExport() {
  if (writers_.empty()) return 0;
  bool ok = true;
  // close stands before ok in the condition so that it runs for each writer; the other way round,
  // one failure would leave the remaining files unclosed here.
  for (auto& writer : writers_) ok = writer->close() && ok;
  writers_.clear();
  std::printf("\nObjWav Export stopped : %s", settings.folder.c_str());
  std::fflush(stdout);
  return ok ? 0 : -3;
}

// Gives a name only while exactly one file is open; a set of mono files gives an empty string and
// is listed by getOutputFileNames.
std::string ObjWavExporter::getOutputFileName() const {
  return writers_.size() == 1 ? writers_.front()->path() : std::string();
}

void ObjWavExporter::getOutputFileNames(std::vector<ExportFileEntry>& list) const {
  list.clear();
  // The single file holds the whole bed, so its entry has -1 in place of a channel id. Once
  // stopExport has cleared the writers the list is empty, so names must be fetched before.
  if (settings.multiChannel) {
    if (!writers_.empty()) list.push_back({writers_.front()->path(), -1});
    return;
  }
  for (std::size_t k = 0; k < writers_.size(); ++k)
    list.push_back({writers_[k]->path(), k < settings.channelOrder.size() ? settings.channelOrder[k] : -1});
}
