#!/usr/bin/env python3
"""An independent reader of Zu PDU payloads.

It reads the payloads of the perceptual waveform coding (pwc), parametric
channel (pcc), parametric object (poc) and sample-rate scalable (sasc) PDUs
the way the C++ decoder does (the LDC-coded matrices, the group, pair and
bandwidth-extension fields, the merge of the coded extension bands, the gain
planes and flags), fails on any field that does not fit, and checks that the
payload ends exactly on its last bit.

It also reads whole runs of audio stream groups as an access unit carries
them: each group's type, its header (stream counts and the running stream
position, bed and variant fields, the sasc element and its upsampling levels),
the payload size code and the payload, which it reads with the payload
readers above where it has one (pwc, pcc, poc) and steps over otherwise.

    zu_pdu_reader.py check FOLDER
        reads FOLDER/manifest.json (written by zu_pdu_export): every PDU listed
        there must parse, use exactly its bits and give the values the C++
        decoder read; one line per mismatch, exit status 1 on any.

    zu_pdu_reader.py codings
        reads the shared codings of the group headers from hand-written
        bits (payload size, factor, two-bit groups, ext values, sasc levels).

Only the standard library is used.
"""

import json
import os
import sys


class ReadError(Exception):
    pass


# ---------------------------------------------------------------------------
# Bits: least significant bit first, byte after byte.


