#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace io::swagger::server::model {

// How a session names and places its outputs. Stored in the state file and
// exchanged with clients as one multi-line JSON object.
class Output_settings {
 public:
  Output_settings() = default;
  Output_settings(const Output_settings&) = default;
  Output_settings& operator=(const Output_settings&) = default;
  virtual ~Output_settings() = default;

  std::string toJsonString() const;
  // Every scalar is overwritten (a missing key takes its default); a component
  // list changes only when the text holds it. A valid text that is not an
  // object reads as an empty object. Throws json_tree::parse_error for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::int64_t getUsrId() const { return UsrId_; }
  void setUsrId(std::int64_t v) { UsrId_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  std::int32_t getUseDefaultFolder() const { return UseDefaultFolder_; }
  void setUseDefaultFolder(std::int32_t v) { UseDefaultFolder_ = v; }
  std::string getCustomBaseName() const { return CustomBaseName_; }
  void setCustomBaseName(std::string v) { CustomBaseName_ = std::move(v); }
  std::string getOutSubFolder() const { return OutSubFolder_; }
  void setOutSubFolder(std::string v) { OutSubFolder_ = std::move(v); }
  std::string getChanSeparator() const { return ChanSeparator_; }
  void setChanSeparator(std::string v) { ChanSeparator_ = std::move(v); }
  std::string getChanNamesType() const { return ChanNamesType_; }
  void setChanNamesType(std::string v) { ChanNamesType_ = std::move(v); }
  std::string getPostAction() const { return PostAction_; }
  void setPostAction(std::string v) { PostAction_ = std::move(v); }
  std::string getNamePrefix() const { return NamePrefix_; }
  void setNamePrefix(std::string v) { NamePrefix_ = std::move(v); }
  std::string getNamePostfix() const { return NamePostfix_; }
  void setNamePostfix(std::string v) { NamePostfix_ = std::move(v); }
  std::string getNameCompSeparator() const { return NameCompSeparator_; }
  void setNameCompSeparator(std::string v) { NameCompSeparator_ = std::move(v); }
  std::int32_t getOverwriteExistingOutFile() const { return OverwriteExistingOutFile_; }
  void setOverwriteExistingOutFile(std::int32_t v) { OverwriteExistingOutFile_ = v; }
  std::int32_t getOutFldrIsRelative() const { return OutFldrIsRelative_; }
  void setOutFldrIsRelative(std::int32_t v) { OutFldrIsRelative_ = v; }
  std::string getOutRelativePath() const { return OutRelativePath_; }
  void setOutRelativePath(std::string v) { OutRelativePath_ = std::move(v); }
  std::int32_t getOutFldrAddRelPath() const { return OutFldrAddRelPath_; }
  void setOutFldrAddRelPath(std::int32_t v) { OutFldrAddRelPath_ = v; }
  std::int32_t getUseCustomBaseName() const { return UseCustomBaseName_; }
  void setUseCustomBaseName(std::int32_t v) { UseCustomBaseName_ = v; }
  std::int32_t getAddSubFolder() const { return AddSubFolder_; }
  void setAddSubFolder(std::int32_t v) { AddSubFolder_ = v; }
  std::string getFolderNamePrefix() const { return FolderNamePrefix_; }
  void setFolderNamePrefix(std::string v) { FolderNamePrefix_ = std::move(v); }
  std::string getFolderNamePostfix() const { return FolderNamePostfix_; }
  void setFolderNamePostfix(std::string v) { FolderNamePostfix_ = std::move(v); }
  std::string getFolderNameCompSeparator() const { return FolderNameCompSeparator_; }
  void setFolderNameCompSeparator(std::string v) { FolderNameCompSeparator_ = std::move(v); }
  std::int32_t getFileNameSeparatorMask() const { return FileNameSeparatorMask_; }
  void setFileNameSeparatorMask(std::int32_t v) { FileNameSeparatorMask_ = v; }
  std::int32_t getFolderNameSeparatorMask() const { return FolderNameSeparatorMask_; }
  void setFolderNameSeparatorMask(std::int32_t v) { FolderNameSeparatorMask_ = v; }
  const std::vector<std::string>& getNameComponents() const { return NameComponents_; }
  std::vector<std::string>& getNameComponents() { return NameComponents_; }
  void setNameComponents(std::vector<std::string> v) { NameComponents_ = std::move(v); }
  const std::vector<std::string>& getFolderNameComponents() const { return FolderNameComponents_; }
  std::vector<std::string>& getFolderNameComponents() { return FolderNameComponents_; }
  void setFolderNameComponents(std::vector<std::string> v) { FolderNameComponents_ = std::move(v); }

 private:
  std::int32_t Id_ = 0;
  std::int64_t UsrId_ = 0;
  std::string Name_;
  std::int32_t UseDefaultFolder_ = 1;
  std::string CustomBaseName_;
  std::string OutSubFolder_;
  std::string ChanSeparator_;
  std::string ChanNamesType_;
  std::string PostAction_;
  std::string NamePrefix_;
  std::string NamePostfix_;
  std::string NameCompSeparator_ = "-";
  std::int32_t OverwriteExistingOutFile_ = 0;
  std::int32_t OutFldrIsRelative_ = 0;
  std::string OutRelativePath_;
  std::int32_t OutFldrAddRelPath_ = 1;
  std::int32_t UseCustomBaseName_ = 0;
  std::int32_t AddSubFolder_ = 0;
  std::string FolderNamePrefix_;
  std::string FolderNamePostfix_;
  std::string FolderNameCompSeparator_ = "-";
  std::int32_t FileNameSeparatorMask_ = 4095;
  std::int32_t FolderNameSeparatorMask_ = 4095;
  std::vector<std::string> NameComponents_ = {"SrcName", "ConfigName", "SpkrConfig", "Codec", "TypeQual"};
  std::vector<std::string> FolderNameComponents_ = {"SrcName", "ConfigName", "Codec", "Samplerate", "Time"};
};

}  // namespace io::swagger::server::model
