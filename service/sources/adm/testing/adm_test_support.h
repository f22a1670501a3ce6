#pragma once
// Small ADM files for the tests: a document with a stereo DirectSpeakers bed
// and two complementary objects, written as a BW64 file with known samples,
// and raw chunk bytes for files that break the format on purpose.

#include "service/sources/adm/adm_document.h"
#include "service/sources/adm/adm_lib_write_wrapper.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace adm_testing {

// The sample of a track at a frame: exact in 24-bit PCM.
inline float sampleAt(std::uint32_t track, std::uint64_t frame) {
  const auto code = static_cast<std::int32_t>((track + 1) * 100000 + frame % 50000) * ((frame & 1) ? -1 : 1);
  return static_cast<float>(code) / 8388608.0f;
}

// A noise of its own per track, nearly orthogonal to every other track's
// (a least-squares gain of one track in a mix of others is near 0), exact
// in 24-bit PCM.
inline float trackNoise(std::uint32_t track, std::uint64_t frame) {
  std::uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ULL ^ (track + 1) * 0xD1B54A32D192ED03ULL;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return (static_cast<float>(x >> 42) / 4194304.0f - 0.5f) * 0.5f;
}

inline adm::block_format polarBlock(const std::string& id, float azimuth, float elevation) {
  adm::block_format block;
  block.id = id;
  block.hasPosition = true;
  block.azimuth = azimuth;
  block.elevation = elevation;
  return block;
}

inline adm::block_format objectBlock(const std::string& id, std::uint64_t rtime, std::uint64_t duration, float x,
                                     float y, float z) {
  adm::block_format block;
  block.id = id;
  block.rtime = rtime;
  block.duration = duration;
  block.cartesian = true;
  block.hasPosition = true;
  block.x = x;
  block.y = y;
  block.z = z;
  return block;
}

