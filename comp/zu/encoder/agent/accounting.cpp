#include "comp/zu/encoder/agent/accounting.h"

#include <algorithm>

namespace vimo::zu::encoder::agent {

bool begin_block(ModelPort& model, EncodeContext& context) {
  if (!context.bit_account.refresh(context.config)) return false;
  context.block.pdus.clear();
  context.block.accounts.clear();
  context.block_bits = 0;
  uint64_t bits = 0;
  if (context.bit_account.metadata_bit_size(bits) != VIMO_RC_OK) return false;
  context.metadata_bits = bits;
  return model.begin_block(context);
}

bool prepare_unit(ModelPort& model, EncodeContext& context, const planner::UnitPlan& unit) {
  context.unit = &unit;
  if (!model.begin_unit(context, unit)) return false;
  // The previous unit's state and set are started over in place: a steady
  // encode makes neither per unit.
  std::unique_ptr<model::waveform_coding::IState> state = context.solution_set.current().take_state();
  if (!model.create_state(context, unit, state)) return false;
  if (!context.solution_set.reset(context.input, std::move(state), &unit)) return false;
  return model.begin_search(context) && model.search_prepared(context);
}

namespace {

// The solution's PDUs without the places of coders that did not run.
void collect_pdus(const Solution& solution, PduList& out) {
  solution.append_pdus(out);
  out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
}

}  // namespace

bool account_unit(ModelPort& model, EncodeContext& context) {
  context.clear_pending();
  Solution& current = context.solution_set.current();
  PduList& pdus = context.scratch_pdus();
  collect_pdus(current, pdus);
  if (!context.bit_account.add_units(context.view, pdus, false)) return false;
  uint64_t bits = 0;
  if (context.bit_account.audio_bit_size(bits) != VIMO_RC_OK) return false;
  AccountList accounts = context.snapshot_pending();
  current.set_bits(bits, accounts);
  return model.evaluate_encoding(context);
}

bool keep_best(ModelPort& model, EncodeContext& context) {
  context.solution_set.keep_best();
  return model.new_best(context);
}

bool finish_unit(ModelPort& model, EncodeContext& context) {
  if (!model.end_unit(context)) return false;
  const Solution* best = context.solution_set.best();
  if (best == nullptr) return false;
  collect_pdus(*best, context.block.pdus);
  context.block.accounts.append(best->account_list());
  context.add_bits(best->bit_size());
  context.clear_pending();
  context.solution_set.clear_cache();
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
  context.block_bits = context.metadata_bits + audio_bits;
  return model.end_block(context);
}

}  // namespace vimo::zu::encoder::agent
