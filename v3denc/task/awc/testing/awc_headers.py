#!/usr/bin/env python3
"""Reads the head of one awc audio stream group, independently of the writer.

Bits run least significant first: bit i of the group is bit (i % 8) of byte
i // 8. The group is the 3-bit group type, the stream count less one in
INDEX_BITS bits, the lossless flag, the resampling factor (0 -> 1, 1 0 -> 2,
1 1 -> 4) and the payload size code (m one-bits, a zero, then m + 8 bits
whose low 8 bits are the low bits of size - 1 and whose rest is
((size - 1) >> 8) + 1 - 2^m). The payload head follows: the resampling
offset, the bit-depth mode (lossless only) with its value, the order (in the
transparent form an order field of 0 opens the extended form: the order in
4 more bits and a precision code before every scale factor), the subblock
count (2 value bits and a continuation bit per group, most significant group
first), the subblock sizes but the last, the rotation lists (written last
pair first) and, in bit-depth mode 2, the stream bit depths.

Usage: awc_headers.py FILE INDEX_BITS BIT_DEPTH SAMPLES
  INDEX_BITS  width of the stream count field (the configuration's index width)
  BIT_DEPTH   the configuration's bit depth
  SAMPLES     samples per stream in the block at the coded rate
Prints "key value..." lines; exits 1 when the bits run out or a field is out
of range.
"""

import sys


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self, n):
        v = 0
        for i in range(n):
            if self.pos >= 8 * len(self.data):
                raise ValueError("bits run out at %d" % self.pos)
            bit = (self.data[self.pos // 8] >> (self.pos % 8)) & 1
            v |= bit << i
            self.pos += 1
        return v


def width(x):
    """Bits that code the values 0 to x - 1."""
    return 0 if x <= 1 else (x - 1).bit_length()


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    index_bits, depth, samples = int(argv[2]), int(argv[3]), int(argv[4])
    b = Bits(data)
    out = []
    try:
        out.append(("asg_type", [b.read(3)]))
        n_streams = b.read(index_bits) + 1
        out.append(("stream_count", [n_streams]))
        lossless = b.read(1)
        out.append(("is_lossless", [lossless]))
        factor = 1 if b.read(1) == 0 else (2 if b.read(1) == 0 else 4)
        out.append(("resample_factor", [factor]))
        m = 0
        while b.read(1) == 1:
            m += 1
        value = b.read(m + 8)
        size = ((((value >> 8) + (1 << m) - 1) << 8) | (value & 0xFF)) + 1
        out.append(("payload_bits", [size]))
        start = b.pos
        if start + size > 8 * len(data):
            raise ValueError("the payload reaches past the data")
        out.append(("resample_offset", [b.read(width(factor))]))
        mode, mode_value = 0, 0
        if lossless:
            if b.read(1):
                mode = 2 if b.read(1) else 1
            if mode == 1:
                mode_value = b.read(width(depth)) + 1
        out.append(("bit_depth_mode", [mode, mode_value]))
        order = b.read(4)
        flags = 0
        if not lossless and order == 0:
            flags = 1
            order = b.read(4)
        out.append(("lpc_order", [order + 1]))
        out.append(("precision_flags", [flags]))
        count, more = 0, 1
        while more:
            count = count * 4 + b.read(2)
            more = b.read(1)
        count += 1
        sizes = [b.read(width(samples)) + 1 for _ in range(count - 1)]
        if sum(sizes) >= samples:
            raise ValueError("subblock sizes fill the block")
        sizes.append(samples - sum(sizes))
        out.append(("subblock_sizes", sizes))
        if n_streams >= 2:
            count_bits = 0 if n_streams < 3 else width(n_streams - 1)
            for j in range(count):
                if not b.read(1):
                    continue
                pairs = []
                for _ in range(b.read(count_bits) + 1):
                    a = b.read(width(n_streams))
                    c = b.read(width(n_streams))
                    angle = b.read(6) if lossless else b.read(4) + 1
                    if a >= n_streams or c >= n_streams:
                        raise ValueError("pair outside the streams")
                    pairs.insert(0, (a, c, angle))
                for a, c, angle in pairs:
                    out.append(("pca", [j, a, c, angle]))
        if mode == 2:
            out.append(("bit_depths", [b.read(width(depth)) + 1 for _ in range(n_streams)]))
    except ValueError as e:
        sys.stderr.write("error: %s\n" % e)
        return 1
    for key, values in out:
        print(key, *values)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