// Programme APR_1001 "Main" with contents Bed (ACO_1001), Commentary_EN
// (ACO_1002) and Commentary_FR (ACO_1003); objects AO_1001 (stereo bed,
// tracks 1-2), AO_1002 and AO_1003 (one track each, complementary, two
// blocks each). Tracks: 4.
inline adm::adm_document stereoBedAndCommentary() {
  adm::adm_document doc;
  adm::audio_programme programme;
  programme.id = "APR_1001";
  programme.name = "Main";
  programme.language = "eng";
  programme.integratedLoudness = -23.0f;
  programme.contentRefs = {"ACO_1001", "ACO_1002", "ACO_1003"};
  programme.labels = {{"eng", "Main mix"}, {"deu", "Hauptmischung"}};
  programme.alternativeValueSetRefs = {"AVS_1002_0001"};
  doc.programmes.push_back(programme);

  doc.contents.push_back({"ACO_1001", "Bed", "", {"AO_1001"}, {std::nullopt, 2, std::nullopt}});
  doc.contents.push_back({"ACO_1002", "Commentary_EN", "eng", {"AO_1002"}, {4, std::nullopt, std::nullopt}});
  doc.contents.push_back({"ACO_1003", "Commentary_FR", "fre", {"AO_1003"}, {4, std::nullopt, std::nullopt}});

  adm::audio_object bed;
  bed.id = "AO_1001";
  bed.name = "Bed";
  bed.packFormatRefs = {"AP_00011001"};
  bed.trackUidRefs = {"ATU_00000001", "ATU_00000002"};
  doc.objects.push_back(bed);

  adm::audio_object english;
  english.id = "AO_1002";
  english.name = "Commentary_EN";
  english.packFormatRefs = {"AP_00031001"};
  english.trackUidRefs = {"ATU_00000003"};
  english.objectRefs = {"AO_1004", "AO_1005"};
  english.complementaryRefs = {"AO_1003"};
  adm::object_interaction interaction;
  interaction.onOffInteract = true;
  interaction.gainInteract = true;
  interaction.positionInteract = true;
  interaction.gainMin = 0.5f;
  interaction.gainMax = 2.0f;
  interaction.positionRanges["azimuth"] = {-30.0f, 30.0f};
  interaction.positionRanges["elevation"] = {0.0f, 15.0f};
  english.interactions.push_back(interaction);
  english.alternativeValueSets.push_back({"AVS_1002_0001", 0.5f});
  doc.objects.push_back(english);

  adm::audio_object french;
  french.id = "AO_1003";
  french.name = "Commentary_FR";
  french.packFormatRefs = {"AP_00031002"};
  french.trackUidRefs = {"ATU_00000004"};
  doc.objects.push_back(french);

  adm::audio_object referencedA;
  referencedA.id = "AO_1004";
  referencedA.name = "Voice A";
  doc.objects.push_back(referencedA);
  adm::audio_object referencedB;
  referencedB.id = "AO_1005";
  referencedB.name = "Voice B";
  doc.objects.push_back(referencedB);

  doc.packFormats.push_back(
      {"AP_00011001", "Stereo", adm::pack_kind::direct_speakers, "DirectSpeakers", {"AC_00011001", "AC_00011002"}, {}});
  doc.packFormats.push_back({"AP_00031001", "Commentary EN", adm::pack_kind::objects, "Objects", {"AC_00031001"}, {}});
  doc.packFormats.push_back({"AP_00031002", "Commentary FR", adm::pack_kind::objects, "Objects", {"AC_00031002"}, {}});

  adm::channel_format left{"AC_00011001", "RoomCentricLeft", adm::pack_kind::direct_speakers, "DirectSpeakers", {}};
  left.blocks.push_back(polarBlock("AB_00011001_00000001", 30.0f, 0.0f));
  left.blocks.back().speakerLabels = {"RC_L"};
  adm::channel_format right{"AC_00011002", "FrontRight", adm::pack_kind::direct_speakers, "DirectSpeakers", {}};
  right.blocks.push_back(polarBlock("AB_00011002_00000001", -30.0f, 0.0f));
  right.blocks.back().speakerLabels = {"RC_R"};
  doc.channelFormats.push_back(left);
  doc.channelFormats.push_back(right);

  adm::channel_format en{"AC_00031001", "Commentary EN", adm::pack_kind::objects, "Objects", {}};
  en.blocks.push_back(objectBlock("AB_00031001_00000001", 0, 20000000, -0.5f, 1.0f, 0.0f));
  en.blocks.back().gain = 0.75f;
  en.blocks.back().width = 0.1f;
  en.blocks.push_back(objectBlock("AB_00031001_00000002", 20000000, 20000000, 0.5f, 0.25f, 0.5f));
  en.blocks.back().zoneExclusions = {"lowerScreenCenterSpeaker", "overheadSpeakersRightOfCenter"};
  en.blocks.back().channelLock = true;
  en.blocks.back().importance = 7;
  adm::channel_format fr{"AC_00031002", "Commentary FR", adm::pack_kind::objects, "Objects", {}};
  fr.blocks.push_back(objectBlock("AB_00031002_00000001", 0, 20000000, 0.25f, 1.0f, 0.0f));
  fr.blocks.push_back(objectBlock("AB_00031002_00000002", 20000000, 20000000, 0.25f, 1.0f, 0.0f));
  doc.channelFormats.push_back(en);
  doc.channelFormats.push_back(fr);

  const char* packs[] = {"AP_00011001", "AP_00011001", "AP_00031001", "AP_00031002"};
  const char* channels[] = {"AC_00011001", "AC_00011002", "AC_00031001", "AC_00031002"};
  for (int t = 0; t < 4; ++t) {
    const std::string n = std::to_string(t + 1);
    const std::string suffix = std::string(channels[t]).substr(3);
    doc.streamFormats.push_back({"AS_" + suffix, "PCM_" + n, "0001", "PCM", channels[t], "", {"AT_" + suffix + "_01"}});
    doc.trackFormats.push_back({"AT_" + suffix + "_01", "PCM_" + n, "0001", "PCM", "AS_" + suffix});
    doc.trackUids.push_back({"ATU_0000000" + n, 48000u, 24u, "AT_" + suffix + "_01", packs[t], ""});
  }
  return doc;
}

// Writes `document` with `channels` tracks of `frames` frames of sampleAt.
inline bool writeAdmFile(const std::string& path, const adm::adm_document& document, std::uint32_t channels,
                         std::uint64_t frames, std::vector<adm::chna_entry> chna = {});

