#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/model/album_track.h"
#include "service/model/metadata_kv.h"

namespace io::swagger::server::model {

// An album as the album resource answers it and reads it from request bodies.
class Album_info {
 public:
  Album_info() = default;
  Album_info(const Album_info&) = default;
  Album_info& operator=(const Album_info&) = default;
  virtual ~Album_info() = default;

  // { "Id" : 1 , "Name" : "..." , "Gapless" : 0 , "Output2SameFile" : 0 ,
  //   "ImagePath" : "..." , "PrerollTr0Only" : 0 , "AlbumType" : 0 ,
  //   "sources" : [ <track texts> ]  , "Metadata" : [ <pair texts> ]  }
  std::string toJsonString() const;

  // Reads a request body. Integers and texts take 0 or the empty text when
  // missing; the track list is replaced by the "sources" array (each track's
  // duration is left unknown, -1, for the service to fill from its source);
  // pairs of the lower-case "metadata" array replace the value of the pair
  // with the same Id or are appended. Throws json_tree::parse_error for a
  // body that is not a JSON object, or whose track or metadata items are not
  // JSON objects, and then changes nothing.
  void fromJsonString(const std::string& json);

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  const std::vector<album_track>& getSources() const { return sources_; }
  std::vector<album_track>& getSources() { return sources_; }
  void setSources(std::vector<album_track> v) { sources_ = std::move(v); }
  std::int32_t getGapless() const { return Gapless_; }
  void setGapless(std::int32_t v) { Gapless_ = v; }
  std::int32_t getOutput2SameFile() const { return Output2SameFile_; }
  void setOutput2SameFile(std::int32_t v) { Output2SameFile_ = v; }
  const std::vector<Metadata_kv>& getMetadata() const { return Metadata_; }
  std::vector<Metadata_kv>& getMetadata() { return Metadata_; }
  void setMetadata(std::vector<Metadata_kv> v) { Metadata_ = std::move(v); }
  std::string getImagePath() const { return ImagePath_; }
  void setImagePath(std::string v) { ImagePath_ = std::move(v); }
  std::int32_t getPrerollTr0Only() const { return PrerollTr0Only_; }
  void setPrerollTr0Only(std::int32_t v) { PrerollTr0Only_ = v; }
  album_type getAlbumType() const { return AlbumType_; }
  void setAlbumType(album_type v) { AlbumType_ = v; }

 private:
  std::int32_t Id_ = 0;
  std::string Name_;
  std::vector<album_track> sources_;
  std::int32_t Gapless_ = 0;
  std::int32_t Output2SameFile_ = 0;
  std::vector<Metadata_kv> Metadata_;
  std::string ImagePath_;
  std::int32_t PrerollTr0Only_ = 0;
  album_type AlbumType_ = albumTracksWhole;
};

}  // namespace io::swagger::server::model
