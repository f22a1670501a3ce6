/*
 * Loads an XML file, turns it into the output records and has a DocumentChecker judge the result.
 * Reader::read resets the output, parses the file and walks down from the root through read_root,
 * read_file_sources, read_config_and_updates and read_config, which share one ElementContext.
 * Lists are allocated from the reader's manager while file names stay in the parsed document, so a
 * result depends on both, and its texts end with the next read. The starting values found in the
 * configuration become an update of their own, or are merged into a first timed update at time 0.
 */
#include "comp/vpm/reader/reader.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "comp/vpm/copy.h"
#include "comp/vpm/model/state.h"
#include "comp/vpm/reader/document_checker.h"
#include "comp/vpm/reader/elements.h"
#include "core/std/debug_check.h"

namespace vimo::vpm::v1::reader::xml {

namespace {

constexpr const char* kRootName = "VimoProductionMetadata";

// Sums the "Object" children of every group's "Objects".
uint64_t count_objects(const tinyxml2::XMLElement* object_groups) {
  // All objects share one list in the initial update, so the total is needed before any group is
  // read. A group without Objects adds nothing.
  uint64_t count = 0;
  for (auto* group = object_groups->FirstChildElement("ObjectGroup"); group != nullptr;
       group = group->NextSiblingElement("ObjectGroup")) {
    const tinyxml2::XMLElement* objects = group->FirstChildElement("Objects");
    for (auto* o = objects != nullptr ? objects->FirstChildElement("Object") : nullptr; o != nullptr;
         o = o->NextSiblingElement("Object"))
      ++count;
  }
  return count;
}

bool read_programs(ElementContext& ctx, vimo_vpm_v1_Config_t& config, vimo_vpm_v1_Update_t& initial) {
  const uint64_t count = ctx.count_children("Program");
  if (count == 0) {
    ctx.error() << "At least one Program is required";
    return false;
  }
  if (!ctx.allocate(config.programs, count) || !ctx.allocate(initial.programs, count)) return false;
  uint64_t defaults = 0;
  const bool ok = ctx.for_each_child("Program", [&](uint64_t i) {
    vimo_bool_t is_default = 0;
    if (!read_program(ctx, config.programs.data[i], initial.programs.data[i], is_default)) return false;
    // The first default sets the id and later ones are only counted. With defaults at positions 1
    // and 3, program 1 supplies the id, the count ends at 2, and the error is raised after the
    // loop, on the line of the Programs element.
    if (is_default && defaults++ == 0) {
      config.default_program_id.valid = 1;
      config.default_program_id.value = config.programs.data[i].id;
    }
    return true;
  });
  if (!ok) return false;
  if (defaults > 1) {
    ctx.error() << "Only one program can be set as default";
    return false;
  }
  return true;
}

bool read_object_groups(ElementContext& ctx, vimo_vpm_v1_Config_t& config, vimo_vpm_v1_Update_t& initial) {
  if (!ctx.allocate(config.object_groups, ctx.count_children("ObjectGroup")) ||
      !ctx.allocate(initial.objects, count_objects(ctx.current())))
    return false;
  // Start of the current group's slice in the flat list. Groups of 2 and 3 objects make a list of
  // 5: the first fills entries 0 and 1, then this moves to 2 and the second fills 2 to 4.
  uint64_t first_object = 0;
  return ctx.for_each_child("ObjectGroup", [&](uint64_t i) {
    auto& group = config.object_groups.data[i];
    if (!read_object_group(ctx, group, initial.objects.data + first_object)) return false;
    first_object += group.objects.count;
    return true;
  });
}

// Combines the initial update and a first timed update at time 0 into one
// complete update, written over the timed one. The merge's scratch state
// lives in a heap manager of its own that goes when this returns.
bool merge_first_update(ElementContext& ctx, const vimo_vpm_v1_Config_t& config, const vimo_vpm_v1_Update_t& initial,
                        vimo_vpm_v1_Update_t& first) {
  const vimo::memory::Manager scratch = vimo::memory::Manager::heap();
  if (!scratch) return false;
  model::State state;
  // Order matters: the initial values go in first, so that the timed update is applied on top of
  // them.
  if (!model::State::build(config, scratch, state) || !state.apply_update(initial) || !state.apply_update(first))
    return false;
  vimo_vpm_v1_Update_t merged = state.as_update();
  merged.time = 0;
  // The copy is given the reader's manager, since `state` and `scratch` end with this function.
  return copy_update(first, merged, ctx.manager().get());
}

}  // namespace

bool read_root(ElementContext& ctx, vimo_vpm_v1_reader_xml_Output_t& output) { return read_file_sources(ctx, output); }

bool read_file_sources(ElementContext& ctx, vimo_vpm_v1_reader_xml_Output_t& output) {
  // read_config goes through this same Sources element again for the configuration's sources; here
  // only the id and File of each Source are taken.
  const bool ok =
      ctx.required_child("Sources", [&] { return ctx.read_list("Source", output.file_sources, &read_file_source); });
  return ok && read_config_and_updates(ctx, output.block);
}

bool read_file_source(ElementContext& ctx, vimo_vpm_v1_reader_xml_FileSource_t& out) {
  if (ctx.required_attribute("id") == nullptr || !ctx.read_unsigned_attribute("id", out.id)) return false;
  return ctx.required_child("File", [&] {
    const char* text = ctx.current()->GetText();
    if (text == nullptr || *text == '\0') {
      ctx.error() << "File cannot be empty";
      return false;
    }
    out.file = text;
    return true;
  });
}

bool read_config_and_updates(ElementContext& ctx, vimo_vpm_v1_Block_t& block) {
  const tinyxml2::XMLElement* updates_element = ctx.current()->FirstChildElement("Updates");
  uint64_t n = 0;
  // A document without Updates is accepted and leaves n at 0; an Updates element without Update
  // children is an error.
  if (updates_element != nullptr) {
    const bool counted = ctx.within(updates_element, [&] {
      n = ctx.count_children("Update");
      if (n == 0) ctx.error() << "Updates tag defined, but no Update child elements";
      return n > 0;
    });
    if (!counted) return false;
  }
  vimo::Vector<vimo_vpm_v1_Update_t> updates{};
  // Slot 0 is for the initial values and the timed updates follow from slot 1, so two Update
  // elements make three slots.
  if (!ctx.allocate(updates, n + 1)) return false;
  // read_config clears block.config, so it has to run before timeScale is stored there.
  if (!read_config(ctx, block.config, updates.data[0])) return false;
  if (updates_element != nullptr) {
    const bool ok = ctx.within(updates_element, [&] {
      if (ctx.required_attribute("timeScale") == nullptr ||
          !ctx.read_unsigned_attribute("timeScale", block.config.update_time_scale))
        return false;
      return ctx.for_each_child("Update", [&](uint64_t i) { return read_update(ctx, updates.data[i + 1]); });
    });
    if (!ok) return false;
  }
  // A first timed update at 0 would coincide with the initial values, so the two become one. With
  // updates at 0 and 480, slot 0 is skipped and the block gets 2 updates; with 480 and 960 it gets
  // all 3, the initial values first.
  if (n > 0 && updates.data[1].time == 0) {
    if (!merge_first_update(ctx, block.config, updates.data[0], updates.data[1])) return false;
    block.updates = {n, updates.data + 1};
  } else {
    block.updates = updates;
  }
  return true;
}

bool read_config(ElementContext& ctx, vimo_vpm_v1_Config_t& config, vimo_vpm_v1_Update_t& initial) {
  ctx.warn_unknown_children({"Programs", "Beds", "ObjectGroups", "SwitchGroups", "Sources", "VimoMatic",
                             "VimoHeadphones", "Encoders", "Updates"});
  config = {};
  initial = {};
  if (!ctx.required_child("Programs", [&] { return read_programs(ctx, config, initial); })) return false;
  const bool beds_ok = ctx.optional_child("Beds", [&] {
    const uint64_t count = ctx.count_children("Bed");
    if (!ctx.allocate(config.beds, count) || !ctx.allocate(initial.beds, count)) return false;
    return ctx.for_each_child("Bed",
                              [&](uint64_t i) { return read_bed(ctx, config.beds.data[i], initial.beds.data[i]); });
  });
  if (!beds_ok) return false;
  if (!ctx.optional_child("ObjectGroups", [&] { return read_object_groups(ctx, config, initial); })) return false;
  if (!ctx.optional_child("SwitchGroups",
                          [&] { return ctx.read_list("SwitchGroup", config.switch_groups, &read_switch_group); }))
    return false;
  const bool sources_ok = ctx.required_child("Sources", [&] {
    if (!ctx.allocate(config.sources, ctx.count_children("Source"))) return false;
    return ctx.for_each_child("Source", [&](uint64_t i) {
      // The stream index is preset to the position of the Source element, counted from 0: the
      // third source gets 2.
      config.sources.data[i].audio_stream_idx = static_cast<uint32_t>(i);
      return read_source(ctx, config.sources.data[i]);
    });
  });
  if (!sources_ok) return false;
  if (!ctx.optional_field("VimoMatic", config.vimo_matic, &read_vimo_matic) ||
      !ctx.optional_field("VimoHeadphones", config.vimo_headphones, &read_vimo_headphones))
    return false;
  // The Encoders element must be there, but read_list takes zero Encoder children as an empty
  // list.
  return ctx.required_child("Encoders", [&] { return ctx.read_list("Encoder", config.encodes, &read_encode); });
}

// A failed document allocation does not throw; read() tests for the null pointer. Whitespace
// around a text is kept, so an enum name padded with spaces is not recognised.
Reader::Reader(vimo_memory_Manager_* manager) noexcept
    : document_(new (std::nothrow) tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)),
      status_(manager != nullptr ? VIMO_RC_OK : VIMO_RC_NULLPTR) {
  // Ownership passes here whatever happens: a manager that cannot carry a
  // shared handle is released by adopt_ at once, never again later.
  if (manager != nullptr)
    manager_ = vimo::memory::Manager::adopt_(vimo::memory::manager::factory::UniqueManager(manager));
}