// Programme APR_1001 with one DirectSpeakers bed AO_1001 whose channels are
// named `speakers` (ADM speaker names), one track each in that order; with
// `withObject` an object AO_1002 on the track after them at the front right
// (cartesian x 0.5, y 1). Tracks: the bed's channels, plus one; each track
// UID carries `rate` and `bits`, as the file's format should.
//
// Its channel formats are AC_0001nnnn from nnnn = `firstChannel` on (decimal
// digits, so 1 gives the numbers the common definitions give their speaker
// channels, 1101 custom ones) in pack `packId`.
inline adm::adm_document directSpeakersBed(const std::vector<std::string>& speakers, bool withObject,
                                           std::uint32_t rate = 48000, std::uint32_t bits = 24,
                                           const std::string& packId = "AP_00011001", std::uint32_t firstChannel = 1) {
  adm::adm_document doc;
  adm::audio_programme programme;
  programme.id = "APR_1001";
  programme.name = "Main";
  programme.contentRefs = {"ACO_1001"};
  doc.contents.push_back({"ACO_1001", "Bed", "", {"AO_1001"}, {std::nullopt, 2, std::nullopt}});
  adm::audio_object bed;
  bed.id = "AO_1001";
  bed.name = "Bed";
  bed.packFormatRefs = {packId};
  adm::pack_format pack{packId, "Bed", adm::pack_kind::direct_speakers, "DirectSpeakers", {}, {}};
  std::vector<std::string> packs;
  std::vector<std::string> channels;
  for (std::size_t c = 0; c < speakers.size(); ++c) {
    const std::string n = std::to_string(c + firstChannel);
    const std::string suffix = "0001" + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n;
    adm::channel_format channel{"AC_" + suffix, speakers[c], adm::pack_kind::direct_speakers, "DirectSpeakers", {}};
    channel.blocks.push_back(polarBlock("AB_" + suffix + "_00000001", 0.0f, 0.0f));
    doc.channelFormats.push_back(channel);
    pack.channelFormatRefs.push_back(channel.id);
    packs.push_back(pack.id);
    channels.push_back(channel.id);
  }
  if (withObject) {
    programme.contentRefs.push_back("ACO_1002");
    doc.contents.push_back({"ACO_1002", "Voice", "eng", {"AO_1002"}, {4, std::nullopt, std::nullopt}});
    adm::audio_object voice;
    voice.id = "AO_1002";
    voice.name = "Voice";
    voice.packFormatRefs = {"AP_00031001"};
    doc.packFormats.push_back({"AP_00031001", "Voice", adm::pack_kind::objects, "Objects", {"AC_00031001"}, {}});
    adm::channel_format position{"AC_00031001", "Voice", adm::pack_kind::objects, "Objects", {}};
    position.blocks.push_back(objectBlock("AB_00031001_00000001", 0, 100000000000ull, 0.5f, 1.0f, 0.0f));
    doc.channelFormats.push_back(position);
    packs.push_back("AP_00031001");
    channels.push_back("AC_00031001");
    doc.objects.push_back(voice);
  }
  doc.programmes.push_back(programme);
  for (std::size_t t = 0; t < channels.size(); ++t) {
    const std::string n = std::to_string(t + 1);
    const std::string uid = "ATU_" + std::string(8 - std::min<std::size_t>(8, n.size()), '0') + n;
    const std::string suffix = channels[t].substr(3);
    doc.streamFormats.push_back({"AS_" + suffix, "PCM_" + n, "0001", "PCM", channels[t], "", {"AT_" + suffix + "_01"}});
    doc.trackFormats.push_back({"AT_" + suffix + "_01", "PCM_" + n, "0001", "PCM", "AS_" + suffix});
    doc.trackUids.push_back({uid, rate, bits, "AT_" + suffix + "_01", packs[t], ""});
    (t < speakers.size() ? bed : doc.objects.back()).trackUidRefs.push_back(uid);
  }
  doc.objects.insert(doc.objects.begin(), bed);
  doc.packFormats.insert(doc.packFormats.begin(), pack);
  return doc;
}

// The chna table of `document` with its i-th audioTrackUID on file track
// tracks[i] (0-based): tracks stored in another order than the UIDs'.
inline std::vector<adm::chna_entry> chnaOnTracks(const adm::adm_document& document,
                                                 const std::vector<std::uint32_t>& tracks) {
  std::vector<adm::chna_entry> chna;
  for (std::size_t i = 0; i < document.trackUids.size() && i < tracks.size(); ++i) {
    const adm::track_uid& uid = document.trackUids[i];
    chna.push_back({static_cast<std::uint16_t>(tracks[i] + 1), uid.id, uid.trackFormatRef, uid.packFormatRef});
  }
  return chna;
}

