#pragma once

// The task types, one row each, in their fixed order: a row's index is the
// task type's alternative of task::Spec, by which the factory, the port table,
// the dumps and the plans know it. Every table keyed by task type is made from
// this list, so that a task type is added, moved or changed in one place:
//
//   X(index, (record), name, keeps state, output, (inputs), job, (class), dump)
//
// - record: the task type's configuration record (under spec::, written s::);
// - name: its dotted type name; null for the six conversions, whose names
//   are composed (Spec::convert_type_name and the five after it);
// - keeps state: whether every stage's copy of the task shares one state
//   object between blocks;
// - output, inputs: the data types of its ports (F, I64, I32, Smp, Blob, Cfg,
//   Bits, TR, Sub, T11, T12, T13, Any; one(t), x(t, n) for n ports, list(t)
//   for a list without fixed capacity);
// - job: the name of the jobs it runs; null for a task that runs none;
// - class: the task class (under task::) that implements it, whose kIndex is
//   the row's index;
// - dump: the writer of its configuration subtree in plan descriptions (a
//   function of that name in plan_description.cpp's namespace `dump`, taking
//   the record; `none` for a task type whose dump has no subtree).
//
// Records, ports and classes that hold a comma are written in parentheses;
// VIMO_TASK_UNPAREN takes them out.

#define VIMO_TASK_UNPAREN(...) __VA_ARGS__

