#!/usr/bin/python3
# Writes the ID3 fixtures of the metadata-import tests with python3-mutagen
# (Debian package), an independent writer of the format:
#   tag_v23.id3  ID3v2.3: UTF-16 title with a right double quotation mark,
#                Latin-1 artist, TRCK 3/12, TPOS 1/2, COMM, a PNG picture
#   tag_v24.id3  ID3v2.4: UTF-8 texts, sync-safe frame sizes, USLT, WOAF
#   tagged.wav   a short stereo WAV with a LIST/INFO chunk (INAM, ISBJ,
#                IGNR empty, TITL; even item lengths, as the reader skips no pad byte) and an ID3v2.3 "id3 " chunk (TCON Jazz)
import struct
from mutagen.id3 import ID3, TIT2, TPE1, TRCK, TPOS, COMM, APIC, TALB, USLT, WOAF, TCON, TYER, TSRC, Encoding
from mutagen.wave import WAVE

PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 24


def tag_bytes(tags, version):
    import io
    buffer = io.BytesIO()
    tags.save(buffer, v2_version=version, padding=lambda info: 16)
    return buffer.getvalue()


t = ID3()
t.add(TIT2(encoding=Encoding.UTF16, text="Say \u201cyes\u201d"))
t.add(TPE1(encoding=Encoding.LATIN1, text="Ren\xe9e"))
t.add(TRCK(encoding=Encoding.LATIN1, text="3/12"))
t.add(TPOS(encoding=Encoding.LATIN1, text="1/2"))
t.add(TYER(encoding=Encoding.LATIN1, text="1999"))
t.add(COMM(encoding=Encoding.UTF16, lang="eng", desc="note", text="A comment"))
t.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="front", data=PNG))
open("tag_v23.id3", "wb").write(tag_bytes(t, 3))

t = ID3()
t.add(TIT2(encoding=Encoding.UTF8, text="Caf\xe9 \u2013 live\u2026"))
t.add(TALB(encoding=Encoding.UTF8, text="\u0153uvres"))
t.add(TSRC(encoding=Encoding.UTF8, text="GBAYE0000351"))
t.add(USLT(encoding=Encoding.UTF8, lang="eng", desc="", text="la la"))
t.add(WOAF(url="http://example.org/song"))
t.add(TRCK(encoding=Encoding.UTF8, text="0/12"))
open("tag_v24.id3", "wb").write(tag_bytes(t, 4))


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\x00" if len(body) % 2 else b"")


info = b"INFO" + chunk(b"INAM", b"Song\x00\x00") + chunk(b"ISBJ", b"Subject\x00") + chunk(b"IGNR", b"\x00\x00") + \
    chunk(b"TITL", b"Other\x00")
fmt = struct.pack("<HHIIHH", 1, 2, 48000, 48000 * 4, 4, 16)
wav = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", b"\x00" * 64) + chunk(b"LIST", info)
open("tagged.wav", "wb").write(b"RIFF" + struct.pack("<I", len(wav)) + wav)
w = WAVE("tagged.wav")
w.add_tags()
w.tags.add(TCON(encoding=Encoding.LATIN1, text="Jazz"))
w.tags.add(TIT2(encoding=Encoding.LATIN1, text="Tag title"))
w.save(v2_version=3)
