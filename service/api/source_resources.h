#pragma once

#include "service/api/settings_resources.h"

#include <cstdint>

namespace io::swagger::server::api {

// "/source/": creates (POST), answers (GET), renames and controls (PUT:
// draft commit and discard, copy, edit snapshot and revert, new loudness
// measurement) and deletes (DELETE) the caller's sources.
class DefaultApiSourceResource : public service_resource {
 public:
  explicit DefaultApiSourceResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleDelete(const httplib::Request& request, httplib::Response& response);
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/infile/": puts one file into a media element of a source: an
// upload streamed to the source's folder, a local file of an allowed folder
// registered as it lies, or (ftype "mwav_hdr") the beginning of a WAV file
// probed for its channel layout without storing anything.
class DefaultApiSourceInfileResource : public service_resource {
 public:
  explicit DefaultApiSourceInfileResource(vse_server& server);
  bool takesUploads() const override { return true; }
  void publish(route_list& http, const std::string& root) override;

  void handlePost(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
};

// "/source/element/infile/": retired; refuses every request.
class DefaultApiSourceElementInfileResource : public service_resource {
 public:
  explicit DefaultApiSourceElementInfileResource(vse_server& server);
  bool takesUploads() const override { return true; }
  void publish(route_list& http, const std::string& root) override;

  void handlePost(const httplib::Request& request, httplib::Response& response);
};

// "/source/media_element/": creates, changes, checks and removes the media
// elements of the caller's sources.
class DefaultApiSourceMedia_elementResource : public service_resource {
 public:
  explicit DefaultApiSourceMedia_elementResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleDelete(const httplib::Request& request, httplib::Response& response);
  void handleGet(const httplib::Request& request, httplib::Response& response);
  void handlePost(const httplib::Request& request, httplib::Response& response);
  void handlePut(const httplib::Request& request, httplib::Response& response);
};

// "/source/media_element/data/": the bytes of an album's image or of the
// first file of a video or image medium.
class DefaultApiSourceMedia_elementDataResource : public service_resource {
 public:
  explicit DefaultApiSourceMedia_elementDataResource(vse_server& server);
  void publish(route_list& http, const std::string& root) override;

  void handleGet(const httplib::Request& request, httplib::Response& response);
};

// "/album/infile": an album's picture (uploaded, or a server file named by
// "ImagePath") or its track list.
class DefaultApiAlbumInfileResource : public service_resource {
 public:
  explicit DefaultApiAlbumInfileResource(vse_server& server);
  bool takesUploads() const override { return true; }
  void publish(route_list& http, const std::string& root) override;

  void handlePost(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
};

}  // namespace io::swagger::server::api