// The bed channels of `document` (its first object) renamed, where a name is
// given, and given speaker labels, where one is given.
inline void renameBedChannels(adm::adm_document& document, const std::vector<std::string>& names,
                              const std::vector<std::string>& labels) {
  if (document.objects.empty() || document.objects.front().packFormatRefs.empty()) return;
  const adm::pack_format* pack = document.findPackFormat(document.objects.front().packFormatRefs.front());
  if (pack == nullptr) return;
  for (std::size_t c = 0; c < pack->channelFormatRefs.size(); ++c) {
    for (adm::channel_format& channel : document.channelFormats) {
      if (channel.id != pack->channelFormatRefs[c]) continue;
      if (c < names.size() && !names[c].empty()) channel.name = names[c];
      if (c < labels.size() && !labels[c].empty())
        for (adm::block_format& block : channel.blocks) block.speakerLabels = {labels[c]};
    }
  }
}

// Writes `document` with `channels` tracks of `frames` frames whose sample
// (track, frame) is `sample(track, frame)`, at `rate` in `bits` integer bits.
inline bool writeAdmFileOf(const std::string& path, const adm::adm_document& document, std::uint32_t channels,
                           std::uint64_t frames, const std::function<float(std::uint32_t, std::uint64_t)>& sample,
                           std::vector<adm::chna_entry> chna = {}, std::uint32_t rate = 48000,
                           std::uint32_t bits = 24) {
  admLibWriteWrapper writer;
  if (writer.openFile(path, document, channels, rate, bits, false, std::move(chna)) != 0) return false;
  std::vector<float> block(static_cast<std::size_t>(channels) * 1000);
  for (std::uint64_t start = 0; start < frames; start += 1000) {
    const std::uint64_t n = std::min<std::uint64_t>(1000, frames - start);
    for (std::uint64_t f = 0; f < n; ++f)
      for (std::uint32_t c = 0; c < channels; ++c) block[f * channels + c] = sample(c, start + f);
    if (writer.writeSamples(block.data(), n) != 0) return false;
  }
  return writer.closeFile(nullptr, frames) == 0;
}

inline bool writeAdmFile(const std::string& path, const adm::adm_document& document, std::uint32_t channels,
                         std::uint64_t frames, std::vector<adm::chna_entry> chna) {
  return writeAdmFileOf(path, document, channels, frames, sampleAt, std::move(chna));
}

// Raw RIFF pieces for hand-made files.
inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
inline std::string chunk(const std::string& id, const std::string& body, std::uint32_t size) {
  std::string out = id;
  put32(out, size);
  out += body;
  if (body.size() & 1) out.push_back('\0');
  return out;
}
inline std::string chunk(const std::string& id, const std::string& body) {
  return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}
inline std::string formatBody(std::uint32_t channels, std::uint32_t bits = 16) {
  std::string body;
  put16(body, 1);
  put16(body, channels);
  put32(body, 48000);
  put32(body, 48000 * channels * bits / 8);
  put16(body, channels * bits / 8);
  put16(body, bits);
  return body;
}
inline std::string chnaBody(const std::vector<std::pair<std::uint16_t, std::string>>& tracks) {
  std::string body;
  put16(body, static_cast<std::uint32_t>(tracks.size()));
  put16(body, static_cast<std::uint32_t>(tracks.size()));
  for (const auto& [index, uid] : tracks) {
    put16(body, index);
    std::string fields = uid;
    fields.resize(12, '\0');
    std::string track = "AT_00031001_01";
    std::string pack = "AP_00031001";
    pack.resize(12, '\0');  // with the pad byte
    body += fields + track + pack;
  }
  return body;
}
inline std::string riff(const std::string& chunks, const char* kind = "RIFF") {
  std::string out = kind;
  put32(out, static_cast<std::uint32_t>(chunks.size() + 4));
  out += "WAVE" + chunks;
  return out;
}
inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The RIFF file the ADM writer made (`written`), as a 64-bit container of `form`
// ("BW64" or "RF64"): its sizes in a ds64 chunk, the audio chunk's own size
// all bits set, the track table and text before the audio or after it.
inline std::string as64BitFile(const std::string& written, const char* form, bool tablesFirst) {
  std::map<std::string, std::string> bodies;
  for (std::size_t at = 12; at + 8 <= written.size();) {
    const std::uint32_t size = static_cast<std::uint8_t>(written[at + 4]) |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(written[at + 5])) << 8 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(written[at + 6])) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(written[at + 7])) << 24;
    bodies[written.substr(at, 4)] = written.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  const std::string tables = chunk("chna", bodies["chna"]) + chunk("axml", bodies["axml"]);
  const std::string& audio = bodies["data"];
  std::string ds64;
  put64(ds64, 0);  // the form's size, set below
  put64(ds64, audio.size());
  put64(ds64, 0);
  put32(ds64, 0);
  std::string chunks = chunk("ds64", ds64) + chunk("fmt ", bodies["fmt "]);
  chunks += tablesFirst ? tables + chunk("data", audio, 0xFFFFFFFFu) : chunk("data", audio, 0xFFFFFFFFu) + tables;
  std::string file = riff(chunks, form);
  std::string formSize;
  put64(formSize, file.size() - 8);
  file.replace(4, 4, "\xFF\xFF\xFF\xFF");
  file.replace(20, 8, formSize);
  return file;
}

