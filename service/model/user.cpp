#include "service/model/user.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

void User::fromJsonString(const std::string& json) {
  typed_reader r(json);
  User u;
  u.Username_ = r.text("Username", "");
  u.FirstName_ = r.text("FirstName", "");
  u.LastName_ = r.text("LastName", "");
  u.Email_ = r.text("Email", "");
  u.Password_ = r.text("Password", "");
  u.Phone_ = r.text("Phone", "");
  u.UserStatus_ = r.integer("UserStatus", 0);
  *this = std::move(u);
}

}  // namespace io::swagger::server::model
