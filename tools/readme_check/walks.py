#!/usr/bin/env python3
"""A user's walks through the built service, over REST only.

The service starts as readme_check.py starts it (a free loopback port,
folders of its own). Each walk makes its files with sox and ffmpeg from
Debian's packaged music (a distinct excerpt per channel) or writes an ADM
BW64 file by hand as a studio export lays it out, sends them, encodes them
(Zu lossless, Convert), downloads and decodes every output and compares it
with its source:

- PCM: every decoded channel must be one source channel to the last sample,
  each source channel must come out once, the rate and length the source's;
- ADM: the least-squares gain of every file track in every output channel,
  per 1-s window, must be the object's (1 on its speaker in its span, 0
  elsewhere), and a common-id bed must come out sample for sample.

Walks: `rates` (5.1, 7.1.4, timed ADM objects and common-id ADM beds at
88.2, 176.4 and 192 kHz), `layouts` (5.1.2 and 7.1.2 split to heights with
their warning, 9.1.6, 9.1.4, 6.1 and 22.2 without a mask), `modes` (each Zu
mode at the rates around its limits: encoded at its rate or refused naming
it), `restart` (the service killed with SIGKILL before a start, mid-encode,
mid-conversion, with sessions paused and queued, mid-upload and right after
a session is done, started again on the same folders; and ADM sessions
paused and resumed) and `users` (four users at once, each with their own
files and sessions of the same names, and the service killed while all of
them encode). Usage:

  walks.py SERVICE ZU_MP4_TO_WAV [WALK...] [--rates R,R,...] [--seconds S]

Exits 1 naming every fault. Standard library only.
"""

import array
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

# The import writes no bytecode into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_check  # noqa: E402  (its service start: port, folders, parent death)

MUSIC = [  # each longer than 3 minutes
    "/usr/share/games/wesnoth/1.16/data/core/music/legends_of_the_north.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/siege_of_laurelmor.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/silvan_sanctuary.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/return_to_wesnoth.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/battle.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/knolls.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/journeys_end.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/northerners.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/the_city_falls.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/wanderer.ogg",
    "/usr/share/games/wesnoth/1.16/data/core/music/suspense.ogg",
    "/usr/share/games/fretsonfire/data/songs/muldjord/chaos_god/song.ogg",
    "/usr/share/games/fretsonfire/data/songs/muldjord/internal_degeneration/song.ogg",
    "/usr/share/games/fretsonfire/data/songs/muldjord/mutilated_mime/song.ogg",
    "/usr/share/games/fretsonfire/data/songs/muldjord/armygeddon/song.ogg",
]

LOSSLESS = '{"Config":{"Name":"L","Enc_type":"Vimo-Zu"},"Enc_ZU":{"EncType":"Lossless","OutFileType":"mp4a"}}'
CONVERT = '{"Config":{"Name":"C","Enc_type":"Convert"},"Enc_INP":{"OutputMultiWav":"on","OutputMonoWavs":"off"}}'

FAULTS = []
FAULTS_LOCK = threading.Lock()


def fault(text):
    with FAULTS_LOCK:
        FAULTS.append(text)
    print("FAULT: " + text, flush=True)


def note(text):
    print(text, flush=True)


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()[-400:]}")
    return result.stdout


# --- files -----------------------------------------------------------------


def excerpt(folder, index, rate, seconds, offset=20.0):
    """A mono 24-bit excerpt of music file `index` (cycled, each at its own
    offset) at `rate`."""
    files = [m for m in MUSIC if os.path.exists(m)]
    source = files[index % len(files)]
    path = os.path.join(folder, f"ex_{index}_{rate}_{seconds}.wav")
    if not os.path.exists(path):
        start = offset + (3.7 * (index // len(files))) % 120
        run(["sox", source, "-r", str(rate), "-b", "24", "-c", "1", path, "trim", f"{start:.3f}", str(seconds),
             "gain", "-6", "dither", "-s"])
        if int(run(["sox", "--i", "-s", path]).strip()) != round(rate * seconds):
            raise SystemExit(f"{path}: sox made an excerpt of another length")
    return path


def multichannel_wav(folder, name, layout, channels, rate, seconds, first):
    """A WAV of `channels` excerpts (music first, first+1, ...) with
    ffmpeg's mask of `layout` (ffmpeg's layout name; "sox": as sox merges
    them, with the mask sox gives the count)."""
    inputs = [excerpt(folder, first + c, rate, seconds) for c in range(channels)]
    path = os.path.join(folder, name)
    if layout == "sox":
        run(["sox", "-M"] + inputs + [path])
        return path
    args = ["ffmpeg", "-v", "error", "-y"]
    for i in inputs:
        args += ["-i", i]
    args += ["-filter_complex", "".join(f"[{i}:a]" for i in range(channels)) +
             f"join=inputs={channels}:channel_layout={layout}[a]", "-map", "[a]", "-c:a", "pcm_s24le", path]
    run(args)
    return path


def samples_of(path):
    """The file's samples as 32-bit words, channel by channel; its rate."""
    channels = int(run(["sox", "--i", "-c", path]).strip())
    rate = int(run(["sox", "--i", "-r", path]).strip())
    raw = subprocess.run(["sox", path, "-t", "s32", "-"], capture_output=True, check=True).stdout
    words = array.array("i")
    words.frombytes(raw)
    return [words[c::channels] for c in range(channels)], rate


def wav_mask(path):
    """The channel mask of a WAV's extensible format (None without one)."""
    with open(path, "rb") as f:
        head = f.read(4096)
    at = head.find(b"fmt ")
    if at < 0:
        return None
    size = int.from_bytes(head[at + 4:at + 8], "little")
    tag = int.from_bytes(head[at + 8:at + 10], "little")
    if tag != 0xFFFE or size < 40:
        return None
    return int.from_bytes(head[at + 28:at + 32], "little")


# A hand-made ADM BW64 file: objects (and their spans) or a common-id bed.


def adm_time(ns, rate=None):
    """An ADM time: hundred-thousandths of a second, or with `rate` the
    samples form (the fraction counts samples at the rate)."""
    s, rest = divmod(ns, 10**9)
    head = f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}."
    if rate:
        return head + f"{rest * rate // 10**9:05d}S{rate}"
    return head + f"{rest // 10000:05d}"


def write_bw64(path, rate, tracks, chna, axml):
    """24-bit PCM `tracks` (lists of ints), the chna entries
    [(track 1-based, uid, track ref, pack ref)], the axml text."""
    frames = len(tracks[0])
    n = len(tracks)
    if any(len(t) != frames for t in tracks):
        raise SystemExit(f"{path}: tracks of different lengths")
    interleaved = bytearray(frames * n * 3)
    for c, t in enumerate(tracks):
        packed = array.array("i", t).tobytes()
        for i in range(frames):
            o = (i * n + c) * 3
            interleaved[o:o + 3] = packed[i * 4:i * 4 + 3]

    def chunk(kind, body):
        return kind + len(body).to_bytes(4, "little") + body + (b"\0" if len(body) & 1 else b"")

    fmt = (1).to_bytes(2, "little") + n.to_bytes(2, "little") + rate.to_bytes(4, "little") + \
        (rate * n * 3).to_bytes(4, "little") + (n * 3).to_bytes(2, "little") + (24).to_bytes(2, "little")
    body = len({e[0] for e in chna}).to_bytes(2, "little") + len(chna).to_bytes(2, "little")
    for track, uid, track_ref, pack_ref in chna:
        body += track.to_bytes(2, "little") + uid.encode().ljust(12, b"\0") + track_ref.encode().ljust(14, b"\0") + \
            pack_ref.encode().ljust(11, b"\0") + b"\0"
    chunks = chunk(b"fmt ", fmt) + chunk(b"chna", body) + chunk(b"axml", axml.encode()) + \
        chunk(b"data", bytes(interleaved))
    with open(path, "wb") as out:
        out.write(b"RIFF" + (len(chunks) + 4).to_bytes(4, "little") + b"WAVE" + chunks)


def objects_axml(objects, frames_ns, style="plain", rate=None):
    """objects: [(number, start_ns or None, duration_ns or None, [(rtime_ns, azimuth)])]"""
    xml = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<ebuCoreMain xmlns="urn:ebu:metadata-schema:ebuCore_2014"><coreMetadata><format>'
           '<audioFormatExtended>',
           '<audioProgramme audioProgrammeID="APR_1001" audioProgrammeName="Main">']
    xml += [f"<audioContentIDRef>ACO_{1000 + o[0]}</audioContentIDRef>" for o in objects]
    xml.append("</audioProgramme>")
    for number, start, duration, blocks in objects:
        n = 1000 + number
        xml.append(f'<audioContent audioContentID="ACO_{n}" audioContentName="C{n}">'
                   f"<audioObjectIDRef>AO_{n}</audioObjectIDRef></audioContent>")
        t = (lambda ns: adm_time(ns, rate)) if style == "samples" else adm_time
        span = (f' start="{t(start)}"' if start is not None else "") + \
            (f' duration="{t(duration)}"' if duration is not None else "")
        xml.append(f'<audioObject audioObjectID="AO_{n}" audioObjectName="O{n}"{span}>'
                   f"<audioPackFormatIDRef>AP_0003{n}</audioPackFormatIDRef>"
                   f"<audioTrackUIDRef>ATU_0000{n}</audioTrackUIDRef></audioObject>")
        xml.append(f'<audioPackFormat audioPackFormatID="AP_0003{n}" audioPackFormatName="O{n}" typeLabel="0003" '
                   f'typeDefinition="Objects"><audioChannelFormatIDRef>AC_0003{n}</audioChannelFormatIDRef>'
                   "</audioPackFormat>")
        xml.append(f'<audioChannelFormat audioChannelFormatID="AC_0003{n}" audioChannelFormatName="O{n}" '
                   'typeLabel="0003" typeDefinition="Objects">')
        length = duration if duration is not None else frames_ns
        for b, (rtime, azimuth) in enumerate(blocks):
            end = blocks[b + 1][0] if b + 1 < len(blocks) else length
            timing = "" if style == "untimed_blocks" and len(blocks) == 1 else \
                f' rtime="{t(rtime)}"' + ("" if style == "untimed_blocks" else f' duration="{t(end - rtime)}"')
            xml.append(f'<audioBlockFormat audioBlockFormatID="AB_0003{n}_{b + 1:08d}"{timing}>'
                       f'<position coordinate="azimuth">{azimuth}</position>'
                       '<position coordinate="elevation">0</position><position coordinate="distance">1</position>'
                       "</audioBlockFormat>")
        xml.append("</audioChannelFormat>")
        xml.append(f'<audioStreamFormat audioStreamFormatID="AS_0003{n}" audioStreamFormatName="PCM_{n}" '
                   'formatLabel="0001" formatDefinition="PCM">'
                   f"<audioChannelFormatIDRef>AC_0003{n}</audioChannelFormatIDRef>"
                   f"<audioPackFormatIDRef>AP_0003{n}</audioPackFormatIDRef>"
                   f"<audioTrackFormatIDRef>AT_0003{n}_01</audioTrackFormatIDRef></audioStreamFormat>")
        xml.append(f'<audioTrackFormat audioTrackFormatID="AT_0003{n}_01" audioTrackFormatName="PCM_{n}" '
                   'formatLabel="0001" formatDefinition="PCM">'
                   f"<audioStreamFormatIDRef>AS_0003{n}</audioStreamFormatIDRef></audioTrackFormat>")
        xml.append(f'<audioTrackUID UID="ATU_0000{n}" sampleRate="RATE" bitDepth="24">'
                   f"<audioTrackFormatIDRef>AT_0003{n}_01</audioTrackFormatIDRef>"
                   f"<audioPackFormatIDRef>AP_0003{n}</audioPackFormatIDRef></audioTrackUID>")
    xml.append("</audioFormatExtended></format></coreMetadata></ebuCoreMain>")
    return "\n".join(xml)


