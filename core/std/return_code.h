/*
 * Defines the result codes, their texts and the helpers that carry them from inner code out to a C
 * function table. A single row list is expanded once here into the enumerators and once in the
 * source file into the text table, so a number, its name and its message cannot drift apart.
 * Inside the engine a failing code travels up through VIMO_RETURN_IF_ERROR, which evaluates its
 * expression once and returns the code unchanged. At the outer edge guarded_entry calls the real
 * function through guarded, which turns an escaping exception into a code as well.
 */
#pragma once
// The engine's one result type. Every operation of a published function table
// returns a vimo_ReturnCode_t; 0 is success and every other value names one
// failure of one library. Values are grouped in one contiguous block per
// library; the gaps (137-143, 167-255, 256, 257-346, 423-441) belong to
// libraries this engine does not contain.

#include <cstdint>
#include <new>

// X(value, name, message): the whole table, one row per assigned value. The
// printable text of a value is "<name>: <message>"; the messages are kept
// byte for byte as peers print and compare them (odd spellings and double
// blanks included).
#define VIMO_RETURN_CODE_LIST(X)                                                                                       \
  X(0, VIMO_RC_OK, "OK")                                                                                               \
  X(1, VIMO_RC_ERROR, "Error")                                                                                         \
  X(2, VIMO_RC_INVALID_INSTANCE, "Invalid instance")                                                                   \
  X(3, VIMO_RC_NULLPTR, "Unexpected nullptr")                                                                          \
  X(4, VIMO_RC_OUT_OF_RANGE, "Out of range")                                                                           \
  X(5, VIMO_RC_NOT_IMPLEMENTED, "Not implemented")                                                                     \
  X(6, VIMO_RC_BUFFER_TOO_SMALL, "Buffer too small")                                                                   \
  X(7, VIMO_RC_INVALID_ARGUMENT, "Invalid argument")                                                                   \
  X(8, VIMO_RC_OUT_OF_MEMORY, "Out of memory")                                                                         \
  X(9, VIMO_RC_UNKNOWN_FORMAT, "Unknown format")                                                                       \
  X(10, VIMO_RC_OUT_OF_DATA, "Out of data")                                                                            \
  X(11, VIMO_RC_NO_DATA, "No data")                                                                                    \
  X(12, VIMO_RC_UNKNOWN_PARAMETER, "Unknown parameter")                                                                \
  X(13, VIMO_RC_UNKNOWN_CHANNEL, "Unknown channel")                                                                    \
  X(14, VIMO_RC_FILE_NOT_FOUND, "File not found")                                                                      \
  X(15, VIMO_RC_UNEXPECTED_END_OF_FILE, "Unexpectedly encountered end-of-file")                                        \
  X(16, VIMO_RC_DIFFERENCE_TOO_LARGE, "Difference is too large")                                                       \
  X(17, VIMO_RC_DIFFERENCE_TOO_SMALL, "Difference is too small")                                                       \
  X(18, VIMO_RC_RMS_TOO_LARGE, "RMS is too large")                                                                     \
  X(19, VIMO_RC_RMS_TOO_SMALL, "RMS is too small")                                                                     \
  X(20, VIMO_RC_HEADROOM_OUT_OF_RANGE, "The supplied headroom is out of range")                                        \
  X(21, VIMO_RC_TOO_SLOW, "Processing is too slow")                                                                    \
  X(22, VIMO_RC_HEAP_ALLOCATION_DETECTED, "Heap allocation was detected")                                              \
  X(23, VIMO_RC_NOT_INITIALIZED, "Not initialized")                                                                    \
  X(24, VIMO_RC_UNSUPPORTED_LAYOUT, "Layout is not supported")                                                         \
  X(25, VIMO_RC_INVALID_SAMPLE_RATE, "Invalid sample rate")                                                            \
  X(26, VIMO_RC_NOTHING_TODO, "Nothing to do")                                                                         \
  X(27, VIMO_RC_NOT_FOUND, "Item not found")                                                                           \
  X(28, VIMO_RC_STOP, "Indicate the calling code to stop")                                                             \
  X(29, VIMO_RC_KV_INVALID_KEY, "The supplied string key was not found")                                               \
  X(30, VIMO_RC_KV_INVALID_VALUE, "The supplied string value is invalid")                                              \
  X(31, VIMO_RC_FROZEN, "Object is frozen")                                                                            \
  X(32, VIMO_RC_UNEXPECTED_VALUE, "Value is not as expected")                                                          \
  X(33, VIMO_RC_UNEXPECTED_STATE, "State is not as expected")                                                          \
  X(34, VIMO_API_RC_INVALID_BETA, "Invalid beta version number")                                                       \
  X(35, VIMO_API_RC_INVALID_PATCH, "Invalid patch version number")                                                     \
  X(36, VIMO_API_RC_INVALID_MINOR, "Invalid minor version number")                                                     \
  X(37, VIMO_API_RC_INVALID_GITHASH, "Invalid Git hash")                                                               \
  X(38, VIMO_API_RC_NOT_FOUND, "Requested API not found")                                                              \
  X(39, VIMO_VPM_V1_BLOCKER_RC_BLOCK_OVERLAP,                                                                          \
    "Not all updates of the pushed block occur after the last update of the previously pushed block")                  \
  X(40, VIMO_VPM_V1_BLOCKER_RC_READ_BEFORE_WRITE, "No dynamic VPM data to read")                                       \
  X(41, VIMO_VPM_V1_BLOCKER_RC_WRITE_AFTER_READ, "Dynamic VPM data that should be written has already been read")      \
  X(42, VIMO_VPM_V1_BLOCKER_RC_NONTOP_GAIN_FOUND_FOR_TOP, "Found primary_gain or secondary_gain for Top channel")      \
  X(43, VIMO_VPM_V1_BLOCKER_RC_TOP_GAIN_FOUND_FOR_NONTOP, "Found top_to_height or top_to_lower for non-Top channel")   \
  X(44, VIMO_ZU_V1_ENCODER_RC_PLANNER_INITIALIZATION_FAILED,                                                           \
    "The encoder is not able to create a suitable encoding plan")                                                      \
  X(45, VIMO_ZU_V1_ENCODER_RC_USER_TERMINATION_REQUESTED, "User requested termination")                                \
  X(46, VIMO_ZU_V1_ENCODER_RC_SEARCH_FAILED, "The encoding search process failed")                                     \
  X(47, VIMO_ZU_V1_ENCODER_RC_BUFFER_TOO_SMALL, "Buffer too small")                                                    \
  X(48, VIMO_ZU_V1_ENCODER_RC_SYNC_ENCODING_FAILED, "The sync encoding of the serialized buffer failed")               \
  X(49, VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_INITIALIZATION_FAILED, "The initial waveform coding failed")             \
  X(50, VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_FAILED, "The waveform coding failed")                                    \
  X(51, VIMO_ZU_V1_ENCODER_RC_WAVEFORM_CODING_EVALUATION_FAILED, "The waveform coding evaluation failed")              \
  X(52, VIMO_ZU_V1_ENCODER_RC_ALLOCATOR_NOT_SET, "The allocator is not set in the static parameters")                  \
  X(53, VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_NOT_SET,                                             \
    "The Vimo Production Metadata is not set in the static parameters")                                                \
  X(54, VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_ENCODER_NOT_SET,                                     \
    "The Vimo Production Metadata unit block does not specify an encoder")                                             \
  X(55, VIMO_ZU_V1_ENCODER_RC_VIMO_PRODUCTION_METADATA_UNIT_BLOCK_INVALID,                                             \
    "The Vimo Production Metadata unit block is invalid")                                                              \
  X(56, VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_NOT_SET, "The audio input streams are not set")                            \
  X(57, VIMO_ZU_V1_ENCODER_RC_INPUT_STREAMS_INVALID, "The audio input streams are invalid")                            \
  X(58, VIMO_ZU_V1_ENCODER_RC_CONFIG_DESERIALIZATION_FAILED,                                                           \
    "The deserialization of the encoder configuration failed")                                                         \
  X(59, VIMO_ZU_V1_ENCODER_RC_INVALID_BIT_DEPTH,                                                                       \
    "The bitdepth of the audio input streams does not match with the expected bitdepth")                               \
  X(60, VIMO_ZU_V1_ENCODER_RC_INVALID_UNIT_BLOCK_SIZE,                                                                 \
    "The block size of the audio input streams does not match with the expected unit block size")                      \
  X(61, VIMO_ZU_V1_ENCODER_RC_INVALID_SAMPLE_RATE,                                                                     \
    "The sample rate of the audio input streams does not match with the expected sample rate")                         \
  X(62, VIMO_ZU_V1_ENCODER_RC_FRAME_SIZE_MISMATCH,                                                                     \
    "The frame size of the audio input streams does not match the block size in the metadata")                         \
  X(63, VIMO_ZU_V1_ENCODER_RC_NR_INPUT_STREAMS_INVALID,                                                                \
    "The number of audio input streams is larger than the number of input streams defined in the metadata")            \
  X(64, VIMO_ZU_V1_ENCODER_RC_PDU_UPDATE_FAILED, "The update of the PDUs in the schema failed")                        \
  X(65, VIMO_ZU_V1_ENCODER_RC_SIZE_CALCULATION_FAILED, "The calculation of the schema size failed")                    \
  X(66, VIMO_ZU_V1_ENCODER_RC_SERIALIZATION_FAILED, "The serialization of the schema failed")                          \
  X(67, VIMO_ZU_V1_ENCODER_RC_MODEL_INVALID, "The encoder model is invalid")                                           \
  X(68, VIMO_ZU_V1_DECODER_RC_CODEC_TYPE_INVALID, "The codec type is invalid")                                         \
  X(69, VIMO_ZU_V1_DECODER_RC_CODEC_VERSION_INVALID, "The codec version is invalid")                                   \
  X(70, VIMO_ZU_V1_DECODER_RC_SAMPLE_RATE_INVALID, "The device sample rate is invalid")                                \
  X(71, VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID, "The channel layout is invalid")                                 \
  X(72, VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_INVALID_FOR_OUTPUT_DEVICE,                                                \
    "channel layout is not available for current output device")                                                       \
  X(73, VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_OUTPUT_DEVICE,                                                      \
    "Binaural rendering is not available for current output device")                                                   \
  X(74, VIMO_ZU_V1_DECODER_RC_BINAURAL_INVALID_FOR_LAYOUT,                                                             \
    "Binaural rendering is not available for the channel layout")                                                      \
  X(75, VIMO_ZU_V1_DECODER_RC_BINAURAL_RENDERING_DISABLED,                                                             \
    "Binaural rendering arguments are set but rendering is disabled.")                                                 \
  X(76, VIMO_ZU_V1_DECODER_RC_HDMI_OUTPUT_LAYOUT_NOT_ALLOWED,                                                          \
    "The chosen output layout is explicitely not allowed by the user in the static parameters")                        \
  X(77, VIMO_ZU_V1_DECODER_RC_BUFFER_NOT_SET,                                                                          \
    "Buffer to decode not set, and function called that depends on the buffer being set first")                        \
  X(78, VIMO_ZU_V1_DECODER_RC_BUFFER_UNDERFLOW, "There is not enough encoded data provided to decode")                 \
  X(79, VIMO_ZU_V1_DECODER_RC_BUFFER_OVERFLOW, "The buffer is too small for the data")                                 \
  X(80, VIMO_ZU_V1_DECODER_RC_PIPELINE_CONFIGURATION_INVALID, "The pipeline configuration is invalid")                 \
  X(81, VIMO_ZU_V1_DECODER_RC_PIPELINE_DISCONNECTED, "The pipeline is disconnected")                                   \
  X(82, VIMO_ZU_V1_DECODER_RC_SYNC_DECODING_FAILED, "The set buffer is sync encoded, but decoding failed")             \
  X(83, VIMO_ZU_V1_DECODER_RC_BUFFER_INVALID, "The set buffer is invalid")                                             \
  X(84, VIMO_ZU_V1_DECODER_RC_UNIT_BLOCK_SIZE_UNSUPPORTED_FOR_POSTPROCESSING,                                          \
    "Unit block size must to be divisible by 32")                                                                      \
  X(85, VIMO_ZU_V1_DECODER_RC_DESERIALIZATION_FAILED, "The deserialization failed")                                    \
  X(86, VIMO_ZU_V1_DECODER_RC_FRAME_SIZE_MISMATCH,                                                                     \
    "The destination frame size does not match the block size of the encoded block")                                   \
  X(87, VIMO_ZU_V1_DECODER_RC_CHANNEL_LAYOUT_MISMATCH, "The channel layout does not match")                            \
  X(88, VIMO_ZU_V1_DECODER_RC_BIT_DEPTH_MISMATCH,                                                                      \
    "The destination bit depth does not match the bit depth of the encoded block")                                     \
  X(89, VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_MISMATCH, "The destination sample type does not match the bit depth")        \
  X(90, VIMO_ZU_V1_DECODER_RC_SAMPLE_TYPE_INVALID, "The destination sample type is unsupported")                       \
  X(91, VIMO_ZU_V1_DECODER_RC_TARGET_DEVICE_INVALID, "The target device is unsupported")                               \
  X(92, VIMO_ZU_V1_DECODER_RC_USER_SELECTION_ID_MISMATCH, "The user selection id does not match")                      \
  X(93, VIMO_ZU_V1_DECODER_RC_USER_SELECTED_PROGRAM_INVALID, "The user selected program is invalid")                   \
  X(94, VIMO_ZU_V1_DECODER_RC_USER_SELECTED_SWITCH_GROUP_INVALID, "The user selected switch group is invalid")         \
  X(95, VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INTERACTIVITY_NOT_SUPPORTED,                                           \
    "Interactivity of the selected bed is not supported")                                                              \
  X(96, VIMO_ZU_V1_DECODER_RC_USER_SELECTED_BED_INVALID, "The user selected bed is invalid")                           \
  X(97, VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INTERACTIVITY_NOT_SUPPORTED,                                  \
    "Interactivity of the selected object group is not supported")                                                     \
  X(98, VIMO_ZU_V1_DECODER_RC_USER_SELECTED_OBJECT_GROUP_INVALID, "The user selected object group is invalid")         \
  X(99, VIMO_ZU_V1_DECODER_RC_PDU_DESERIALIZATION_FAILED, "The deserialization of a PDU failed")                       \
  X(100, VIMO_ZU_V1_DECODER_RC_PDU_MANIFEST_FAILED, "The manifest PDU could not be processed")                         \
  X(101, VIMO_ZU_V1_DECODER_RC_PDU_AWC_FAILED, "The awc PDU could not be processed")                                   \
  X(102, VIMO_ZU_V1_DECODER_RC_ASSET_PUBLISHING_FAILED, "The asset publishing failed")                                 \
  X(103, VIMO_ZU_V1_DECODER_RC_OUTPUT_FRAMES_INVALID,                                                                  \
    "The provided output frames are invalid, possibly not allocated")                                                  \
  X(104, VIMO_ZU_V1_DECODER_RC_MIXER_FAILED, "The mixer failed")                                                       \
  X(105, VIMO_ZU_V1_DECODER_RC_DOWNMIXER_FAILED, "The downmixer failed")                                               \
  X(106, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_SAMPLE_RATE, "The requested sample rate is not supported for this profile") \
  X(107, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_OUTPUT_LAYOUT,                                                              \
    "The requested output layout is not supported for this profile")                                                   \
  X(108, VIMO_ZU_V1_DECODER_RC_PROFILE_INVALID, " the profile is out of range")                                        \
  X(109, VIMO_ZU_V1_DECODER_RC_CHANNEL_INVALID, "The channel argument has an invalid value")                           \
  X(110, VIMO_ZU_V1_DECODER_RC_HEADROOM_OUT_OF_RANGE, "The supplied headroom is out of range")                         \
  X(111, VIMO_ZU_V1_DECODER_RC_HEADROOM_HANDLING_DISABLED, "The headroom handling has been explicitly disabled")       \
  X(112, VIMO_ZU_V1_DECODER_RC_ENCODED_PROFILE_NOT_SUPPORTED,                                                          \
    " the profile of the encoded content is higher than the profile supported by the decoder")                         \
  X(113, VIMO_ZU_V1_DECODER_RC_UNSUPPORTED_CALL_FLOW, "The API functions are called in an unsupported sequence")       \
  X(114, VIMO_ZU_V1_DECODER_VCC_RC_BLOCK_SIZE_TOO_SMALL, "The block size is too small")                                \
  X(115, VIMO_ZU_V1_DECODER_VCC_RC_INVALID_OBJECTS_ENABLED, "The enabled objects are invalid")                         \
  X(116, VIMO_ZU_V1_DECODER_VCC_RC_INVALID_NUMBER_OF_BEDS, "Only a single bed should be present")                      \
  X(117, VIMO_ZU_V1_DECODER_VCC_RC_INVALID_NUMBER_OF_PROGRAMS, "Only a single program should be present")              \
  X(118, VIMO_ZU_V1_DECODER_VCC_RC_INVALID_NUMBER_OF_ENCODERS, "Only a single encoder should be present")              \
  X(119, VIMO_ZU_V1_DECODER_RC_UNABLE_TO_PLAN,                                                                         \
    "The decoder was not able to plan any selection with the given bitstream, user selection and decoder profile")     \
  X(120, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_RC_UNKNOWN_CODEC, "The codec of the external track is unknown")             \
  X(121, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_UNSUPPORTED_SAMPLE_TYPE,                                             \
    "The sample type of the PCM track is not supported")                                                               \
  X(122, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_BLOCK_SIZE, "The block size of the PCM track is invalid")    \
  X(123, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_INVALID_SAMPLE_RATE, "The sample rate of the PCM track is invalid")  \
  X(124, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_CHANNEL_MISSING, "A channel of the PCM track is missing")      \
  X(125, VIMO_ZU_V1_DECODER_EXTERNAL_TRACK_PCM_RC_TRACK_DATA_INSUFFICIENT, "The PCM track holds too little data")      \
  X(126, VIMO_ZU_V1_MP4_RC_CANNOT_CREATE_DIRECTORY, "Cannot create the output directory")                              \
  X(127, VIMO_ZU_V1_MP4_RC_CANNOT_OPEN_OUTPUT_FILE, "Cannot open the output file for writing")                         \
  X(128, VIMO_ZU_V1_MP4_RC_MAXIMUM_FRAGMENT_DURATION_MISSING,                                                          \
    "The maximum fragment duration needs to be provided for this mode")                                                \
  X(129, VIMO_ZU_V1_MP4_RC_CONTENT_LENGTH_MISSING, "The content length needs to be provided for this mode")            \
  X(130, VIMO_ZU_V1_MP4_RC_USER_BLOCK_MISSING, "The user block needs to be provided for this mode")                    \
  X(131, VIMO_ZU_V1_MP4_RC_INVALID_OUTPUT_MODE, "The output mode has an invalid value")                                \
  X(132, VIMO_ZU_V1_MP4_RC_NO_CONTENT, "The mp4 has no content")                                                       \
  X(133, VIMO_ZU_V1_MP4_RC_UNSUPPORTED_SAMPLE_RATE, "The sample rate is not supported")                                \
  X(134, VIMO_ZU_V1_MP4_RC_BLOCK_SIZE_TOO_SMALL, "The block size is too small")                                        \
  X(135, VIMO_ZU_V1_MP4_RC_NO_STREAMS_ADDED, "No streams were added")                                                  \
  X(136, VIMO_ZU_V1_MP4_RC_SYNCHRO_METADATA_MISSING, "Synchro metadata missing")                                       \
  X(144, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE, "The specified block size in invalid")                                  \
  X(145, VIMO_V3DENC_V1_RC_INVALID_ALTERNATING_BLOCK_SIZE,                                                             \
    "The specified block size is not part of a pre-defined alternating block size pair")                               \
  X(146, VIMO_V3DENC_V1_RC_INVALID_SAMPLE_RATE, "The specified sample rate is invalid")                                \
  X(147, VIMO_V3DENC_V1_RC_SAMPLE_RATE_MISMATCH, "The specified sample rate is not as expected")                       \
  X(148, VIMO_V3DENC_V1_RC_THREAD_DIED, "Internal processing thread died")                                             \
  X(149, VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE, "Time range is not as expected")                                     \
  X(150, VIMO_V3DENC_V1_RC_WRITE_FAILURE, "Encountered write failure")                                                 \
  X(151, VIMO_V3DENC_V1_RC_NOT_ENOUGH_INPUT, "Not enough input was provided")                                          \
  X(152, VIMO_V3DENC_V1_RC_JOB_FAILURE, "Failed to run job")                                                           \
  X(153, VIMO_V3DENC_V1_RC_FLUSHED, "Operation is not supported because the Encoder was flushed")                      \
  X(154, VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL, "Latency is too small")                                                  \
  X(155, VIMO_V3DENC_V1_RC_UNSUPPORTED_ENCODE_TYPE, "Encode type is not supported")                                    \
  X(156, VIMO_V3DENC_V1_RC_RESETTING, "Encoder is resetting")                                                          \
  X(157, VIMO_V3DENC_V1_RC_NO_FREE_STAGE, "No free stage was found")                                                   \
  X(158, VIMO_V3DENC_V1_RC_STAGE_NOT_READY, "Stage is still computing")                                                \
  X(159, VIMO_V3DENC_V1_RC_ENCODE_NOT_FOUND, "Encode was not found")                                                   \
  X(160, VIMO_V3DENC_V1_RC_UNSUPPORTED_RESAMPLE_FACTOR, "Resample factor is not supported")                            \
  X(161, VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW, " The target bit rate is too low for the encoder to fit the audio data")  \
  X(162, VIMO_V3DENC_V1_RC_BIT_DEPTH_INVALID, "The provided bit_depth is invalid")                                     \
  X(163, VIMO_V3DENC_V1_RC_TIMEOUT_INVALID, "The timeout value is invalid")                                            \
  X(164, VIMO_V3DENC_V1_RC_ONLY_ONE_VIMO_HP_RENDER_SUPPORTED, "Only one VimoHP render is supported for now")           \
  X(165, VIMO_V3DENC_V1_RC_INCOMPATIBLE_IS_ALTERNATING, "Alternating block sizes are not compatible")                  \
  X(166, VIMO_V3DENC_V1_RC_INCOMPATIBLE_ABR_BLOCK_SIZES, "ABR block sizes are not compatible")                         \
  X(347, VIMO_HEADPHONES_V2_RC_SAMPLE_TYPE_INVALID, "The sample_type is not supported")                                \
  X(348, VIMO_HEADPHONES_V2_RC_SAMPLE_RATE_INVALID, "The sample rate is invalid")                                      \
  X(349, VIMO_HEADPHONES_V2_RC_BLOCK_SIZE_INVALID, "The block size is invalid")                                        \
  X(350, VIMO_HEADPHONES_V2_RC_BIT_DEPTH_INVALID, "The vimo_Frames_void_t.bit_depth is not supported")                 \
  X(351, VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_COUNT_INVALID,                                                             \
    "At least one sound source should be specified during construction, and the number of specified sound sources in " \
    "the process call should match the number specified during construction")                                          \
  X(352, VIMO_HEADPHONES_V2_RC_LFE_SOURCE_COUNT_INVALID,                                                               \
    "The number of lfe sources in the process call should match the number specified during construction")             \
  X(353, VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_AZIMUTH_INVALID, "One of the sources' azimuth value is out of range")      \
  X(354, VIMO_HEADPHONES_V2_RC_SOUND_SOURCE_ELEVATION_INVALID, "One of the sources' elevation value is out of range")  \
  X(355, VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_PCA_BANK_INVALID, "The PCA bank is not a valid pca bank")          \
  X(356, VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_FILTER_ORDER_INVALID,                                              \
    "The PCA bank filter order is not available")                                                                      \
  X(357, VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_EXPLICIT_SOURCE_NR_COMPONENTS_INVALID,                             \
    "The PCA bank number of components is not supported")                                                              \
  X(358, VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_IMPLICIT_SOURCE_NR_COMPONENTS_INVALID,                             \
    "The PCA bank number of components is not supported")                                                              \
  X(359, VIMO_HEADPHONES_V2_RC_PERSONALIZATION_INFO_INTERAURAL_TIME_DELAY_SCALE_INVALID,                               \
    "The interaural time delay scale is out of range")                                                                 \
  X(360, VIMO_HEADPHONES_V2_RC_WALL_DISTANCE_INVALID, "The wall distance is out of range")                             \
  X(361, VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_HIGH_PASS_FREQUENCY_INVALID,                                         \
    "The room wall material absorbtion filter's high pass frequency is out of range")                                  \
  X(362, VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_LOW_PASS_FREQUENCY_INVALID,                                          \
    "The room wall material absorbtion filter's low pass frequency is out of range")                                   \
  X(363, VIMO_HEADPHONES_V2_RC_ROOM_WALL_MATERIAL_FREQUENCY_INVALID,                                                   \
    "The room wall material absorbtion filter's high pass frequency should be smaller than the low pass frequency")    \
  X(364, VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_DELAY_FACTOR_INVALID,                                                 \
    "The static parameter early_reflections_delay_factor is out of range")                                             \
  X(365, VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_ORDER_INVALID,                                                        \
    "The static parameter early_reflections_order is out of range")                                                    \
  X(366, VIMO_HEADPHONES_V2_RC_EARLY_REFLECTIONS_DIFFUSION_RT60_INVALID,                                               \
    "The dynamic parameter early_reflections_diffusion_rt60 is out of range")                                          \
  X(367, VIMO_HEADPHONES_V2_RC_LATE_REVERB_DAMPING_FREQUENCY_INVALID,                                                  \
    "The late reverb damping filter corner frequency is out of range")                                                 \
  X(368, VIMO_HEADPHONES_V2_RC_LATE_REVERB_DAMPING_INVALID, "The late reverb damping value is out of range")           \
  X(369, VIMO_HEADPHONES_V2_RC_LATE_REVERB_MODULATION_FREQUENCY_INVALID,                                               \
    "The late reverb modulation frequency is out of range")                                                            \
  X(370, VIMO_HEADPHONES_V2_RC_LATE_REVERB_MODULATION_STRENGTH_INVALID,                                                \
    "The late reverb modulation strength is out of range")                                                             \
  X(371, VIMO_HEADPHONES_V2_RC_LATE_REVERB_PRE_DELAY_INVALID, "The late reverb pre delay is out of range")             \
  X(372, VIMO_HEADPHONES_V2_RC_LATE_REVERB_RT60_INVALID, "The late reverb rt60 is out of range")                       \
  X(373, VIMO_HEADPHONES_V2_RC_LATE_REVERB_TYPE_INVALID, "The late reverb type is invalid")                            \
  X(374, VIMO_HEADPHONES_V2_RC_LATE_REVERB_HIGH_PASS_FREQUENCY_INVALID,                                                \
    " The late reverb high pass filter frequency is out of range")                                                     \
  X(375, VIMO_HEADPHONES_V2_RC_GAIN_MAIN_INVALID, "The main gain is out of range")                                     \
  X(376, VIMO_HEADPHONES_V2_RC_GAIN_EXPLICIT_SORUCES_INVALID, "The explicit sources gain is out of range")             \
  X(377, VIMO_HEADPHONES_V2_RC_GAIN_EARLY_REFLECTIONS_INVALID, "The early reflections gain is out of range ")          \
  X(378, VIMO_HEADPHONES_V2_RC_GAIN_LATE_REVERB_INVALID, "The late reverb gain is out of range")                       \
  X(379, VIMO_HEADPHONES_V2_RC_GAIN_LFE_SOURCES_INVALID, "The LFE sources gain is out of range")                       \
  X(380, VIMO_HEADPHONES_V2_RC_GAIN_SOURCE_LATE_REVERB_INVALID,                                                        \
    " The number of gains or one of the gains for the gains.source_late_reverb_dB parameter is invalid")               \
  X(381, VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_INTERAURAL_STRENGHT_INVALID,                                             \
    "The head shadowning interaural strength value is out of range")                                                   \
  X(382, VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_HEAD_SHADOWING_STRENGHT_INVALID,                                         \
    "The head shadowning's head shadowning strenght value is out of range")                                            \
  X(383, VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_ANGLE_INVALID, "The head shadowning angle is out of range")              \
  X(384, VIMO_HEADPHONES_V2_RC_HEAD_SHADOWING_DISTANCE_INVALID, "The head shadowning distance is out of range")        \
  X(385, VIMO_HEADPHONES_V2_RC_HRTF_BANK_NOT_FOUND, "The named HRTF bank could not be found")                          \
  X(386, VIMO_HEADPHONES_V2_RC_MINIMAL_DISTANCE_TOO_LARGE, "The minimal distance is too large")                        \
  X(387, VIMO_HEADPHONES_V2_RC_AZIMUTH_OUT_OF_RANGE, "The azimuth should be between -180 and 180")                     \
  X(388, VIMO_HEADPHONES_V2_RC_ELEVATION_OUT_OF_RANGE, "The elevation should be between -90 and 90")                   \
  X(389, VIMO_HEADPHONES_V2_RC_CHANNEL_LAYOUT_INVALID,                                                                 \
    " the channel_layout is invalid, it has channels it shouldn't have, or doesn't have channels it should")           \
  X(390, VIMO_HEADPHONES_V2_RC_USER_PRESET_INVALID, " the user preset has an invalid value")                           \
  X(391, VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_INVALID, " the hrtf-bank file is corrupt or is not supported")           \
  X(392, VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILENAME_TOO_LONG, " the hrtf-bank filename is too long")                     \
  X(393, VIMO_HEADPHONES_V2_RC_HRTF_BANK_NAME_TOO_LONG,                                                                \
    " the hrtf-bank name is too long, this could be caused by the hrtf-bank file's basename")                          \
  X(394, VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE,                                                      \
    " the hrtf-bank file contains values that are outside of the expected range")                                      \
  X(395, VIMO_HEADPHONES_V2_RC_HRTF_BANK_LOADING_NOT_ENABLED,                                                          \
    " trying to use the load hrtf bank functionality without enabling the feature during construction")                \
  X(396, VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT, "The input layout is not supported by VimoCodec-v3")                   \
  X(397, VIMO_CODEC_V3_RC_INVALID_OUTPUT_LAYOUT, "The output layout is not supported by VimoCodec-v3")                 \
  X(398, VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE, "Specified sample rate is not supported by VimoCodec-v3")               \
  X(399, VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH, "Specified bit depth is not supported by VimoCodec-v3")                   \
  X(400, VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL,                                                                       \
    "The input frames miss a channel with respect to the supplied input layout")                                       \
  X(401, VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL,                                                                      \
    "The output frames miss a channel with respect to the supplied output layout")                                     \
  X(402, VIMO_CODEC_V3_RC_INVALID_METADATA, "The metadata is invalid")                                                 \
  X(403, VIMO_CODEC_V3_RC_BLOCK_SIZE_MISMATCH, "The mix block size and the metadata blocksize do not match")           \
  X(404, VIMO_CODEC_V3_RC_INVALID_BLOCK_SIZE, "Specified unit block size is not supported by VimoCodec-v3")            \
  X(405, VIMO_CODEC_V3_FORMAT_DETECTOR_RC_UNEXPECTED_BLOCK_SIZE,                                                       \
    "The block size should be VIMO_CODEC_V3_FORMAT_DETECTOR_BLOCK_SIZE")                                               \
  X(406, VIMO_CODEC_V3_FORMAT_DETECTOR_RC_TOO_MANY_CHANNELS,                                                           \
    "More channels are specified than max_channel_count during construction")                                          \
  X(407, VIMO_CODEC_V3_RC_INVALID_PRIMARY_DOWNMIX_GAIN,                                                                \
    " primary downmix gain out of range or set for channel not in original layout")                                    \
  X(408, VIMO_CODEC_V3_RC_INVALID_SECONDARY_DOWNMIX_GAIN,                                                              \
    " secondary downmix gain out of range or set for channel not in carrier layout")                                   \
  X(409, VIMO_CODEC_V3_STREAM_ENCODER_RC_INVALID_BLOCK_SIZE,                                                           \
    "Specified stream block size is not supported by VimoCodec-v3")                                                    \
  X(410, VIMO_CODEC_V3_STREAM_ENCODER_RC_INTERNAL_ERROR, "Internal encoder error")                                     \
  X(411, VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_ERROR, "Stream encoder latency could not be computed")                \
  X(412, VIMO_CODEC_V3_STREAM_ENCODER_RC_LATENCY_TOO_SMALL,                                                            \
    "The specified latency is too small and cannot be used by the stream encoder")                                     \
  X(413, VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE,                                                           \
    "Specified stream block size is not supported by VimoCodec-v3 decoder, it should be a multiple of 32")             \
  X(414, VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_INPUT_LAYOUT, "The maximum input layout is invalid")              \
  X(415, VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_OUTPUT_LAYOUT, "The maximum output layout is invalid")            \
  X(416, VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_IO_LAYOUT,                                                        \
    "The maximum input layout should be part of the maximum output layout")                                            \
  X(417, VIMO_CODEC_V3_STREAM_DECODER_RC_INTERNAL_ERROR, "Internal encoder error")                                     \
  X(418, VIMO_CODEC_V3_COMPOSER_RC_METADATA_UNCOMPOSABLE, "The supplied metadata does not fit into the carrier")       \
  X(419, VIMO_CODEC_V3_RC_UNSUPPORTED_ORIGINAL_LAYOUT, "Original layout is not supported")                             \
  X(420, VIMO_CODEC_V3_RC_UNEXPECTED_CARRIER_CHANNEL, "Unexpected carrier channel for original layout")                \
  X(421, VIMO_CODEC_V3_RC_UNEXPECTED_ORIGINAL_CHANNEL,                                                                 \
    "One or more original channels cannot occur for a given carrier channel")                                          \
  X(422, VIMO_CODEC_V3_RC_MIX3_NOT_SUPPORTED, "Mix3 is not supported")

