#!/usr/bin/env python3
"""Reads NAFT text back into a tree, independently of the writer.

Each node heading is "[name]" followed by leaves "(key:value)", optionally
"{" when children follow; a block ends with a "}" line at the heading's
indentation. Leaves may also stand on their own lines inside a node, and
free text lines are fenced in backquotes. The caret escapes: "^^" is a
caret, "^n"/"^r" line breaks, and a caret before any other character is a
delimiter inserted for balance that stands for nothing.

Usage: naft_read.py FILE
Prints one line per leaf, "path<TAB>key<TAB>value" (path = node names
joined by "/"), and "path<TAB>#text<TAB>text" per text line, in document
order; exits 1 with a message when the text is not well-formed or when a
token is not in the canonical escaped form the writer produces.
"""

import sys


class Malformed(Exception):
    pass


def unescape(raw):
    out = []
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == "^":
            if i + 1 >= len(raw):
                raise Malformed("dangling caret in %r" % raw)
            d = raw[i + 1]
            if d == "^":
                out.append("^")
            elif d == "n":
                out.append("\n")
            elif d == "r":
                out.append("\r")
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def escape(text, opener, closer):
    out = []
    open_count = 0
    for c in text:
        if c == "^":
            out.append("^^")
        elif c == "\n":
            out.append("^n")
        elif c == "\r":
            out.append("^r")
        elif c == opener:
            open_count += 1
            out.append(c)
        elif c == closer:
            if open_count > 0:
                open_count -= 1
            else:
                out.append("^" + opener)
            out.append(c)
        else:
            out.append(c)
    out.extend("^" + closer for _ in range(open_count))
    return "".join(out)


def balanced_group(line, pos, opener, closer):
    """The raw text inside the group that starts at line[pos] == opener, and
    the position after its closer."""
    if pos >= len(line) or line[pos] != opener:
        raise Malformed("expected %r at %d in %r" % (opener, pos, line))
    depth = 0
    i = pos
    while i < len(line):
        c = line[i]
        if c == "^":
            if i + 1 < len(line) and line[i + 1] in (opener, closer):
                depth += 1 if line[i + 1] == opener else -1
            i += 2
            continue
        if c == opener:
            depth += 1
        elif c == closer:
            depth -= 1
            if depth == 0:
                return line[pos + 1:i], i + 1
        i += 1
    raise Malformed("unbalanced %r group in %r" % (opener, line))


def split_pair(raw):
    depth = 0
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == "^":
            if i + 1 < len(raw) and raw[i + 1] in "()":
                depth += 1 if raw[i + 1] == "(" else -1
            i += 2
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == ":" and depth == 0:
            return raw[:i], raw[i + 1:]
        i += 1
    raise Malformed("leaf without a colon: %r" % raw)


def check_canonical(raw, text, opener, closer):
    if escape(text, opener, closer) != raw:
        raise Malformed("not canonically escaped: %r" % raw)


def read_leaves(line, pos, path, out):
    while pos < len(line) and line[pos] == "(":
        raw, pos = balanced_group(line, pos, "(", ")")
        raw_key, raw_value = split_pair(raw)
        if raw_key.startswith("^(") and raw_key.endswith("^)"):
            raw_key = raw_key[2:-2]
        key, value = unescape(raw_key), unescape(raw_value)
        check_canonical(raw_key, key, "(", ")")
        check_canonical(raw_value, value, "(", ")")
        out.append("%s\t%s\t%s" % ("/".join(path), key, value))
    return pos


def read(text):
    out = []
    path = []        # names of the open nodes
    open_block = []  # whether each open node opened a "{" block
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        stripped = line.lstrip(" ")
        indent = len(line) - len(stripped)
        try:
            if stripped == "":
                continue
            if stripped == "}":
                # Nodes without a block end where the next line starts.
                while path and not open_block[-1]:
                    path.pop()
                    open_block.pop()
                if not path or indent != 2 * (len(path) - 1):
                    raise Malformed("stray closing brace")
                path.pop()
                open_block.pop()
                continue
            if stripped.startswith("`") or stripped.startswith("("):
                # Text lines and line-broken leaves belong to the node one
                # level above their indentation.
                if indent % 2:
                    raise Malformed("odd indentation")
                while len(path) > indent // 2 and not open_block[-1]:
                    path.pop()
                    open_block.pop()
                if not path or len(path) != indent // 2:
                    raise Malformed("line outside its node")
            if stripped.startswith("`"):
                fence = len(stripped) - len(stripped.lstrip("`"))
                if not stripped.endswith("`" * fence) or len(stripped) < 2 * fence:
                    raise Malformed("unfenced text line")
                body = stripped[fence:len(stripped) - fence]
                if body.startswith(" `"):
                    body = body[1:]
                if body.endswith("` "):
                    body = body[:-1]
                out.append("%s\t#text\t%s" % ("/".join(path), body))
                continue
            if stripped.startswith("("):
                end = read_leaves(stripped, 0, path, out)
                if end != len(stripped):
                    raise Malformed("trailing text after leaves")
                continue
            if not stripped.startswith("["):
                raise Malformed("line is neither a node, a leaf, a text nor a brace")
            depth = indent // 2
            if indent % 2:
                raise Malformed("odd indentation")
            # Close the nodes without a block that this heading follows.
            while len(path) > depth and not open_block[-1]:
                path.pop()
                open_block.pop()
            if len(path) != depth:
                raise Malformed("heading at depth %d under %d open nodes" % (depth, len(path)))
            raw_name, pos = balanced_group(stripped, 0, "[", "]")
            name = unescape(raw_name)
            check_canonical(raw_name, name, "[", "]")
            path.append(name)
            open_block.append(False)
            pos = read_leaves(stripped, pos, path, out)
            if pos < len(stripped):
                if stripped[pos:] != "{":
                    raise Malformed("unexpected %r after the leaves" % stripped[pos:])
                open_block[-1] = True
        except Malformed as error:
            raise Malformed("line %d: %s" % (number, error))
    while path and not open_block[-1]:
        path.pop()
        open_block.pop()
    if path:
        raise Malformed("unclosed node %s" % "/".join(path))
    return out


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: naft_read.py FILE\n")
        return 2
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("utf-8", errors="surrogateescape")
    try:
        lines = read(text)
    except Malformed as error:
        sys.stderr.write("malformed NAFT: %s\n" % error)
        return 1
    sys.stdout.write("\n".join(lines) + ("\n" if lines else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