// clang-format off
#define VIMO_TASK_TYPES(X) \
  X(0, (s::vc::Decode), "vc.Decode", true, Any, (one(I32)), "task.vc.Decode", (vc::Decode), vc_decode) \
  X(1, (s::vc::DecodeAudioBlockOutput), "vc.DecodeAudioBlockOutput", false, I32, (one(Any)), "task.vc.DecodeAudioBlockOutput", (vc::DecodeAudioBlockOutput), none) \
  X(2, (s::vc::Decompose), "vc.Decompose", true, Any, (one(I32)), "task.vc.Decompose", (vc::Decompose), vc_decompose) \
  X(3, (s::vc::Encode), "vc.Encode", true, Any, (one(I32), one(Cfg)), "task.vc.Encode", (vc::Encode), vc_encode) \
  X(4, (s::vc::EncodeBitstreamOutput), "vc.EncodeBitstreamOutput", false, Bits, (one(Any)), nullptr, (vc::EncodeBitstreamOutput), vc_encode_bitstream_output) \
  X(5, (s::vc::EncodeMixOutput), "vc.EncodeMixOutput", false, I32, (one(Any)), nullptr, (vc::EncodeMixOutput), vc_encode_mix_output) \
  X(6, (s::vc::Serialize), "vc.Serialize", false, Bits, (one(Cfg), one(Any)), "task.vc.Serialize", (vc::Serialize), vc_serialize) \
  X(7, (s::vc::UnitBlockMetadataOutput), "vc.UnitBlockMetadataOutput", false, Any, (one(Any)), nullptr, (vc::UnitBlockMetadataOutput), none) \
  X(8, (s::audio::Compressor), "audio.Compressor", true, F, (one(F)), "audio.Compressor", (audio::Compressor), compressor) \
  X(9, (s::audio::Convert<float, int>), nullptr, false, I32, (one(F)), "task.audio.Convert", (audio::ConvertFloatToInt), streams) \
  X(10, (s::audio::Convert<float, int64_t>), nullptr, false, I64, (one(F)), "task.audio.Convert", (audio::ConvertFloatToInt64), streams) \
  X(11, (s::audio::Convert<int64_t, float>), nullptr, false, F, (one(I64)), "task.audio.Convert", (audio::ConvertInt64ToFloat), streams) \
  X(12, (s::audio::Convert<int64_t, int>), nullptr, false, I32, (one(I64)), "task.audio.Convert", (audio::ConvertInt64ToInt), streams) \
  X(13, (s::audio::Convert<int, float>), nullptr, false, F, (one(I32)), "task.audio.Convert", (audio::ConvertIntToFloat), streams) \
  X(14, (s::audio::Convert<int, int64_t>), nullptr, false, I64, (one(I32)), "task.audio.Convert", (audio::ConvertIntToInt64), streams) \
  X(15, (s::audio::Decimate), "audio.Decimate", false, F, (list(F), one(TR)), "task.audio.Decimate", (audio::Decimate), decimate) \
  X(16, (s::audio::ExtractStreams<float>), "audio.ExtractStreams", false, F, (one(F)), "task.audio.ExtractStreams", (audio::ExtractStreamsFloat), streams) \
  X(17, (s::audio::ExtractStreams<int>), "audio.ExtractStreams", false, I32, (one(I32)), "task.audio.ExtractStreams", (audio::ExtractStreamsInt), streams) \
  X(18, (s::audio::MergeStreams<float>), "output.MergeStreams<float>", false, F, (list(F)), "task.output.MergeStreams", (audio::MergeStreamsFloat), streams) \
  X(19, (s::audio::MergeStreams<int>), "output.MergeStreams<int>", false, I32, (list(I32)), "task.output.MergeStreams", (audio::MergeStreamsInt), streams) \
  X(20, (s::audio::Mix), "audio.Mix", false, F, (list(F)), "task.audio.Mix", (audio::Mix), mix) \
  X(21, (s::audio::MixAndRender), "audio.MixAndRender", true, F, (one(F), one(Cfg)), "task.audio.MixAndRender", (audio::MixAndRender), mix_and_render) \
  X(22, (s::audio::Scale<float>), "audio.Scale", false, F, (one(F)), "task.audio.Scale", (audio::ScaleFloat), scale) \
  X(23, (s::audio::Scale<int64_t>), "audio.Scale", false, I64, (one(I64)), "task.audio.Scale", (audio::ScaleInt64), scale) \
  X(24, (s::audio::Scale<int>), "audio.Scale", false, I32, (one(I32)), "task.audio.Scale", (audio::ScaleInt), scale) \
  X(25, (s::audio::Shift<float>), "audio.Shift", false, F, (list(F), one(TR)), nullptr, (audio::ShiftFloat), shift) \
  X(26, (s::audio::Shift<int64_t>), "audio.Shift", false, I64, (list(I64), one(TR)), nullptr, (audio::ShiftInt64), shift) \
  X(27, (s::audio::Shift<int>), "audio.Shift", false, I32, (list(I32), one(TR)), nullptr, (audio::ShiftInt), shift) \
  X(28, (s::bit_depth::Reduce), "bit_depth.Reduce", false, I32, (one(I32)), "task.bitdepth.Reduce", (bit_depth::Reduce), bit_depths) \
  X(29, (s::zu::BestSolution), "zu.BestSolution", false, Any, (one(Bits), one(TR), x(Any, 2)), nullptr, (zu::BestSolution), none) \
  X(30, (s::zu::BestSolutionBlockInput), "zu.BestSolutionBlockInput", false, Bits, (one(Any)), nullptr, (zu::BestSolutionBlockInput), best_solution_block_input) \
  X(31, (s::zu::Block), "task.zu.Block", false, Blob, (one(Cfg), list(Bits), x(TR, 2), one(Any)), "task.zu.Block", (zu::Block), none) \
  X(32, (s::zu::Config), "zu.Config", true, Cfg, (x(TR, 2), one(T13), one(Any)), nullptr, (zu::StreamConfig), stream_config) \
  X(33, (s::zu::Downmix), "zu.Downmix", true, F, (one(F), one(Cfg)), "task.zu.Downmix", (zu::Downmix), bed_downmix) \
  X(34, (s::zu::ExtractGPS), "zu.ExtractGPS", true, Cfg, (one(TR), one(Any)), "task.zu.ExtractGPS", (zu::ExtractGPS), none) \
  X(35, (s::zu::RootFinder), "zu.RootFinder", false, Any, (one(TR), x(Any, 2)), "task.zu.RootFinder", (zu::RootFinder), root_finder) \
  X(36, (s::zu::awc::DetectSubblocks<float>), "zu.awc.DetectSubblocks", false, Sub, (one(F)), "task.zu.awc.DetectSubblocks", (zu::awc::DetectSubblocksFloat), streams) \
  X(37, (s::zu::awc::DetectSubblocks<int>), "zu.awc.DetectSubblocks", false, Sub, (one(I32)), "task.zu.awc.DetectSubblocks", (zu::awc::DetectSubblocksInt), streams) \
  X(38, (s::zu::awc::FlatState), "zu.awc.FlatState", false, Any, (one(TR), x(Any, 2)), nullptr, (zu::awc::FlatState), none) \
  X(39, (s::zu::awc::ScaleFactors), "zu.awc.ScaleFactors", false, Any, (one(Sub), x(Any, 3)), nullptr, (zu::awc::ScaleFactors), streams) \
  X(40, (s::zu::awc::Serialize), "zu.awc.Serialize", false, Bits, (one(Cfg), x(TR, 2), one(Any)), "task.zu.awc.Serialize", (zu::awc::Serialize), awc_serialize) \
  X(41, (s::zu::awc::lossless::CollateASG), "zu.awc.lossless.CollateASG", false, Any, (one(Sub), x(Any, 4)), nullptr, (zu::awc::lossless::CollateASG), streams) \
  X(42, (s::zu::awc::transparent::CollateASG), "zu.awc.transparent.CollateASG", false, Any, (one(Cfg), one(Sub), x(Any, 5)), nullptr, (zu::awc::transparent::CollateASG), streams) \
  X(43, (s::zu::bit_rate::CBR), "zu.bit_rate.CBR", false, Any, (list(Bits), one(TR), one(Any)), "task.zu.BitRate", (zu::bit_rate::CBR), cbr) \
  X(44, (s::zu::bit_rate::UVBR), "zu.bit_rate.UVBR", false, Any, (list(Bits), one(TR), one(Any)), nullptr, (zu::bit_rate::UVBR), none) \
  X(45, (s::zu::zu_config::Serialize), "zu.config.Serialize", false, Any, (one(Cfg)), "task.zu.Config", (zu::zu_config::Serialize), none) \
  X(46, (s::zu::gains::Apply<float>), "zu.gains.Apply", true, F, (one(F), one(Cfg)), "task.zu.gains.Apply", (zu::gains::ApplyFloat), gains_apply) \
  X(47, (s::zu::gains::Apply<int>), "zu.gains.Apply", true, I32, (one(I32), one(Cfg)), "task.zu.gains.Apply", (zu::gains::ApplyInt), gains_apply) \
  X(48, (s::zu::gains::UpdateConfig), "zu.gains.UpdateConfig", false, Cfg, (one(Cfg)), "task.zu.gains.UpdateConfig", (zu::gains::UpdateConfig), gains_update_config) \
  X(49, (s::zu::icp::Angle), "zu.icp.Angle", false, Any, (one(I32), one(Sub), one(Any)), "task.zu.icp.Angle", (zu::icp::Angle), icp_angle) \
  X(50, (s::zu::icp::Process), "zu.pca.Process" /* shares 57's name */, false, I32, (one(I32), one(Sub), x(Any, 2)), "task.zu.icp.Process", (zu::icp::Process), icp_process) \
  X(51, (s::zu::lfe::Serialize), "zu.lfe.Serialize", false, Bits, (one(Smp), one(Cfg)), "task.zu.lfe.Serialize", (zu::lfe::Serialize), streams) \
  X(52, (s::zu::lpc::ComputeCoefficients<float>), "zu.lpc.ComputeCoefficients", false, Any, (one(F), one(Sub)), "task.zu.lpc.ComputeCoefficients", (zu::lpc::ComputeCoefficientsFloat), streams) \
  X(53, (s::zu::lpc::ComputeCoefficients<int>), "zu.lpc.ComputeCoefficients", false, Any, (one(I32), one(Sub)), "task.zu.lpc.ComputeCoefficients", (zu::lpc::ComputeCoefficientsInt), streams) \
  X(54, (s::zu::lpc::ComputeErrors), "zu.lpc.ComputeErrors", false, Any, (one(I32), one(TR), one(Sub), one(Any)), "task.zu.lpc.ComputeErrors", (zu::lpc::ComputeErrors), streams) \
  X(55, (s::zu::lpc::ComputeErrorsNL), "zu.lpc.ComputeErrors" /* shares 54's name */, false, Any, (one(F), one(TR), one(Sub), x(Any, 3)), "task.zu.lpc.ComputeErrorsNL", (zu::lpc::ComputeErrorsNL), streams) \
  X(56, (s::zu::pca::Angle), "zu.pca.Angle", false, Any, (one(F), one(Sub)), "task.zu.pca.Angle", (zu::pca::Angle), pca_angle) \
  X(57, (s::zu::pca::Process), "zu.pca.Process", false, F, (one(F), one(Sub), one(Any)), "task.zu.pca.Process", (zu::pca::Process), pca_process) \
  X(58, (s::zu::pcc::LDC), "zu.pcc.LDC", false, Any, (one(Any)), "task.zu.pcc.ldc.LDC", (zu::pcc::LDC), pcc_ldc) \
  X(59, (s::zu::pcc::PCC<0>), "zu.pcc.PCC", true, Any, (x(F, 2), one(Cfg), one(T11)), "task.pwc.PCC", (zu::pcc::PCC<0>), block_size) \
  X(60, (s::zu::pcc::PCC<1>), "zu.pcc.PCC", true, Any, (x(F, 2), one(Cfg), one(T11)), "task.pwc.PCC", (zu::pcc::PCC<1>), block_size) \
  X(61, (s::zu::pcc::Serialize), "zu.pcc.Serialize", false, Bits, (one(Cfg), list(Any)), "task.zu.pcc.Serialize", (zu::pcc::Serialize), pcc_serialize) \
  X(62, (s::zu::poc::CarrierOutput), "zu.poc.CarrierOutput", false, F, (one(Any)), nullptr, (zu::poc::CarrierOutput), poc_carrier_output) \
  X(63, (s::zu::poc::LDC), "zu.poc.LDC", false, Any, (one(Any)), "task.zu.poc.ldc.LDC", (zu::poc::LDC), poc_ldc) \
  X(64, (s::zu::poc::POC), "zu.poc.POC", true, Any, (one(F), one(Cfg)), "task.pwc.POC", (zu::poc::POC), block_size) \
  X(65, (s::zu::poc::Serialize), "zu.poc.Serialize", false, Bits, (one(Cfg), list(Any)), "task.zu.poc.Serialize", (zu::poc::Serialize), poc_serialize) \
  X(66, (s::zu::pre_processing::Downmix), "zu.pre_processing.Downmix", true, I32, (one(I32), one(T13)), "task.zu.pre_processing.Downmix", (zu::pre_processing::Downmix), pre_processing_downmix) \
  X(67, (s::zu::pwc::BWE), "zu.pwc.BWE", false, Any, (x(Any, 2)), "task.pwc.BWE", (zu::pwc::BWE), pwc_streams) \
  X(68, (s::zu::pwc::BWEdiff), "zu.pwc.BWEdiff", false, Any, (one(Any)), "task.pwc.BWEDiff", (zu::pwc::BWEdiff), bwe_diff) \
  X(69, (s::zu::pwc::FlatState), "zu.pwc.FlatState", false, Any, (one(TR), x(Any, 2)), nullptr, (zu::pwc::FlatState), none) \
  X(70, (s::zu::pwc::GroupMaskingThreshold), "pwc.GroupMaskingThreshold", false, Any, (x(Any, 2)), nullptr, (zu::pwc::GroupMaskingThreshold), pwc_resolution_streams) \
  X(71, (s::zu::pwc::MDCT), "pwc.MDCT", false, Any, (one(Any)), "task.pwc.MDCT", (zu::pwc::MDCT), pwc_streams) \
  X(72, (s::zu::pwc::PCA), "zu.pwc.PCA", false, Any, (x(Any, 2)), "task.pwc.PCA", (zu::pwc::PCA), pwc_pca) \
  X(73, (s::zu::pwc::PerceptualModel), "pwc.PerceptualModel", true, Any, (x(Any, 2)), "task.pwc.PerceptualModel", (zu::pwc::PerceptualModel), pwc_resolution_streams) \
  X(74, (s::zu::pwc::PowerSpectrum), "pwc.PowerSpectrum", false, Any, (one(Any)), "task.pwc.PowerSpectrum", (zu::pwc::PowerSpectrum), pwc_streams) \
  X(75, (s::zu::pwc::Quantizer), "zu.pwc.Quantizer", false, Any, (x(Any, 3)), "task.pwc.Quantizer", (zu::pwc::Quantizer), pwc_resolution_streams) \
  X(76, (s::zu::pwc::ScaleFactors), "zu.pwc.ScaleFactors", false, Any, (x(Any, 2)), nullptr, (zu::pwc::ScaleFactors), pwc_resolution) \
  X(77, (s::zu::pwc::Serialize), "zu.pwc.Serialize", false, Bits, (one(Cfg), list(Any)), "task.zu.pwc.Serialize", (zu::pwc::Serialize), pwc_serialize) \
  X(78, (s::zu::pwc::TransformSubblocker), "pwc.TransformSubblocker", true, Any, (list(F), one(TR), list(T12)), "task.pwc.TransformSubblocker", (zu::pwc::TransformSubblocker), pwc_streams) \
  X(79, (s::zu::pwc::ldc::bwe::Optimize), "zu.pwc.ldc.bwe.Optimize", false, Any, (x(Any, 2)), "task.zu.pwc.ldc.bwe.Optimize", (zu::pwc::ldc::bwe::Optimize), pwc_ldc_streams) \
  X(80, (s::zu::pwc::ldc::bwe::Serialize), "zu.pwc.ldc.bwe.Serialize", false, Any, (x(Any, 2)), "task.zu.pwc.ldc.bwe.Serialize", (zu::pwc::ldc::bwe::Serialize), pwc_ldc_streams) \
  X(81, (s::zu::pwc::ldc::mdct_coefficients::Optimize), "zu.pwc.ldc.mdct_coefficients.Optimize", false, Any, (one(Any)), "task.zu.pwc.ldc.mdct_coefficients.Optimize", (zu::pwc::ldc::mdct_coefficients::Optimize), pwc_ldc_streams) \
  X(82, (s::zu::pwc::ldc::mdct_coefficients::Serialize), "zu.pwc.ldc.mdct_coefficients.Serialize", false, Any, (x(Any, 3)), "task.zu.pwc.ldc.mdct_coefficients.Serialize", (zu::pwc::ldc::mdct_coefficients::Serialize), pwc_ldc_streams) \
  X(83, (s::zu::pwc::ldc::scale_factors::Optimize), "zu.pwc.ldc.scale_factors.Optimize", false, Any, (x(Any, 3)), "task.zu.pwc.ldc.scale_factors.Optimize", (zu::pwc::ldc::scale_factors::Optimize), pwc_ldc_resolution) \
  X(84, (s::zu::pwc::ldc::scale_factors::Serialize), "zu.pwc.ldc.scale_factors.Serialize", false, Any, (x(Any, 3)), "task.zu.pwc.ldc.scale_factors.Serialize", (zu::pwc::ldc::scale_factors::Serialize), pwc_ldc_resolution) \
  X(85, (s::zu::sasc::Downmix<float>), "zu.sasc.Downmix", false, F, (one(F), one(Any)), "task.zu.sasc.Downmix", (zu::sasc::DownmixFloat), sasc_downmix) \
  X(86, (s::zu::sasc::Downmix<int>), "zu.sasc.Downmix", false, I32, (one(I32), one(Any)), "task.zu.sasc.Downmix", (zu::sasc::DownmixInt), sasc_downmix) \
  X(87, (s::zu::sasc::Downsample<float>), "zu.sasc.Downsample", true, Any, (one(F)), "task.zu.sasc.DownsampleOnce" /* or ...Twice, by the input rate */, (zu::sasc::DownsampleFloat), sasc_downsample) \
  X(88, (s::zu::sasc::Downsample<int>), "zu.sasc.Downsample", true, Any, (one(I32)), "task.zu.sasc.DownsampleOnce", (zu::sasc::DownsampleInt), sasc_downsample) \
  X(89, (s::zu::sasc::DownsampleAudioBlockOutput<float>), "zu.sasc.DownsampleAudioBlockOutput", false, F, (one(Any)), nullptr, (zu::sasc::DownsampleAudioBlockOutputFloat), sasc_downsample_output) \
  X(90, (s::zu::sasc::DownsampleAudioBlockOutput<int>), "zu.sasc.DownsampleAudioBlockOutput", false, I32, (one(Any)), nullptr, (zu::sasc::DownsampleAudioBlockOutputInt), sasc_downsample_output) \
  X(91, (s::zu::sasc::Plan), "zu.sasc.Plan", false, Any, (one(Cfg)), "task.zu.sasc.Plan", (zu::sasc::Plan), sasc_plan) \
  X(92, (s::zu::sasc::factor2::Upsample<float>), "zu.sasc.factor2.Upsample", true, F, (one(F), one(TR)), "task.zu.sasc.factor2.Upsample", (zu::sasc::Factor2UpsampleFloat), upsample2) \
  X(93, (s::zu::sasc::factor2::Upsample<int>), "zu.sasc.factor2.Upsample", true, I32, (one(I32), one(TR)), "task.zu.sasc.factor2.Upsample", (zu::sasc::Factor2UpsampleInt), upsample2) \
  X(94, (s::zu::sasc::factor4::Upsample<float>), "zu.sasc.factor4.Upsample", true, F, (one(F), one(TR)), "task.zu.sasc.factor4.Upsample", (zu::sasc::Factor4UpsampleFloat), upsample4) \
  X(95, (s::zu::sasc::factor4::Upsample<int>), "zu.sasc.factor4.Upsample", true, I32, (one(I32), one(TR)), "task.zu.sasc.factor4.Upsample", (zu::sasc::Factor4UpsampleInt), upsample4) \
  X(96, (s::zu::sasc::Serialize), "zu.sasc.Serialize", false, Bits, (one(Cfg)), "task.zu.sasc.Serialize", (zu::sasc::Serialize), sasc_serialize) \
  X(97, (s::hp::Render), "hp.Render", true, F, (one(F)), "hp.Render", (hp::Render), hp_render) \
  X(98, (s::input::VpmUpdates), "input.VpmUpdates", false, T13, (one(TR)), nullptr, (input::VpmUpdates), none) \
  X(99, (s::input::AudioFloat), "input.AudioFloat", false, F, (one(TR)), nullptr, (input::AudioFloat), streams) \
  X(100, (s::input::AudioInt), "input.AudioInt", false, I32, (one(TR)), nullptr, (input::AudioInt), streams) \
  X(101, (s::input::Samples), "input.Samples", false, Smp, (one(TR)), nullptr, (input::Samples), factor) \
  X(102, (s::ldc::Optimize), "ldc.Optimize", false, Any, (one(Sub), one(Any)), "task.ldc.Optimize", (ldc::Optimize), streams) \
  X(103, (s::ldc::Serialize), "ldc.Serialize", false, Any, (one(Sub), x(Any, 2)), "task.ldc.Serialize", (ldc::Serialize), ldc_serialize) \
  X(104, (s::lfe::Decimate), "lfe.Decimate", true, Smp, (one(F), one(TR)), "task.lfe.Decimate", (lfe::Decimate), factor) \
  X(105, (s::audio::RMS), "audio.RMS", false, Any, (one(F), one(Sub)), "task.audio.RMS", (audio::RMS), streams) \
  X(106, (s::time::range::Task), "time.range.Task", false, TR, (), nullptr, (time::range::Task), time_range) \
  X(107, (s::transient::DetectionCombiner), "transient.DetectionCombiner", false, T12, (x(T11, 2)), "task.transient.DetectionCombiner", (transient::DetectionCombiner), streams) \
  X(108, (s::transient::EnvelopeDetector), "transient.EnvelopeDetector", true, T11, (list(F), one(TR)), "task.transient.EnvelopeDetector", (transient::EnvelopeDetector), transient_streams) \
  X(109, (s::transient::EnvelopeFollower), "transient.EnvelopeFollower", true, F, (one(F)), "task.transient.EnvelopeFollower", (transient::EnvelopeFollower), transient_streams) \
  X(110, (s::transient::HighPassEnvelopeFollower), "transient.HighPassEnvelopeFollower", true, F, (list(F), one(TR)), "task.transient.HighPassEnvelopeFollower", (transient::HighPassEnvelopeFollower), transient_streams) \
  X(111, (s::transient::StreamDetectionCombiner), "transient.StreamDetectionCombiner", false, T11, (one(TR), x(T11, 2)), "task.transient.StreamDetectionCombiner", (transient::StreamDetectionCombiner), streams) \
  X(112, (s::vpm::Blocker), "vpm.Blocker", true, Any, (one(TR), one(T13), list(Any)), nullptr, (vpm::Blocker), vpm_blocker)
// clang-format on