// The fixed underlying type makes every int32_t value representable, so a number without a row,
// such as 300, can be held and passed on without undefined behaviour; a switch over the codes
// therefore still needs a path for values that match no enumerator. The enum is unscoped, so its
// names land in the global namespace and a code converts implicitly to the uint32_t that
// return_code_text takes, while the way back from a plain integer needs a cast. Because nodiscard
// sits on the type, the compiler is encouraged to warn wherever a call returning a code by value
// has its result dropped.
enum [[nodiscard]] vimo_ReturnCode_t : int32_t{
// Only the number and the name are used here; the message is dropped and takes effect in the text
// table alone. Each enumerator gets its number explicitly instead of counting up from the one
// before, so the gaps hold: the row after 136 is 144, not 137. For the same reason rows can be
// moved without renumbering anything, but a changed number changes the value callers receive. A
// repeated name fails to compile. A repeated number does not: both names would then share one
// value, and the text table would keep the message of the later row.
#define VIMO_RETURN_CODE_ENUMERATOR(value, name, message) name = value,
    // Expands to one enumerator per row, with the trailing comma that an enum permits. Commas
    // inside a quoted message do not split the macro's arguments, and a message written as several
    // adjacent literals, as in row 351, still counts as one argument. The list is one logical
    // line, so every row but the last has to end in a backslash: a missing one cuts the list short
    // there. The highest row is 422, while kLastReturnCode is written by hand as 441; a new row
    // above 441 needs that constant raised too, or the text table will not compile.
    VIMO_RETURN_CODE_LIST(VIMO_RETURN_CODE_ENUMERATOR)
#undef VIMO_RETURN_CODE_ENUMERATOR
};