class BitReader:
    def __init__(self, data, bits):
        self.data = bytes(data) + bytes(9)
        self.bits = bits
        self.pos = 0

    def left(self):
        return self.bits - self.pos

    def read(self, n):
        if n == 0:
            return 0
        if self.pos + n > self.bits:
            raise ReadError("%d bits wanted at %d of %d" % (n, self.pos, self.bits))
        at = self.pos >> 3
        window = int.from_bytes(self.data[at:at + ((self.pos & 7) + n + 7) // 8], "little")
        self.pos += n
        return (window >> (self.pos - n - 8 * at)) & ((1 << n) - 1)

    def flag(self):
        return self.read(1)

    def take(self, n):
        """The next n bits as a reader of their own."""
        if self.pos + n > self.bits:
            raise ReadError("%d bits wanted at %d of %d" % (n, self.pos, self.bits))
        value, got = 0, 0
        while got < n:
            step = min(32, n - got)
            value |= self.read(step) << got
            got += step
        return BitReader(value.to_bytes((n + 7) // 8, "little"), n)

    def unary(self):
        count = 0
        while self.read(1):
            count += 1
        return count

    def ternary(self):
        # 0 -> 0, 10 -> 1, 11 -> 2 (bits in reading order).
        if self.read(1) == 0:
            return 0
        return 1 + self.read(1)

    def rice(self, k):
        q = self.unary()
        return (q << k) | self.read(k)

    def exp_golomb(self, k):
        q = self.unary()
        if q + k > 64:
            raise ReadError("exp-Golomb code too long")
        return self.read(q + k) + (((1 << q) - 1) << k)


def bit_length(x):
    return x.bit_length()


def field_width(n):
    # Bits for the values 0 .. n - 1.
    return 0 if n <= 1 else (n - 1).bit_length()


def to_int32(u):
    u &= 0xFFFFFFFF
    return u - (1 << 32) if u & 0x80000000 else u


def unzigzag(u):
    return to_int32((u >> 1) ^ (-(u & 1) & 0xFFFFFFFF))


# ---------------------------------------------------------------------------
# LDC: segments, their techniques and values, matrices.

FIXED, TERNARY, RICE, EXP_GOLOMB = 0, 1, 2, 3
ZERO_TAILS, RUNS_BEFORE_VALUES = 0, 1


def read_code(r):
    kind = r.read(2)
    if kind == FIXED:
        width = r.read(5) + 1 if r.flag() else 0
        return (FIXED, width)
    if kind == TERNARY:
        return (TERNARY, 0)
    return (kind, r.read(4))


def read_value(r, code):
    kind, p = code
    if kind == FIXED:
        v = r.read(p)
    elif kind == TERNARY:
        v = r.ternary()
    elif kind == RICE:
        v = r.rice(p)
    else:
        v = r.exp_golomb(p)
    if v > 0xFFFFFFFF:
        raise ReadError("value beyond 32 bits")
    return v


def read_technique(r):
    if r.flag() == 0:
        return {"sparse": 0, "code": read_code(r)}
    layout = r.flag()
    return {"sparse": 1, "layout": layout, "values": read_code(r), "runs": read_code(r)}


def read_partition(r, groups, total):
    """The part lengths of `total` values over consecutive groups."""
    g = len(groups)
    if g == 0:
        raise ReadError("no groups")
    custom = r.flag() if g > 1 else 0
    if not custom:
        return list(groups)
    if g == 2:
        return [total]
    f = field_width(g - 1)
    m = r.read(f) + 1
    if m > g:
        raise ReadError("more parts than groups")
    parts, used = [], 0
    for _ in range(m - 1):
        c = r.read(f) + 1
        if c > g - used:
            raise ReadError("the groups ran out")
        parts.append(sum(groups[used:used + c]))
        used += c
    if sum(parts) >= total:
        raise ReadError("nothing left for the last part")
    parts.append(total - sum(parts))
    return parts


def cut_groups(groups, n):
    out, left = [], n
    for g in groups:
        if left == 0:
            break
        take = min(g, left)
        out.append(take)
        left -= take
    return out


def read_header(r, n, groups):
    """The segments of a vector of n values: [(length, technique)...]."""
    if not groups:
        raise ReadError("no groups")
    if len(groups) > 1 and sum(groups) != n:
        raise ReadError("groups do not cover the vector")
    if r.flag() == 0:
        return []  # all zeros
    length = n
    if r.flag():  # coded length below n
        v = r.read(field_width(n - 1))
        if v >= n:
            raise ReadError("coded length beyond the vector")
        length = v + 1
        groups = cut_groups(groups, length)
    parts = read_partition(r, groups, length)
    return [(p, read_technique(r)) for p in parts]


def decode_group(r, n, t):
    if not t["sparse"]:
        return [read_value(r, t["code"]) for _ in range(n)]
    out = [0] * n
    p = 0
    if t["layout"] == RUNS_BEFORE_VALUES:
        while p < n:
            p += read_value(r, t["runs"])
            if p > n:
                raise ReadError("zero run past the group")
            if p == n:
                break
            v = read_value(r, t["values"])
            if v == 0xFFFFFFFF:
                raise ReadError("value beyond 32 bits")
            out[p] = v + 1
            p += 1
        return out
    if t["layout"] == ZERO_TAILS:
        while p < n:
            v = read_value(r, t["values"])
            out[p] = v
            p += 1
            if p == n:
                break
            if v == 0:
                p += read_value(r, t["runs"])
                if p > n:
                    raise ReadError("zero run past the group")
        return out
    return out


def read_field(r, n, segments, is_signed):
    values = []
    for length, technique in segments:
        if length > n - len(values):
            raise ReadError("segments beyond the field")
        values.extend(decode_group(r, length, technique))
    values.extend([0] * (n - len(values)))
    return [unzigzag(v) for v in values] if is_signed else values


def split_first(groups):
    return [1, groups[0] - 1] + list(groups[1:]) if groups and groups[0] > 1 else list(groups)


def decode_matrix(r, m, coded, row_groups, column_groups, is_signed):
    """Decodes the columns 0 .. coded - 1 of the matrix m (a list of rows)."""
    rows = len(m)
    if rows == 0 or coded == 0 or not m[0]:
        return
    differential = r.flag()
    down_first = r.flag() if differential else 0
    if differential:
        row_groups, column_groups = split_first(row_groups), split_first(column_groups)
    bands = read_partition(r, row_groups, rows)
    if sum(bands) != rows:
        raise ReadError("row bands do not cover the matrix")
    headers = []
    for h in bands:
        n = h * coded
        headers.append((h, read_header(r, n, cut_groups([g * h for g in column_groups], n))))
    row = 0
    for h, segments in headers:
        values = read_field(r, h * coded, segments, is_signed or differential)
        j = 0
        for c in range(coded):  # column after column
            for k in range(row, row + h):
                m[k][c] = to_int32(values[j])
                j += 1
        row += h
    if differential:
        if down_first:
            for k in range(1, rows):
                m[k][0] = to_int32(m[k][0] + m[k - 1][0])
            for k in range(rows):
                for c in range(1, coded):
                    m[k][c] = to_int32(m[k][c] + m[k][c - 1])
        else:
            for c in range(1, coded):
                m[0][c] = to_int32(m[0][c] + m[0][c - 1])
            for k in range(1, rows):
                for c in range(coded):
                    m[k][c] = to_int32(m[k][c] + m[k - 1][c])


# ---------------------------------------------------------------------------
# The pwc payload.

SHORT_MODE = 1
LONG_LINES, SHORT_LINES = 1024, 128
LONG_LINE_GROUPS = [64, 64, 128, 256, 512]
SHORT_LINE_GROUPS = [8, 8, 16, 32, 64]
ROTATION_BANDS = 5
ANGLE_BITS = 5


def grid_bands(grid, short):
    if grid > 2:
        return 0
    return (16, 8, 32)[grid] if short else (64, 32, 128)[grid]


class Tables:
    """The decoder's band tables and extension sentinels, from the manifest."""

    def __init__(self, doc):
        self.edges = {(t["rate"], t["resolution"], t["short"]): t["edges"] for t in doc["band_edges"]}
        self.sentinels = doc["sentinel_levels"]
        self.parametric = {(t["rate"], t["fine"]): t for t in doc["parametric_bands"]}

    def parametric_bands(self, kind, rate, fine):
        t = self.parametric.get((rate, fine))
        return t[kind] if t else 0

    def band_edges(self, rate, resolution, mode):
        return self.edges.get((rate, resolution, 1 if mode == SHORT_MODE else 0))

    def sentinel(self, step):
        return self.sentinels[step] if step < len(self.sentinels) else 0


def read_extension(r, short):
    e = {"replication": r.flag(), "noise": r.flag(), "grid": 0, "start": 0, "gain_step": 0, "power_step": 0}
    if not e["replication"] and not e["noise"]:
        return e
    e["grid"] = r.ternary()
    n = grid_bands(e["grid"], short)
    e["start"] = r.read(bit_length(n - 1))
    if e["start"] >= n:
        raise ReadError("extension start beyond its grid")
    if e["replication"]:
        e["gain_step"] = r.read(2)
    if e["noise"]:
        e["power_step"] = r.read(2)
    return e


def read_pair_count(r, n):
    if n < 2 or not r.flag():
        return 0
    count = r.read(bit_length(n - 2) if n >= 3 else 0) + 1
    if count > n - 1:
        raise ReadError("too many pairs")
    return count


def read_positions(r, n):
    w = bit_length(n - 1)
    a, b = r.read(w), r.read(w)
    if a >= n or b >= n:
        raise ReadError("pair position beyond the group")
    return a, b


def matrix(rows, columns):
    return [[0] * columns for _ in range(rows)] if rows and columns else []


def read_stream(r, mode, group, position, shared):
    short = mode == SHORT_MODE
    windows, lines = (8, SHORT_LINES) if short else (1, LONG_LINES)
    row_groups = [1] * windows
    st = {"global_gain": 0}
    if r.flag():
        magnitude, sign = r.read(4), r.flag()
        st["global_gain"] = (magnitude + 1) * (-1 if sign else 1)
    st["mdct_coeffs"] = matrix(windows, lines)
    decode_matrix(r, st["mdct_coeffs"], group["bandwidth"], row_groups,
                  SHORT_LINE_GROUPS if short else LONG_LINE_GROUPS, True)
    e = shared if shared is not None else read_extension(r, short)
    st.update(bwe_grid=e["grid"], bwe_start=e["start"], bwe_gain_step=e["gain_step"],
              bwe_power_step=e["power_step"], bwe_source_begin=0, bwe_source_end=0, bwe_gains=[], bwe_powers=[])
    dependent = any(p[1] == position for p in group["bwe_diff_pairs"])
    columns = grid_bands(e["grid"], short) - e["start"]
    line_bits = bit_length(lines - 1)
    if e["replication"]:
        st["bwe_source_begin"] = r.read(line_bits)
        st["bwe_source_end"] = r.read(line_bits) + 1
        if st["bwe_source_begin"] >= lines or st["bwe_source_end"] > lines:
            raise ReadError("extension source beyond the lines")
        st["bwe_gains"] = matrix(windows, columns)
        decode_matrix(r, st["bwe_gains"], columns, row_groups, [columns], dependent)
    if e["noise"]:
        st["bwe_powers"] = matrix(windows, columns)
        decode_matrix(r, st["bwe_powers"], columns, row_groups, [columns], dependent)
    return st


def add_levels(dependent, reference):
    if not reference or len(reference) != len(dependent) or len(reference[0]) != len(dependent[0]):
        return False
    for d, s in zip(dependent, reference):
        for i in range(len(d)):
            d[i] = to_int32(d[i] + s[i])
    return True


def merge_coded_bands(frame, tables):
    """Spreads the packed coded lines of each extension onto its grid bands."""
    short = frame["window_mode"] == SHORT_MODE
    lines = SHORT_LINES if short else LONG_LINES
    for group in frame["groups"]:
        for st in group["streams"]:
            n = grid_bands(st["bwe_grid"], short)
            if not st["bwe_gains"] or n == 0 or st["bwe_start"] >= n:
                continue
            width = lines // n
            s0 = width * st["bwe_start"]
            marker = tables.sentinel(st["bwe_gain_step"])
            for row, levels in zip(st["mdct_coeffs"], st["bwe_gains"]):
                merged = [0] * lines
                packed = s0
                for b in range(st["bwe_start"], min(n, st["bwe_start"] + len(levels))):
                    if levels[b - st["bwe_start"]] != marker:
                        continue
                    merged[b * width:(b + 1) * width] = row[packed:packed + width]
                    packed += width
                row[s0:] = merged[s0:]


def read_payload(r, tables, first_stream, stream_count, frame_count, rate):
    if stream_count == 0:
        raise ReadError("no streams")
    groups = r.unary() + 1
    if groups > stream_count:
        raise ReadError("more groups than streams")
    size_bits = bit_length(stream_count - 2) if stream_count >= 2 else 0
    sizes = [r.read(size_bits) + 1 for _ in range(groups - 1)]
    if sum(sizes) >= stream_count:
        raise ReadError("group sizes beyond the streams")
    sizes.append(stream_count - sum(sizes))
    frames = []
    for _ in range(frame_count):
        mode = r.read(2)
        short = mode == SHORT_MODE
        lines = SHORT_LINES if short else LONG_LINES
        shared = read_extension(r, short) if r.flag() else None
        frame = {"window_mode": mode, "groups": []}
        running = first_stream
        for n in sizes:
            group = {"band_resolution": r.ternary(), "bwe_diff_pairs": [], "pca_pairs": []}
            for _ in range(read_pair_count(r, n)):
                group["bwe_diff_pairs"].append(list(read_positions(r, n)))
            for _ in range(read_pair_count(r, n)):
                a, b = read_positions(r, n)
                per_band = r.flag()
                angles = [r.read(ANGLE_BITS) for _ in range(ROTATION_BANDS if per_band else 1)]
                group["pca_pairs"].append({"first": a, "second": b, "per_band": per_band,
                                           "angles": angles if per_band else angles * ROTATION_BANDS})
            group["bandwidth"] = r.read(bit_length(lines - 1)) + 1
            edges = tables.band_edges(rate, group["band_resolution"], mode)
            if not edges:
                raise ReadError("no band table for %d Hz, resolution %d" % (rate, group["band_resolution"]))
            bands = len(edges) - 1
            coded_bands = next((i for i in range(bands) if edges[i] >= group["bandwidth"]), bands)
            group["scale_factors"] = matrix(2 if short else 1, bands)
            decode_matrix(r, group["scale_factors"], coded_bands, [1] * len(group["scale_factors"]), [bands], False)
            group["streams"] = []
            for u in range(n):
                st = {"stream_index": running}
                running += 1
                st.update(read_stream(r, mode, group, u, shared))
                group["streams"].append(st)
            for reference, dependent in group["bwe_diff_pairs"]:
                d, s = group["streams"][dependent], group["streams"][reference]
                if not add_levels(d["bwe_gains"], s["bwe_gains"]) and s["bwe_gains"]:
                    continue
                add_levels(d["bwe_powers"], s["bwe_powers"])
            frame["groups"].append(group)
        merge_coded_bands(frame, tables)
        frames.append(frame)
    return {"group_sizes": sizes, "frames": frames}


# ---------------------------------------------------------------------------
# The parametric payloads: planes of frames x bands gain indices.


def frames_of(block, short):
    length = 512 if short else 1024
    if block == 0 or block % length:
        raise ReadError("frames do not fill the block")
    return block // length


def read_gain_planes(r, planes, frames, bands):
    out = []
    for _ in range(planes if frames * bands else 0):
        m = matrix(frames, bands)
        decode_matrix(r, m, bands, [1] * frames, [bands], False)
        for row in m:
            out.extend(v & 0xFFFFFFFF for v in row)
    return out if frames * bands else [0] * (planes * frames * bands)


def read_pcc(r, tables, rate, block, channels, carriers):
    p = {"frequency_high": r.flag(), "time_high": r.flag()}
    n = frames_of(block, p["time_high"])
    p["quantizer_step"] = r.read(2)
    p["upmix_weighting"] = (1 if r.flag() == 0 else 0) if r.flag() else None
    p["alternate_decorrelation"] = r.flag()
    bands = tables.parametric_bands("pcc", rate, p["frequency_high"])
    if channels == 0 or bands == 0:
        raise ReadError("no parametric channel or no bands")
    p["gain_shape"] = [channels, n, bands]
    p["gain_indices"] = read_gain_planes(r, channels, n, bands)
    p["flags"] = [r.flag() for _ in range(channels * n)]
    p["band_flags"], p["has_coherence"] = [], 0
    if r.flag():
        per_band = r.flag()
        for _ in range(carriers * n):
            p["band_flags"].extend([r.flag() for _ in range(bands)] if per_band else [r.flag()] * bands)
        p["has_coherence"] = 1
    return p


def read_poc(r, tables, rate, block, objects):
    p = {"fine_bands": r.flag(), "short_frames": r.flag()}
    n = frames_of(block, p["short_frames"])
    p["time_resolution"] = r.read(2)
    bands = tables.parametric_bands("poc", rate, p["fine_bands"])
    p["shape"] = [objects, n, bands]
    p["values"] = read_gain_planes(r, objects, n, bands)
    return p


# ---------------------------------------------------------------------------
# Audio stream groups: type, header, payload size and payload.

AWC, PWC, LFE, PCC, POC, VCC, SASC, EXT = range(8)
LFE_FACTORS = (40, 80, 160, 320, 640)


def bits_for(v):
    return v.bit_length()


def factor_code(r):
    return (1, 2, 4)[r.ternary()]


def payload_size(r):
    n = r.unary()
    if n + 8 > 64:
        raise ReadError("payload size code too long")
    return r.read(n + 8) + 256 * ((1 << n) - 1) + 1


def two_bit_groups(r):
    value = 0
    while True:
        g = r.read(3)
        value = (value << 2) | (g & 3)
        if not g & 4:
            return value
        if value >> 32:
            raise ReadError("two-bit group number beyond 32 bits")


class GroupContext:
    """What the headers need of the configuration, and the stream position."""

    def __init__(self, entry):
        self.index_bits = entry["index_bits"]
        beds, groups = entry["beds"], entry["object_groups"]
        self.beds, self.object_groups = beds, groups
        self.bed_idx_bw = bits_for(beds - 1) if beds else 0
        self.object_group_idx_bw = bits_for(groups - 1) if groups else 0
        self.object_group_count_bw = bits_for(groups)
        self.variant_masks = entry["bed_variant_masks"]
        self.position = 0

    def stream_count(self, r, h):
        h["first"] = self.position
        h["last"] = self.position + r.read(self.index_bits) + 1
        self.position = h["last"]

    def bed_index(self, r):
        v = r.read(self.bed_idx_bw)
        if v >= self.beds:
            raise ReadError("bed %d of %d" % (v, self.beds))
        return v

    def group_index(self, r):
        v = r.read(self.object_group_idx_bw)
        if v >= self.object_groups:
            raise ReadError("object group %d of %d" % (v, self.object_groups))
        return v

    def parametric_streams(self, h):
        # The bed's channels in the original variant but not in the carrier.
        masks = self.variant_masks[h["bed"]]
        if not masks:
            raise ReadError("bed %d is not a channel bed" % h["bed"])
        o, c = 1 << h["original_variant"], 1 << h["carrier_variant"]
        h["first"] = self.position
        self.position += sum(1 for m in masks if m & o and not m & c)
        h["last"] = self.position


def read_sasc_header(r, ctx, h, element_streams):
    h["first"] = h["last"] = ctx.position
    tag = h["tag"] = r.read(2)
    if tag == 0:
        h["index"] = ctx.group_index(r)
    elif tag == 1:
        h["index"] = ctx.bed_index(r)
        h["variant"] = r.read(2)
        h["skip_lfe"] = r.flag()
        links = r.read(ctx.object_group_count_bw)
        if links > ctx.object_groups:
            raise ReadError("more linked object groups than groups")
        h["links"] = [ctx.group_index(r) for _ in range(links)]
    elif tag == 2:
        h["index"] = ctx.bed_index(r)
    else:
        raise ReadError("sasc element tag %d" % tag)
    h["downsample_factor"] = factor_code(r)
    h["process_scg"] = r.flag() if tag == 1 else 0
    count = r.ternary()
    levels, present = [], 0
    for i in range(count):
        # Every level has a slot per stream of the element; all present is
        # one bit, else one bit per slot.
        slots = [1] * element_streams if r.flag() else [r.flag() for _ in range(element_streams)]
        present += sum(slots)
        levels.append({"factor": 2 << i, "streams": slots})
    # The present slots name the streams just before the running position.
    if present > ctx.position:
        raise ReadError("%d present slots before stream %d" % (present, ctx.position))
    at = ctx.position - present
    for level in levels:
        named = []
        for slot in level["streams"]:
            named.append(at if slot else None)
            at += 1 if slot else 0
        level["streams"] = named
    h["levels"] = levels


def read_group(r, ctx, tables, rate, block, expected):
    t = r.read(3)
    h = {"type": t}
    if t == AWC:
        ctx.stream_count(r, h)
        h["is_lossless"] = r.flag()
        h["resample_factor"] = factor_code(r)
    elif t == PWC:
        ctx.stream_count(r, h)
    elif t == LFE:
        ctx.stream_count(r, h)
        h["non_default_resample_factor"] = r.flag()
        if h["non_default_resample_factor"]:
            i = r.read(3)
            if i >= len(LFE_FACTORS):
                raise ReadError("lfe resample factor index %d" % i)
            h["resample_factor"] = LFE_FACTORS[i]
    elif t == PCC:
        h["bed"] = ctx.bed_index(r)
        h["original_variant"], h["carrier_variant"] = r.read(2), r.read(2)
        ctx.parametric_streams(h)
    elif t == POC:
        ctx.stream_count(r, h)
        h["bed"] = ctx.bed_index(r)
        h["variant"] = r.read(2)
    elif t == VCC:
        h["bed"] = ctx.bed_index(r)
        h["original_variant"], h["carrier_variant"] = r.read(2), r.read(2)
        h["resample_factor"] = factor_code(r)
        ctx.parametric_streams(h)
    elif t == SASC:
        read_sasc_header(r, ctx, h, (expected or {}).get("element_streams", 0))
    else:
        ctx.stream_count(r, h)
        h["track"] = two_bit_groups(r)
        w = two_bit_groups(r)
        if w > 32:
            raise ReadError("ext value width %d" % w)
        values = []
        for i in range(h["last"] - h["first"]):
            d = r.read(w)
            d = d - (1 << w) if w and d >> (w - 1) else d
            values.append(d if i == 0 else values[-1] + d + 1)
        h["values"] = values
    if t >= SASC:
        h["payload_bits"] = 0
        return h
    size = h["payload_bits"] = payload_size(r)
    p = r.take(size)
    streams = h["last"] - h["first"]
    if t == PWC:
        read_payload(p, tables, h["first"], streams, block // 1024, rate)
    elif t == PCC:
        # The gain planes follow the bed's downmix (a plane per channel the
        # carriers are made from), which the configuration gives.
        if expected is None or "carriers" not in expected:
            raise ReadError("no channel counts for the pcc group")
        read_pcc(p, tables, rate, block, expected["channels"], expected["carriers"])
    elif t == POC:
        read_poc(p, tables, rate, block, streams)
    else:
        p.pos = p.bits  # no reader of this payload here: stepped over
    if p.left() != 0:
        raise ReadError("type %d payload: %d of %d bits left over" % (t, p.left(), size))
    return h


def read_groups(r, entry, tables):
    ctx = GroupContext(entry)
    expected = entry.get("units") or []
    groups = []
    while r.left() > 0:
        hint = expected[len(groups)] if len(groups) < len(expected) else None
        groups.append(read_group(r, ctx, tables, entry["coded_rate"], entry["block"], hint))
    return groups


# ---------------------------------------------------------------------------
# Checking a folder of PDUs against the C++ decoder's values.


def first_difference(a, b, path=""):
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                return "%s.%s missing on one side" % (path, key)
            d = first_difference(a[key], b[key], "%s.%s" % (path, key))
            if d:
                return d
        return None
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return "%s: %d entries, expected %d" % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, "%s[%d]" % (path, i))
            if d:
                return d
        return None
    return None if a == b else "%s: %r, expected %r" % (path, a, b)


def parse(entry, data, bits, tables):
    r = BitReader(data, bits)
    kind, rate = entry["kind"], entry["coded_rate"]
    if kind == "pwc":
        payload = read_payload(r, tables, entry["first_stream"], entry["stream_count"], entry["frames"], rate)
    elif kind == "pcc":
        payload = read_pcc(r, tables, rate, entry["block"], entry["channels"], entry["carriers"])
    elif kind == "poc":
        payload = read_poc(r, tables, rate, entry["block"], entry["objects"])
    elif kind == "sasc":
        payload = None  # the set's PDU carries no payload bits
    elif kind == "groups":
        payload = read_groups(r, entry, tables)
    else:
        raise ReadError("unknown PDU kind %r" % kind)
    if r.left() != 0:
        raise ReadError("%d bits left over" % r.left())
    return payload


def check(folder):
    with open(os.path.join(folder, "manifest.json")) as f:
        doc = json.load(f)
    tables = Tables(doc)
    failures = 0
    kinds = {}
    for entry in doc["pdus"]:
        name = entry["file"]
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if len(data) != (entry["bits"] + 7) // 8:
            print("%s: %d bytes for %d bits" % (name, len(data), entry["bits"]))
            failures += 1
            continue
        try:
            payload = parse(entry, data, entry["bits"], tables)
        except ReadError as e:
            print("%s: %s" % (name, e))
            failures += 1
            continue
        want = entry.get("payload")
        if entry["kind"] == "groups":
            # The configuration facts the reader was given are no part of
            # what it read.
            want = [{k: v for k, v in u.items() if k not in ("channels", "carriers", "element_streams")}
                    for u in entry["units"]]
        d = first_difference(payload, want)
        if d:
            print("%s: %s" % (name, d))
            failures += 1
        # The last bit belongs to the payload: without it the reader fails.
        if entry["bits"] > 0:
            try:
                parse(entry, data, entry["bits"] - 1, tables)
                print("%s: still reads one bit short" % name)
                failures += 1
            except ReadError:
                pass
        kinds[entry["kind"]] = kinds.get(entry["kind"], 0) + 1
    print("PDUs read: %s; %d bits, %d failures" % (", ".join("%d %s" % (n, k) for k, n in sorted(kinds.items())),
                                                  sum(e["bits"] for e in doc["pdus"]), failures))
    return failures == 0 and len(doc["pdus"]) > 0


def bits_of(text):
    """A reader over bits given in reading order ("1 0 1 ...")."""
    bits = [int(c) for c in text if c in "01"]
    value = sum(b << i for i, b in enumerate(bits))
    return BitReader(value.to_bytes((len(bits) + 7) // 8 or 1, "little"), len(bits))


def codings():
    """The group codings read from bits written by hand; True when all hold."""
    failures = []

    def expect(name, got, want):
        if got != want:
            failures.append("%s: %r, expected %r" % (name, got, want))

    for text, size in (("0 00000000", 1), ("0 11111111", 256), ("10 000000000", 257), ("10 000000001", 513),
                       ("110 0000000000", 769)):
        r = bits_of(text)
        expect("payload size " + text, (payload_size(r), r.left()), (size, 0))
    for text, factor in (("0", 1), ("10", 2), ("11", 4)):
        expect("factor " + text, factor_code(bits_of(text)), factor)
    # Two-bit groups: 6 = groups 01, 10, most significant first, each with
    # its follow bit on top.
    expect("two-bit groups", two_bit_groups(bits_of("101 010")), 6)
    expect("two-bit zero", two_bit_groups(bits_of("000")), 0)

    entry = {"index_bits": 2, "beds": 3, "object_groups": 2, "bed_variant_masks": [[3, 2, 1, 2], [], []]}
    # An awc group over streams 0 to 3: count 3, lossless, factor 2, then a
    # one-bit payload.
    ctx = GroupContext(entry)
    r = bits_of("000 11 1 10 0 00000000 1")
    h = read_group(r, ctx, None, 48000, 1024, None)
    expect("awc header", (h, r.left()), ({"type": AWC, "first": 0, "last": 4, "is_lossless": 1, "resample_factor": 2,
                                          "payload_bits": 1}, 0))
    # The header of a pcc group of bed 0, variant 1 over 0: the channels
    # with mask 0b10 are its two streams, after the awc group's four.
    r = bits_of("110 00 10 00")
    t = r.read(3)
    h = {"bed": ctx.bed_index(r), "original_variant": r.read(2), "carrier_variant": r.read(2)}
    ctx.parametric_streams(h)
    expect("pcc streams", (t, h["first"], h["last"]), (PCC, 4, 6))
    # An ext group over 3 streams, track 0, width 4 (groups 01, 00): the
    # deltas 5, 0, 1 give the values 5, 6, 8.
    r = bits_of("111 01 000 101 000 1010 0000 1000")
    h = read_group(r, ctx, None, 48000, 1024, None)
    expect("ext values", (h["first"], h["last"], h["values"], h["track"], r.left()), (6, 9, [5, 6, 8], 0, 0))
    # A sasc group of object group 1, factor 4, two levels over two streams:
    # all present, then only the second slot; the slots name the three
    # streams before the running position.
    ctx.position = 12
    r = bits_of("011 00 1 11 11 1 0 0 1")
    t = r.read(3)
    h = {}
    read_sasc_header(r, ctx, h, 2)
    expect("sasc levels", (t, h["tag"], h["index"], h["downsample_factor"], h["levels"], r.left()),
           (SASC, 0, 1, 4, [{"factor": 2, "streams": [9, 10]}, {"factor": 4, "streams": [None, 11]}], 0))
    # Refusals: a sasc tag of 3, a bed index beyond the beds, more present
    # slots than streams before the position, an lfe factor index beyond the
    # table.
    for name, text, position in (("sasc tag 3", "011 11", 12), ("pcc bed 3 of 3", "110 11 00 00", 0),
                                 ("slots before stream 0", "011 00 1 0 10 1", 1), ("lfe index 5", "010 00 1 101", 0)):
        ctx.position = position
        try:
            read_group(bits_of(text), ctx, None, 48000, 1024, {"element_streams": 2})
            failures.append("%s: read" % name)
        except ReadError:
            pass
    for f in failures:
        print(f)
    print("codings: %d failures" % len(failures))
    return not failures


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        return 0 if check(argv[2]) else 1
    if len(argv) == 2 and argv[1] == "codings":
        return 0 if codings() else 1
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