def common_bed_axml(pack, track_refs):
    """A bed of the common definitions named by its pack and track format ids alone."""
    xml = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<ebuCoreMain xmlns="urn:ebu:metadata-schema:ebuCore_2014"><coreMetadata><format>'
           '<audioFormatExtended>',
           '<audioProgramme audioProgrammeID="APR_1001" audioProgrammeName="Main">'
           "<audioContentIDRef>ACO_1001</audioContentIDRef></audioProgramme>",
           '<audioContent audioContentID="ACO_1001" audioContentName="Bed">'
           "<audioObjectIDRef>AO_1001</audioObjectIDRef></audioContent>",
           f'<audioObject audioObjectID="AO_1001" audioObjectName="Bed"><audioPackFormatIDRef>{pack}'
           "</audioPackFormatIDRef>"]
    xml += [f"<audioTrackUIDRef>ATU_{k + 1:08d}</audioTrackUIDRef>" for k in range(len(track_refs))]
    xml.append("</audioObject>")
    for k, ref in enumerate(track_refs):
        xml.append(f'<audioTrackUID UID="ATU_{k + 1:08d}" sampleRate="RATE" bitDepth="24">'
                   f"<audioTrackFormatIDRef>{ref}</audioTrackFormatIDRef>"
                   f"<audioPackFormatIDRef>{pack}</audioPackFormatIDRef></audioTrackUID>")
    xml.append("</audioFormatExtended></format></coreMetadata></ebuCoreMain>")
    return "\n".join(xml)


COMMON_BEDS = {
    # pack: [(track format, the speaker the decoded channel names)]
    "AP_00010003": [("AT_00010001_01", "L"), ("AT_00010002_01", "R"), ("AT_00010003_01", "C"),
                    ("AT_00010004_01", "LFE"), ("AT_00010005_01", "Ls"), ("AT_00010006_01", "Rs")],
    "AP_00010017": [("AT_00010001_01", "L"), ("AT_00010002_01", "R"), ("AT_00010003_01", "C"),
                    ("AT_00010004_01", "LFE"), ("AT_0001000a_01", "Ls"), ("AT_0001000b_01", "Rs"),
                    ("AT_0001001c_01", "Lb"), ("AT_0001001d_01", "Rb"), ("AT_0001000d_01", "HL"),
                    ("AT_0001000f_01", "HR"), ("AT_00010010_01", "HLs"), ("AT_00010012_01", "HRs")],
}


def excerpt_words(folder, index, rate, seconds):
    channels, _ = samples_of(excerpt(folder, index, rate, seconds))
    return [w >> 8 for w in channels[0]]  # 24-bit values


# Objects in their time: (number, track 0-based, start s, duration s, [(rtime s, azimuth)]),
# and the speaker each track is heard on in each second ("" nowhere).
TIMED_OBJECTS = [
    (1, 0, 1, 1, [(0, 30)]),              # late, short
    (2, 1, 0, 2, [(0, 90), (1, -90)]),    # ends early; its second block 1 s after its start
    (3, 2, 0, 1, [(0, 0)]),               # one track, two objects in turn
    (4, 2, 1, 2, [(0, -30)]),
    (5, 3, None, None, [(0, 135)]),       # no times: the whole file
]
TIMED_HEARD = [["", "L", ""], ["Ls", "Rs", ""], ["C", "R", "R"], ["Lb", "Lb", "Lb"]]
TIMED_SECONDS = 3


def timed_objects_file(folder, rate, first, style="plain"):
    tracks = [excerpt_words(folder, first + t, rate, TIMED_SECONDS) for t in range(len(TIMED_HEARD))]
    objects = [(n, None if s is None else s * 10**9, None if d is None else d * 10**9,
                [(r * 10**9, a) for r, a in blocks]) for n, _, s, d, blocks in TIMED_OBJECTS]
    axml = objects_axml(objects, TIMED_SECONDS * 10**9, style, rate).replace("RATE", str(rate))
    chna = [(t + 1, f"ATU_0000{1000 + n}", f"AT_0003{1000 + n}_01", f"AP_0003{1000 + n}")
            for n, t, _, _, _ in TIMED_OBJECTS]
    path = os.path.join(folder, f"timed_{style}_{rate}_{first}.wav")
    write_bw64(path, rate, tracks, chna, axml)
    return path, tracks


