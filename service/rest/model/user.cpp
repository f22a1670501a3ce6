/*
 * Fills a User from JSON, with empty strings and status 0 for absent keys. A new object is filled
 * and then moved in, so no earlier value remains and an exception changes nothing.
 */
#include "service/rest/model/user.h"

#include "service/json/json_tree.h"

namespace io::swagger::server::model {

void User::fromJsonString(const std::string& json) {
  const json_tree::Tree t = json_tree::parse(json);
  User u;
  u.Username_ = json_tree::readText(t, "Username", "");
  u.FirstName_ = json_tree::readText(t, "FirstName", "");
  u.LastName_ = json_tree::readText(t, "LastName", "");
  u.Email_ = json_tree::readText(t, "Email", "");
  u.Password_ = json_tree::readText(t, "Password", "");
  u.Phone_ = json_tree::readText(t, "Phone", "");
  u.UserStatus_ = json_tree::readInt(t, "UserStatus", 0);
  *this = std::move(u);
}

}  // namespace io::swagger::server::model
