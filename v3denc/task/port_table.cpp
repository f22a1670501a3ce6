#include "v3denc/task/port_table.h"

#include <initializer_list>

#include "v3denc/task/spec.h"

namespace vimo::v3denc::v1::task {

namespace {

constexpr DataType F = DataType::AudioBlockFloat;
constexpr DataType I64 = DataType::AudioBlockInt64;
constexpr DataType I32 = DataType::AudioBlockInt32;
constexpr DataType Smp = DataType::AudioSamples;
constexpr DataType Blob = DataType::DataBlob;
constexpr DataType Cfg = DataType::ZuConfig;
constexpr DataType Bits = DataType::ZuBitstream;
constexpr DataType TR = DataType::TimeRange;
constexpr DataType Sub = DataType::TimeSubblocks;
constexpr DataType T11 = DataType::TransientDetections;
constexpr DataType T12 = DataType::TransientDecision;
constexpr DataType T13 = DataType::VpmUpdates;
constexpr DataType Any = DataType::Any;

constexpr PortSpec one(DataType t) { return {t, 1}; }
constexpr PortSpec x(DataType t, uint8_t n) { return {t, n}; }
constexpr PortSpec list(DataType t) { return {t, kListCapacity}; }

constexpr TaskTypePorts row(DataType out, std::initializer_list<PortSpec> in, const char* job) {
  TaskTypePorts r{out, {}, 0, job};
  for (const auto& p : in) r.inputs[r.input_count++] = p;
  return r;
}

constexpr const char* kNone = nullptr;

const std::array<TaskTypePorts, kTaskTypeCount> kPorts{{
    row(Any, {one(I32)}, "task.vc.Decode"),                                           // 0
    row(I32, {one(Any)}, "task.vc.DecodeAudioBlockOutput"),                           // 1
    row(Any, {one(I32)}, "task.vc.Decompose"),                                        // 2
    row(Any, {one(I32), one(Cfg)}, "task.vc.Encode"),                                 // 3
    row(Bits, {one(Any)}, kNone),                                                     // 4
    row(I32, {one(Any)}, kNone),                                                      // 5
    row(Bits, {one(Cfg), one(Any)}, "task.vc.Serialize"),                             // 6
    row(Any, {one(Any)}, kNone),                                                      // 7
    row(F, {one(F)}, "audio.Compressor"),                                             // 8
    row(I32, {one(F)}, "task.audio.Convert"),                                         // 9  float -> int
    row(I64, {one(F)}, "task.audio.Convert"),                                         // 10 float -> int64_t
    row(F, {one(I64)}, "task.audio.Convert"),                                         // 11 int64_t -> float
    row(I32, {one(I64)}, "task.audio.Convert"),                                       // 12 int64_t -> int
    row(F, {one(I32)}, "task.audio.Convert"),                                         // 13 int -> float
    row(I64, {one(I32)}, "task.audio.Convert"),                                       // 14 int -> int64_t
    row(F, {list(F), one(TR)}, "task.audio.Decimate"),                                // 15
    row(F, {one(F)}, "task.audio.ExtractStreams"),                                    // 16
    row(I32, {one(I32)}, "task.audio.ExtractStreams"),                                // 17
    row(F, {list(F)}, "task.output.MergeStreams"),                                    // 18
    row(I32, {list(I32)}, "task.output.MergeStreams"),                                // 19
    row(F, {list(F)}, "task.audio.Mix"),                                              // 20
    row(F, {one(F), one(Cfg)}, "task.audio.MixAndRender"),                            // 21
    row(F, {one(F)}, "task.audio.Scale"),                                             // 22
    row(I64, {one(I64)}, "task.audio.Scale"),                                         // 23
    row(I32, {one(I32)}, "task.audio.Scale"),                                         // 24
    row(F, {list(F), one(TR)}, kNone),                                                // 25
    row(I64, {list(I64), one(TR)}, kNone),                                            // 26
    row(I32, {list(I32), one(TR)}, kNone),                                            // 27
    row(I32, {one(I32)}, "task.bitdepth.Reduce"),                                     // 28
    row(Any, {one(Bits), one(TR), x(Any, 2)}, kNone),                                 // 29
    row(Bits, {one(Any)}, kNone),                                                     // 30
    row(Blob, {one(Cfg), list(Bits), x(TR, 2), one(Any)}, "task.zu.Block"),           // 31
    row(Cfg, {x(TR, 2), one(T13), one(Any)}, kNone),                                  // 32
    row(F, {one(F), one(Cfg)}, "task.zu.Downmix"),                                    // 33
    row(Cfg, {one(TR), one(Any)}, "task.zu.ExtractGPS"),                              // 34
    row(Any, {one(TR), x(Any, 2)}, "task.zu.RootFinder"),                             // 35
    row(Sub, {one(F)}, "task.zu.awc.DetectSubblocks"),                                // 36
    row(Sub, {one(I32)}, "task.zu.awc.DetectSubblocks"),                              // 37
    row(Any, {one(TR), x(Any, 2)}, kNone),                                            // 38
    row(Any, {one(Sub), x(Any, 3)}, kNone),                                           // 39
    row(Bits, {one(Cfg), x(TR, 2), one(Any)}, "task.zu.awc.Serialize"),               // 40
    row(Any, {one(Sub), x(Any, 4)}, kNone),                                           // 41
    row(Any, {one(Cfg), one(Sub), x(Any, 5)}, kNone),                                 // 42
    row(Any, {list(Bits), one(TR), one(Any)}, "task.zu.BitRate"),                     // 43
    row(Any, {list(Bits), one(TR), one(Any)}, kNone),                                 // 44
    row(Any, {one(Cfg)}, "task.zu.Config"),                                           // 45
    row(F, {one(F), one(Cfg)}, "task.zu.gains.Apply"),                                // 46
    row(I32, {one(I32), one(Cfg)}, "task.zu.gains.Apply"),                            // 47
    row(Cfg, {one(Cfg)}, "task.zu.gains.UpdateConfig"),                               // 48
    row(Any, {one(I32), one(Sub), one(Any)}, "task.zu.icp.Angle"),                    // 49
    row(I32, {one(I32), one(Sub), x(Any, 2)}, "task.zu.icp.Process"),                 // 50
    row(Bits, {one(Smp), one(Cfg)}, "task.zu.lfe.Serialize"),                         // 51
    row(Any, {one(F), one(Sub)}, "task.zu.lpc.ComputeCoefficients"),                  // 52
    row(Any, {one(I32), one(Sub)}, "task.zu.lpc.ComputeCoefficients"),                // 53
    row(Any, {one(I32), one(TR), one(Sub), one(Any)}, "task.zu.lpc.ComputeErrors"),   // 54
    row(Any, {one(F), one(TR), one(Sub), x(Any, 3)}, "task.zu.lpc.ComputeErrorsNL"),  // 55
    row(Any, {one(F), one(Sub)}, "task.zu.pca.Angle"),                                // 56
    row(F, {one(F), one(Sub), one(Any)}, "task.zu.pca.Process"),                      // 57
    row(Any, {one(Any)}, "task.zu.pcc.ldc.LDC"),                                      // 58
    row(Any, {x(F, 2), one(Cfg), one(T11)}, "task.pwc.PCC"),                          // 59
    row(Any, {x(F, 2), one(Cfg), one(T11)}, "task.pwc.PCC"),                          // 60
    row(Bits, {one(Cfg), list(Any)}, "task.zu.pcc.Serialize"),                        // 61
    row(F, {one(Any)}, kNone),                                                        // 62
    row(Any, {one(Any)}, "task.zu.poc.ldc.LDC"),                                      // 63
    row(Any, {one(F), one(Cfg)}, "task.pwc.POC"),                                     // 64
    row(Bits, {one(Cfg), list(Any)}, "task.zu.poc.Serialize"),                        // 65
    row(I32, {one(I32), one(T13)}, "task.zu.pre_processing.Downmix"),                 // 66
    row(Any, {x(Any, 2)}, "task.pwc.BWE"),                                            // 67
    row(Any, {one(Any)}, "task.pwc.BWEDiff"),                                         // 68
    row(Any, {one(TR), x(Any, 2)}, kNone),                                            // 69
    row(Any, {x(Any, 2)}, kNone),                                                     // 70
    row(Any, {one(Any)}, "task.pwc.MDCT"),                                            // 71
    row(Any, {x(Any, 2)}, "task.pwc.PCA"),                                            // 72
    row(Any, {x(Any, 2)}, "task.pwc.PerceptualModel"),                                // 73
    row(Any, {one(Any)}, "task.pwc.PowerSpectrum"),                                   // 74
    row(Any, {x(Any, 3)}, "task.pwc.Quantizer"),                                      // 75
    row(Any, {x(Any, 2)}, kNone),                                                     // 76
    row(Bits, {one(Cfg), list(Any)}, "task.zu.pwc.Serialize"),                        // 77
    row(Any, {list(F), one(TR), list(T12)}, "task.pwc.TransformSubblocker"),          // 78
    row(Any, {x(Any, 2)}, "task.zu.pwc.ldc.bwe.Optimize"),                            // 79
    row(Any, {x(Any, 2)}, "task.zu.pwc.ldc.bwe.Serialize"),                           // 80
    row(Any, {one(Any)}, "task.zu.pwc.ldc.mdct_coefficients.Optimize"),               // 81
    row(Any, {x(Any, 2)}, "task.zu.pwc.ldc.mdct_coefficients.Serialize"),             // 82
    row(Any, {x(Any, 3)}, "task.zu.pwc.ldc.scale_factors.Optimize"),                  // 83
    row(Any, {x(Any, 2)}, "task.zu.pwc.ldc.scale_factors.Serialize"),                 // 84
    row(F, {one(F), one(Any)}, "task.zu.sasc.Downmix"),                               // 85
    row(I32, {one(I32), one(Any)}, "task.zu.sasc.Downmix"),                           // 86
    // The downsamplers name their jobs by the input rate: ...Once or ...Twice.
    row(Any, {one(F)}, "task.zu.sasc.DownsampleOnce"),                         // 87
    row(Any, {one(I32)}, "task.zu.sasc.DownsampleOnce"),                       // 88
    row(F, {one(Any)}, kNone),                                                 // 89
    row(I32, {one(Any)}, kNone),                                               // 90
    row(Any, {one(Cfg)}, "task.zu.sasc.Plan"),                                 // 91
    row(F, {one(F), one(TR)}, "task.zu.sasc.factor2.Upsample"),                // 92
    row(I32, {one(I32), one(TR)}, "task.zu.sasc.factor2.Upsample"),            // 93
    row(F, {one(F), one(TR)}, "task.zu.sasc.factor4.Upsample"),                // 94
    row(I32, {one(I32), one(TR)}, "task.zu.sasc.factor4.Upsample"),            // 95
    row(Bits, {one(Cfg)}, "task.zu.sasc.Serialize"),                           // 96
    row(F, {one(F)}, "hp.Render"),                                             // 97
    row(T13, {one(TR)}, kNone),                                                // 98
    row(F, {one(TR)}, kNone),                                                  // 99
    row(I32, {one(TR)}, kNone),                                                // 100
    row(Smp, {one(TR)}, kNone),                                                // 101
    row(Any, {one(Sub), one(Any)}, "task.ldc.Optimize"),                       // 102
    row(Any, {one(Sub), x(Any, 2)}, "task.ldc.Serialize"),                     // 103
    row(Smp, {one(F), one(TR)}, "task.lfe.Decimate"),                          // 104
    row(Any, {one(F), one(Sub)}, "task.audio.RMS"),                            // 105
    row(TR, {}, kNone),                                                        // 106
    row(T12, {x(T11, 2)}, "task.transient.DetectionCombiner"),                 // 107
    row(T11, {list(F), one(TR)}, "task.transient.EnvelopeDetector"),           // 108
    row(F, {one(F)}, "task.transient.EnvelopeFollower"),                       // 109
    row(F, {list(F), one(TR)}, "task.transient.HighPassEnvelopeFollower"),     // 110
    row(T11, {one(TR), x(T11, 2)}, "task.transient.StreamDetectionCombiner"),  // 111
    row(Any, {one(TR), one(T13), list(Any)}, kNone),                           // 112
}};

}  // namespace

const TaskTypePorts& ports_of(size_t index) {
  static const TaskTypePorts none{};
  return index < kPorts.size() ? kPorts[index] : none;
}

}  // namespace vimo::v3denc::v1::task
