#!/usr/bin/env python3
"""Runs the README's curl blocks against the built service.

The service starts on a free loopback port with folders of its own (HOME,
XDG folders and the public folder in a temporary folder), and every shell
block of the README that holds a curl command runs there, in README order,
in one shell, command by command, so that a README command cannot drift from
what the service answers:

- a command must end with status 0 (pipelines fail with any of their
  commands, and curl fails on an HTTP status of 400 or above), unless it
  ends in a comment, which then says what it prints: every part of the
  comment (parts split by ";") must be in what it printed, spaces collapsed;
- then the block that uploads song.wav runs once more with song.wav cut
  short as sox writes it, and what it prints must show the refusal as the
  README says a client sees it.

Usage: readme_check.py SERVICE ZU_MP4_TO_WAV README
(README_CHECK_KEEP=1 keeps the temporary folder, with what each run printed.)
Standard library only.
"""

import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SCRIPT_TIMEOUT = 240  # seconds for all blocks together
START_TIMEOUT = 60

# What the block that uploads a cut song.wav must print, and why (what the
# README promises a client sees of a refused file).
CUT_FILE_SHOWS = [
    ("the upload's answer names the refusal", re.compile(r"file refused \(medium status 4\): ")),
    ("the intake check prints the medium's reason", re.compile(r'"FailureReason" : "[^"]+"')),
    ("the loudness check says the pass did not measure", re.compile(r"song\.wav: loudness not measured")),
    ("the session fails", re.compile(r'"Status" : 6\b')),
    ("the session says why", re.compile(r'"ErrorDescr" : "[^"]+"')),
]


def shell_blocks(readme_text):
    """The README's ```sh blocks, in order."""
    return re.findall(r"^```sh\n(.*?)^```", readme_text, re.S | re.M)


def complete(text):
    """Whether bash parses `text` as whole commands."""
    result = subprocess.run(["bash", "-n"], input=text, capture_output=True, text=True)
    return result.returncode == 0


def commands_of(block):
    """The block's commands: lines gathered until bash parses them whole,
    comment-only lines dropped. Each comes with its trailing comment."""
    commands = []
    pending = []
    for line in block.splitlines():
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        pending.append(line)
        text = "\n".join(pending) + "\n"
        if line.rstrip().endswith("\\") or not complete(text):
            continue
        # The README marks what a command prints with a comment after at
        # least two spaces at the end of its last line.
        found = re.search(r"\s{2,}#\s+(.*)$", pending[-1])
        expected = found.group(1).strip() if found else None
        commands.append((text, expected))
        pending = []
    if pending:
        raise SystemExit("README block ends inside a command:\n" + "\n".join(pending))
    return commands