def common_bed_file(folder, pack, rate, seconds, first):
    refs = COMMON_BEDS[pack]
    tracks = [excerpt_words(folder, first + k, rate, seconds) for k in range(len(refs))]
    axml = common_bed_axml(pack, [r for r, _ in refs]).replace("RATE", str(rate))
    chna = [(k + 1, f"ATU_{k + 1:08d}", ref, pack) for k, (ref, _) in enumerate(refs)]
    path = os.path.join(folder, f"bed_{pack}_{rate}_{first}.wav")
    write_bw64(path, rate, tracks, chna, axml)
    return path, tracks


# --- the service -------------------------------------------------------------


class Service:
    """The built service on a free loopback port with folders of its own;
    start() again after kill() restarts it on the same folders."""

    def __init__(self, binary, root):
        self.binary = binary
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(root, "config")
        self.public = os.path.join(root, "public")
        for folder in (self.home, self.public):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(os.path.join(self.config, "Vimo3D"), mode=0o700, exist_ok=True)
        self.port = readme_check.free_port()
        with open(os.path.join(self.config, "Vimo3D", "Vimo-3D_EncoderService.xml"), "w") as props:
            props.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                        f'  <VALUE name="port" val="{self.port}"/>\n</PROPERTIES>\n')
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VES_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"), VES_PUBLIC_DIR=self.public,
                   VES_BIND_ADDRESS="127.0.0.1", VES_INITIAL_PASSWORD="walk-password")
        self.env = env
        self.process = None
        self.starts = 0

    def start(self):
        self.starts += 1
        log_path = os.path.join(self.root, f"service_{self.starts}.log")
        log = open(log_path, "w")
        self.process = subprocess.Popen([self.binary], cwd=self.root, env=self.env, stdout=log,
                                        stderr=subprocess.STDOUT, preexec_fn=readme_check.end_with_parent)
        deadline = time.monotonic() + 60
        while True:
            with open(log_path, errors="replace") as f:
                if f"started at port {self.port}" in f.read():
                    return
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"the service did not start (log: {log_path})")
            time.sleep(0.05)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.process = None

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
            self.process = None


class User:
    """A user of the service, by REST alone."""

    def __init__(self, service, name, password="pw-" + "x" * 8):
        self.service = service
        self.name = name
        self.token = None
        self.password = password

    def request(self, method, path, headers=None, body=b"", expect=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.service.port, timeout=120)
        all_headers = {"Content-Length": str(len(body))}
        if self.token:
            all_headers["usrToken"] = self.token
        all_headers.update({k: str(v) for k, v in (headers or {}).items()})
        connection.request(method, "/VES" + path, body=body, headers=all_headers)
        answer = connection.getresponse()
        data = answer.read()
        head = dict(answer.getheaders())
        connection.close()
        if expect is not None and answer.status not in expect:
            raise RuntimeError(f"{self.name}: {method} {path} answered {answer.status}: {data[:300]!r}")
        return answer.status, data.decode("utf-8", "replace"), head

    def sign_up(self):
        self.request("POST", "/user/", body=json.dumps({"Username": self.name, "Password": self.password}).encode(),
                     expect=(200,))
        self.log_in()

    def log_in(self):
        self.token = None
        _, _, head = self.request("GET", "/user/login/?username=" + urllib.parse.quote(self.name),
                                  {"password": self.password}, expect=(200,))
        self.token = head.get("UserToken")

    def source(self, name, path, file_type):
        _, body, _ = self.request("POST", "/source/", {"sourcename": name}, expect=(201,))
        source = int(body.strip())
        _, body, _ = self.request("POST", "/source/media_element/",
                                  {"sourceId": source, "FileType": file_type, "Layout": -1}, expect=(201,))
        media = body.split("\n")[0].strip()
        with open(path, "rb") as f:
            data = f.read()
        _, body, head = self.request("POST", "/source/infile/",
                                     {"sourceId": source, "mediaElementID": media, "ftype": file_type,
                                      "fileName": os.path.basename(path),
                                      "Content-Type": "application/octet-stream"}, data, expect=(200,))
        if "refused" in body:
            return source, body.strip()
        return source, None

    def measured_source(self, name, path, file_type):
        """The source of a file, its loudness pass done; None (a fault said) when it is refused."""
        source, refused = self.source(name, path, file_type)
        if refused:
            fault(f"{name}: refused: {refused}")
            return None
        self.await_measured(source)
        return source

    def source_state(self, source):
        _, body, _ = self.request("GET", "/source/", {"sourceId": source}, expect=(200,))
        return json.loads(body)

    def await_measured(self, source):
        for _ in range(2400):
            _, body, _ = self.request("GET", "/source/", {"sourceId": source}, expect=(200,))
            if '"LoudnessValid":"2"' not in body:
                return '"LoudnessValid":"1"' in body
            time.sleep(0.05)
        return False

    def group(self, config):
        self.request("POST", "/configGroup/config/", {"configGroupId": -1}, expect=(201,))
        self.request("PUT", "/configGroup/config/", {"configGroupId": 0, "configId": 1,
                                                      "Content-Type": "application/json"}, config.encode(),
                     expect=(200,))
        self.request("PUT", "/configGroup/", {"configGroupId": -1, "draftcntrl": 1}, b"{}", expect=(200,))
        _, body, _ = self.request("GET", "/configGroups/", expect=(200,))
        # The newest id, as the README's walk takes it.
        return [int(x) for x in re.findall(r"[0-9]+", body)][-1]

    def session(self, source, group):
        _, body, _ = self.request("POST", "/session/", {"sourceId": source, "configGroupId": group}, expect=(201,))
        return int(body.split("\n")[0].strip())

    def start(self, session):
        return self.request("POST", "/session/encoding/", {"sessionId": session})

    def state(self, session):
        status, body, _ = self.request("GET", "/session/", {"sessionId": session})
        return json.loads(body) if status == 200 else {"http": status, "body": body}

    def await_end(self, session, timeout=600):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.state(session)
            if state.get("Status") in (3, 5, 6, 7):
                return state
            time.sleep(0.1)
        return self.state(session)

    def sessions(self):
        _, body, _ = self.request("GET", "/sessions/", expect=(200,))
        return json.loads(body).get("sessionIDs", [])

    def sources(self):
        _, body, _ = self.request("GET", "/sources/", expect=(200,))
        return body


# --- checks ----------------------------------------------------------------


