#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

// A FLAC reader on libFLAC, in the place of the toolkit's: that one takes the
// length the header claims (a 2 KB file claiming a day) and reads whatever it
// cannot decode (garbage frames, a file cut short) as silence, reporting
// success. This one
// - gives as length the claimed one bounded by what the file's bytes can
//   hold (every frame takes some bytes and holds at most the largest block
//   the header allows), or, when the header names none, the samples counted
//   by decoding the stream once;
// - fails a read (false) that reaches a sample inside that length which the
//   stream does not deliver in order: a decoder error, a frame missing or out
//   of place, the end of the stream before the length;
// - delivers 32-bit integers as the toolkit's reader does (the sample shifted
//   up to the top bits); samples from the length on read as silence.
// Null when the stream is no FLAC stream, or its header names no sample
// rate, no channels or more than 8, or a sample size outside 4 to 32 bits.
// Takes the stream in every case.
std::unique_ptr<juce::AudioFormatReader> createFlacReader(std::unique_ptr<juce::InputStream> stream);

// The most samples a FLAC stream of `audioBytes` bytes of frames can hold,
// with frames of at most `largestBlock` samples of `channels` channels: the
// smallest frame is a 6-byte header, one subframe of at least 9 bits per
// channel and the 2-byte checksum.
std::int64_t flacSamplesHeldAtMost(std::int64_t audioBytes, int channels, int largestBlock);

// Why a FLAC stream does not hold what its header claims, found by decoding
// it once to its end: a frame that cannot be decoded (damaged bytes, the
// file cut inside a frame), one that carries other channels than the header
// names, a frame missing or out of place, frames that hold fewer or more
// samples than the header's length (a stream cut at a frame's end, a claim
// of far more than there is). Empty when every frame decodes and the frames
// hold the claimed length (any length, when the header names none). Takes
// the stream in every case.
std::string flacStreamFault(std::unique_ptr<juce::InputStream> stream);
