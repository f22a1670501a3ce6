#!/usr/bin/env python3
"""Walks the boxes of MP4 files and media segments and checks their structure.

Prints one line per box ("box <path> <offset> <size> [v<version> f<flags>]")
and one line per sample found through the sample tables or track runs
("sample <file offset> <size>"). Checks that every box nests exactly in its
parent, that the chunk tables cover every sample inside "mdat", and that the
"sidx" and "trun" offsets of a segment point at its "moof" and "mdat". Exits 1
with an "error:" line at the first broken rule. Standard library only.
"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"edts", b"mdia", b"minf", b"dinf", b"stbl", b"mvex", b"udta", b"ilst",
              b"\xa9too", b"moof", b"traf"}
FULL = {b"mvhd", b"tkhd", b"elst", b"mdhd", b"hdlr", b"smhd", b"dref", b"url ", b"stsd", b"stts", b"stsc",
        b"stsz", b"stco", b"co64", b"sgpd", b"sbgp", b"trex", b"meta", b"srat", b"vzud", b"sidx", b"mfhd",
        b"tfhd", b"tfdt", b"trun"}
# Children start this many bytes into the payload (after a full box's version and flags).
CHILD_SKIP = {b"meta": 0, b"stsd": 4, b"dref": 4, b"v3ds": 28}


class Error(Exception):
    pass


def u(data, at, width):
    if at + width > len(data):
        raise Error("field at %d runs past the data" % at)
    return int.from_bytes(data[at:at + width], "big")


def walk(data, start, end, path, boxes):
    at = start
    while at < end:
        size = u(data, at, 4)
        kind = data[at + 4:at + 8]
        header = 8
        if size == 1:
            size = u(data, at + 8, 8)
            header = 16
        if size < header or at + size > end:
            raise Error("box %r at %d of size %d does not fit its parent (ends at %d)" % (kind, at, size, end))
        name = path + "/" + kind.decode("latin-1")
        box = {"type": kind, "offset": at, "size": size, "payload": at + header, "path": name}
        if kind in FULL:
            box["version"] = data[at + header]
            box["flags"] = u(data, at + header + 1, 3)
            box["payload"] = at + header + 4
        boxes.append(box)
        if kind in CONTAINERS or kind in CHILD_SKIP:
            walk(data, box["payload"] + CHILD_SKIP.get(kind, 0), at + size, name, boxes)
        at += size
    if at != end:
        raise Error("boxes under %s end at %d, parent ends at %d" % (path or "file", at, end))


def find(boxes, kind):
    return [b for b in boxes if b["type"] == kind]


def one(boxes, kind):
    found = find(boxes, kind)
    if len(found) != 1:
        raise Error("expected one %r, found %d" % (kind, len(found)))
    return found[0]


def single_file_samples(data, boxes):
    stsz = one(boxes, b"stsz")
    stsc = one(boxes, b"stsc")
    offsets_box = find(boxes, b"stco") + find(boxes, b"co64")
    if len(offsets_box) != 1:
        raise Error("expected exactly one chunk offset box")
    p = stsz["payload"]
    count = u(data, p + 4, 4)
    sizes = [u(data, p + 8 + 4 * i, 4) for i in range(count)]
    p = stsc["payload"]
    entries = [(u(data, p + 4 + 12 * i, 4), u(data, p + 8 + 12 * i, 4)) for i in range(u(data, p, 4))]
    box = offsets_box[0]
    width = 8 if box["type"] == b"co64" else 4
    chunk_count = u(data, box["payload"], 4)
    offsets = [u(data, box["payload"] + 4 + width * i, width) for i in range(chunk_count)]
    mdat = one(boxes, b"mdat")
    samples = []
    index = 0
    for e, (first, per_chunk) in enumerate(entries):
        last = entries[e + 1][0] - 1 if e + 1 < len(entries) else chunk_count
        for chunk in range(first, last + 1):
            at = offsets[chunk - 1]
            for _ in range(per_chunk):
                if index >= count:
                    raise Error("the chunk tables hold more samples than stsz")
                if at < mdat["payload"] or at + sizes[index] > mdat["offset"] + mdat["size"]:
                    raise Error("sample %d at %d lies outside mdat" % (index, at))
                samples.append((at, sizes[index]))
                at += sizes[index]
                index += 1
    if index != count:
        raise Error("the chunk tables describe %d of %d samples" % (index, count))
    stts = one(boxes, b"stts")
    runs = sum(u(data, stts["payload"] + 4 + 8 * i, 4) for i in range(u(data, stts["payload"], 4)))
    if runs != count:
        raise Error("stts covers %d of %d samples" % (runs, count))
    return samples


def segment_samples(data, boxes):
    if boxes[0]["type"] != b"styp":
        raise Error("a media segment starts with styp")
    sidx = one(boxes, b"sidx")
    moof = one(boxes, b"moof")
    mdat = one(boxes, b"mdat")
    p = sidx["payload"] + 8 + (16 if sidx["version"] == 1 else 8) + 4
    referenced = u(data, p, 4) & 0x7FFFFFFF
    if referenced != moof["size"] + mdat["size"]:
        raise Error("sidx referenced_size %d, moof + mdat %d" % (referenced, moof["size"] + mdat["size"]))
    trun = one(boxes, b"trun")
    flags = trun["flags"]
    p = trun["payload"]
    count = u(data, p, 4)
    data_offset = u(data, p + 4, 4)
    if moof["offset"] + data_offset != mdat["payload"]:
        raise Error("trun data_offset %d does not reach the mdat payload" % data_offset)
    step = 8 if flags & 0x100 else 4
    at = mdat["payload"]
    samples = []
    for i in range(count):
        size = u(data, p + 8 + step * i + (4 if flags & 0x100 else 0), 4)
        samples.append((at, size))
        at += size
    if at != mdat["offset"] + mdat["size"]:
        raise Error("trun sizes end at %d, mdat at %d" % (at, mdat["offset"] + mdat["size"]))
    return samples


def main(paths):
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        boxes = []
        try:
            walk(data, 0, len(data), "", boxes)
            for b in boxes:
                extra = " v%d f%06x" % (b["version"], b["flags"]) if "version" in b else ""
                print("box %s %d %d%s" % (b["path"], b["offset"], b["size"], extra))
            if find(boxes, b"moof"):
                samples = segment_samples(data, boxes)
            elif find(boxes, b"mdat"):
                samples = single_file_samples(data, boxes)
            else:
                samples = []
            for at, size in samples:
                print("sample %d %d" % (at, size))
        except Error as e:
            print("error: %s: %s" % (path, e))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
