/*
 * Renders a plan as Graphviz text: it gathers the ids of all producers, then writes one node per
 * entry and one edge per input. The gathered set lets a node's colour depend on whether some entry
 * consumes it.
 */
#include <set>
#include <sstream>

#include "v3denc/task/plan.h"

namespace vimo::v3denc::v1::task {

namespace {

const char* colour_of(const Plan::Entry& entry, bool consumed) {
  // The order of the tests is the priority: a hook hides state, and state hides the source and
  // sink colours. An entry with both consumers and inputs, or with neither, is black.
  if (entry.hook) return "red";
  if (entry.spec.has_state().value_or(false)) return "orange";
  const bool has_inputs = !entry.inputs.empty();
  if (consumed && !has_inputs) return "blue";
  if (!consumed && has_inputs) return "green";
  return "black";
}

}  // namespace

std::string Plan::to_graphviz(const std::string& label) const {
  std::set<uint64_t> consumed;
  for (const auto& entry : entries_)
    for (const auto& input : entry.inputs) consumed.insert(input.producer);

  std::ostringstream out;
  out << "digraph task_Plan {\n";
  out << "  labelloc=\"t\";\n";
  out << "  label=\"" << label << "\";\n";
  for (const auto& entry : entries_) {
    const char* name = entry.spec.type_name();
    out << "  node" << entry.id << " [label=\"" << (name != nullptr ? name : "") << '\n'
        << entry.data_type << "\",color=" << colour_of(entry, consumed.count(entry.id) != 0) << "];\n";
  }
  for (const auto& entry : entries_)
    for (const auto& input : entry.inputs) out << "  node" << input.producer << " -> node" << entry.id << '\n';
  out << '}';
  return out.str();
}

}  // namespace vimo::v3denc::v1::task