Reader::~Reader() {
  document_.reset();  // texts of earlier results go first, then the manager
}

vimo_ReturnCode_t Reader::read(vimo_vpm_v1_reader_xml_Output_t& output,
                               vimo_vpm_v1_diagnostic_Diagnostics_t& diagnostics, const char* path) {
  const vimo::memory::Manager manager = manager_;  // held for the whole call
  output = {};
  if (!document_) return VIMO_FAIL(VIMO_RC_ERROR, "no XML document");
  // Drops the tree of the previous read, and with it the texts that an earlier output still points
  // to.
  document_->Clear();
  Context context;
  context.manager = manager;
  context.diagnostics = &diagnostics;

  // The parser holds the whole file in memory: refuse absurd sizes first.
  std::error_code ec;
  // A size that cannot be determined is not refused here; a missing file, for example, goes on to
  // LoadFile, which reports it.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxDocumentBytes) {
    diagnostic::ErrorStream(context, 0) << "Document " << path << " is larger than " << kMaxDocumentBytes << " bytes";
    return VIMO_FAIL(VIMO_RC_ERROR, "a document larger than the reader takes");
  }
  if (document_->LoadFile(path) != tinyxml2::XML_SUCCESS) {
    diagnostic::ErrorStream(context, static_cast<uint64_t>(document_->ErrorLineNum())) << document_->ErrorStr();
    return VIMO_FAIL(VIMO_RC_ERROR, "the document is no readable XML");
  }
  const tinyxml2::XMLElement* root = document_->FirstChildElement(kRootName);
  if (root == nullptr) {
    diagnostic::ErrorStream(context, 0) << "No " << kRootName << " element found";
    return VIMO_FAIL(VIMO_RC_ERROR, "no root element");
  }
  ElementContext ctx(context, manager, root);
  // A failure leaves `output` with whatever was read so far; only the return code tells whether it
  // is complete.
  if (!read_root(ctx, output)) return VIMO_FAIL(VIMO_RC_ERROR, "the document's root could not be read");
  return DocumentChecker(context).check(output);
}

}  // namespace vimo::vpm::v1::reader::xml