// Returns early from the enclosing function with the code of `expr` when it
// is not VIMO_RC_OK. The one propagation idiom of the engine.
#define VIMO_RETURN_IF_ERROR(expr)                       \
  do {                                                   \
    const vimo_ReturnCode_t vimo_rc_tmp_ = (expr);       \
    if (vimo_rc_tmp_ != VIMO_RC_OK) return vimo_rc_tmp_; \
  } while (0)

namespace vimo {

// Largest value the text lookup knows.
inline constexpr uint32_t kLastReturnCode = 441;

// The constant text of a code ("<name>: <message>"). Never null: 256, the
// reserved values, every value above 441 and negative values (which arrive
// here as values above 441) give "Unknown return code". Stateless and safe
// from any thread; the same value always gives the same pointer.
const char* return_code_text(uint32_t code) noexcept;

// Runs `f` (which returns a vimo_ReturnCode_t) so that no exception leaves
// it: the body of every operation published through a C function table goes
// through here. An exhausted allocator maps to VIMO_RC_OUT_OF_MEMORY, any
// other exception to VIMO_RC_ERROR.
template <typename F>
vimo_ReturnCode_t guarded(F&& f) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the process
  // through std::terminate instead of reaching the caller. By the time a handler runs, the locals
  // of `f` have been destroyed by stack unwinding, so locks and buffers held by objects with
  // destructors are released. Other effects stay: output written or state changed before the throw
  // is not rolled back, so an operation that must be all or nothing has to arrange that itself.
  try {
    // Calls `f` once and hands its code on untouched, so an ordinary failure that `f` returns, for
    // example VIMO_RC_NO_DATA, reaches the caller as 11 and is not folded into the general error.
    // The handlers below matter only when something is thrown. An allocator that reports
    // exhaustion by returning null, as the memory manager interface allows, throws nothing, so `f`
    // has to check for that and return a code of its own.
    return f();
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the catch-all, which the language requires to be last. It
    // also takes types derived from std::bad_alloc, such as the std::bad_array_new_length that a
    // new expression throws for an impossible array size. A std::length_error from a container
    // asked to grow beyond its maximum size is not related to std::bad_alloc, so it ends up as
    // VIMO_RC_ERROR even though the request was about memory.
    return VIMO_RC_OUT_OF_MEMORY;
  } catch (...) {
    // Takes whatever else was thrown, including values that do not derive from std::exception. The
    // type and message of the exception are lost at this point: the caller sees only the value 1,
    // the same as when `f` itself returns VIMO_RC_ERROR. Code that wants its caller to tell a
    // failure apart should therefore return a specific code rather than throw.
    return VIMO_RC_ERROR;
  }
}

// A table entry for a free function that returns a code: `F` run through
// guarded, with the signature the table's slot asks for (deduced when its
// address is taken: `t.slot = &guarded_entry<&function>;`).
template <auto F, typename... Args>
vimo_ReturnCode_t guarded_entry(Args... args) noexcept {
  // The lambda takes the arguments by reference, which is sound because guarded calls it before
  // this function returns. `F` is a template argument, so each wrapped function gets an entry of
  // its own and no state is needed to find it. For a slot of type `vimo_ReturnCode_t (*)(void*,
  // uint32_t)`, `Args` becomes `void*, uint32_t`, and `F` is called with those two values. They
  // are passed as lvalues and must convert implicitly to the parameters of `F`: a `void*` does not
  // turn into a typed pointer, so such a function has to take `void*` and cast inside.
  return guarded([&] { return F(args...); });
}

}  // namespace vimo