// An axml text with one object on track 1 of a mono file.
inline std::string oneObjectAxml() {
  return "<?xml version=\"1.0\"?><ebuCoreMain><coreMetadata><format><audioFormatExtended>"
         "<audioObject audioObjectID=\"AO_1001\" audioObjectName=\"One\"><audioTrackUIDRef>ATU_00000001"
         "</audioTrackUIDRef></audioObject></audioFormatExtended></format></coreMetadata></ebuCoreMain>";
}

// Adds an Objects object AO_<1000 + number> heard on file track `track`
// (0-based), with its own content and track UID, an optional start and
// duration (nanoseconds) and `blocks` (their ids are given here): the way a
// studio's export lays objects on tracks, one after another on a track when
// they share it. The chna entry goes to `chna`.
inline void addTrackObject(adm::adm_document& doc, std::vector<adm::chna_entry>& chna, int number, std::uint16_t track,
                           std::optional<std::uint64_t> start, std::optional<std::uint64_t> duration,
                           std::vector<adm::block_format> blocks, std::uint32_t rate = 48000) {
  const std::string n = std::to_string(1000 + number);
  adm::audio_object object;
  object.id = "AO_" + n;
  object.name = "Object" + n;
  object.start = start;
  object.duration = duration;
  object.packFormatRefs = {"AP_0003" + n};
  object.trackUidRefs = {"ATU_0000" + n};
  doc.packFormats.push_back({"AP_0003" + n, object.name, adm::pack_kind::objects, "Objects", {"AC_0003" + n}, {}});
  adm::channel_format channel{"AC_0003" + n, object.name, adm::pack_kind::objects, "Objects", {}};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    blocks[b].id = "AB_0003" + n + "_0000000" + std::to_string(b + 1);
    channel.blocks.push_back(blocks[b]);
  }
  doc.channelFormats.push_back(channel);
  doc.trackUids.push_back({object.trackUidRefs.front(), rate, 24u, "", object.packFormatRefs.front(), channel.id});
  chna.push_back(
      {static_cast<std::uint16_t>(track + 1), object.trackUidRefs.front(), "", object.packFormatRefs.front()});
  doc.contents.push_back({"ACO_" + n, object.name, "", {object.id}, {}});
  doc.objects.push_back(object);
}

// A block at `rtime` (nanoseconds from its object's start) in the direction
// of `azimuth` degrees at ear level.
inline adm::block_format directionAt(std::uint64_t rtime, float azimuth) {
  adm::block_format block = polarBlock("", azimuth, 0.0f);
  block.rtime = rtime;
  return block;
}

// Programme APR_1001 "Main" of every content of `doc`.
inline void addProgrammeOfAllContents(adm::adm_document& doc) {
  adm::audio_programme programme;
  programme.id = "APR_1001";
  programme.name = "Main";
  for (const adm::audio_content& content : doc.contents) programme.contentRefs.push_back(content.id);
  doc.programmes.push_back(programme);
}

// A file of `count` objects alone, each on its own track at its own
// azimuth around the listener, without times, all in programme APR_1001;
// their chna entries go to `chna`.
inline adm::adm_document objectsAround(int count, std::uint32_t rate, std::vector<adm::chna_entry>& chna) {
  adm::adm_document doc;
  for (int o = 0; o < count; ++o)
    addTrackObject(doc, chna, o + 1, static_cast<std::uint16_t>(o), std::nullopt, std::nullopt,
                   {directionAt(0, static_cast<float>(20 * o - 150))}, rate);
  addProgrammeOfAllContents(doc);
  return doc;
}

}  // namespace adm_testing
