#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// A user account as a client sends it to create a user.
class User {
 public:
  User() = default;
  User(const User&) = default;
  User& operator=(const User&) = default;
  virtual ~User() = default;

  // Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::string getUsername() const { return Username_; }
  void setUsername(std::string v) { Username_ = std::move(v); }
  std::string getFirstName() const { return FirstName_; }
  void setFirstName(std::string v) { FirstName_ = std::move(v); }
  std::string getLastName() const { return LastName_; }
  void setLastName(std::string v) { LastName_ = std::move(v); }
  std::string getEmail() const { return Email_; }
  void setEmail(std::string v) { Email_ = std::move(v); }
  std::string getPassword() const { return Password_; }
  void setPassword(std::string v) { Password_ = std::move(v); }
  std::string getPhone() const { return Phone_; }
  void setPhone(std::string v) { Phone_ = std::move(v); }
  std::int32_t getUserStatus() const { return UserStatus_; }
  void setUserStatus(std::int32_t v) { UserStatus_ = v; }

 private:
  std::string Username_;
  std::string FirstName_;
  std::string LastName_;
  std::string Email_;
  std::string Password_;
  std::string Phone_;
  std::int32_t UserStatus_ = 0;
};

}  // namespace io::swagger::server::model
