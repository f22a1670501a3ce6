#pragma once

#include "service/core/enc_file.h"
#include "service/core/service_paths.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The files the service has taken in: the entries of uploads and of the
// output paths encodes reserved, the numbering of temporary files, and the
// local file paths already taken into sources, under one lock. Under it
// only enc_file::fieldsLock() is taken; a source's or medium's locks never.
class file_store {
 public:
  // Changes the fields of an entry that readers take under the store's lock
  // (path, names, channel, type, status): `change` runs under that lock and
  // enc_file::fieldsLock(), so it must call nothing that locks.
  void update(enc_file& file, const std::function<void(enc_file&)>& change);
  // The entry as it is at one moment, read under the same two locks.
  enc_file snapshot(const enc_file& file) const;

  // Registers an upload's entry.
  void add(std::shared_ptr<enc_file> file);
  // The number of entries registered (uploads and reserved outputs).
  std::size_t count() const;

  // A free output path, registered at once so that two encodes never get
  // the same one: the path itself, else base-2 .. base-9999 before the
  // extension, each checked against the registered entries and, with
  // `checkDisk`, against the disk. Empty when every candidate is taken.
  std::string reserveOutputPath(const std::string& path, bool checkDisk);
  // Gives an uploaded entry its place: <public>/usr_<owner>/Sources[/S_<id>]/<name>,
  // the smallest source id the entry belongs to naming the folder. `name`
  // is first cut to a safe file name; an empty or unsafe one gives the
  // generated "In_<n>_Ch_<channel>.wav", <n> the number of registered
  // entries. Creates the folders; throws std::filesystem::filesystem_error
  // when they cannot be made.
  void assignUploadPath(const service_paths& paths, const std::shared_ptr<enc_file>& file, const std::string& name);
  // An album picture's place: <public>/usr_<owner>/Albums/A_<id>/artwork.<extension>.
  // With `clearFolder` everything else in the album folder is removed first.
  void assignAlbumArtworkPath(const service_paths& paths, std::int32_t albumId, const std::shared_ptr<enc_file>& file,
                              const std::string& extension, bool clearFolder);
  // The next temporary-file number, from 1 per process.
  std::int32_t nextTempNumber();

  // Local file paths taken into sources. False when the path was taken already.
  bool takeLocalPath(const std::string& path);
  bool isTakenLocalPath(const std::string& path) const;
  std::size_t takenLocalPathCount() const;
  // Forgets them (a login does this).
  void clearTakenLocalPaths();

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<enc_file>> files_;  // entries of uploads and of reserved output paths
  std::int32_t tempFileCounter_ = 0;              // last temporary-file number
  std::set<std::string> takenLocalPaths_;
};
