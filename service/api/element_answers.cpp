#include "service/api/element_answers.h"

#include "service/api/handler_frame.h"
#include "service/sources/enc_source.h"
#include "service/tables/content_lists.h"
#include "service/tables/table_lookup.h"

namespace io::swagger::server::api {

model::Source_element_info listedElementOf(enc_source_element& element, bool group) {
  const element_fields fields = element.fields();
  model::Source_element_info info;
  info.setElementID(fields.id);
  info.setName(cleanJsonName(fields.name));
  info.setElementType(textOf(objectKindNames, elementTypeNumber(fields.type)));
  info.setElementPriority(fields.priority);
  info.setMediaElementID(fields.mediaId);
  info.setFromContainerMedia(fileTypeNumber(fields.containerMediaType));
  info.setBelongs2Group(fields.groupId);
  if (group) {
    info.setSelectedSwGroupElement(fields.selectedSwGroupElement);
    info.setGroupElements(std::vector<std::int32_t>(fields.groupElements.begin(), fields.groupElements.end()));
    return info;
  }
  info.setElementEnabled(fields.enabled);
  info.setLayout(fields.bedLayout);
  if (fields.type == enc_source_element::typeObject)
    info.setObjectInfo(std::make_shared<model::Object_info>(fields.objectSettings));
  info.setBedSettings(std::make_shared<model::BedSettings>(fields.bedSettings));
  info.setLoudness(element.getLoudnessValues());
  info.setStatus(element.getMediaState());
  return info;
}

}  // namespace io::swagger::server::api
