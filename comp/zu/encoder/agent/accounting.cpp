#include "comp/zu/encoder/agent/accounting.h"

#include <iterator>

namespace vimo::zu::encoder::agent {

bool begin_block(ModelPort& model, EncodeContext& context) {
  if (!context.bit_account.refresh(context.config())) return false;
  context.block.pdus.clear();
  context.block.accounts.clear();
  context.block.bits = 0;
  uint64_t bits = 0;
  if (context.bit_account.metadata_bit_size(bits) != VIMO_RC_OK) return false;
  context.metadata_bits = bits;
  return model.begin_block(context);
}

bool prepare_unit(ModelPort& model, EncodeContext& context, const planner::Unit& unit) {
  if (!model.begin_unit(context, unit)) return false;
  std::shared_ptr<void> state;
  if (!model.create_state(context, unit, state)) return false;
  context.solution_set = std::make_unique<SolutionSet>(std::move(state));
  return model.begin_search(context) && model.search_prepared(context);
}

bool account_unit(ModelPort& model, EncodeContext& context) {
  if (!context.solution_set) return false;
  context.clear_pending();
  Solution& current = context.solution_set->current();
  if (!context.bit_account.add_units(context.view, current.pdus, false)) return false;
  uint64_t bits = 0;
  if (context.bit_account.audio_bit_size(bits) != VIMO_RC_OK) return false;
  current.set_bits(bits, context.snapshot_pending());
  return model.evaluate_encoding(context);
}

bool keep_best(ModelPort& model, EncodeContext& context) {
  if (!context.solution_set) return false;
  context.solution_set->keep_best();
  return model.new_best(context);
}

bool finish_unit(ModelPort& model, EncodeContext& context) {
  if (!model.end_unit(context)) return false;
  if (!context.solution_set) return false;
  Solution& best = context.solution_set->best();
  std::move(best.pdus.begin(), best.pdus.end(), std::back_inserter(context.block.pdus));
  best.pdus.clear();
  context.block.accounts.append(best.accounts);
  context.add_bits(best.bits);
  context.clear_pending();
  context.solution_set->store().clear();
  return true;
}

bool end_block(ModelPort& model, EncodeContext& context) {
  context.restore(context.block.accounts);
  if (!context.bit_account.add_units(context.view, context.block.pdus, true)) return false;
  // The access unit carries one count of audio stream groups for the whole
  // block, while each unit's measurement counted its own: the block's total
  // is measured again over all groups, so that the reported size is the
  // size written (summing the units' sizes would pad the unit with zero
  // bytes).
  uint64_t audio_bits = 0;
  if (context.bit_account.audio_bit_size(audio_bits) != VIMO_RC_OK) return false;
  context.block.bits = context.metadata_bits + audio_bits;
  return model.end_block(context);
}

}  // namespace vimo::zu::encoder::agent