def collapse(text):
    return " ".join(text.split())


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def end_with_parent():
    """In the service's process before it starts: a check killed by its
    timeout takes the service with it (PR_SET_PDEATHSIG)."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def write_tool(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o755)


def run_commands(commands, env, work, log_name):
    """Runs the commands in one bash, each between markers; returns
    [(command, expected, status, output)] and the whole output."""
    script = ["set -o pipefail"]
    for index, (text, _) in enumerate(commands):
        script.append(f"printf '\\n@@begin {index}\\n'")
        script.append(text.rstrip("\n"))
        script.append(f"printf '\\n@@end {index} %d\\n' $?")
    result = subprocess.run(["bash", "-c", "\n".join(script) + "\n"], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=SCRIPT_TIMEOUT)
    output = result.stdout
    with open(os.path.join(work, log_name), "w") as log:
        log.write(output)
    runs = []
    for index, (text, expected) in enumerate(commands):
        found = re.search(rf"\n@@begin {index}\n(.*?)\n@@end {index} (\d+)\n", output, re.S)
        if not found:
            runs.append((text, expected, None, ""))
            continue
        runs.append((text, expected, int(found.group(2)), found.group(1)))
    return runs, output


def check_runs(runs):
    faults = []
    for text, expected, status, output in runs:
        if status is None:
            faults.append(f"did not run to its end:\n{text}")
        elif expected is not None:
            missing = [part for part in expected.split(";") if collapse(part) not in collapse(output)]
            if missing:
                faults.append(f"printed no {missing!r}:\n{text}--- it printed:\n{output}")
        elif status != 0:
            faults.append(f"ended with status {status}:\n{text}--- it printed:\n{output}")
    return faults


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    service, decoder, readme = (os.path.abspath(a) for a in sys.argv[1:])
    with open(readme, encoding="utf-8") as f:
        blocks = [b for b in shell_blocks(f.read()) if re.search(r"^\s*(\S+=\S*\$\()?curl ", b, re.M)]
    if not blocks:
        raise SystemExit("no curl block in " + readme)
    upload_blocks = [b for b in blocks if re.search(r"^sox -n .* song\.wav ", b, re.M) and "/source/infile/" in b]
    if len(upload_blocks) != 1:
        raise SystemExit("expected one block that makes song.wav with sox and uploads it")

    real_curl = shutil.which("curl")
    real_sox = shutil.which("sox")
    if not real_curl or not real_sox:
        raise SystemExit("curl and sox are needed")

    root = tempfile.mkdtemp(prefix="readme_check_")
    keep = os.environ.get("README_CHECK_KEEP") == "1"
    process = None
    try:
        home, config, public, work, tools, cut_tools = (
            os.path.join(root, name) for name in ("home", "config", "public", "work", "tools", "cut_tools"))
        for folder in (home, public, work, tools, cut_tools):
            os.makedirs(folder)
        os.makedirs(os.path.join(config, "Vimo3D"), mode=0o700)
        port = free_port()
        with open(os.path.join(config, "Vimo3D", "Vimo-3D_EncoderService.xml"), "w") as props:
            props.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                        f'  <VALUE name="port" val="{port}"/>\n</PROPERTIES>\n')
        # The README runs the decoder from the top of a build tree.
        os.makedirs(os.path.join(work, "build", "tools", "zu_wav"))
        os.symlink(decoder, os.path.join(work, "build", "tools", "zu_wav", "zu_mp4_to_wav"))
        # An HTTP error status fails the command; the body is still printed.
        write_tool(tools, "curl", f'#!/bin/sh\nexec "{real_curl}" --fail-with-body "$@"\n')
        # The cut run: sox writes song.wav, which then loses its last third.
        write_tool(
            cut_tools, "sox", f'#!/bin/sh\n"{real_sox}" "$@" || exit $?\n'
            'for a in "$@"; do [ "$a" = synth ] && break; out=$a; done\n'
            'if [ "$out" = song.wav ]; then\n'
            '  size=$(stat -c %s song.wav); truncate -s $((size * 2 / 3)) song.wav\n'
            'fi\n')

        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VES_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), VES_PUBLIC_DIR=public,
                   VES_BIND_ADDRESS="127.0.0.1")
        service_log_path = os.path.join(root, "service.log")
        service_log = open(service_log_path, "w")
        process = subprocess.Popen([service], cwd=work, env=env, stdout=service_log, stderr=subprocess.STDOUT,
                                   preexec_fn=end_with_parent)
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            with open(service_log_path, errors="replace") as f:
                if f"started at port {port}" in f.read():
                    break
            if process.poll() is not None or time.monotonic() > deadline:
                keep = True
                raise SystemExit(f"the service did not start (log: {service_log_path})")
            time.sleep(0.05)

        def for_port(block):
            return block.replace("127.0.0.1:9001", f"127.0.0.1:{port}")

        shell_env = dict(env, PATH=tools + os.pathsep + env.get("PATH", ""))
        commands = [c for b in blocks for c in commands_of(for_port(b))]
        runs, _ = run_commands(commands, shell_env, work, "readme.log")
        faults = check_runs(runs)

        cut_env = dict(shell_env, PATH=cut_tools + os.pathsep + shell_env["PATH"])
        _, cut_output = run_commands(commands_of(for_port(upload_blocks[0])), cut_env, work, "cut.log")
        for what, pattern in CUT_FILE_SHOWS:
            if not pattern.search(cut_output):
                faults.append(f"with song.wav cut short, {what}: nothing printed matches {pattern.pattern!r}")

        if faults:
            keep = True
            print(f"{len(faults)} README command(s) do not do what the README says "
                  f"(folder kept: {root}):\n", file=sys.stderr)
            for fault in faults:
                print(fault + "\n", file=sys.stderr)
            return 1
        print(f"{len(commands)} README commands ran as the README says; a cut song.wav is refused as it says"
              + (f" (folder kept: {root})" if keep else ""))
        return 0
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        if not keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
