#pragma once

#include "service/core/enc_file.h"
#include "service/tables/speaker_layouts.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class vse_server;

// The file of a media element (media id below 0: the first medium) that an
// upload or pick is for: type 0 matches the first file of that channel,
// type 2 the first dual file of that role, any other type the first file of
// that type. None when the source, medium or file is not there.
std::shared_ptr<enc_file> getSourceElementFile(vse_server& server, std::int32_t sourceId, std::int32_t mediaId,
                                               std::int32_t channel, file_type fileType, std::int64_t usrId);

// Records a file's status (1 picked, 2 uploading, 3 written, 4 failed) and
// acts on it: 2 and 4 mark the medium uploading or failed, a failed one with
// `reason` (what went wrong with the transfer; a general reason when empty)
// as its failure reason; 1 and 3 take the file in, file its metadata and
// embedded picture with the source, complete a set of mono WAV files from
// the first one picked and start the loudness pass. The state file is
// written unless a mono set stays incomplete.
void updateFileStatus(vse_server& server, std::int32_t sourceId, std::int32_t mediaId,
                      const std::shared_ptr<enc_file>& file, std::int32_t status, std::int64_t usrId,
                      const std::string& reason = {});

// The layout of a set of mono files from its distinct channel labels (ids).
LayoutId monoSetLayout(const std::set<std::int32_t>& labels);