def decode(tool, mp4, wav):
    result = subprocess.run([tool, mp4, wav], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{mp4} does not decode: {result.stdout}{result.stderr}")
    said = result.stdout + result.stderr
    start, end = said.rfind("("), said.rfind(")")
    return said[start + 1:end].split() if start >= 0 else []


def exact_map(what, decoded, labels, sources, expected_labels, rate, want_rate):
    """Every source channel found once in `decoded`, to the last sample, on
    the speaker `expected_labels` names (None: any); other channels silent."""
    ok = True
    if rate != want_rate:
        fault(f"{what}: decoded at {rate} Hz, the source is at {want_rate} Hz")
        ok = False
    length = len(sources[0])
    for c, d in enumerate(decoded):
        if len(d) != length:
            fault(f"{what}: channel {c} has {len(d)} frames, the source {length}")
            return False
    found = {}
    for c, d in enumerate(decoded):
        matches = [s for s, x in enumerate(sources) if d == x]
        if matches:
            found.setdefault(matches[0], []).append(c)
        elif any(d):
            near = max(range(len(sources)), key=lambda s: sum(1 for a, b in zip(d[::97], sources[s][::97]) if a == b))
            fault(f"{what}: decoded channel {c} ({labels[c] if c < len(labels) else '?'}) is no source channel "
                  f"(nearest: source {near})")
            ok = False
    for s in range(len(sources)):
        where = found.get(s, [])
        if len(where) != 1:
            fault(f"{what}: source channel {s} comes out {len(where)} times")
            ok = False
        elif expected_labels is not None and where[0] < len(labels) and labels[where[0]] != expected_labels[s]:
            fault(f"{what}: source channel {s} ({expected_labels[s]}) comes out on {labels[where[0]]}")
            ok = False
    return ok


def dot(a, b):
    return sum(map(int.__mul__, a, b))


def solve(matrix, vector):
    n = len(vector)
    m = [list(map(float, row)) + [float(v)] for row, v in zip(matrix, vector)]
    for i in range(n):
        pivot = max(range(i, n), key=lambda r: abs(m[r][i]))
        m[i], m[pivot] = m[pivot], m[i]
        if m[i][i] == 0:
            return [0.0] * n
        for r in range(n):
            if r != i:
                f = m[r][i] / m[i][i]
                m[r] = [x - f * y for x, y in zip(m[r], m[i])]
    return [m[i][n] / m[i][i] for i in range(n)]


def timed_gains(what, decoded, labels, tracks, rate, want_rate):
    ok = True
    if rate != want_rate:
        fault(f"{what}: decoded at {rate} Hz, the source is at {want_rate} Hz")
        return False
    if len(decoded[0]) != len(tracks[0]):
        fault(f"{what}: {len(decoded[0])} frames decoded, the file holds {len(tracks[0])}")
        return False
    # Decoded words are 32-bit: back to 24-bit values.
    decoded = [[w >> 8 for w in d] for d in decoded]
    for second in range(TIMED_SECONDS):
        lo, hi = second * rate, (second + 1) * rate
        # The first 1,024-frame block after a change may still move: skip it.
        lo += 1024 if second else 0
        x = [t[lo:hi] for t in tracks]
        gram = [[dot(x[i], x[j]) for j in range(len(x))] for i in range(len(x))]
        for c, d in enumerate(decoded):
            y = d[lo:hi]
            if not any(y) and all(TIMED_HEARD[t][second] != labels[c] for t in range(len(x))):
                continue
            gains = solve(gram, [dot(xi, y) for xi in x])
            for t, g in enumerate(gains):
                want = 1.0 if TIMED_HEARD[t][second] == labels[c] else 0.0
                if abs(g - want) > 0.03:
                    fault(f"{what}: track {t + 1} in {labels[c]} second {second}: gain {g:.3f}, wants {want}")
                    ok = False
    return ok


class Walker:
    def __init__(self, service, tool, folder):
        self.service = service
        self.tool = tool
        self.folder = folder

    def outputs(self, user, state):
        return [f["Path"] for f in state.get("OutFileInfo", []) if f.get("Path")]

    def download(self, user, session):
        connection = http.client.HTTPConnection("127.0.0.1", self.service.port, timeout=120)
        connection.request("GET", "/VES/session/outfile/", headers={"usrToken": user.token, "sessionId": str(session)})
        answer = connection.getresponse()
        data = answer.read()
        connection.close()
        return data if answer.status == 200 else b""

    def lossless(self, user, source, group, what, expect_rate, rows):
        """rows(decoded, labels, rate) checks; returns the session's state."""
        session = user.session(source, group)
        status, body, _ = user.start(session)
        state = user.await_end(session)
        return self.check_lossless(user, session, state, what, expect_rate, rows, status, body)

    def check_lossless(self, user, session, state, what, expect_rate, rows, status=200, body=""):
        if state.get("Status") != 5:
            fault(f"{what}: session {session} ended {state.get('Status')} ({status} {body.strip()[:200]}): "
                  f"{state.get('ErrorDescr')}")
            return state
        mp4s = [p for p in self.outputs(user, state) if p.endswith(".mp4a")]
        if len(mp4s) != 1:
            fault(f"{what}: {len(mp4s)} .mp4a outputs: {self.outputs(user, state)}")
            return state
        # As a client gets it: the download, which is the listed file.
        got = self.download(user, session)
        with open(mp4s[0], "rb") as f:
            if got != f.read():
                fault(f"{what}: the download of session {session} is not its listed {mp4s[0]}")
        mp4 = os.path.join(self.folder, f"dl_{user.name}_{session}.mp4a")
        with open(mp4, "wb") as f:
            f.write(got)
        out = os.path.join(self.folder, f"dec_{user.name}_{session}.wav")
        labels = decode(self.tool, mp4, out)
        decoded, rate = samples_of(out)
        rows(decoded, labels, rate)
        return state

    def convert(self, user, source, group, what, sources, want_rate, want_mask):
        session = user.session(source, group)
        status, body, _ = user.start(session)
        state = user.await_end(session)
        if state.get("Status") != 5:  # every layout walked here is one a WAV holds
            fault(f"{what}: Convert ended {state.get('Status')} ({status} {body.strip()[:200]}): "
                  f"{state.get('ErrorDescr')}")
            return
        wavs = [p for p in self.outputs(user, state) if p.lower().endswith(".wav")]
        if len(wavs) != 1:
            fault(f"{what}: Convert lists {wavs}")
            return
        decoded, rate = samples_of(wavs[0])
        mask = wav_mask(wavs[0])
        if want_mask is not None and mask != want_mask:
            fault(f"{what}: Convert's WAV has mask {mask if mask is None else hex(mask)}, the source {hex(want_mask)}")
        # Same mask: channel k is source channel k.
        if exact_map(what + " Convert", decoded, [str(k) for k in range(len(decoded))], sources,
                     [str(k) for k in range(len(sources))] if mask == want_mask else None, rate, want_rate):
            note(f"{what}: Convert exact ({len(decoded)} channels, mask {mask if mask is None else hex(mask)})")


    def convert_timed(self, user, source, group, what, tracks, want_rate):
        """Convert of timed objects: the WAV's speakers by its mask (7.1.4)."""
        session = user.session(source, group)
        user.start(session)
        state = user.await_end(session)
        wavs = [p for p in self.outputs(user, state) if p.lower().endswith(".wav")]
        if state.get("Status") != 5 or len(wavs) != 1:
            fault(f"{what}: Convert ended {state.get('Status')} listing {wavs}: {state.get('ErrorDescr')}")
            return
        decoded, rate = samples_of(wavs[0])
        mask = wav_mask(wavs[0])
        if mask != 0x2D63F:
            fault(f"{what}: Convert's WAV has mask {mask}")
            return
        if timed_gains(what + " Convert", decoded, PCM_LAYOUTS[2][2], tracks, rate, want_rate):
            note(f"{what}: Convert has every track in its span at its place")


PCM_LAYOUTS = [
    # ffmpeg's channels ("sox": as sox merges them), mask, the speakers the
    # service names them
    ("FL+FR+FC+LFE+SL+SR", 0x60F, ["L", "R", "C", "LFE", "Ls", "Rs"]),
    ("FL+FR+FC+LFE+BL+BR", 0x3F, ["L", "R", "C", "LFE", "Ls", "Rs"]),
    ("FL+FR+FC+LFE+BL+BR+SL+SR+TFL+TFR+TBL+TBR", 0x2D63F,
     ["L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs", "HL", "HR", "HLs", "HRs"]),
    ("sox", 0x3F, ["L", "R", "C", "LFE", "Ls", "Rs"]),
]


def walk_rates(walker, user, rates, seconds):
    lossless = user.group(LOSSLESS)
    convert = user.group(CONVERT)
    first = 0
    for rate in rates:
        for layout, mask, speakers in PCM_LAYOUTS:
            channels = len(speakers)
            writer = "sox" if layout == "sox" else "ffmpeg"
            what = f"{writer}'s WAV {hex(mask)} at {rate}"
            path = multichannel_wav(walker.folder, f"pcm_{writer}_{mask:x}_{rate}.wav", layout, channels, rate, seconds,
                                    first)
            first += channels
            got = wav_mask(path)
            if got != mask:
                raise SystemExit(f"{what}: {writer} wrote mask {got}, expected {hex(mask)}")
            source = user.measured_source(what, path, "multi_wav")
            if source is None:
                continue
            sources, _ = samples_of(path)
            walker.lossless(user, source, lossless, what, rate,
                            lambda d, labels, r, s=sources, w=what, sp=speakers:
                            exact_map(w, d, labels, s, sp, r, rate) and note(f"{w}: lossless exact as {labels}"))
            walker.convert(user, source, convert, what, sources, rate, mask)
        for style in ("plain", "samples", "untimed_blocks"):
            what = f"ADM objects ({style}) at {rate}"
            path, tracks = timed_objects_file(walker.folder, rate, first, style)
            first += len(tracks)
            source = user.measured_source(what, path, "ADM")
            if source is None:
                continue
            walker.lossless(user, source, lossless, what, rate,
                            lambda d, labels, r, w=what, x=tracks: timed_gains(w, d, labels, x, r, rate) and
                            note(f"{w}: every track in its span at its place ({labels})"))
            walker.convert_timed(user, source, convert, what, tracks, rate)
        for pack in COMMON_BEDS:
            what = f"ADM bed {pack} at {rate}"
            path, tracks = common_bed_file(walker.folder, pack, rate, seconds, first)
            first += len(tracks)
            source = user.measured_source(what, path, "ADM")
            if source is None:
                continue
            words = [array.array("i", (v << 8 for v in t)) for t in tracks]
            speakers = [s for _, s in COMMON_BEDS[pack]]
            walker.lossless(user, source, lossless, what, rate,
                            lambda d, labels, r, w=what, x=words, sp=speakers:
                            exact_map(w, d, labels, x, sp, r, rate) and note(f"{w}: exact on {labels}"))
            walker.convert(user, source, convert, what, words, rate, None)


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    service_binary, tool = os.path.abspath(args[0]), os.path.abspath(args[1])
    walks = [a for a in args[2:] if not a.startswith("--") and not a.isdigit()]
    options = dict(a[2:].split("=", 1) for a in args[2:] if a.startswith("--") and "=" in a)
    rates = [int(r) for r in options.get("rates", "88200,176400,192000").split(",")]
    seconds = float(options.get("seconds", "2"))
    root = tempfile.mkdtemp(prefix="walks_")
    keep = os.environ.get("WALKS_KEEP") == "1"
    service = Service(service_binary, os.path.join(root, "service"))
    os.makedirs(os.path.join(root, "files"))
    walker = Walker(service, tool, os.path.join(root, "files"))
    try:
        service.start()
        if not walks or "rates" in walks:
            user = User(service, "rates")
            user.sign_up()
            walk_rates(walker, user, rates, seconds)
        if not walks or "restart" in walks:
            walk_restart(walker, service, seconds)
        if not walks or "layouts" in walks:
            walk_layouts(walker, service, seconds)
        if not walks or "modes" in walks:
            walk_modes(walker, service, seconds)
        if not walks or "users" in walks:
            walk_users(walker, service, seconds)
    finally:
        service.stop()
        if FAULTS:
            keep = True
        if not keep:
            shutil.rmtree(root, ignore_errors=True)
    if FAULTS:
        print(f"\n{len(FAULTS)} fault(s) (folder kept: {root}):", file=sys.stderr)
        for f in FAULTS:
            print("  " + f, file=sys.stderr)
        return 1
    print("every walk as the service promises" + (f" (folder kept: {root})" if keep else ""))
    return 0


def pcm_checker(what, sources, speakers, rate):
    return lambda d, labels, r: exact_map(what, d, labels, sources, speakers, r, rate) and \
        note(f"{what}: lossless exact")


def timed_checker(what, tracks, rate):
    return lambda d, labels, r: timed_gains(what, d, labels, tracks, r, rate) and \
        note(f"{what}: every track in its span at its place")


def await_status(user, session, wanted, timeout=120, progress=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        state = user.state(session)
        if state.get("Status") in wanted and (progress is None or float(state.get("Progress", 0)) >= progress):
            return state
        if state.get("Status") in (5, 6, 7) and 5 not in wanted:
            return state
        time.sleep(0.02)
    return user.state(session)


def walk_restart(walker, service, seconds):
    """Sessions made, running and just done when the service is killed
    (SIGKILL), and what the service started again on the same folders
    lists and encodes."""
    rate = 96000
    user = User(service, "restart")
    user.sign_up()
    lossless = user.group(LOSSLESS)
    layout, mask, speakers = PCM_LAYOUTS[2]
    # Long enough to be killed mid-encode.
    path = multichannel_wav(walker.folder, "restart_pcm.wav", layout, len(speakers), rate, max(seconds, 6), 300)
    sources, _ = samples_of(path)
    pcm, refused = user.source("restart pcm", path, "multi_wav")
    adm_path, tracks = timed_objects_file(walker.folder, rate, 320)
    adm, refused_adm = user.source("restart adm", adm_path, "ADM")
    if refused or refused_adm:
        fault(f"restart: sources refused: {refused} {refused_adm}")
        return
    user.await_measured(pcm)
    user.await_measured(adm)

    def restarted(when):
        service.kill()
        service.start()
        user.log_in()
        listed = user.sources()
        for source in (pcm, adm):
            if f'{source}' not in listed:
                fault(f"restart {when}: source {source} is not listed: {listed[:300]}")
            if not user.await_measured(source):
                fault(f"restart {when}: source {source} is not measured again: {user.source_state(source)}")

    # 1. Made, not started.
    idle = user.session(pcm, lossless)
    idle_adm = user.session(adm, lossless)
    restarted("before a start")
    listed = user.sessions()
    for session in (idle, idle_adm):
        state = user.state(session)
        if session not in listed or state.get("Status") != 0:
            fault(f"restart before a start: session {session} listed {session in listed}, status {state.get('Status')}")
    user.start(idle_adm)
    walker.check_lossless(user, idle_adm, user.await_end(idle_adm), "restart: ADM made before", rate,
                          timed_checker("restart: ADM made before", tracks, rate))

    # 2. Killed mid-encode.
    user.start(idle)
    state = await_status(user, idle, (2,), progress=40)
    note(f"restart: killing mid-encode at status {state.get('Status')} progress {state.get('Progress')}")
    if state.get("Status") != 2:
        fault(f"restart mid-encode: the session was {state.get('Status')} before the kill")
    restarted("mid-encode")
    state = user.state(idle)
    if state.get("Status") != 3:
        fault(f"restart mid-encode: session {idle} came back {state.get('Status')}, not stopped (3)")
    for f in state.get("OutFileInfo", []):
        if f.get("Path") and not os.path.exists(f["Path"]):
            fault(f"restart mid-encode: a stopped session lists {f['Path']}, which does not exist")
        elif f.get("Path") and f["Path"].endswith(".mp4a"):
            result = subprocess.run([walker.tool, f["Path"], os.path.join(walker.folder, "stopped.wav")],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                fault(f"restart mid-encode: the stopped run's {f['Path']} does not open: {result.stdout.strip()}")
    user.start(idle)
    walker.check_lossless(user, idle, user.await_end(idle), "restart: PCM started again", rate,
                          pcm_checker("restart: PCM started again", sources, speakers, rate))

    # 3. Killed right after done.
    done = user.session(pcm, lossless)
    user.start(done)
    state = user.await_end(done)
    restarted("right after done")
    state = user.state(done)
    if state.get("Status") != 5:
        fault(f"restart right after done: session {done} came back {state.get('Status')}")
    else:
        walker.check_lossless(user, done, state, "restart: PCM done before the kill", rate,
                              pcm_checker("restart: PCM done before the kill", sources, speakers, rate))
    # 4. Killed with a session paused and others queued behind four encoding ones.
    paused = user.session(pcm, lossless)
    user.start(paused)
    await_status(user, paused, (2,), progress=35)
    user.request("PUT", "/session/encoding/", {"sessionId": paused}, expect=(200,))
    state = await_status(user, paused, (4,))
    if state.get("Status") != 4:
        fault(f"restart: the paused session is {state.get('Status')}")
    queue = [user.session(pcm, lossless) for _ in range(6)]
    for session in queue:
        user.start(session)
    time.sleep(0.3)
    before = {session: user.state(session).get("Status") for session in [paused] + queue}
    restarted("with sessions paused and queued")
    after = {session: user.state(session).get("Status") for session in [paused] + queue}
    note(f"restart: statuses before the kill {before}, after {after}")
    # Queued and paused sessions come back idle, encoding ones stopped. The
    # statuses were read a moment before the kill: a queued session may have
    # begun by then and an encoding one ended, so each may come back as what
    # it had become (never as less than it had reached).
    restored = {1: (0, 3, 5), 2: (3, 5), 4: (0,)}
    for session in [paused] + queue:
        if after[session] not in restored.get(before[session], (before[session],)):
            fault(f"restart: session {session} was {before[session]}, came back {after[session]}")
    for session in [paused] + queue:
        user.start(session)
    for session in [paused] + queue:
        walker.check_lossless(user, session, user.await_end(session), f"restart: session {session} was "
                              f"{before[session]}", rate,
                              pcm_checker(f"restart: session {session} was {before[session]}", sources, speakers, rate))

    # 5. Killed while a conversion and an ADM encode run, and right after a
    #    conversion is done: a stopped session lists only files that open,
    #    and both encode again exactly.
    convert = user.group(CONVERT)
    converting = user.session(pcm, convert)
    adm_running = user.session(adm, lossless)
    user.start(adm_running)
    user.start(converting)
    seen = (await_status(user, converting, (2,), progress=40).get("Status"),
            await_status(user, adm_running, (2,), progress=40).get("Status"))
    restarted("mid-conversion")
    after = (user.state(converting), user.state(adm_running))
    note(f"restart: conversion and ADM encode were {seen}, came back {[a.get('Status') for a in after]}")
    for session, was, state in zip((converting, adm_running), seen, after):
        if state.get("Status") not in restored.get(was, (was,)):
            fault(f"restart mid-conversion: session {session} was {was}, came back {state.get('Status')}")
        for f in state.get("OutFileInfo", []):
            path = f.get("Path")
            if path and subprocess.run(["sox", "--i", path], capture_output=True).returncode != 0 and \
                    subprocess.run([walker.tool, path, os.path.join(walker.folder, "x.wav")],
                                   capture_output=True).returncode != 0:
                fault(f"restart mid-conversion: session {session} ({state.get('Status')}) lists {path}, "
                      "which does not open")
        got = walker.download(user, session)
        if got and state.get("Status") != 5:
            listed = [f.get("Path") for f in state.get("OutFileInfo", [])]
            note(f"restart mid-conversion: session {session} ({state.get('Status')}) serves {len(got)} bytes "
                 f"of {listed}")
    user.start(adm_running)
    walker.check_lossless(user, adm_running, user.await_end(adm_running), "restart: ADM started again", rate,
                          timed_checker("restart: ADM started again", tracks, rate))
    walker.convert(user, pcm, convert, "restart: conversion after the kill", sources, rate, mask)
    user.start(converting)
    state = user.await_end(converting)
    restarted("right after a conversion is done")
    state = user.state(converting)
    wavs = [f["Path"] for f in state.get("OutFileInfo", []) if f.get("Path", "").lower().endswith(".wav")]
    if state.get("Status") != 5 or len(wavs) != 1:
        fault(f"restart right after a conversion: {state.get('Status')} listing {wavs}")
    else:
        decoded, got_rate = samples_of(wavs[0])
        if exact_map("restart: conversion done before the kill", decoded, [str(k) for k in range(len(decoded))],
                     sources, [str(k) for k in range(len(sources))], got_rate, rate):
            note("restart: conversion done before the kill: exact")

    # 6. Killed while an upload's loudness pass runs.
    late_path = multichannel_wav(walker.folder, "restart_late.wav", layout, len(speakers), rate, max(seconds, 6), 340)
    late_sources, _ = samples_of(late_path)
    late, why = user.source("restart late", late_path, "multi_wav")
    measuring = '"LoudnessValid":"2"' in json.dumps(user.source_state(late), separators=(",", ":"))
    service.kill()
    service.start()
    user.log_in()
    if not user.await_measured(late):
        fault(f"restart during the loudness pass (running: {measuring}): source not measured after: "
              f"{json.dumps(user.source_state(late))[:400]}")
    else:
        session = user.session(late, lossless)
        user.start(session)
        walker.check_lossless(user, session, user.await_end(session), "restart: measured after the kill", rate,
                              pcm_checker("restart: measured after the kill", late_sources, speakers, rate))

    # 7a. Paused twice and started again (no kill): the ADM objects keep
    #     their time and place in the encode and in the conversion.
    for group, kind in ((lossless, "encode"), (convert, "conversion")):
        session = user.session(adm, group)
        user.start(session)
        for step in range(2):
            # The second pause as soon as a thread has taken the resume up.
            await_status(user, session, (2,), progress=None if step else 35)
            user.request("PUT", "/session/encoding/", {"sessionId": session}, expect=(200,))
            await_status(user, session, (4, 5))
            user.start(session)
        state = user.await_end(session)
        what = f"ADM {kind} paused twice"
        if kind == "encode":
            walker.check_lossless(user, session, state, what, rate, timed_checker(what, tracks, rate))
        else:
            wavs = [p for p in walker.outputs(user, state) if p.lower().endswith(".wav")]
            if state.get("Status") != 5 or len(wavs) != 1:
                fault(f"{what}: ended {state.get('Status')} listing {wavs}: {state.get('ErrorDescr')}")
            else:
                decoded, got_rate = samples_of(wavs[0])
                if timed_gains(what, decoded, PCM_LAYOUTS[2][2], tracks, got_rate, rate):
                    note(f"{what}: every track in its span at its place")

    # 7b. Pause, stop and start in quick turns: the session ends done and
    #     exact, its last start encoding it from the beginning or going on.
    turns = {"pause, stop, start": [("PUT", (4,)), ("DELETE", (3, 0)), ("POST", None)],
             "pause, start, stop, start": [("PUT", (4,)), ("POST", None), ("DELETE", (3, 0)), ("POST", None)],
             "pause, start, pause, stop, start": [("PUT", (4,)), ("POST", (2,)), ("PUT", (4,)), ("DELETE", (3, 0)),
                                                  ("POST", None)]}
    for group, kind in ((lossless, "encode"), (convert, "conversion")):
        for name, steps in turns.items():
            what = f"{kind} after {name}"
            session = user.session(pcm, group)
            user.start(session)
            await_status(user, session, (2,), progress=35)
            for method, wait in steps:
                user.request(method, "/session/encoding/", {"sessionId": session})
                if wait:
                    await_status(user, session, wait)
            state = user.await_end(session)
            if kind == "encode":
                walker.check_lossless(user, session, state, what, rate, pcm_checker(what, sources, speakers, rate))
                continue
            wavs = [p for p in walker.outputs(user, state) if p.lower().endswith(".wav")]
            if state.get("Status") != 5 or len(wavs) != 1:
                fault(f"{what}: ended {state.get('Status')} listing {wavs}: {state.get('ErrorDescr')}")
                continue
            decoded, got_rate = samples_of(wavs[0])
            order = [str(c) for c in range(len(decoded))]
            if exact_map(what, decoded, order, sources, order, got_rate, rate):
                note(f"{what}: exact")

    # 7. Killed while a file is sent (with its length, and chunked): the
    #    medium is missing its file, a session of it is refused saying so,
    #    and the file sent again encodes exactly.
    with open(late_path, "rb") as f:
        data = f.read()
    for mode in ("length", "chunked"):
        what = f"restart mid-upload ({mode})"
        _, body, _ = user.request("POST", "/source/", {"sourcename": what}, expect=(201,))
        cut = int(body.strip())
        _, body, _ = user.request("POST", "/source/media_element/", {"sourceId": cut, "FileType": "multi_wav"},
                                  expect=(201,))
        media = body.split("\n")[0].strip()
        headers = {"usrToken": user.token, "sourceId": cut, "mediaElementID": media, "ftype": "multi_wav",
                   "fileName": "cut.wav", "Content-Type": "application/octet-stream"}
        connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
        connection.putrequest("POST", "/VES/source/infile/")
        headers.update({"Content-Length": len(data)} if mode == "length" else {"Transfer-Encoding": "chunked"})
        for key, value in headers.items():
            connection.putheader(key, str(value))
        connection.endheaders()
        half = data[:len(data) // 2]
        if mode == "length":
            connection.send(half)
        else:
            for at in range(0, len(half), 65536):
                piece = half[at:at + 65536]
                connection.send(b"%x\r\n" % len(piece) + piece + b"\r\n")
        time.sleep(0.3)
        service.kill()
        connection.close()
        service.start()
        user.log_in()
        session = user.session(cut, lossless)
        status, body, _ = user.start(session)
        state = user.state(session)
        if status == 200 or state.get("Status") != 6 or not state.get("ErrorDescr"):
            fault(f"{what}: a session of the half-sent file answered {status} {body.strip()[:120]}, "
                  f"status {state.get('Status')}: {state.get('ErrorDescr')}")
        user.request("POST", "/source/infile/", {"sourceId": cut, "mediaElementID": media, "ftype": "multi_wav",
                                                 "fileName": "cut.wav", "Content-Type": "application/octet-stream"},
                     data, expect=(200,))
        if not user.await_measured(cut):
            fault(f"{what}: the file sent again is not measured")
        user.start(session)
        walker.check_lossless(user, session, user.await_end(session), what + ", sent again", rate,
                              pcm_checker(what + ", sent again", late_sources, speakers, rate))

    for session, what, check in ((idle, "PCM", pcm_checker("restart: PCM again", sources, speakers, rate)),
                                 (idle_adm, "ADM", timed_checker("restart: ADM again", tracks, rate))):
        state = user.state(session)
        if state.get("Status") != 5:
            fault(f"restart: session {session} done before is {state.get('Status')} after another restart")
        else:
            walker.check_lossless(user, session, state, f"restart: {what} after another restart", rate, check)


def with_mask(path, mask):
    """The WAV's extensible mask set to `mask` (0: the file names no speakers)."""
    with open(path, "r+b") as f:
        head = f.read(4096)
        at = head.find(b"fmt ")
        if int.from_bytes(head[at + 8:at + 10], "little") != 0xFFFE:
            raise SystemExit(f"{path}: not an extensible WAV")
        f.seek(at + 28)
        f.write(mask.to_bytes(4, "little"))


def whole_file_gains(decoded, sources):
    """The least-squares gain of every source channel in every decoded
    channel over the whole file (24-bit values)."""
    x = [[w >> 8 for w in c] for c in sources]
    gram = [[dot(x[i], x[j]) for j in range(len(x))] for i in range(len(x))]
    return [solve(gram, [dot(xi, [w >> 8 for w in d]) for xi in x]) for d in decoded]


# (what, mask given the file, rate, the speaker of each file channel (a
# pair: a top split in two), the conversion keeps the file's mask)
BASE = ["L", "R", "C", "LFE"]
LAYOUT_WALKS = [
    ("5.1.2", 0x503F, 176400, BASE + ["Ls", "Rs", ("HL", "HLs"), ("HR", "HRs")], True),
    ("7.1.2", 0x563F, 192000, BASE + ["Lb", "Rb", "Ls", "Rs", ("HL", "HLs"), ("HR", "HRs")], True),
    ("9.1.6", 0x1862D63F, 96000, BASE + ["Lb", "Rb", "Ls", "Rs", "HL", "HR", "HLs", "HRs", "Lw", "Rw", "TL", "TR"],
     True),
    ("9.1.4", 0x62D63F, 192000, BASE + ["Lb", "Rb", "Ls", "Rs", "HL", "HR", "HLs", "HRs", "Lw", "Rw"], True),
    ("6.1", 0x70F, 88200, BASE + ["Cs", "Ls", "Rs"], True),
    # ffmpeg's order of 22.2, the README's names for it.
    ("22.2 without a mask", 0, 88200, BASE + ["Lb", "Rb", "LC", "RC", "Cs", "Ls", "Rs", "T", "HL", "HC", "HR", "HLb",
                                               "HCs", "HRb", "LFE2", "HLs", "HRs", "BC", "BL", "BR"], False),
]
REMAPPED = "One or More Element Source Layouts Have Been Remapped!"


def walk_layouts(walker, service, seconds):
    """Layouts beyond 5.1 and 7.1.4 at high rates: each channel in the
    lossless decode (a 5.1.2 or 7.1.2 top at half power in two heights, said
    in "Warnings"), the conversion in the file's own mask and order."""
    user = User(service, "layouts")
    user.sign_up()
    lossless = user.group(LOSSLESS)
    convert = user.group(CONVERT)
    for k, (what, mask, rate, speakers, keeps) in enumerate(LAYOUT_WALKS):
        what = f"{what} at {rate}"
        channels = len(speakers)
        split = sum(1 for sp in speakers if isinstance(sp, tuple))
        inputs = [excerpt(walker.folder, 600 + 30 * k + c, rate, 1) for c in range(channels)]
        path = os.path.join(walker.folder, f"layout_{k}.wav")
        args = ["ffmpeg", "-v", "error", "-y"]
        for i in inputs:
            args += ["-i", i]
        args += ["-filter_complex", "".join(f"[{i}:a]" for i in range(channels)) + f"amerge=inputs={channels}[a]",
                 "-map", "[a]", "-c:a", "pcm_s24le", path]
        run(args)
        with_mask(path, mask)
        sources, _ = samples_of(path)
        source = user.measured_source(what, path, "multi_wav")
        if source is None:
            continue
        medium = user.source_state(source)
        session = user.session(source, lossless)
        user.start(session)
        state = user.await_end(session)
        warnings = json.dumps(state.get("Warnings", []))
        if (REMAPPED in warnings) != (split > 0):
            fault(f"{what}: the remap warning is {'missing' if split else 'given'}: {warnings}")

        def check(decoded, labels, got_rate, what=what, sources=sources, speakers=speakers):
            if got_rate != rate or len(decoded[0]) != len(sources[0]):
                fault(f"{what}: {len(decoded[0])} frames at {got_rate} Hz, the file {len(sources[0])} at {rate}")
                return
            gains = whole_file_gains(decoded, sources)
            for s_index in range(len(sources)):
                heard = [(labels[c], round(gains[c][s_index], 3)) for c in range(len(decoded))
                         if abs(gains[c][s_index]) > 0.01]
                speaker = speakers[s_index]
                want = sorted((sp, 0.707) for sp in speaker) if isinstance(speaker, tuple) else [(speaker, 1.0)]
                if sorted(heard) != want:
                    fault(f"{what}: file channel {s_index} is heard as {heard}, wants {want}")
            # Every channel heard once at full power is the file's channel exactly.
            for c, d in enumerate(decoded):
                full = [i for i in range(len(sources)) if abs(gains[c][i] - 1.0) < 0.001]
                if len(full) == 1 and d != sources[full[0]]:
                    fault(f"{what}: {labels[c]} is file channel {full[0]} but not to the sample")
            note(f"{what}: lossless as {labels}")

        walker.check_lossless(user, session, state, what, rate, check)
        if not split:
            session = user.session(source, convert)
            status, body, _ = user.start(session)
            state = user.await_end(session)
            wavs = [p for p in walker.outputs(user, state) if p.lower().endswith(".wav")]
            if state.get("Status") != 5 or len(wavs) != 1:
                fault(f"{what}: conversion ended {state.get('Status')} ({status} {body.strip()[:160]}): "
                      f"{state.get('ErrorDescr')}")
                continue
            decoded, got_rate = samples_of(wavs[0])
            got_mask = wav_mask(wavs[0])
            if keeps and got_mask != mask:
                fault(f"{what}: the conversion has mask {got_mask}, the file {hex(mask)}")
            order = [str(c) for c in range(len(sources))]
            if exact_map(f"{what} conversion", decoded, order, sources, order, got_rate, rate):
                note(f"{what}: the conversion is the file in its order (mask {got_mask})")
        if not mask and "Warnings" not in json.dumps(medium):
            fault(f"{what}: the medium does not say the layout was taken from the channel count")


ZU_MODE = '{"Config":{"Name":"M","Enc_type":"Vimo-Zu"},"Enc_ZU":{"EncType":"MODE","OutFileType":"mp4a"}}'

# (mode, rate, refused?) as the service's rates for each Zu mode say.
MODE_RATES = [("Lossless", 22050, True), ("Lossless", 384000, True), ("Transparent", 176400, True),
              ("Transparent", 192000, True), ("Transparent", 88200, False), ("Lossy", 88200, True),
              ("Lossy", 176400, True), ("Lossy", 192000, False), ("Lossy", 96000, False)]


def walk_modes(walker, service, seconds):
    """Each Zu mode at the rates around its limits: encoded at the source's
    rate (lossy above 48 kHz at 48 kHz), or refused at the start naming the
    rate, never played at another speed."""
    user = User(service, "modes")
    user.sign_up()
    groups = {}
    for k, (mode, rate, refused) in enumerate(MODE_RATES):
        what = f"{mode} at {rate}"
        if mode not in groups:
            groups[mode] = user.group(ZU_MODE.replace("MODE", mode))
        for kind in ("pcm", "adm"):
            if kind == "pcm":
                path = multichannel_wav(walker.folder, f"mode_{k}.wav", PCM_LAYOUTS[0][0], 6, rate, 1, 500 + 6 * k)
                source, why = user.source(what, path, "multi_wav")
                frames = len(samples_of(path)[0][0])
            else:
                path, tracks = timed_objects_file(walker.folder, rate, 560 + 4 * k)
                source, why = user.source(what + " adm", path, "ADM")
                frames = len(tracks[0])
            if why:
                fault(f"{what} {kind}: upload refused: {why}")
                continue
            user.await_measured(source)
            session = user.session(source, groups[mode])
            status, body, _ = user.start(session)
            state = user.await_end(session)
            if refused:
                descr = state.get("ErrorDescr", "")
                if status == 200 or state.get("Status") != 6 or state.get("Error") != 7 or str(rate) not in descr:
                    fault(f"{what} {kind}: wants a refusal naming the rate, got {status} {body.strip()[:100]}, "
                          f"status {state.get('Status')} error {state.get('Error')}: {descr}")
                else:
                    note(f"{what} {kind}: refused: {descr[:140]}")
                continue
            mp4s = [p for p in walker.outputs(user, state) if p.endswith(".mp4a")]
            if state.get("Status") != 5 or len(mp4s) != 1:
                fault(f"{what} {kind}: ended {state.get('Status')}: {state.get('ErrorDescr')}")
                continue
            out = os.path.join(walker.folder, f"mode_{k}_{kind}.wav")
            decode(walker.tool, mp4s[0], out)
            got_rate = int(run(["sox", "--i", "-r", out]).strip())
            got_frames = int(run(["sox", "--i", "-s", out]).strip())
            coded = 48000 if mode == "Lossy" and rate > 48000 else rate
            want = frames * coded // rate
            if got_rate != coded or abs(got_frames - want) > 1:
                fault(f"{what} {kind}: decodes {got_frames} frames at {got_rate} Hz, wants {want} at {coded}")
            else:
                note(f"{what} {kind}: {got_frames} frames at {got_rate} Hz")


def walk_users(walker, service, seconds, count=4):
    """Users at once, each with their own PCM and ADM files and sessions."""
    rates = [88200, 176400, 192000, 96000]
    users = [User(service, f"user{k}") for k in range(count)]
    made = {}

    def one(k):
        try:
            user = users[k]
            user.sign_up()
            rate = rates[k % len(rates)]
            group = user.group(LOSSLESS)
            layout, _, speakers = PCM_LAYOUTS[k % len(PCM_LAYOUTS)]
            # Every user's sources and files have the same names: their
            # outputs must still be their own.
            folder = os.path.join(walker.folder, f"user{k}")
            os.makedirs(folder, exist_ok=True)
            path = multichannel_wav(folder, "song.wav", layout, len(speakers), rate, seconds, 400 + 20 * k)
            sources, _ = samples_of(path)
            made_adm, tracks = timed_objects_file(walker.folder, rate, 410 + 20 * k)
            adm_path = os.path.join(folder, "mix.wav")
            os.replace(made_adm, adm_path)
            pcm, refused = user.source("Song", path, "multi_wav")
            adm, refused_adm = user.source("Mix", adm_path, "ADM")
            if refused or refused_adm:
                fault(f"user{k}: refused {refused} {refused_adm}")
                return
            user.await_measured(pcm)
            user.await_measured(adm)
            sessions = [user.session(pcm, group), user.session(adm, group), user.session(pcm, group)]
            made[k] = (pcm, adm, sessions, group)
            if k % 2:
                for session in sessions:
                    user.start(session)
            else:  # all of the caller's sessions at once
                user.request("POST", "/sessions/", {"state": "start"}, expect=(200,))
            checks = [pcm_checker(f"user{k} pcm", sources, speakers, rate), timed_checker(f"user{k} adm", tracks, rate),
                      pcm_checker(f"user{k} pcm again", sources, speakers, rate)]
            for session, check in zip(sessions, checks):
                walker.check_lossless(user, session, user.await_end(session), f"user{k} session {session}", rate, check)
            # A conversion of each user's file while the others still encode.
            converted = user.session(pcm, user.group(CONVERT))
            made[k][2].append(converted)
            user.start(converted)
            state = user.await_end(converted)
            wavs = [p for p in walker.outputs(user, state) if p.lower().endswith(".wav")]
            if state.get("Status") != 5 or len(wavs) != 1:
                fault(f"user{k}: conversion ended {state.get('Status')} listing {wavs}: {state.get('ErrorDescr')}")
            else:
                decoded, got_rate = samples_of(wavs[0])
                exact_map(f"user{k} conversion", decoded, [str(c) for c in range(len(decoded))], sources,
                          [str(c) for c in range(len(sources))], got_rate, rate)
        except Exception as error:  # a walk's own failure is a fault of the walk
            fault(f"user{k}: {error!r}")

    threads = [threading.Thread(target=one, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, user in enumerate(users):
        if k not in made:
            continue
        own = set(made[k][2])
        listed = set(user.sessions())
        if listed != own:
            fault(f"user{k} lists sessions {sorted(listed)}, made {sorted(own)}")
        sources_listed = user.sources()
        for j, (pcm, adm, sessions, _) in made.items():
            if j == k:
                continue
            for session in sessions:
                status, body, _ = user.request("GET", "/session/", {"sessionId": session})
                if status == 200:
                    fault(f"user{k} reads user{j}'s session {session}: {body[:120]}")
                status, _, _ = user.request("GET", "/session/outfile/", {"sessionId": session})
                if status == 200:
                    fault(f"user{k} downloads user{j}'s session {session}")
            for source in (pcm, adm):
                status, body, _ = user.request("GET", "/source/", {"sourceId": source})
                if status == 200:
                    fault(f"user{k} reads user{j}'s source {source}")
                status, body, _ = user.request("POST", "/session/", {"sourceId": source,
                                                                     "configGroupId": made[k][3]})
                if status == 201:
                    fault(f"user{k} makes a session of user{j}'s source {source}: {body.strip()}")
        listed_sources = {int(x) for x in re.findall(r"[0-9]+", sources_listed)}
        if listed_sources != {made[k][0], made[k][1]}:
            fault(f"user{k} lists sources {sorted(listed_sources)}, made {made[k][0]} and {made[k][1]}")

    # Every user's session encoding when the service is killed: after the
    # restart each user logs in again, sees their own session stopped, and
    # its run started again is exact.
    running = []
    for k, user in enumerate(users):
        if k not in made:
            continue
        pcm, _, _, group = made[k]
        session = user.session(pcm, group)
        user.start(session)
        running.append((k, user, session))
    for k, user, session in running:
        state = await_status(user, session, (2,), progress=30)
        if state.get("Status") != 2:
            note(f"user{k}: session {session} was {state.get('Status')} at the kill")
    service.kill()
    service.start()
    for k, user, session in running:
        user.log_in()
        state = user.state(session)
        if state.get("Status") not in (3, 5) or session not in user.sessions():
            fault(f"user{k}: after the restart session {session} is {state.get('Status')}, listed {user.sessions()}")
        user.start(session)
    for k, user, session in running:
        path = os.path.join(walker.folder, f"user{k}", "song.wav")
        sources, rate = samples_of(path)
        walker.check_lossless(user, session, user.await_end(session), f"user{k} after the restart", rate,
                              pcm_checker(f"user{k} after the restart", sources, None, rate))


if __name__ == "__main__":
    sys.exit(main())
